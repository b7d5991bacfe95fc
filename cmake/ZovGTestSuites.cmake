# Writes the CTest file of one GoogleTest program with one test per suite. Run after the program
# is built:  cmake -D EXE=<program> -D NAME=<target> -D LABEL=<label> -D OUT=<file> -P ZovGTestSuites.cmake
# A suite runs in one process: the program starts once per suite instead of once per test, which
# is most of the time a sanitizer build spends on its many small tests.
# A suite whose every test skipped (GTEST_SKIP: a kernel feature or a tool this machine lacks) is
# reported as skipped, not as passed, so that a run's summary does not claim what was not tested.
# The program's closing summary must then say that all its tests ran and skipped, and nothing may
# follow it (a sanitizer's report at exit, say): anything else is judged by the exit code as usual.
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${NAME}: listing its tests failed (${result}):\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

# GoogleTest's summary of a run in which all N tests of one suite skipped ("@TESTS@": "1 test",
# "N tests"), as a CTest regular expression in a quoted argument of the written file.
set(all_skipped [=====["\\[==========\\] @TESTS@ from 1 test suite ran\\.[^\n]*\n\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] @TESTS@, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)+(\n  YOU HAVE [0-9]+ DISABLED TESTS?\n\n)?$"]=====])

set(content "")
set(suite "")
set(count 0)
# Writes the test of the suite read so far.
macro(write_suite)
  if(NOT suite STREQUAL "")
    set(properties "LABELS [==[${LABEL}]==]")
    if(count GREATER 0)
      if(count EQUAL 1)
        set(tests "1 test")
      else()
        set(tests "${count} tests")
      endif()
      string(REPLACE "@TESTS@" "${tests}" skipped "${all_skipped}")
      string(APPEND properties " SKIP_REGULAR_EXPRESSION ${skipped}")
    endif()
    string(APPEND content
      "add_test([==[${NAME}/${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${NAME}/${suite}]==] PROPERTIES ${properties})\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with '.', followed by a type comment for typed
  # suites; their tests follow, indented by two spaces (disabled ones do not run).
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    write_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(count 0)
    if(suite MATCHES "^DISABLED_")
      set(suite "")
    endif()
  elseif(line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR count "${count} + 1")
    endif()
  endif()
endforeach()
write_suite()
file(WRITE "${OUT}" "${content}")
