# Unity builds: each target compiles its sources in batches of ZOV_UNITY_BATCH_SIZE files, one
# compiler run per batch. Most of a source's compile time is spent on the headers it includes
# (the standard library, GoogleTest, the model headers), which a batch parses once.
# Consequence for the sources: file-scope helpers (anonymous namespace, static) must have names
# unique within their target, even with other signatures (one can silently win overload resolution
# in another source of the batch), and a `using namespace` at file scope or in an anonymous namespace
# reaches the sources after it: a test source that uses a support namespace opens it instead.
option(ZOV_UNITY "Compile the sources of each target in batches (unity build)" ON)
set(ZOV_UNITY_BATCH_SIZE 12 CACHE STRING "Sources per unity batch")
# GCC takes a source included into a batch for a header and warns about each test that derives,
# outside an anonymous namespace, from a fixture inside one; inside one batch that is no ODR risk.
# These test programs have such tests.
set(ZOV_UNITY_ANONYMOUS_FIXTURE_PROGRAMS
  QuillogTests ZovChapterFileTests ZovPlatformTests ZovSlcanBridgeTests ZovStorageTests)

if(ZOV_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ZOV_UNITY_BATCH_SIZE})
endif()

# Applies the unity settings to every target below <dir>: test programs with few compiler runs go
# without a precompiled header.
# Called once at the end of the top-level CMakeLists, when every target exists.
function(zov_unity_apply dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND target IN_LIST ZOV_UNITY_ANONYMOUS_FIXTURE_PROGRAMS)
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
    get_target_property(sources ${target} SOURCES)
    set(batched 0)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "^\\$<" AND source MATCHES "\\.(cpp|cc|cxx)$")
        math(EXPR batched "${batched} + 1")
      endif()
    endforeach()
    # A precompiled header costs more to build than it saves when only a few compiler runs read it.
    math(EXPR runs "(${batched} + ${ZOV_UNITY_BATCH_SIZE} - 1) / ${ZOV_UNITY_BATCH_SIZE}")
    get_target_property(pch ${target} PRECOMPILE_HEADERS)
    if(pch AND runs LESS 4)
      set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zov_unity_apply(${subdir})
  endforeach()
endfunction()
