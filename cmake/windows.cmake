# The Windows build (MinGW-w64, see cmake/mingw-w64-x86_64.cmake), included by the top-level
# CMakeLists.txt in place of the Linux part. It builds every room from the same sources, with
# the Windows implementations of src/platform (src/platform/win32, and the files named
# *_win32.cpp, such as the wait on the keyboard events' word with WaitOnAddress in
# event_wait_win32.cpp) in place of the Linux ones, the tool morvik-convert.exe, the unit tests
# that need no Linux and the end-to-end tests of tests/e2e/win32 (redirected runs, denied and
# locked files, a full disk, the console's control events), and runs the tests under Wine.
#
# morvik-convert.exe (src/platform/win32/host_win32.cpp) draws its screen on the console with
# the console API and reads the console's key events when a standard stream is the console, and
# takes redirected streams as raw bytes; the printer echo goes to the default printer through
# the print spooler. It carries a version resource and an application manifest, and runs on
# Windows 10 or later. Not in this build: the Linux files of src/platform, the Linux end-to-end
# tests (pseudo-terminals, libvterm, Linux faults), the fuzz targets, and
# console/screen_model_vterm_test.cpp (libvterm and platform/terminal.h, which includes
# <termios.h>).

if(MORVIK_SANITIZE OR MORVIK_FUZZ)
  message(FATAL_ERROR "MORVIK_SANITIZE and MORVIK_FUZZ are for the Linux build")
endif()

# The files of src/platform that are plain C++ and so also belong to the Windows build.
set(MORVIK_WINDOWS_PLATFORM_SOURCES keyboard_events keyboard_queue event_wait_win32)
# Files above src/platform that need Linux, and unit tests that need Linux or those files.
set(MORVIK_WINDOWS_LEFT_OUT_SOURCES "")
set(MORVIK_WINDOWS_LEFT_OUT_TESTS screen_model_vterm_test)
# Single test cases left out, by test program, as MORVIK_WINDOWS_LEFT_OUT_CASES_<test> (none now).
# GoogleTest on Windows has only its own small regular expressions (no [...], no {n}, and '.'
# does not match a line end), so the tests built here keep to those.

# Like morvik_library of the top level: the library of one room, less the files named by ONLY
# (keep just these base names) or LEAVE_OUT.
function(morvik_windows_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ONLY;LEAVE_OUT;LINK")
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz|_bench)\\.cpp$|/main\\.cpp$")
  set(kept "")
  foreach(source ${sources})
    get_filename_component(base ${source} NAME_WE)
    if((NOT arg_ONLY OR base IN_LIST arg_ONLY) AND NOT base IN_LIST arg_LEAVE_OUT)
      list(APPEND kept ${source})
    endif()
  endforeach()
  add_library(${name} STATIC ${kept})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${arg_LINK})
endfunction()

# Each room links what the table of src/layers.txt lets it use, as in the Linux build.
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
morvik_read_layers(${PROJECT_SOURCE_DIR}/src/layers.txt)
set(MORVIK_WINDOWS_ONLY_platform ONLY ${MORVIK_WINDOWS_PLATFORM_SOURCES})
set(MORVIK_WINDOWS_ONLY_convert LEAVE_OUT ${MORVIK_WINDOWS_LEFT_OUT_SOURCES})
# No winspool or user32: the printer echo loads the spooler at its first job, and the window
# that then answers the session's end loads user32 (src/platform/win32/printer_win32.cpp,
# end_session_window_win32.cpp), so that a run without the echo has neither.
set(MORVIK_OUTSIDE_platform Threads::Threads synchronization)
foreach(room ${MORVIK_ROOMS})
  list(TRANSFORM MORVIK_USES_${room} PREPEND morvik_ OUTPUT_VARIABLE uses)
  morvik_windows_library(morvik_${room} ${room} ${MORVIK_WINDOWS_ONLY_${room}}
    LINK ${uses} ${MORVIK_OUTSIDE_${room}})
