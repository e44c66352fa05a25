# Writes a CTest file with one entry per test suite of a gtest binary:
#   cmake -D EXE=<binary> -D OUT=<file.cmake> -P list_test_suites.cmake
# Run after each link, so the entries follow the binary's own suites.
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
# A suite that needs a keyring (its tests skip with "skipped without a
# keyring") reports Skipped, not Passed; such tests live in suites of their
# own, as a skip marks the whole entry. The entry KeyringTests runs them
# against a real keyring.
# A suite whose every test is disabled runs nothing, and its entry would pass
# whatever happens: it gets none (a disabled test may still be run on
# purpose by another test, through its binary and a filter).
set(entries "")
set(suite "")
set(suite_runs FALSE)
macro(close_suite)
  if(suite AND suite_runs)
    string(APPEND entries
      "add_test([=[${suite}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES ENVIRONMENT "
      "[=[no_proxy=127.0.0.1,localhost;NO_PROXY=127.0.0.1,localhost]=] "
      "SKIP_REGULAR_EXPRESSION [=[skipped without a keyring]=])\n")
  endif()
  set(suite "")
  set(suite_runs FALSE)
endmacro()
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends with a dot; a typed
  # or parameterised suite adds a comment after it. Its tests follow,
  # indented.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    # A failed MATCHES clears the captures: keep the name first.
    set(name "${CMAKE_MATCH_1}")
    close_suite()
    if(NOT name MATCHES "^DISABLED_" AND NOT name MATCHES "/DISABLED_")
      set(suite "${name}")
    endif()
  elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^DISABLED_")
      set(suite_runs TRUE)
    endif()
  endif()
endforeach()
close_suite()
file(WRITE "${OUT}" "${entries}")
