# Writes the CTest file of one GoogleTest program with one test per suite. Run after the program
# is built:  cmake -D EXE=<program> -D NAME=<target> -D LABEL=<label> -D OUT=<file> -P ZovGTestSuites.cmake
# A suite runs in one process: the program starts once per suite instead of once per test, which
# is most of the time a sanitizer build spends on its many small tests.
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${NAME}: listing its tests failed (${result}):\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with '.', followed by a type comment for typed suites.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    string(APPEND content
      "add_test([==[${NAME}/${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${NAME}/${suite}]==] PROPERTIES LABELS [==[${LABEL}]==])\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${content}")
