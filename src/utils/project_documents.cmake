# Compiles the two project documents (projects.json, project-media.json) into portfolio_utils:
# a generated assembly file .incbin's each between a begin and an end symbol, and the object
# depends on both files so an edited document rebuilds it.
set(project_documents projects.json project-media.json)
set(project_symbols portfolio_projects_json portfolio_project_media_json)
set(asm "/* Generated from src/utils: do not edit. */\n    .section .rodata.portfolio_documents,\"a\"\n")
set(deps "")
foreach(doc symbol IN ZIP_LISTS project_documents project_symbols)
  set(path "${CMAKE_CURRENT_SOURCE_DIR}/${doc}")
  string(APPEND asm "    .globl ${symbol}_begin\n    .globl ${symbol}_end\n${symbol}_begin:\n")
  string(APPEND asm "    .incbin \"${path}\"\n${symbol}_end:\n    .byte 0\n")
  list(APPEND deps "${path}")
endforeach()
string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
set(project_documents_asm "${CMAKE_CURRENT_BINARY_DIR}/project_documents.S")
file(CONFIGURE OUTPUT "${project_documents_asm}" CONTENT "${asm}" @ONLY)
set_source_files_properties("${project_documents_asm}" PROPERTIES OBJECT_DEPENDS "${deps}")
target_sources(portfolio_utils PRIVATE "${project_documents_asm}")
