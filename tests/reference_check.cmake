# Renders a capture again and compares it with a committed picture: the share of pixels that move
# by more than 8 levels and the mean difference must stay within the given bounds, and, when a
# regions script is given, each region's mean and a high percentile too (it says which). Driver
# rounding moves almost no pixel; what each test's bounds catch is said beside its add_test.
#   cmake -DPROGRAM=<exe> -DCAPTURE_ARGS="<options>" -DREFERENCE=<png> -DOUTPUT=<png>
#         -DMAX_MEAN=<levels> -DMAX_SHARE=<percent> [-DREGIONS=<py>] -P reference_check.cmake
separate_arguments(capture_args UNIX_COMMAND "${CAPTURE_ARGS}")
execute_process(
  COMMAND "${PROGRAM}" --capture "${OUTPUT}" ${capture_args} --compare "${REFERENCE}" --tolerance 8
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
if(mean GREATER MAX_MEAN OR share GREATER MAX_SHARE)
  message(FATAL_ERROR "the capture moved from the reference: ${line}")
endif()
if(REGIONS)
  execute_process(
    COMMAND python3 "${REGIONS}" "${OUTPUT}" "${REFERENCE}"
    OUTPUT_VARIABLE regions
    RESULT_VARIABLE regions_status)
  message(STATUS "${regions}")
  if(NOT regions_status EQUAL 0)
    message(FATAL_ERROR "the capture moved from the reference in places: ${regions}")
  endif()
endif()
