# Run with cmake -P and -DCPACK=<cpack> -DLINTIAN=<lintian> -DDPKG_DEB=<dpkg-deb>
# -DSOURCE_DIR=<source folder> -DBUILD_DIR=<build folder> -DVERSION=<project version>
# -DSCRATCH=<scratch folder>.
# Makes the Debian package from the build as `make package` does, but into the scratch folder
# and under umask 002 (a umask that gives group-writable files must not reach the package), then
# checks its control fields, that every entry belongs to root with the usual modes, that the
# program in it answers --version and its documents are the repository's, and that lintian
# reports no error and no warning.

cmake_minimum_required(VERSION 3.20)

foreach(tool CPACK LINTIAN DPKG_DEB)
  if(NOT ${tool})
    message(FATAL_ERROR "${tool} not found (make deps installs lintian and dpkg-dev)")
  endif()
endforeach()
find_program(GZIP gzip REQUIRED)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND sh -c "umask 002 && exec \"$0\" -G DEB --config CPackConfig.cmake -B \"$1\""
    ${CPACK} ${SCRATCH}
  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 240)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (status ${status}):\n${out}${err}")
endif()
file(GLOB debs ${SCRATCH}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages: ${debs}")
endif()
set(deb ${debs})
get_filename_component(deb_name ${deb} NAME)
if(NOT deb_name MATCHES "^morvik-convert_${VERSION}_[a-z0-9]+\\.deb$")
  message(FATAL_ERROR "unexpected package file name ${deb_name}")
endif()

# The control fields.
foreach(field_value "Package=morvik-convert" "Version=${VERSION}" "Section=utils"
                    "Priority=optional")
  string(REPLACE "=" ";" pair ${field_value})
  list(GET pair 0 field)
  list(GET pair 1 value)
  run(got ${DPKG_DEB} --field ${deb} ${field})
  string(STRIP "${got}" got)
  if(NOT got STREQUAL value)
    message(FATAL_ERROR "${field}: \"${got}\", expected \"${value}\"")
  endif()
endforeach()
run(description ${DPKG_DEB} --field ${deb} Description)
string(REGEX MATCHALL "\n" line_ends "${description}")
list(LENGTH line_ends lines)
if(NOT description MATCHES "^keep only the most recent days of daily data files\n " OR lines LESS 3)
  message(FATAL_ERROR "Description is no synopsis and long description:\n${description}")
endif()
run(depends ${DPKG_DEB} --field ${deb} Depends)
if(NOT depends MATCHES "libc6")
  message(FATAL_ERROR "Depends does not name the C library: ${depends}")
endif()

# Every entry, its owner and its mode.
set(expected_entries
  "drwxr-xr-x root/root ./usr/"
  "drwxr-xr-x root/root ./usr/bin/"
  "-rwxr-xr-x root/root ./usr/bin/morvik-convert"
  "drwxr-xr-x root/root ./usr/share/"
  "drwxr-xr-x root/root ./usr/share/doc/"
  "drwxr-xr-x root/root ./usr/share/doc/morvik-convert/"
  "-rw-r--r-- root/root ./usr/share/doc/morvik-convert/changelog.gz"
  "-rw-r--r-- root/root ./usr/share/doc/morvik-convert/copyright"
  "drwxr-xr-x root/root ./usr/share/man/"
  "drwxr-xr-x root/root ./usr/share/man/man1/"
  "-rw-r--r-- root/root ./usr/share/man/man1/morvik-convert.1.gz")
run(listing ${DPKG_DEB} --contents ${deb})
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing_lines "${listing}")
set(entries "")
foreach(line IN LISTS listing_lines)
  # mode owner size date time path
  string(REGEX REPLACE "^([^ ]+) +([^ ]+) +[0-9]+ +[^ ]+ +[^ ]+ +(.*)$" "\\1 \\2 \\3" entry "${line}")
  list(APPEND entries "${entry}")
endforeach()
list(SORT entries COMPARE STRING)
list(SORT expected_entries COMPARE STRING)
if(NOT entries STREQUAL expected_entries)
  list(JOIN entries "\n  " got)
  list(JOIN expected_entries "\n  " want)
  message(FATAL_ERROR "the package holds\n  ${got}\nexpected\n  ${want}")
