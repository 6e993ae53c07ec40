# What Debian asks of a package beside the program: the copyright of everything it
# ships, a changelog, the manual page and the notes on lintian's findings.
find_program(GZIP_PROGRAM gzip REQUIRED)
find_program(HELP2MAN help2man REQUIRED)
set(debian_docs "${PROJECT_BINARY_DIR}/debian-docs")
set(vendor_modules "${PROJECT_SOURCE_DIR}/vendor/node_modules")
set(vendor_installed "${CMAKE_INSTALL_DATADIR}/ovranacode/static/vendor")

add_custom_command(
  OUTPUT "${debian_docs}/copyright"
  COMMAND ${CMAKE_COMMAND} -DMODULES=${vendor_modules} -DOUT=${debian_docs}/copyright
          -DVENDOR_DIR=usr/${vendor_installed} -P "${PROJECT_SOURCE_DIR}/cmake/DebianCopyright.cmake"
  # The stamp, not the target alone: a target gives order, not a new run when the packages change.
  DEPENDS "${PROJECT_SOURCE_DIR}/cmake/DebianCopyright.cmake" "${PROJECT_BINARY_DIR}/src/vendor_copies.stamp" vendor_copies
  COMMENT "Writing the copyright file from the library packages")

# Debian wants compressed docs without the file's name and time in the header.
# Dated by the last commit, so that the package comes out the same from one tree.
execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 --format=%cD OUTPUT_VARIABLE changelog_date
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_result ERROR_QUIET)
if(NOT git_result EQUAL 0 OR changelog_date STREQUAL "")
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
file(WRITE "${debian_docs}/changelog.in"
     "${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}\n")
configure_file("${debian_docs}/changelog.in" "${debian_docs}/changelog" COPYONLY)
add_custom_command(
  OUTPUT "${debian_docs}/changelog.gz"
  COMMAND ${GZIP_PROGRAM} -9nkf "${debian_docs}/changelog"
  DEPENDS "${debian_docs}/changelog"
  COMMENT "Compressing the changelog")

# help2man runs the built program; a sanitizer build would report its leaks on exit.
add_custom_command(
  OUTPUT "${debian_docs}/ovranacode.1.gz"
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${HELP2MAN} --no-info
          "--name=${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" --output=${debian_docs}/ovranacode.1 $<TARGET_FILE:ovranacode>
  COMMAND ${GZIP_PROGRAM} -9nf "${debian_docs}/ovranacode.1"
  DEPENDS ovranacode
  COMMENT "Writing the manual page from --help and --version")
add_custom_target(debian_docs ALL DEPENDS "${debian_docs}/copyright" "${debian_docs}/changelog.gz"
                                          "${debian_docs}/ovranacode.1.gz")

install(FILES "${debian_docs}/copyright" "${debian_docs}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/ovranacode")
install(FILES "${debian_docs}/ovranacode.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/data/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME ovranacode)
