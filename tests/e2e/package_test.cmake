# Run with cmake -P, in one of two ways.
#
# The source package's agreement with the project, from the suite of a build folder:
#   -DSOURCE_DIR=<source folder> -DBUILD_DIR=<build folder> -DVERSION=<project version>
#   -DDPKG_DEB=<dpkg-deb> -DSCRATCH=<scratch folder>
# debian/changelog is CHANGELOG (whose newest entry the build already holds to the project's
# version, so the package's version is the project's), and debian/copyright is the copyright
# file the build makes from LICENSE and installs.
#
# The packages that dpkg-buildpackage made (`make package`):
#   -DDEB=<the .deb> -DCHANGES=<its .changes> -DPACKAGE_BUILD_DIR=<the build folder of the
#   package's own build, obj-<triplet> in the unpacked source> -DARCH=<its Debian architecture>
#   -DSOURCE_DIR -DVERSION -DDPKG_DEB -DLINTIAN -DSCRATCH
# checks the .deb's control fields, that every entry belongs to root with the usual modes, that
# it holds exactly what cmake --install of its build puts in place (the documents byte for byte,
# the program stripped, built for ARCH and answering --version), that its documents are the
# repository's, and that lintian reports no error and no warning for the .changes, the source
# package included.
#
# A package of another architecture (a cross build, binary only) adds:
#   -DBINARY_ONLY=ON -DRUNNER=<the emulator that runs its program, a list>
#   -DREFERENCE_DEB=<the package of this machine>
# Its .changes holds no source package; its program runs under RUNNER, and a conversion of the
# sample folder of the source (examples/) by it gives the same result files and the same
# output, byte for byte, as by the program of REFERENCE_DEB.

cmake_minimum_required(VERSION 3.20)

foreach(variable SOURCE_DIR VERSION DPKG_DEB SCRATCH)
  if(NOT ${variable})
    message(FATAL_ERROR "package_test.cmake needs -D${variable} (dpkg-deb is in dpkg-dev)")
  endif()
endforeach()
find_program(GZIP gzip REQUIRED)
find_program(READELF readelf REQUIRED)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

# The files of the package below /usr, and every folder on their way.
set(package_files
  bin/morvik-convert
  share/doc/morvik-convert/changelog.gz
  share/doc/morvik-convert/copyright
  share/man/man1/morvik-convert.1.gz)
set(package_folders bin share share/doc share/doc/morvik-convert share/man share/man/man1)

