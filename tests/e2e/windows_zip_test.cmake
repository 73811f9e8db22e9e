# Run with cmake -P and -DCPACK=<cpack> -DFILE=<file> -DSOURCE_DIR=<source folder>
# -DBUILD_DIR=<Windows build folder> -DVERSION=<project version> -DSCRATCH=<scratch folder>
# -DWINE_RUN=<cmake/wine-run.sh> -DWINE_PREFIX=<Wine prefix>.
# Makes the Windows zip from the Windows build as `make package` does, but into the scratch
# folder, then checks its name and entries, that README.txt and LICENSE.txt are the
# repository's README.md and LICENSE with CR LF line ends, that the manual is plain ASCII text
# with CR LF line ends naming the version, and that the program in it is a 64-bit Windows
# console program that answers --version under Wine.

cmake_minimum_required(VERSION 3.20)

foreach(variable CPACK FILE SOURCE_DIR BUILD_DIR VERSION SCRATCH WINE_RUN WINE_PREFIX)
  if(NOT ${variable})
    message(FATAL_ERROR "windows_zip_test.cmake needs -D${variable}")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

# Fails unless the file ends every line with CR LF and holds no other control code, and with
# ASCII set, no byte above 127 either. The bytes are looked at in hex ("0d 0a 41 "), as
# file(READ) drops the CR of CR LF; each pattern below ends in a blank, so it can only match
# whole bytes.
function(expect_windows_text file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ASCII" "" "")
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
  if(NOT bytes MATCHES "0d 0a $")
    message(FATAL_ERROR "${file}: the last line has no CR LF")
  endif()
  string(REPLACE "0d 0a " "" bytes "${bytes}")
  if(bytes MATCHES "(0[0-9a-f]|1[0-9a-f]|7f) ")
    message(FATAL_ERROR "${file}: a line end that is not CR LF, or another control code")
  endif()
  if(arg_ASCII AND bytes MATCHES "[89a-f][0-9a-f] ")
    message(FATAL_ERROR "${file}: a byte that is not ASCII")
  endif()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
run(ignored ${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH})
file(GLOB zips ${SCRATCH}/*.zip)
set(name morvik-convert-${VERSION}-win64)
if(NOT zips STREQUAL "${SCRATCH}/${name}.zip")
  message(FATAL_ERROR "cpack made ${zips}, expected ${SCRATCH}/${name}.zip")
endif()

# The entries: one folder named like the zip, holding the program and three text files.
run(listing ${CMAKE_COMMAND} -E tar tf ${zips})
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$")  # folder entries, if any
list(SORT entries)
set(expected ${name}/LICENSE.txt ${name}/README.txt ${name}/morvik-convert.exe
  ${name}/morvik-convert.txt)
if(NOT entries STREQUAL expected)
  list(JOIN entries "\n  " got)
  list(JOIN expected "\n  " want)
  message(FATAL_ERROR "the zip holds\n  ${got}\nexpected\n  ${want}")
endif()

set(root ${SCRATCH}/root)
file(MAKE_DIRECTORY ${root})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zips} WORKING_DIRECTORY ${root}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot extract ${zips}")
endif()
set(folder ${root}/${name})

# README.txt and LICENSE.txt: the repository's files, line for line.
foreach(pair "README.md=README.txt" "LICENSE=LICENSE.txt")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 source)
  list(GET pair 1 packed)
  expect_windows_text(${folder}/${packed})
  file(READ ${folder}/${packed} text)
  file(READ ${SOURCE_DIR}/${source} source_text)
  if(NOT text STREQUAL source_text)
    message(FATAL_ERROR "${packed} is not ${source} with CR LF line ends")
  endif()
endforeach()

# The manual: the page set as text, its title and footer lines with the version.
expect_windows_text(${folder}/morvik-convert.txt ASCII)
file(READ ${folder}/morvik-convert.txt manual)
foreach(required "MORVIK-CONVERT(1)" "\nNAME\n       morvik-convert - keep only"
                 "\nSYNOPSIS\n" "morvik-convert ${VERSION}")
  string(FIND "${manual}" "${required}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "morvik-convert.txt lacks \"${required}\":\n${manual}")
  endif()
endforeach()

# The program: a 64-bit console program for Windows that answers --version under Wine.
run(kind ${FILE} -b ${folder}/morvik-convert.exe)
if(NOT kind MATCHES "^PE32\\+ executable \\(console\\) x86-64")
  message(FATAL_ERROR "morvik-convert.exe is \"${kind}\"")
endif()
run(version /bin/sh ${WINE_RUN} ${WINE_PREFIX} ${folder}/morvik-convert.exe --version)
if(NOT version STREQUAL "morvik-convert ${VERSION}\n")
  message(FATAL_ERROR "the zip's program answers --version with \"${version}\"")
endif()
file(REMOVE_RECURSE ${SCRATCH})
