# The Debian package (scripts/package): the install tree under /usr, dependencies
# found from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovranacode)
set(CPACK_PACKAGE_VENDOR "The OvranaCode developers")
set(CPACK_PACKAGE_CONTACT "OvranaCode developers <ovranacode@ovrana.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client and local tool node for the Ovrana chat service")
# Lines of the long description stay within 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Shows the Ovrana chat service in a window of its own and lets its language\n\
model run local tools (shell commands, files inside allowed folders, web page\n\
rendering) through a tunnel.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The KaTeX fonts are links to this package's files (same names and contents as
# the KaTeX copy here); the local server follows links into /usr/share/fonts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-katex")
set(CPACK_STRIP_FILES ON)
# The web render tool drives Chromium; the window's Chinese texts need a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium, fonts-noto-cjk")
include(CPack)
