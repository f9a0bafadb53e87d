# Install-time script of the service's files, run by `cmake --install` and by cpack: the unit
# names the program where this install puts it, and the service's settings go where the prefix's
# configuration lives: /etc for a prefix of /usr (the package), PREFIX/etc otherwise, as
# GNUInstallDirs has it. Set by the install rule that includes it: BRAXEL_SERVICE_SOURCE (the
# packaging folder), BRAXEL_SERVICE_BINARY_DIR (where the unit is made), BRAXEL_SERVICE_TYPE.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc /etc)
else()
  set(etc ${CMAKE_INSTALL_PREFIX}/etc)
endif()
set(BRAXEL_BINARY ${CMAKE_INSTALL_PREFIX}/bin/braxel)
configure_file(${BRAXEL_SERVICE_SOURCE}/braxel.service.in
               ${BRAXEL_SERVICE_BINARY_DIR}/service/braxel.service @ONLY)
configure_file(${BRAXEL_SERVICE_SOURCE}/braxel.sysusers
               ${BRAXEL_SERVICE_BINARY_DIR}/service/braxel.conf COPYONLY)
file(INSTALL ${BRAXEL_SERVICE_BINARY_DIR}/service/braxel.service
     DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
file(INSTALL ${BRAXEL_SERVICE_BINARY_DIR}/service/braxel.conf
     DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d)
file(INSTALL ${BRAXEL_SERVICE_SOURCE}/braxel.default DESTINATION ${etc}/default
     RENAME braxel)
