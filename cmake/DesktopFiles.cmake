# What makes the installed program a desktop application: icons drawn from one
# SVG, the desktop entry, the AppStream metainfo and the user unit of the node.
include(GNUInstallDirs)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(OVRANA_ICON_SVG "${PROJECT_SOURCE_DIR}/data/ovranacode.svg")
set(OVRANA_ICON_SIZES 16 24 32 48 64 128 256 512)
set(icon_root "${PROJECT_BINARY_DIR}/icons/hicolor")
set(icon_outputs "")
foreach(size ${OVRANA_ICON_SIZES})
  set(png "${icon_root}/${size}x${size}/apps/ovranacode.png")
  add_custom_command(
    OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${icon_root}/${size}x${size}/apps"
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o "${png}" "${OVRANA_ICON_SVG}"
    DEPENDS "${OVRANA_ICON_SVG}"
    COMMENT "Drawing the ${size}px application icon")
  list(APPEND icon_outputs "${png}")
endforeach()
# The tray's icon among the resources: beside the executable in the build tree.
set(resource_icon "${PROJECT_BINARY_DIR}/src/icon.png")
add_custom_command(
  OUTPUT "${resource_icon}"
  COMMAND ${CMAKE_COMMAND} -E copy "${icon_root}/256x256/apps/ovranacode.png" "${resource_icon}"
  DEPENDS "${icon_root}/256x256/apps/ovranacode.png")
add_custom_target(application_icons ALL DEPENDS ${icon_outputs} "${resource_icon}")
add_dependencies(ovranacode application_icons)

install(DIRECTORY "${icon_root}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(FILES "${OVRANA_ICON_SVG}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${resource_icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/ovranacode")
install(FILES "${PROJECT_SOURCE_DIR}/data/ovranacode.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
configure_file("${PROJECT_SOURCE_DIR}/data/example.ovrana.OvranaCode.metainfo.xml.in"
               "${PROJECT_BINARY_DIR}/example.ovrana.OvranaCode.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/example.ovrana.OvranaCode.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
# The unit names the executable by its path under the prefix of the install run
# (a package installs under /usr, whatever prefix the build was configured with).
install(CODE "
  set(OVRANA_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/ovranacode-node.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/data/ovranacode-node.service.in\" \"\${unit}\" @ONLY)
")
