# The layering check: every #include "room/..." in the sources of a room of SOURCE_DIR, its
# system folders (linux/, win32/) included, is of its own room or of a room that the table
# (TABLE, src/layers.txt) lets it use; a header of a system folder is included only by the
# files of a folder of that same system, so that no shared file depends on one system; and a
# system's own headers (POSIX's, Linux's, the terminal libraries', Windows') are included only
# in that system's folders, so that shared code is standard C++ alone. HELPERS names more
# folders (the tests' helpers) held to the last two rules, with their own linux/ and win32/
# folders as system folders. Prints each include that breaks these rules and fails when there
# is one.
#   cmake -DSOURCE_DIR=src -DTABLE=src/layers.txt [-DHELPERS=tests/support] -P cmake/check_layers.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
if(NOT SOURCE_DIR OR NOT TABLE)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src> -DTABLE=<layers.txt> [-DHELPERS=<dirs>] "
                      "-P check_layers.cmake")
endif()
morvik_read_layers(${TABLE})
# The folders of a room that hold one system's files.
set(systems linux win32)

# The system headers, as regular expressions of the lower-cased name between < and >; the
# standard C++ headers (<csignal>, <cstdio>, ...) and the C library's (<stdio.h>, <time.h>, ...)
# are no system's, except <signal.h>, which is included for POSIX's signals.
# POSIX's headers beyond the C library, Linux's and the GNU C library's own, and the terminal
# libraries (terminfo, curses):
set(linux_headers
  "aio|cpio|dirent|dlfcn|fcntl|fmtmsg|fnmatch|ftw|glob|grp|iconv|langinfo|libgen|monetary"
  "mqueue|ndbm|netdb|nl_types|poll|pthread|pwd|regex|sched|search|semaphore|signal|spawn"
  "strings|stropts|syslog|tar|termios|trace|ulimit|unistd|utime|utmpx|wordexp"
  "pty|utmp|mntent|malloc|alloca|endian|byteswap|execinfo|features|getopt|err|error|paths"
  "shadow|link|elf|term|curses|ncurses|termcap")
string(JOIN "|" linux_headers ${linux_headers})
set(linux_headers "^((${linux_headers})\\.h|(sys|arpa|net|netinet|linux|asm|bits|gnu|ncursesw)/.*)$")
# Windows': <windows.h> and the win*.h family, the API sets (*api.h, *apiset.h), the NT
# headers, and the C run-time's and the shell's own.
set(win32_headers
  "io|conio|direct|process|share|dos|tchar|shlobj|shellapi|shlwapi|objbase|ole2|tlhelp32"
  "psapi|dbghelp|imagehlp|sddl|accctrl|userenv|lmcons|ws2tcpip|mswsock|iphlpapi|mmsystem"
  "versionhelpers|sdkddkver|minwindef|minwinbase|basetsd|intsafe|knownfolders|shtypes|ntstatus"
  "ntdef|ntsecapi|ntddk|devioctl|evntprov|evntrace|afxres")
string(JOIN "|" win32_headers ${win32_headers})
set(win32_headers "^((${win32_headers})\\.h|win[a-z0-9_]*\\.h|[a-z0-9_]*api[0-9]*\\.h|[a-z0-9_]*apiset\\.h)$")

set(broken 0)
# Holds one file's includes to the rules: name is its path as reported, room the room whose
# table it follows (empty for a helper's file) and system its folder's system (empty for a
# shared file).
function(morvik_check_file source name room system)
  set(count 0)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(written "${CMAKE_MATCH_1}")
      string(TOLOWER "${written}" header)
      foreach(header_system ${systems})
        if(header MATCHES "${${header_system}_headers}" AND NOT header_system STREQUAL system)
          if(system STREQUAL "")
            message("${name} includes <${written}>: a shared file may not use a system header")
          else()
            message("${name} includes <${written}>: "
                    "a file of ${system} may not use a ${header_system} header")
          endif()
          math(EXPR count "${count} + 1")
        endif()
      endforeach()
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/([^\"]*)\"")
      continue()
    endif()
    set(used ${CMAKE_MATCH_1})
    set(header ${CMAKE_MATCH_2})
    # Only the rooms of the table are held to it (tests also include tests/support).
    if(NOT room STREQUAL "" AND used IN_LIST MORVIK_ROOMS AND NOT used STREQUAL room
       AND NOT used IN_LIST MORVIK_USES_${room})
      message("${name} includes ${used}/${header}: ${room} may not use ${used}")
      math(EXPR count "${count} + 1")
    endif()
    if(header MATCHES "^([a-z0-9_]+)/")
      set(header_system ${CMAKE_MATCH_1})
      if(header_system IN_LIST systems AND NOT header_system STREQUAL system)
        if(system STREQUAL "")
          message("${name} includes ${used}/${header}: a shared file may not use a system's")
        else()
          message("${name} includes ${used}/${header}: "
                  "a file of ${system} may not use ${header_system}'s")
        endif()
        math(EXPR count "${count} + 1")
      endif()
    endif()
  endforeach()
  set(file_broken ${count} PARENT_SCOPE)
endfunction()

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(folder ${folders})
  if(IS_DIRECTORY ${SOURCE_DIR}/${folder} AND NOT folder IN_LIST MORVIK_ROOMS)
    message(SEND_ERROR "${folder}: a folder of ${SOURCE_DIR} that the table does not name")
    math(EXPR broken "${broken} + 1")
  endif()
endforeach()
foreach(room ${MORVIK_ROOMS})
  # A room holds its files and a folder for each system, nothing deeper.
  file(GLOB inner LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/${room} ${SOURCE_DIR}/${room}/*)
  foreach(folder ${inner})
    if(IS_DIRECTORY ${SOURCE_DIR}/${room}/${folder} AND NOT folder IN_LIST systems)
      message(SEND_ERROR "${room}/${folder}: a folder of a room that is no system's")
      math(EXPR broken "${broken} + 1")
    endif()
  endforeach()
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${room}/*.h ${SOURCE_DIR}/${room}/*.cpp)
  foreach(source ${sources})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    # The system of the file's folder; empty for a shared file.
    set(system "")
    if(name MATCHES "^[a-z_]+/([a-z0-9_]+)/")
      set(system ${CMAKE_MATCH_1})
    endif()
    morvik_check_file(${source} ${name} ${room} "${system}")
    math(EXPR broken "${broken} + ${file_broken}")
  endforeach()
endforeach()

foreach(helpers ${HELPERS})
  get_filename_component(top ${helpers} NAME)
  file(GLOB_RECURSE sources ${helpers}/*.h ${helpers}/*.cpp)
  foreach(source ${sources})
    file(RELATIVE_PATH below ${helpers} ${source})
    set(system "")
    if(below MATCHES "^([a-z0-9_]+)/" AND CMAKE_MATCH_1 IN_LIST systems)
      set(system ${CMAKE_MATCH_1})
    endif()
    morvik_check_file(${source} ${top}/${below} "" "${system}")
    math(EXPR broken "${broken} + ${file_broken}")
  endforeach()
endforeach()

if(broken GREATER 0)
  message(FATAL_ERROR "${broken} includes break the layering of ${TABLE}")
endif()
message("every include of ${SOURCE_DIR} ${HELPERS} follows the layering of ${TABLE}")
