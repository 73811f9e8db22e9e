# Run with cmake -P and -DOBJDUMP=<the MinGW-w64 objdump> -DEXE=<morvik-convert.exe>.
# Reads the PE header and the import table of morvik-convert.exe: a 64-bit console program
# for Windows 10 or later (subsystem version 10.0, so older systems refuse to start it), that
# imports neither user32 nor gdi32, nor the print spooler that brings them in. With those
# loaded, the system no longer tells a console program's control handler of logoff and
# shutdown; the printer echo loads the spooler only when it is switched on.

cmake_minimum_required(VERSION 3.20)

foreach(variable OBJDUMP EXE)
  if(NOT ${variable})
    message(FATAL_ERROR "windows_exe_header_test.cmake needs -D${variable}")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)
run(header ${OBJDUMP} -p ${EXE})

foreach(field "Magic[ \t]+020b" "Subsystem[ \t]+00000003" "MajorSubsystemVersion[ \t]+10\n"
              "MinorSubsystemVersion[ \t]+0\n")
  if(NOT header MATCHES "\n${field}")
    message(FATAL_ERROR "${EXE}: the PE header has no ${field}:\n${header}")
  endif()
endforeach()

# The names of the DLLs in the import table, and in the table of delay-loaded ones.
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${header}")
set(imported "")
foreach(line ${lines})
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  list(APPEND imported "${name}")
endforeach()
if(NOT "kernel32.dll" IN_LIST imported)
  message(FATAL_ERROR "${EXE}: no kernel32.dll among the imports read (${imported}):\n${header}")
endif()
foreach(name user32.dll gdi32.dll winspool.drv)
  if(name IN_LIST imported)
    message(FATAL_ERROR "${EXE} imports ${name} (imports: ${imported})")
  endif()
endforeach()
message(STATUS "imports: ${imported}")