# Fails unless the two files have the same bytes.
function(expect_same_file got want what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${got} ${want} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${what}: ${got} differs from ${want}")
  endif()
endfunction()

if(NOT DEB)
  if(NOT BUILD_DIR)
    message(FATAL_ERROR "package_test.cmake needs -DBUILD_DIR or -DDEB")
  endif()
  expect_same_file(${SOURCE_DIR}/debian/changelog ${SOURCE_DIR}/CHANGELOG
    "debian/changelog must be CHANGELOG")
  expect_same_file(${SOURCE_DIR}/debian/copyright ${BUILD_DIR}/doc/copyright
    "debian/copyright must be the copyright file made from LICENSE")
  file(REMOVE_RECURSE ${SCRATCH})
  return()
endif()

foreach(variable CHANGES PACKAGE_BUILD_DIR LINTIAN ARCH)
  if(NOT ${variable})
    message(FATAL_ERROR "package_test.cmake needs -D${variable} with -DDEB (lintian: make deps)")
  endif()
endforeach()
if(BINARY_ONLY AND NOT (RUNNER AND REFERENCE_DEB))
  message(FATAL_ERROR "package_test.cmake needs -DRUNNER and -DREFERENCE_DEB with -DBINARY_ONLY")
endif()
get_filename_component(deb_name ${DEB} NAME)
if(NOT deb_name STREQUAL "morvik-convert_${VERSION}_${ARCH}.deb")
  message(FATAL_ERROR "unexpected package file name ${deb_name}")
endif()
# What readelf names the machine of each architecture's programs.
set(elf_machine_amd64 "Advanced Micro Devices X86-64")
set(elf_machine_arm64 "AArch64")
set(elf_machine_armhf "ARM")
set(elf_machine_i386 "Intel 80386")
set(elf_machine_s390x "IBM S/390")
if(NOT DEFINED elf_machine_${ARCH})
  message(FATAL_ERROR "package_test.cmake knows no ELF machine of architecture ${ARCH}")
endif()

# The control fields.
foreach(field_value "Package=morvik-convert" "Version=${VERSION}" "Architecture=${ARCH}"
                    "Section=utils" "Priority=optional" "Recommends=cups-client")
  string(REPLACE "=" ";" pair ${field_value})
  list(GET pair 0 field)
  list(GET pair 1 value)
  run(got ${DPKG_DEB} --field ${DEB} ${field})
  string(STRIP "${got}" got)
  if(NOT got STREQUAL value)
    message(FATAL_ERROR "${field}: \"${got}\", expected \"${value}\"")
  endif()
endforeach()
run(description ${DPKG_DEB} --field ${DEB} Description)
string(REGEX MATCHALL "\n" line_ends "${description}")
list(LENGTH line_ends lines)
if(NOT description MATCHES "^keep only the most recent days of daily data files\n " OR lines LESS 3)
  message(FATAL_ERROR "Description is no synopsis and long description:\n${description}")
endif()
run(depends ${DPKG_DEB} --field ${DEB} Depends)
foreach(library libc6 libtinfo6)
  if(NOT depends MATCHES "(^|, )${library} ")
    message(FATAL_ERROR "Depends does not name ${library}: ${depends}")
  endif()
endforeach()

# Every entry, its owner and its mode.
set(expected_entries "drwxr-xr-x root/root ./" "drwxr-xr-x root/root ./usr/")
foreach(folder IN LISTS package_folders)
  list(APPEND expected_entries "drwxr-xr-x root/root ./usr/${folder}/")
endforeach()
foreach(file IN LISTS package_files)
  if(file MATCHES "^bin/")
    list(APPEND expected_entries "-rwxr-xr-x root/root ./usr/${file}")
  else()
    list(APPEND expected_entries "-rw-r--r-- root/root ./usr/${file}")
  endif()
endforeach()
run(listing ${DPKG_DEB} --contents ${DEB})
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

# What is in it: what cmake --install of the package's build puts below /usr, the documents
# with the same bytes and the program stripped of its debugging information (which went to
# the -dbgsym package).
set(root ${SCRATCH}/root)
set(installed ${SCRATCH}/installed)
run(ignored ${DPKG_DEB} --extract ${DEB} ${root})
run(ignored ${CMAKE_COMMAND} --install ${PACKAGE_BUILD_DIR} --prefix ${installed}/usr)
file(GLOB_RECURSE installed_files LIST_DIRECTORIES false RELATIVE ${installed}/usr
  ${installed}/usr/*)
list(SORT installed_files)
if(NOT installed_files STREQUAL package_files)
  message(FATAL_ERROR "cmake --install of ${PACKAGE_BUILD_DIR} puts in place\n  "
    "${installed_files}\nthe package holds\n  ${package_files}")
endif()
foreach(file IN LISTS package_files)
  if(NOT file MATCHES "^bin/")
    expect_same_file(${root}/usr/${file} ${installed}/usr/${file}
      "the package's ${file} is not what cmake --install puts in place")
  endif()
endforeach()
run(sections ${READELF} -S -W ${root}/usr/bin/morvik-convert)
if(sections MATCHES "\\.debug_")
  message(FATAL_ERROR "the packaged program holds debugging information:\n${sections}")
endif()
run(header ${READELF} -h ${root}/usr/bin/morvik-convert)
if(NOT header MATCHES "\n  Machine: +${elf_machine_${ARCH}}\n")
  message(FATAL_ERROR "the packaged program is no program of ${ARCH} "
    "(${elf_machine_${ARCH}}):\n${header}")
endif()
run(version ${RUNNER} ${root}/usr/bin/morvik-convert --version)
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

# lintian on the .changes, so on the source package and every binary package of the upload: no
# error, no warning, and no informational tag either, as none has an explanation here.
set(explained_info_tags "")
execute_process(COMMAND ${LINTIAN} --display-info --tag-display-limit 0 ${CHANGES}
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
# lintian saw the package, and the source package too unless the build was of the binary alone.
file(STRINGS ${CHANGES} deb_line REGEX " ${deb_name}$")
if(NOT deb_line)
  message(FATAL_ERROR "${CHANGES} does not name ${deb_name}")
endif()
file(STRINGS ${CHANGES} dsc_line REGEX " morvik-convert_${VERSION}\\.dsc$")
if(NOT BINARY_ONLY AND NOT dsc_line)
  message(FATAL_ERROR "${CHANGES} names no source package morvik-convert_${VERSION}.dsc")
endif()

# The program of another architecture converts as this machine's does: the sample folder's
# list and data files, the date rewritten and a maximum of days with a fraction (250.5 keeps
# 250 lines), each program in a copy of its own.
if(BINARY_ONLY)
  set(reference_root ${SCRATCH}/reference-root)
  run(ignored ${DPKG_DEB} --extract ${REFERENCE_DEB} ${reference_root})
  file(WRITE ${SCRATCH}/answers "\n250.5\n\n")
  foreach(side packaged reference)
    if(side STREQUAL "packaged")
      set(command ${RUNNER} ${root}/usr/bin/morvik-convert)
    else()
      set(command ${reference_root}/usr/bin/morvik-convert)
    endif()
    file(COPY ${SOURCE_DIR}/examples/ DESTINATION ${SCRATCH}/${side})
    execute_process(COMMAND ${command} WORKING_DIRECTORY ${SCRATCH}/${side}
      INPUT_FILE ${SCRATCH}/answers OUTPUT_FILE ${SCRATCH}/${side}.out
      ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 120)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the ${side} program's conversion of examples/ ended with status "
        "${status}:\n${err}")
    endif()
  endforeach()
  file(STRINGS ${SOURCE_DIR}/examples/FLIST.DAT names)
  set(compared ${SCRATCH}/packaged.out)
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    list(APPEND compared ${SCRATCH}/packaged/MORVIK/${name}.CSV)
  endforeach()
  foreach(got IN LISTS compared)
    string(REPLACE "${SCRATCH}/packaged" "${SCRATCH}/reference" want "${got}")
    if(NOT EXISTS ${want})
      message(FATAL_ERROR "the reference program made no ${want}")
    endif()
    file(SIZE ${want} size)
    if(size EQUAL 0)
      message(FATAL_ERROR "the reference program's ${want} is empty")
    endif()
    expect_same_file(${got} ${want} "the ${ARCH} program's conversion")
  endforeach()
endif()
file(REMOVE_RECURSE ${SCRATCH})
