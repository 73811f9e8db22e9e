# Run with cmake -P and -DINPUT=<file> -DOUTPUT=<file>, and -DGROFF=<groff> for a manual page:
# writes INPUT as a Windows text file, every line ending in CR LF. A manual page is first set as
# plain ASCII text by groff (no bold, underline or overstrike, which a text editor would show as
# control codes).

cmake_minimum_required(VERSION 3.20)

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "windows_text.cmake needs -DINPUT and -DOUTPUT")
endif()

if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${INPUT}
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff -man -Tascii ${INPUT} failed (status ${status}):\n${errors}")
  endif()
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
