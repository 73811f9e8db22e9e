# Run with cmake -P and -DINPUT=<file> -DOUTPUT=<file.gz>, and -DVERSION=<version> for a manual
# page: compresses INPUT into OUTPUT with gzip -9n (no name, no time stamp, so the same input
# always gives the same bytes). For a manual page the version is first added to the program
# name in the footer of its .TH line ("morvik\-convert" becomes "morvik\-convert <version>").

cmake_minimum_required(VERSION 3.20)

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "gzip_doc.cmake needs -DINPUT and -DOUTPUT")
endif()
find_program(GZIP gzip REQUIRED)

set(source ${INPUT})
if(VERSION)
  file(READ ${INPUT} page)
  string(REGEX MATCH "\n\\.TH [^\n]*\"morvik\\\\-convert\"[^\n]*\n" title_line "\n${page}")
  if(NOT title_line)
    message(FATAL_ERROR "${INPUT}: no .TH line naming \"morvik\\-convert\" without a version")
  endif()
  string(REPLACE "\"morvik\\-convert\"" "\"morvik\\-convert ${VERSION}\"" versioned_line
    "${title_line}")
  string(REPLACE "${title_line}" "${versioned_line}" page "\n${page}")
  string(SUBSTRING "${page}" 1 -1 page)
  string(REGEX REPLACE "\\.gz$" "" source ${OUTPUT})
  file(WRITE ${source} "${page}")
endif()

execute_process(COMMAND ${GZIP} -9n -c ${source} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip -9n ${source} failed (status ${status})")
endif()
