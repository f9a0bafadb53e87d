# Read by cpack before it makes a package: a build that lacks a format or gzipped logs makes
# none, so that no installed braxel answers an option of its manual page with "built without".
if(CPACK_BRAXEL_LACKS)
  message(FATAL_ERROR "No Debian package of this build: it has ${CPACK_BRAXEL_LACKS}. "
                      "Install what it lacks (scripts/install-packages build), configure and "
                      "build again, then make the package.")
endif()
