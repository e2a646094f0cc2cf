# Renders the focused-project capture (chrome, list and tracker) again and compares it with the
# committed picture. Leaving out the tracker moves about 30% of the pixels by more than 8 levels,
# leaving out its media or its text 5 to 6%; driver rounding moves almost none.
#   cmake -DPORTFOLIO=<exe> -DREFERENCE=<png> -DOUTPUT=<png> -P reference_check.cmake
execute_process(
  COMMAND "${PORTFOLIO}" --capture "${OUTPUT}" --size 320x200 --scale 1 --focus 4 --at 2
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
if(mean GREATER 1.0 OR share GREATER 1.0)
  message(FATAL_ERROR "the capture moved from the reference: ${line}")
endif()
