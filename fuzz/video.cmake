# Fuzz targets of the video module: the MP4 reader (with the Annex-B conversion and the SPS walk of
# what it loads) and the SPS colour reader on its own.
tessarin_fuzz_target(NAME mp4 SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp4_fuzz.cpp LIBS tessarin_video)
tessarin_fuzz_target(NAME sps SOURCES ${CMAKE_CURRENT_LIST_DIR}/sps_fuzz.cpp LIBS tessarin_video)
