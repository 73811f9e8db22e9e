# Run with cmake -P and -DINPUT=<file> -DOUTPUT=<file>, -DVERSION=<version> to put the version in
# place of @VERSION@, and -DGROFF=<groff> for a manual page: writes INPUT as a Windows text file,
# every line ending in CR LF. A manual page is first set by groff as its Windows manual (the
# number register windows at 1) in plain ASCII text, with no bold, underline or overstrike,
# which a text editor would show as control codes, and no word broken at a line's end.

cmake_minimum_required(VERSION 3.20)

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "windows_text.cmake needs -DINPUT and -DOUTPUT")
endif()

if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rwindows=1 -rHY=0 ${INPUT}
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff -man -Tascii ${INPUT} failed (status ${status}):\n${errors}")
  endif()
else()
  file(READ ${INPUT} text)
endif()
if(VERSION)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
