# Vulkan GLSL 4.50 programs compiled at build time by the `glslc` command and embedded as
# SPIR-V words.
#
#   tessarin_add_shaders(<target> NAMESPACE <c++ namespace> SOURCES a.vert b.frag ...
#                        [INCLUDE_DIRS dir ...])
#
# For each source file "name.stage" the target can `#include "shaders/name.stage.hpp"`, which
# declares `inline constexpr uint32_t name_stage[]` (the file name made a C identifier) in the
# namespace. The stage follows from the extension (.vert, .frag). Includes are tracked through
# glslc's dependency file; warnings are errors. Debug names are kept (no -O), so tests can
# reflect the binding tables.
include_guard(GLOBAL)
find_program(TESSARIN_GLSLC glslc REQUIRED)

function(tessarin_add_shaders target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAMESPACE" "SOURCES;INCLUDE_DIRS")
  if(NOT arg_NAMESPACE OR NOT arg_SOURCES)
    message(FATAL_ERROR "tessarin_add_shaders(${target}) needs NAMESPACE and SOURCES")
  endif()
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders")
  set(include_flags "")
  foreach(dir IN LISTS arg_INCLUDE_DIRS)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND include_flags "-I${dir}")
  endforeach()
  set(outputs "")
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE)
    get_filename_component(name "${source}" NAME)
    string(MAKE_C_IDENTIFIER "${name}" identifier)
    set(words "${generated}/shaders/${name}.inc")
    set(header "${generated}/shaders/${name}.hpp")
    add_custom_command(
      OUTPUT "${words}"
      COMMAND "${TESSARIN_GLSLC}" --target-env=vulkan1.3 -Werror ${include_flags}
              -mfmt=num -MD -MF "${words}.d" -o "${words}" "${source}"
      DEPENDS "${source}"
      DEPFILE "${words}.d"
      COMMENT "glslc ${name}"
      VERBATIM)
    file(CONFIGURE OUTPUT "${header}" CONTENT
"// Generated from ${name} by tessarin_add_shaders: do not edit.
#pragma once
#include <cstdint>
namespace ${arg_NAMESPACE} {
inline constexpr uint32_t ${identifier}[] = {
#include \"${name}.inc\"
};
}  // namespace ${arg_NAMESPACE}
" @ONLY)
    list(APPEND outputs "${words}" "${header}")
  endforeach()
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PUBLIC "${generated}")
endfunction()
