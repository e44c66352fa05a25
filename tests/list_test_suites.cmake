# Writes a CTest file with one entry per test suite of a gtest binary:
#   cmake -D EXE=<binary> -D OUT=<file.cmake> -P list_test_suites.cmake
# Run after each link, so the entries follow the binary's own suites.
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(entries "")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends with a dot; a typed
  # or parameterised suite adds a comment after it.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_" AND NOT suite MATCHES "/DISABLED_")
      string(APPEND entries
        "add_test([=[${suite}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
        "set_tests_properties([=[${suite}]=] PROPERTIES ENVIRONMENT "
        "[=[no_proxy=127.0.0.1,localhost;NO_PROXY=127.0.0.1,localhost]=])\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}" "${entries}")
