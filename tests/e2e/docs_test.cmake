# Run with cmake -P and -DGROFF=<groff> -DPAGE=<manual page> -DBUILD_DIR=<build folder>
# -DPREFIX=<scratch folder>.
# 1. groff with every warning switched on must print nothing for the manual page.
# 2. cmake --install into a scratch prefix must put the program and the page, compressed, in
#    their places.

cmake_minimum_required(VERSION 3.20)

if(NOT GROFF)
  message(FATAL_ERROR "groff not found (Debian package groff-base)")
endif()

execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z ${PAGE} (status ${status}):\n${out}${err}")
endif()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (status ${status}):\n${out}${err}")
endif()

set(program ${PREFIX}/bin/morvik-convert)
set(page ${PREFIX}/share/man/man1/morvik-convert.1.gz)
if(NOT EXISTS ${program} OR IS_DIRECTORY ${program})
  message(FATAL_ERROR "not installed: ${program}")
endif()
file(READ ${program} magic LIMIT 4 HEX)
if(NOT magic STREQUAL "7f454c46")
  message(FATAL_ERROR "not a program: ${program}")
endif()
if(NOT EXISTS ${page})
  message(FATAL_ERROR "not installed: ${page}")
endif()
execute_process(COMMAND gzip -dc ${page} OUTPUT_VARIABLE installed_page RESULT_VARIABLE status)
file(READ ${PAGE} source_page)
string(REPLACE "\"morvik\\-convert\" \"User Commands\""
  "\"morvik\\-convert ${VERSION}\" \"User Commands\"" expected_page "${source_page}")
if(NOT status EQUAL 0 OR expected_page STREQUAL source_page OR NOT installed_page STREQUAL expected_page)
  message(FATAL_ERROR "the installed page is not ${PAGE} with version ${VERSION} in its .TH line")
endif()
file(REMOVE_RECURSE ${PREFIX})
