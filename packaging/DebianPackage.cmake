# The Debian package: `cpack -G DEB` in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr (the "package" preset does so). It holds what
# `cmake --install` installs; its Depends come from the executable's own
# libraries through dpkg-shlibdeps.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvora)
set(CPACK_PACKAGE_VENDOR "Kelvora")
set(CPACK_PACKAGE_CONTACT "${KELVORA_SUPPORT_MAIL}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The program finds its help file at the path the build was configured
# with, so the package installs exactly there.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
# The name the update check asks the server for (see the top CMakeLists.txt).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${KELVORA_DEB_ARCHITECTURE}")
set(CPACK_DEBIAN_FILE_NAME "${KELVORA_DEB_FILE_NAME}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelvora developers <${KELVORA_SUPPORT_MAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KELVORA_HOME_PAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The window needs Qt's X11 platform plugin, and Qt's Russian texts for its
# buttons and menus, and Qt SQL's SQLite driver for the history by hours;
# plugins all, which no linked library names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libqt6sql6-sqlite")
# Help, mail and the home page open through xdg-open; without it the program
# shows the link instead. Qt's Wayland plugin lets the window open in a
# Wayland session that has no XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
# --textfile-dir writes metrics for node_exporter's textfile collector.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "prometheus-node-exporter")
# CPack indents the lines after the synopsis itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "network traffic monitor for the desktop tray
Kelvora lives in the notification area and lists every network interface
that has an IPv4 address, with its type, link speed and the bytes received
and sent. For every address it keeps statistics per calendar day, shows a
live receive-speed chart, browses the archive by month and day, and traces
the route to a host. Its statistics can also be printed as a report, or
handed to Prometheus through node_exporter's textfile collector. Its
service kelvora-appd counts the traffic of every application with BPF
programs, so that the window can tell which application used it. The
interface is in Russian.")

# Debian wants the changelog and copyright in the documentation folder, the
# changelog and the manual page compressed reproducibly. The package is built
# from our own tree, with no Debian revision, so its changelog has the name of
# a native package's.
set(KELVORA_DEB_DOC ${CMAKE_BINARY_DIR}/packaging/debian)
file(MAKE_DIRECTORY ${KELVORA_DEB_DOC})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${KELVORA_DEB_DOC}/changelog @ONLY)
find_program(KELVORA_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${KELVORA_DEB_DOC}/changelog.gz ${KELVORA_DEB_DOC}/kelvora.1.gz ${KELVORA_DEB_DOC}/kelvora-appd.8.gz
  COMMAND ${KELVORA_GZIP} -9nc changelog > changelog.gz
  COMMAND ${KELVORA_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/kelvora.1 > kelvora.1.gz
  COMMAND ${KELVORA_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/kelvora-appd.8 > kelvora-appd.8.gz
  WORKING_DIRECTORY ${KELVORA_DEB_DOC}
  DEPENDS ${KELVORA_DEB_DOC}/changelog ${PROJECT_SOURCE_DIR}/packaging/kelvora.1 ${PROJECT_SOURCE_DIR}/packaging/kelvora-appd.8
  COMMENT "Compressing the package changelog and the manual page")
add_custom_target(kelvora_deb_docs ALL DEPENDS ${KELVORA_DEB_DOC}/changelog.gz ${KELVORA_DEB_DOC}/kelvora.1.gz
  ${KELVORA_DEB_DOC}/kelvora-appd.8.gz)
install(FILES ${KELVORA_DEB_DOC}/kelvora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${KELVORA_DEB_DOC}/kelvora-appd.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${KELVORA_DEB_DOC}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvora
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# kelvora-appd's unit is enabled and started on install and stopped on
# removal, as debhelper's scripts do for a packaged service.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
