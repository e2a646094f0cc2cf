# Renders the chrome over a cleared frame and compares it with the committed picture. Without
# the about text about 2 % of the pixels move by more than 8 levels, without the logo or the
# e-mail link about 0.3 % each; driver rounding moves almost none.
#   cmake -DTOOL=<exe> -DREFERENCE=<png> -DOUTPUT=<png> -P chrome_reference_check.cmake
execute_process(
  COMMAND "${TOOL}" --capture "${OUTPUT}" --size 720x450 --scale 1 --at 3
          --compare "${REFERENCE}" --tolerance 8
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the capture failed (${status}):\n${out}\n${err}")
endif()
string(REGEX MATCH "\\[compare\\] mean ([0-9.]+) / 255, max ([0-9]+), ([0-9.]+)% of pixels" line "${out}")
if(NOT line)
  message(FATAL_ERROR "no comparison line in:\n${out}")
endif()
set(mean "${CMAKE_MATCH_1}")
set(share "${CMAKE_MATCH_3}")
message(STATUS "mean ${mean}, ${share}% over 8")
if(mean GREATER 0.2 OR share GREATER 0.05)
  message(FATAL_ERROR "the chrome moved from the reference: ${line}")
endif()
