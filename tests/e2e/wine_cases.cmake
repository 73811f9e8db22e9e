# Read by ctest in the folder of the Wine runs (CTestTestfile.cmake there, written by
# tests/e2e/CMakeLists.txt): every case of the terminal test programs becomes a test of its
# own, wine.<case>, run against morvik-convert.exe under Wine, so ctest runs them in parallel.
#
# Set by that file: MORVIK_WINE_TEST_PROGRAMS, MORVIK_WINE_LEFT_OUT (regular expressions of the
# cases left out), MORVIK_WINDOWS_BUILD (the Windows build folder; the environment variable of
# that name, if set, names another), MORVIK_WINE (the wine64 loader), MORVIK_WINE_RUN
# (cmake/wine-run.sh).

if(DEFINED ENV{MORVIK_WINDOWS_BUILD} AND NOT "$ENV{MORVIK_WINDOWS_BUILD}" STREQUAL "")
  set(MORVIK_WINDOWS_BUILD "$ENV{MORVIK_WINDOWS_BUILD}")
endif()
set(exe "${MORVIK_WINDOWS_BUILD}/morvik-convert.exe")
set(prefix "${MORVIK_WINDOWS_BUILD}/wine-prefix")

# Makes the build's Wine prefix ready as every Windows test run does (inside
# cmake/wine-session.sh, which made it and keeps its server up, it is ready already), and checks
# that the .exe is there and runs: without it this test fails, and so every case, which needs it.
add_test(wine.prefix_and_program /bin/sh -c
  "test -f \"$1\" || { echo \"there is no $1 (make windows builds it)\" >&2; exit 1; }
  exec /bin/sh \"$2\" \"$3\" \"$1\" --version" sh "${exe}" "${MORVIK_WINE_RUN}" "${prefix}")
set_tests_properties(wine.prefix_and_program PROPERTIES LABELS "wine" TIMEOUT 300
  FIXTURES_SETUP wine_prefix PASS_REGULAR_EXPRESSION "^morvik-convert [0-9]")

foreach(program IN LISTS MORVIK_WINE_TEST_PROGRAMS)
  get_filename_component(program_name "${program}" NAME)
  execute_process(COMMAND "${program}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE listed TIMEOUT 60)
  if(NOT listed EQUAL 0)
    # Reported as a failing test of its own rather than a run without these cases.
    add_test(wine.${program_name}.cannot_list "${program}" --gtest_list_tests)
    set_tests_properties(wine.${program_name}.cannot_list PROPERTIES LABELS "wine")
    continue()
  endif()
  # "Suite." rows, then "  Case" rows; a parameterised case carries "  # GetParam() = ...".
  string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" rows "${listing}")
  set(suite "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^([^ ]+\\.)$")
      set(suite "${CMAKE_MATCH_1}")
      continue()
    endif()
    if(NOT row MATCHES "^  ([^ ]+)$")
      continue()
    endif()
    set(case "${suite}${CMAKE_MATCH_1}")
    if(case MATCHES "(^|\\.|/)DISABLED_")
      continue()
    endif()
    set(left_out FALSE)
    foreach(pattern IN LISTS MORVIK_WINE_LEFT_OUT)
      if(case MATCHES "${pattern}")
        set(left_out TRUE)
      endif()
    endforeach()
    if(left_out)
      continue()
    endif()
    add_test(wine.${case} "${program}" "--gtest_filter=${case}")
    set_tests_properties(wine.${case} PROPERTIES LABELS "e2e;wine" TIMEOUT 240
      FIXTURES_REQUIRED wine_prefix SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
      ENVIRONMENT "MORVIK_WINE_EXE=${exe};MORVIK_WINE_PREFIX=${prefix};MORVIK_WINE=${MORVIK_WINE}")
  endforeach()
endforeach()
