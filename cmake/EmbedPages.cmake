# Turns each page text under src/main/pages into a named C++ constant (kTitlebarJs
# for titlebar.js), so the binary carries its pages, needs no resource folder for
# them, and a misspelt page name fails to build instead of shipping an empty text.
# A page takes in a shared part from parts/ where it says /* include: name */.

# The constant's name for a page file: kTitlebarJs for titlebar.js.
function(ovrana_page_constant file_name out_var)
  string(REGEX REPLACE "[._]" ";" words "${file_name}")
  set(name "k")
  foreach(word ${words})
    string(SUBSTRING "${word}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(APPEND name "${first}${rest}")
  endforeach()
  set(${out_var} "${name}" PARENT_SCOPE)
endfunction()

function(ovrana_embed_pages target pages_dir)
  file(GLOB page_files CONFIGURE_DEPENDS "${pages_dir}/*.html" "${pages_dir}/*.js")
  file(GLOB part_files CONFIGURE_DEPENDS "${pages_dir}/parts/*")
  list(SORT page_files)
  # The header names the constants only: it changes when a page is added or
  # removed (which re-runs this), not when a page's text does.
  set(declarations "")
  foreach(page ${page_files})
    get_filename_component(file_name "${page}" NAME)
    ovrana_page_constant("${file_name}" constant)
    string(APPEND declarations "extern const std::string_view ${constant};  // ${file_name}\n")
  endforeach()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded_pages")
  file(CONFIGURE OUTPUT "${out_dir}/main/pages/embedded_pages.h" @ONLY CONTENT
"// Generated from src/main/pages by cmake/EmbedPages.cmake; edit the page files instead.
#pragma once
#include <string_view>

namespace ovrana::pages {

@declarations@
}  // namespace ovrana::pages
")
  set(out_cpp "${out_dir}/embedded_pages.cpp")
  add_custom_command(
    OUTPUT "${out_cpp}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} -DPAGES_DIR=${pages_dir}
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedPagesScript.cmake"
    DEPENDS ${page_files} ${part_files} "${PROJECT_SOURCE_DIR}/cmake/EmbedPagesScript.cmake"
            "${PROJECT_SOURCE_DIR}/cmake/EmbedPages.cmake"
    COMMENT "Embedding page texts")
  target_sources(${target} PRIVATE "${out_cpp}")
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
