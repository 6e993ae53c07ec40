# Turns each page text under src/main/pages into a C++ string constant, so the
# binary carries its pages and needs no resource folder for them.
function(ovrana_embed_pages target pages_dir)
  file(GLOB page_files CONFIGURE_DEPENDS "${pages_dir}/*.html" "${pages_dir}/*.js")
  set(out_cpp "${CMAKE_CURRENT_BINARY_DIR}/embedded_pages.cpp")
  add_custom_command(
    OUTPUT "${out_cpp}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} -DPAGES_DIR=${pages_dir}
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedPagesScript.cmake"
    DEPENDS ${page_files} "${PROJECT_SOURCE_DIR}/cmake/EmbedPagesScript.cmake"
    COMMENT "Embedding page texts")
  target_sources(${target} PRIVATE "${out_cpp}")
endfunction()
