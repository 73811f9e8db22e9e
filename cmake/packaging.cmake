# The Debian package of the tool, made by `cpack -G DEB` in the build folder (`make package`).
# It holds what `cmake --install` puts in place, under /usr: the program, its compressed manual
# page, and the copyright file and compressed changelog of cmake/documents.cmake. Every entry
# belongs to root; folders are rwxr-xr-x, the program rwxr-xr-x and the documents rw-r--r--.
# tests/e2e/package_test.cmake checks the package and runs lintian on it.

set(CPACK_PACKAGE_NAME "morvik-convert")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "morvik-convert developers <morvik@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep only the most recent days of daily data files")
# One paragraph; the line breaks become the control file's continuation lines.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "morvik-convert reads base names from the list file FLIST.DAT and turns each\n"
  "data file MORVIK/<name>.TXT, one line per day beginning with its date as\n"
  "YYYYMMDD, into the result file MORVIK/<name>.CSV holding only the most recent\n"
  "days (600 by default), with the dates kept or rewritten as MM/DD/YYYY. It is a\n"
  "console tool with a fixed dialogue that works in a terminal and from scripts\n"
  "with redirected input and output.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Depends comes from the libraries the program links (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The printer echo sends its text to lp.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
# morvik-convert_1.1.0_amd64.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_GENERATOR "DEB")
include(CPack)
