# Debian package: `cpack -G DEB` in the build directory makes braxel_<version>_<arch>.deb with
# the same files as `cmake --install` (the manual page and the changelog gzipped, as Debian
# wants them). It is a native package: its version is the program's, with no Debian revision.

set(BRAXEL_MAINTAINER "The BRAXEL developers <braxel@braxel.invalid>"
    CACHE STRING "The package's maintainer, as \"Name <address>\"")

# The copyright file and the changelog, where Debian looks for them.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The service: its unit, its system user (made by systemd-sysusers from the package's
# sysusers.d file when the package is configured) and its settings in /etc/default/braxel, a
# conffile. The unit is Type=notify where the build tells systemd that the server is ready.
if(BRAXEL_HAVE_SYSTEMD)
  set(service_type notify)
else()
  set(service_type simple)
endif()
install(CODE "set(BRAXEL_SERVICE_SOURCE \"${CMAKE_SOURCE_DIR}/packaging\")
set(BRAXEL_SERVICE_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
set(BRAXEL_SERVICE_TYPE ${service_type})")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_service.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/conffiles "/etc/default/braxel\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_PACKAGE_NAME braxel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The BRAXEL developers")
set(CPACK_PACKAGE_CONTACT "${BRAXEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "bar graphs of the connections in a packet-radio mailbox log")
set(CPACK_PACKAGE_DESCRIPTION
    "BRAXEL is an interactive console program for the operator of a packet-radio
mailbox. It reads the mailbox's log file, counts the connections that match
the chosen direction (incoming, outgoing or both) and callsign set (all, the
GB7 mailboxes, all others, or a typed prefix), and draws a text bar graph of
them per hour of the day or per day of the week, on the screen and also on
the printer (through lp) or into the report file BRAXEL.DAT. An automatic
mode makes eighteen graphs in one run. Without the menu, the command
braxel report writes one report of one or more logs, gzipped or not, as
text, CSV, JSON or an SVG chart, for scripts and cron.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Printing runs `lp`; without it only the printer destination fails.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cups-client)

# dpkg-shlibdeps (dpkg-dev) works out the library dependencies; without it, or with
# -DCPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF, a fixed Depends line is used.
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  find_program(BRAXEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(BRAXEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  endif()
endif()
if(NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  # What dpkg-shlibdeps gives for a g++ 12 build on Debian 12; with the C++ runtime linked in,
  # the C library and the inflater are left.
  if(BRAXEL_HAVE_ISAL)
    set(inflater "libisal2 (>= 2.19.0)")
  else()
    set(inflater "zlib1g (>= 1:1.1.4)")
  endif()
  if(BRAXEL_STATIC_RUNTIME AND NOT BRAXEL_SANITIZE)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= 2.36), ${inflater}")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= 2.36), libgcc-s1 (>= 3.0), ${inflater}, libstdc++6 (>= 11)")
  endif()
endif()

# The server's HTTP library is loaded when `braxel serve` starts, and SQLite when a store is
# opened, so dpkg-shlibdeps, which reads
# the libraries linked, does not see it: named here, with the version of the functions used.
# With dpkg-shlibdeps the dependencies it finds are added after it.
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libmicrohttpd12 (>= 0.9.50), libsqlite3-0 (>= 3.8.7)")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmicrohttpd12 (>= 0.9.50), libsqlite3-0 (>= 3.8.7)")
endif()
# So is libsystemd, loaded when a service manager waits to hear that the server is ready.
if(BRAXEL_HAVE_SYSTEMD)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsystemd0")
endif()

# Runs in the staging tree after the install step, before the package is made.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/gzip_docs.cmake)
# A build without every format is refused when cpack starts (the configure has said so).
list(JOIN BRAXEL_LACKS ", " CPACK_BRAXEL_LACKS)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_check.cmake)

include(CPack)
