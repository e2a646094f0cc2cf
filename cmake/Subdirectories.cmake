# Adds every direct child of DIR that has a CMakeLists.txt, in name order, so that a new module
# or test folder joins the build without editing its parent.
function(tessarin_add_child_directories dir)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}"
       CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt")
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(child_dir "${child}" DIRECTORY)
    add_subdirectory("${dir}/${child_dir}")
  endforeach()
endfunction()
