# Helpers shared by every library's CMakeLists.

set(ZOV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# zov_add_gtest(<name> LABEL <library> SOURCES ... [LIBS ...])
# A GoogleTest executable whose tests carry the CTest label of their library,
# so `ctest -L <library>` runs one library's tests. Every test program links the shared test
# support (testing/ZovTestSupport: temporary folders, the protocol library under test).
function(zov_add_gtest name)
  if(NOT ZOV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ZovTestSupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Test programs build in a fraction of the time: every source parses the GoogleTest headers once
  # for the whole program, and in the sanitizer build the test code itself is not optimised (the
  # libraries under test keep the build's light optimisation).
  target_precompile_headers(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>
    $<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>)
  if(ZOV_SANITIZE)
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O0>)
  endif()
  zov_add_gtest_suites(${name} "${T_LABEL}")
endfunction()

# Registers one CTest test per GoogleTest suite of the program (named <program>/<suite>), from
# the program's own list of tests after every build.
function(zov_add_gtest_suites name label)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites")
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS "${base}.cmake"
    COMMAND "${CMAKE_COMMAND}" -D "EXE=$<TARGET_FILE:${name}>" -D "NAME=${name}" -D "LABEL=${label}"
            -D "OUT=${base}.cmake" -P "${ZOV_CMAKE_DIR}/ZovGTestSuites.cmake"
    VERBATIM)
  file(WRITE "${base}_include.cmake"
    "if(EXISTS \"${base}.cmake\")\n  include(\"${base}.cmake\")\nelse()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# zov_add_fuzzer(<name> LABEL <library> SOURCES ... [LIBS ...] [CORPUS <dir>] [SEEDS <dir>...])
# The sources define LLVMFuzzerTestOneInput. With ZOV_FUZZ the target is a libFuzzer
# binary; otherwise it is a replay program that runs every file of the corpus folder (and of the
# SEEDS folders, inputs kept elsewhere in the repository such as the sample documents) once,
# registered as a test so the seeds keep passing under the sanitizers.
# Every fuzz target joins the target `zov_fuzzers`; the fuzz build lists each target's seed folders
# in <build>/fuzz-seeds/<name>, one a line, for scripts/fuzz and CI.
function(zov_add_fuzzer name)
  cmake_parse_arguments(F "" "LABEL;CORPUS" "SOURCES;LIBS;SEEDS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  # The shared test support: the process's scratch folder (Zov/TestSupport/TempFolder.h).
  target_link_libraries(${name} PRIVATE ${F_LIBS} ZovTestSupport)
  set_property(GLOBAL APPEND PROPERTY ZOV_FUZZ_TARGETS ${name})
  if(ZOV_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(seeds ${F_CORPUS} ${F_SEEDS})
    list(JOIN seeds "\n" lines)
    file(WRITE "${CMAKE_BINARY_DIR}/fuzz-seeds/${name}" "${lines}\n")
  else()
    # The replay main is compiled once for every fuzz target.
    if(NOT TARGET ZovFuzzReplayMain)
      add_library(ZovFuzzReplayMain STATIC ${PROJECT_SOURCE_DIR}/testing/FuzzReplayMain.cpp)
    endif()
    target_link_libraries(${name} PRIVATE ZovFuzzReplayMain)
    if(ZOV_TESTS AND (F_CORPUS OR F_SEEDS))
      add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS} ${F_SEEDS})
      # "fuzz" as well: test runs of a few programs only (the thread build) leave the replays out.
      set_tests_properties(${name}.corpus PROPERTIES LABELS "${F_LABEL};fuzz")
    endif()
  endif()
endfunction()

# The target `zov_fuzzers`, which builds every fuzz target (and only what they link).
# Called once at the end of the top-level CMakeLists, when every target exists.
function(zov_add_fuzzers_target)
  get_property(targets GLOBAL PROPERTY ZOV_FUZZ_TARGETS)
  add_custom_target(zov_fuzzers)
  if(targets)
    add_dependencies(zov_fuzzers ${targets})
  endif()
endfunction()

# zov_add_benchmark(<name> SOURCES ... [LIBS ...])
function(zov_add_benchmark name)
  if(NOT ZOV_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} ZovTestSupport benchmark::benchmark benchmark::benchmark_main Threads::Threads)
endfunction()
