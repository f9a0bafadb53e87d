# Debian package: `cpack -G DEB` in the build directory makes braxel_<version>_<arch>.deb with
# the same files as `cmake --install` (the manual page and the changelog gzipped, as Debian
# wants them). It is a native package: its version is the program's, with no Debian revision.

set(BRAXEL_MAINTAINER "The BRAXEL developers <braxel@braxel.invalid>"
    CACHE STRING "The package's maintainer, as \"Name <address>\"")

# The copyright file and the changelog, where Debian looks for them.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
  # the C library, the inflater and the store's SQLite and xxHash are left.
  if(BRAXEL_HAVE_ISAL)
    set(inflater "libisal2 (>= 2.19.0)")
  else()
    set(inflater "zlib1g (>= 1:1.1.4)")
  endif()
  if(BRAXEL_STATIC_RUNTIME AND NOT BRAXEL_SANITIZE)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= 2.36), ${inflater}, libsqlite3-0 (>= 3.8.7), libxxhash0 (>= 0.7.1)")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= 2.36), libgcc-s1 (>= 3.0), ${inflater}, libsqlite3-0 (>= 3.8.7), libstdc++6 (>= 11), libxxhash0 (>= 0.7.1)")
  endif()
endif()

# Runs in the staging tree after the install step, before the package is made.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/gzip_docs.cmake)
# A build without every format is refused when cpack starts (the configure has said so).
list(JOIN BRAXEL_LACKS ", " CPACK_BRAXEL_LACKS)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_check.cmake)

include(CPack)