endif()

# What is in it.
set(root ${SCRATCH}/root)
run(ignored ${DPKG_DEB} --extract ${deb} ${root})
run(version ${root}/usr/bin/morvik-convert --version)
if(NOT version STREQUAL "morvik-convert ${VERSION}\n")
  message(FATAL_ERROR "the packaged program answers --version with \"${version}\"")
endif()
run(changelog ${GZIP} -dc ${root}/usr/share/doc/morvik-convert/changelog.gz)
file(READ ${SOURCE_DIR}/CHANGELOG source_changelog)
if(NOT changelog STREQUAL source_changelog)
  message(FATAL_ERROR "the packaged changelog.gz is not CHANGELOG")
endif()
file(READ ${root}/usr/share/doc/morvik-convert/copyright copyright)
# The licence text from LICENSE, its first line of terms right after the stand-alone licence
# heading and its last line at the end.
file(STRINGS ${SOURCE_DIR}/LICENSE first_terms REGEX "^Permission is hereby granted")
file(STRINGS ${SOURCE_DIR}/LICENSE license_lines)
list(GET license_lines -1 last_line)
string(LENGTH "${copyright}" copyright_size)
string(LENGTH " ${last_line}\n" tail_size)
math(EXPR tail_at "${copyright_size} - ${tail_size}")
string(SUBSTRING "${copyright}" ${tail_at} -1 copyright_tail)
if(NOT copyright_tail STREQUAL " ${last_line}\n")
  message(FATAL_ERROR "the copyright file does not end with the licence:\n${copyright}")
endif()
foreach(required "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                 "\nFiles: *\nCopyright: 2026 the morvik-convert authors\nLicense: Expat\n"
                 "\n\nLicense: Expat\n ${first_terms}\n")
  string(FIND "${copyright}" "${required}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the copyright file lacks \"${required}\":\n${copyright}")
  endif()
endforeach()
run(page ${GZIP} -dc ${root}/usr/share/man/man1/morvik-convert.1.gz)
if(NOT page MATCHES "\n\\.TH MORVIK\\\\-CONVERT 1 \"[^\"]+\" \"morvik\\\\-convert ${VERSION}\"")
  message(FATAL_ERROR "the packaged manual page does not name version ${VERSION} in its .TH line")
endif()

# lintian: no error and no warning. Informational tags stay only where explained here:
# - binary-has-unneeded-section: strip (CPACK_STRIP_FILES) keeps the .comment section with the
#   compiler's version strings, which a Debian build's dh_strip also removes; it is only bytes.
# - hardening-no-bindnow, hardening-no-fortify-functions: a Debian build gets -Wl,-z,now and
#   -D_FORTIFY_SOURCE=2 from dpkg-buildflags; the package is made by CPack from the project's
#   own build, which does not add them.
set(explained_info_tags binary-has-unneeded-section hardening-no-bindnow
  hardening-no-fortify-functions)
execute_process(COMMAND ${LINTIAN} --display-info --no-tag-display-limit ${deb}
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err TIMEOUT 240)
message(STATUS "lintian (status ${status}):\n${report}")
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" bad "${report}")
if(bad OR NOT status EQUAL 0)
  message(FATAL_ERROR "lintian reports errors or warnings (status ${status}):\n${report}${err}")
endif()
string(REGEX MATCHALL "(^|\n)I: [^\n]*" infos "${report}")
foreach(info IN LISTS infos)
  string(REGEX MATCH "^\n?I: [^:]+: ([^ ]+)" ignored "${info}")
  if(NOT CMAKE_MATCH_1 IN_LIST explained_info_tags)
    message(FATAL_ERROR "lintian tag without an explanation in this test:${info}")
  endif()
endforeach()
# Anything else lintian prints on standard output (an unknown kind of line) counts as a finding.
string(REGEX REPLACE "(^|\n)I: [^\n]*" "" rest "${report}")
string(STRIP "${rest}" rest)
if(NOT rest STREQUAL "")
  message(FATAL_ERROR "lintian printed lines this test does not know:\n${rest}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
