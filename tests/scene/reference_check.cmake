# Renders the reference capture again and compares it with the committed picture. A missing pass
# (bloom, labels, lighting) moves a fifth or more of the pixels by more than 8 levels; driver
# rounding moves almost none. Smaller changes (one environment panel brighter, a longer core-light
# reach, a rougher material) move areas by a few levels: reference_regions.py bounds each 40 x 40
# region's mean difference and the 99.5th percentile.
#   cmake -DPORTFOLIO=<exe> -DREFERENCE=<png> -DOUTPUT=<png> -DREGIONS=<py> -P reference_check.cmake
execute_process(
  COMMAND "${PORTFOLIO}" --capture "${OUTPUT}" --size 320x200 --scale 1 --at 0.5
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
if(mean GREATER 1.5 OR share GREATER 2.0)
  message(FATAL_ERROR "the capture moved from the reference: ${line}")
endif()
execute_process(
  COMMAND python3 "${REGIONS}" "${OUTPUT}" "${REFERENCE}"
  OUTPUT_VARIABLE regions
  RESULT_VARIABLE regions_status)
message(STATUS "${regions}")
if(NOT regions_status EQUAL 0)
  message(FATAL_ERROR "the capture moved from the reference in places: ${regions}")
endif()
