# What `cmake --install` puts in place, and the Debian packages CPack makes of
# it (scripts/packages.sh packs build/ and tests them):
#   snakkonet         the program, its desktop entry, icons and AppStream file
#   snakkonet-server  the shared server's systemd unit, its user and data
#                     folder (made and purged by the maintainer scripts);
#                     `cmake --install --component server` installs the unit
include(GNUInstallDirs)

set(SNAKKO_MAINTAINER "Snakkonet <kontakt@snakkonet.dk>")
# The release's date in the AppStream file and the package's changelog;
# SOURCE_DATE_EPOCH fixes it for a reproducible build.
string(TIMESTAMP SNAKKO_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP SNAKKO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

install(TARGETS snakkonet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

if(WIN32)
  # What the installer (deploy/windows/snakkonet.nsi) takes from the build.
  configure_file(${PROJECT_SOURCE_DIR}/deploy/windows/version.nsh.in
    ${PROJECT_BINARY_DIR}/generated/installer/version.nsh @ONLY)
else()
  set(generated ${PROJECT_BINARY_DIR}/generated/install)
  install(FILES ${PROJECT_SOURCE_DIR}/deploy/linux/snakkonet.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
  foreach(size ${SNAKKO_ICON_SIZES})
    install(FILES ${SNAKKO_ICON_DIR}/snakkonet-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME snakkonet.png
      COMPONENT program)
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/deploy/linux/dk.snakkonet.snakkonet.metainfo.xml.in
    ${generated}/dk.snakkonet.snakkonet.metainfo.xml @ONLY)
  install(FILES ${generated}/dk.snakkonet.snakkonet.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)

  # The hand-made deployment's unit (README), starting the program where this
  # installation puts it: the prefix is the one of the installation (CPack's
  # is /usr), so it is written when installing.
  install(CODE "
    file(READ \"${PROJECT_SOURCE_DIR}/deploy/snakkonet-shared.service\" unit)
    string(REPLACE /usr/local/bin/snakkonet \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/snakkonet\" unit \"\${unit}\")
    file(WRITE \"${generated}/snakkonet-shared.service\" \"\${unit}\")"
    COMPONENT server EXCLUDE_FROM_ALL)
  install(FILES ${generated}/snakkonet-shared.service
    DESTINATION lib/systemd/system COMPONENT server EXCLUDE_FROM_ALL)

  # Debian wants a copyright file and a changelog in each package's folder.
  configure_file(${PROJECT_SOURCE_DIR}/deploy/debian/copyright ${generated}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/deploy/debian/changelog.in ${generated}/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${generated}/changelog RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${generated}/changelog")
  endif()
  install(FILES ${generated}/copyright ${generated}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/snakkonet COMPONENT program)
  install(FILES ${generated}/copyright ${generated}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/snakkonet-server COMPONENT server EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME snakkonet)
set(CPACK_PACKAGE_VENDOR ${SNAKKO_PUBLISHER})
set(CPACK_PACKAGE_CONTACT ${SNAKKO_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Packed from any build folder (scripts/packages.sh uses build/) for /usr; the
# installation runs with that prefix under a staging DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${SNAKKO_SHARED_SERVER_HOST}/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME snakkonet)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
# CPack indents every line after the summary.
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "chat program in Danish on the IRC line protocol
Snakkonet is a desktop chat program for Danish-speaking users. It reaches
the shared community server over secure WebSocket, other IRC networks over
TLS, and brings its own small IRC server (snakkonet --server).")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME snakkonet-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "snakkonet (= ${PROJECT_VERSION}), adduser, passwd, procps")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "shared community server of the Snakkonet chat program
The systemd service snakkonet-shared runs snakkonet --shared-server: secure
WebSocket on port 443, accounts and registered channels in
/var/lib/snakkonet, as its own system user. It is enabled by the
administrator once a certificate is in place.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/deploy/debian/postinst ${PROJECT_SOURCE_DIR}/deploy/debian/prerm
  ${PROJECT_SOURCE_DIR}/deploy/debian/postrm)
include(CPack)