endforeach()
# The Windows implementations of the platform layer, in place of the Linux ones.
file(GLOB MORVIK_WIN32_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/win32/*.cpp)
list(FILTER MORVIK_WIN32_SOURCES EXCLUDE REGEX "_test\\.cpp$")
target_sources(morvik_platform PRIVATE ${MORVIK_WIN32_SOURCES})

# The tool itself, one .exe that needs no DLL (the toolchain links statically): the Windows host
# (src/platform/win32/host_win32.cpp) gives it the console session, redirected standard
# streams and the files of the current folder.
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
  ${PROJECT_BINARY_DIR}/generated/app/version.h @ONLY)
target_include_directories(morvik_app PUBLIC ${PROJECT_BINARY_DIR}/generated)
# Its resources, compiled by windres: the version shown in the file's properties (the
# project's version, the copyright line of LICENSE) and the application manifest (Windows 10
# and 11, long paths, no elevation). Windows 10 is the least the program runs on, and the PE
# header says so too: older systems refuse to start it.
enable_language(RC)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE MORVIK_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT MORVIK_COPYRIGHT)
  message(FATAL_ERROR "LICENSE holds no copyright line")
endif()
string(REGEX REPLACE "^Copyright \\([cC]\\) [0-9, -]+ " "" MORVIK_AUTHORS "${MORVIK_COPYRIGHT}")
set(MORVIK_DESCRIPTION "Keeps the most recent days of daily data files")
set(MORVIK_MANIFEST ${PROJECT_SOURCE_DIR}/src/platform/win32/morvik-convert.exe.manifest)
configure_file(${PROJECT_SOURCE_DIR}/src/platform/win32/morvik-convert.rc.in
  ${PROJECT_BINARY_DIR}/generated/morvik-convert.rc @ONLY)
add_executable(morvik-convert ${PROJECT_SOURCE_DIR}/src/app/main.cpp
  ${PROJECT_BINARY_DIR}/generated/morvik-convert.rc)
# The resource compiler reads the manifest named in the .rc.
set_source_files_properties(${PROJECT_BINARY_DIR}/generated/morvik-convert.rc PROPERTIES
  OBJECT_DEPENDS ${MORVIK_MANIFEST})
target_link_libraries(morvik-convert PRIVATE morvik_app)
target_link_options(morvik-convert PRIVATE -Wl,--major-subsystem-version,10
  -Wl,--minor-subsystem-version,0 -Wl,--major-os-version,10 -Wl,--minor-os-version,0)

# The Windows zip, made by `cpack -G ZIP` in this build folder (`make package`):
# morvik-convert-<version>-win64.zip with the folder of the same name holding
# morvik-convert.exe (stripped), and README.txt (docs/README-windows.txt), LICENSE.txt and the
# manual as plain text, morvik-convert.txt, all Windows text files (ASCII, CR LF). The manual is
# the Windows manual set from the page of docs/ with the version in its title line, as in the
# Debian package. tests/e2e/windows_zip_test.cmake checks it.
find_program(MORVIK_GROFF groff REQUIRED)
set(MORVIK_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
set(windows_text ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake)
# gzip_doc.cmake leaves the versioned page beside the compressed one.
add_custom_command(OUTPUT ${MORVIK_DOC_DIR}/morvik-convert.1.gz ${MORVIK_DOC_DIR}/morvik-convert.1
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/docs/morvik-convert.1
    -DOUTPUT=${MORVIK_DOC_DIR}/morvik-convert.1.gz -DVERSION=${PROJECT_VERSION}
    -P ${PROJECT_SOURCE_DIR}/cmake/gzip_doc.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/morvik-convert.1 ${PROJECT_SOURCE_DIR}/cmake/gzip_doc.cmake
  COMMENT "Putting the version into the manual page" VERBATIM)
add_custom_command(OUTPUT ${MORVIK_DOC_DIR}/morvik-convert.txt
  COMMAND ${CMAKE_COMMAND} -DINPUT=${MORVIK_DOC_DIR}/morvik-convert.1
    -DOUTPUT=${MORVIK_DOC_DIR}/morvik-convert.txt -DGROFF=${MORVIK_GROFF} -P ${windows_text}
  DEPENDS ${MORVIK_DOC_DIR}/morvik-convert.1 ${windows_text}
  COMMENT "Setting the manual page as text" VERBATIM)
set(MORVIK_WINDOWS_DOCUMENTS ${MORVIK_DOC_DIR}/morvik-convert.txt)
foreach(pair "docs/README-windows.txt=README.txt" "LICENSE=LICENSE.txt")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${MORVIK_DOC_DIR}/${target}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source}
      -DOUTPUT=${MORVIK_DOC_DIR}/${target} -DVERSION=${PROJECT_VERSION} -P ${windows_text}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${windows_text}
    COMMENT "Writing ${target}" VERBATIM)
  list(APPEND MORVIK_WINDOWS_DOCUMENTS ${MORVIK_DOC_DIR}/${target})
endforeach()
add_custom_target(morvik_windows_documents ALL DEPENDS ${MORVIK_WINDOWS_DOCUMENTS})
install(TARGETS morvik-convert RUNTIME DESTINATION .)
install(FILES ${MORVIK_WINDOWS_DOCUMENTS} DESTINATION .)
set(CPACK_PACKAGE_NAME "morvik-convert")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "morvik-convert-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "ZIP")
include(CPack)

if(MORVIK_TESTS)
  enable_testing()
  # GoogleTest built from Debian's sources for this target, not installed with the tool.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)

  # The in-memory file system of the tests (tests/support), which stands in for the disk.
  add_library(morvik_memory_file_system STATIC
    ${PROJECT_SOURCE_DIR}/tests/support/memory_file_system.cpp)
  target_include_directories(morvik_memory_file_system PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(morvik_memory_file_system PUBLIC morvik_platform)

  # The printer tests set up the print spooler's default printer, which is one for a whole Wine
  # prefix: they run in a prefix of their own (and take turns there, tests/support/
  # spooler_printer.h).
  set(MORVIK_WINDOWS_PRINTER_TESTS printer_win32_test host_end_session_win32_test
    e2e_printer_echo_test)
  function(morvik_printer_test target)
    if(target IN_LIST MORVIK_WINDOWS_PRINTER_TESTS)
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
        "/bin/sh;${PROJECT_SOURCE_DIR}/cmake/wine-run.sh;${CMAKE_BINARY_DIR}/wine-prefix-printer")
    endif()
  endfunction()

  # The unit tests of each room, as on Linux, less those that need Linux. In src/platform only
  # the tests of the files above are built. Tests are listed when ctest starts (under Wine).
  # Symbolic links of the host (Wine shows them as plain names) for the Windows file system's
  # test: links leading out of root, links staying inside and one whose target is missing; and
  # for the file names' end-to-end test a folder whose result file MORVIK/ABC.CSV is a link to a
  # missing file. Every build makes them afresh in a short folder below /tmp named after this
  # build folder, rather than in the build folder: Wine gives no final path for a file whose
  # path is much longer than 260 characters, and the file system takes its root's.
  string(MD5 build_folder_hash ${CMAKE_BINARY_DIR})
  string(SUBSTRING ${build_folder_hash} 0 16 build_folder_hash)
  set(MORVIK_HOST_LINKS /tmp/morvik-host-links-${build_folder_hash})
  add_custom_target(morvik_host_links ALL COMMAND /bin/sh -c "set -e; d='${MORVIK_HOST_LINKS}'; \
rm -rf \"$d\"; mkdir -p \"$d/root/morvik\" \"$d/outside\"; \
printf secret > \"$d/outside/secret.txt\"; printf abc > \"$d/root/morvik/abc.txt\"; \
ln -s \"$d/outside/secret.txt\" \"$d/root/ABS.TXT\"; \
ln -s ../outside/secret.txt \"$d/root/REL.TXT\"; ln -s ../outside \"$d/root/OUT\"; \
ln -s morvik \"$d/root/DATA\"; ln -s morvik/abc.txt \"$d/root/IN.TXT\"; \
ln -s missing.csv \"$d/root/DANGLING.CSV\"; mkdir -p \"$d/dangling-result/MORVIK\"; \
ln -s missing.csv \"$d/dangling-result/MORVIK/ABC.CSV\""
    COMMENT "Making the host links of the Windows file system's test in ${MORVIK_HOST_LINKS}"
    VERBATIM)
  # The tests of src/platform/win32 belong to the platform room.
  foreach(dir keyboard runtime platform platform/win32 numbers files console convert)
    string(REGEX REPLACE "/.*" "" room ${dir})
    file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*_test.cpp)
    foreach(test ${tests})
      get_filename_component(name ${test} NAME_WE)
      string(REGEX REPLACE "_test$" "" base ${name})
      if(name IN_LIST MORVIK_WINDOWS_LEFT_OUT_TESTS OR
         (dir STREQUAL "platform" AND NOT base IN_LIST MORVIK_WINDOWS_PLATFORM_SOURCES))
        continue()
      endif()
      set(filter "")
      if(DEFINED MORVIK_WINDOWS_LEFT_OUT_CASES_${name})
        list(JOIN MORVIK_WINDOWS_LEFT_OUT_CASES_${name} ":" cases)
        set(filter TEST_FILTER "-${cases}")
      endif()
      add_executable(${name} ${test})
      target_link_libraries(${name} PRIVATE morvik_${room} morvik_memory_file_system GTest::gtest
        GTest::gmock GTest::gtest_main)
      # The header-only fakes and helpers of tests/support.
      target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
      if(name STREQUAL "host_file_system_win32_test")
        target_compile_definitions(${name} PRIVATE "MORVIK_HOST_LINKS=\"Z:${MORVIK_HOST_LINKS}\"")
      endif()
      morvik_printer_test(${name})
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter}
        PROPERTIES LABELS "unit;windows" TIMEOUT 120)
    endforeach()
  endforeach()
  # End to end: morvik-convert.exe run with redirected standard streams (tests/e2e/win32).
  file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/e2e/win32/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(name ${test} NAME_WE)
    add_executable(e2e_${name} ${test})
    target_include_directories(e2e_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(e2e_${name} PRIVATE GTest::gtest GTest::gtest_main)
    # The printer echo test drives the console with the Windows host's printer in-process; the
    # command-line test compares the answers with the texts of app/command_line.h.
    if(name STREQUAL "printer_echo_test")
      target_link_libraries(e2e_${name} PRIVATE morvik_console)
    elseif(name STREQUAL "command_line_test")
      target_link_libraries(e2e_${name} PRIVATE morvik_app)
    elseif(name STREQUAL "program_image_test")
      # The version functions, as the file's properties read the version resource.
      target_link_libraries(e2e_${name} PRIVATE version)
      target_compile_definitions(e2e_${name} PRIVATE
        "MORVIK_LICENSE=\"Z:${PROJECT_SOURCE_DIR}/LICENSE\"")
    elseif(name STREQUAL "error_numbers_test")
      target_link_libraries(e2e_${name} PRIVATE morvik_files morvik_memory_file_system)
    elseif(name STREQUAL "file_names_test")
      target_compile_definitions(e2e_${name} PRIVATE "MORVIK_HOST_LINKS=\"Z:${MORVIK_HOST_LINKS}\"")
    endif()
    morvik_printer_test(e2e_${name})
    add_dependencies(e2e_${name} morvik-convert)
    if(name STREQUAL "full_disk_test")
      # On a small tmpfs in a private mount namespace, all cases in one run (the script's Wine
      # prefix takes one run at a time); a case that found no small disk fails it.
      add_test(NAME e2e_full_disk COMMAND /bin/sh ${PROJECT_SOURCE_DIR}/cmake/wine-run-small-disk.sh
        ${CMAKE_BINARY_DIR}/wine-prefix-small-disk size=1m,nr_inodes=32 $<TARGET_FILE:e2e_${name}>)
      set_tests_properties(e2e_full_disk PROPERTIES LABELS "e2e;windows" TIMEOUT 300
        SKIP_RETURN_CODE 77 FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
      continue()
    endif()
    gtest_discover_tests(e2e_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "e2e;windows" TIMEOUT 120)
  endforeach()
  # The Windows zip made from this build: its name, entries and contents, and its program run.
  find_program(MORVIK_FILE file REQUIRED)
  add_test(NAME windows_zip
    COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DFILE=${MORVIK_FILE}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DVERSION=${PROJECT_VERSION} -DSCRATCH=${CMAKE_BINARY_DIR}/windows_zip
      -DWINE_RUN=${PROJECT_SOURCE_DIR}/cmake/wine-run.sh -DWINE_PREFIX=${CMAKE_BINARY_DIR}/wine-prefix
      -P ${PROJECT_SOURCE_DIR}/tests/e2e/windows_zip_test.cmake)
  set_tests_properties(windows_zip PROPERTIES LABELS "e2e;windows" TIMEOUT 600)
  # The .exe's PE header and import table: Windows 10 or later, no user32 or gdi32.
  add_test(NAME windows_exe_header
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:morvik-convert>
      -P ${PROJECT_SOURCE_DIR}/tests/e2e/windows_exe_header_test.cmake)
  set_tests_properties(windows_exe_header PROPERTIES LABELS "e2e;windows" TIMEOUT 120)
  add_executable(memory_file_system_test
    ${PROJECT_SOURCE_DIR}/tests/support/memory_file_system_test.cpp)
  target_link_libraries(memory_file_system_test PRIVATE morvik_memory_file_system GTest::gtest
    GTest::gmock GTest::gtest_main)
  gtest_discover_tests(memory_file_system_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "unit;windows" TIMEOUT 120)
endif()
