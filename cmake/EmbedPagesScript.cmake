# Writes OUT: the constants that EmbedPages.cmake declares, each the bytes of its
# page under PAGES_DIR with the page's parts included, and the list of them all.
include("${CMAKE_CURRENT_LIST_DIR}/EmbedPages.cmake")

# The page's text with each /* include: name */ replaced by parts/name without its
# last line break, so the part's text stands where the mark stood.
function(page_text page out_var)
  file(READ "${page}" text)
  string(REGEX MATCHALL "/\\* include: [a-z0-9_.]+ \\*/" marks "${text}")
  list(REMOVE_DUPLICATES marks)
  foreach(mark ${marks})
    string(REGEX REPLACE "^/\\* include: (.+) \\*/$" "\\1" part "${mark}")
    if(NOT EXISTS "${PAGES_DIR}/parts/${part}")
      message(FATAL_ERROR "${page} includes ${part}, which ${PAGES_DIR}/parts does not have")
    endif()
    file(READ "${PAGES_DIR}/parts/${part}" part_text)
    string(REGEX REPLACE "\n$" "" part_text "${part_text}")
    string(REPLACE "${mark}" "${part_text}" text "${text}")
  endforeach()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB page_files "${PAGES_DIR}/*.html" "${PAGES_DIR}/*.js")
list(SORT page_files)
set(constants "")
set(listing "")
foreach(page ${page_files})
  get_filename_component(file_name "${page}" NAME)
  ovrana_page_constant("${file_name}" constant)
  page_text("${page}" text)
  # Every byte as an escape: the literal is the file's bytes whatever they are.
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND constants "constexpr std::string_view ${constant}{\"${escaped}\", ${size}};\n")
  string(APPEND listing "    {\"${file_name}\", ${constant}},\n")
endforeach()

file(WRITE "${OUT}" "// Generated from src/main/pages by cmake/EmbedPages.cmake; edit the page files instead.
#include \"main/pages/page_texts.h\"

namespace ovrana::pages {

${constants}
namespace {

constexpr PageFile kEveryPage[] = {
${listing}};

}  // namespace

std::span<const PageFile> all() { return kEveryPage; }

}  // namespace ovrana::pages
")
