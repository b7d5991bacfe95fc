# Helpers shared by every library's CMakeLists.

# zov_add_gtest(<name> LABEL <library> SOURCES ... [LIBS ...])
# A GoogleTest executable whose tests carry the CTest label of their library,
# so `ctest -L <library>` runs one library's tests.
function(zov_add_gtest name)
  if(NOT ZOV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABEL}"
    DISCOVERY_TIMEOUT 120)
endfunction()

# zov_add_fuzzer(<name> LABEL <library> SOURCES ... [LIBS ...] [CORPUS <dir>])
# The sources define LLVMFuzzerTestOneInput. With ZOV_FUZZ the target is a libFuzzer
# binary; otherwise it is a replay program that runs every file of the corpus folder
# once, registered as a test so the seeds keep passing under the sanitizers.
function(zov_add_fuzzer name)
  cmake_parse_arguments(F "" "LABEL;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(ZOV_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/FuzzReplayMain.cpp)
    if(ZOV_TESTS AND F_CORPUS)
      add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name}.corpus PROPERTIES LABELS "${F_LABEL}")
    endif()
  endif()
endfunction()

# zov_add_benchmark(<name> SOURCES ... [LIBS ...])
function(zov_add_benchmark name)
  if(NOT ZOV_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
endfunction()
