# Test script (cmake -P): installs the client into a fresh prefix, builds the C++ client example
# against that prefix alone and runs it (it links, its libraries load, it answers its usage, it
# runs the runtime in process), and
# compiles every installed client and converter header against the prefix (what they
# include was installed with them).
#   -D BUILD=<build folder> -D SOURCE=<source folder> -D CXX=<compiler> [-D FLAGS=<compile and link flags>]
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(temporary "$ENV{TMPDIR}")
else()
  set(temporary /tmp)
endif()
string(RANDOM LENGTH 12 suffix)
set(root "${temporary}/zov-client-install-${suffix}")

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${root}")
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
endfunction()

step("install" ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${root}/prefix" --component client)
file(GLOB_RECURSE interface RELATIVE "${root}/prefix/include/zov" "${root}/prefix/include/zov/Zov_DC/*.h"
     "${root}/prefix/include/zov/ZovODXConvert/*.h")
list(LENGTH interface count)
if(count LESS 20)
  file(REMOVE_RECURSE "${root}")
  message(FATAL_ERROR "the prefix holds ${count} client headers")
endif()
set(includes "")
foreach(header IN LISTS interface)
  string(APPEND includes "#include <${header}>\n")
endforeach()
file(WRITE "${root}/headers.cpp" "${includes}")
step("compile the installed headers" ${CXX} -std=c++20 -fsyntax-only "-I${root}/prefix/include/zov" "${root}/headers.cpp")
foreach(internal Zov/KVTDataCollection Zov/J2534 Zov/Service Zov/ProtEC)
  if(EXISTS "${root}/prefix/include/zov/${internal}")
    file(REMOVE_RECURSE "${root}")
    message(FATAL_ERROR "the prefix holds the runtime's headers ${internal}")
  endif()
endforeach()
step("configure" ${CMAKE_COMMAND} -S "${SOURCE}/samples/clients/cpp" -B "${root}/build" -G Ninja
     -DCMAKE_BUILD_TYPE=Release "-DCMAKE_PREFIX_PATH=${root}/prefix" "-DCMAKE_CXX_FLAGS=${FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
step("build" ${CMAKE_COMMAND} --build "${root}/build")
execute_process(COMMAND "${root}/build/ReadSampleEcu" --no-such-option RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 2 OR NOT output MATCHES "usage: ")
  file(REMOVE_RECURSE "${root}")
  message(FATAL_ERROR "the example built against the prefix answered ${result}:\n${output}")
endif()

# In process from the prefix alone: the runtime starts inside the example and loads its bus
# stack; on a bus of its own no ECU answers, so the services fail, but every one is tried. (The
# leak check's suppressions are those of the example's own test, for the sanitizer build.)
file(WRITE "${root}/example.lsan" "leak:libcrypto.so\n")
# The runtime's folders, in a settings registry of the test's own (values of
# SOFTWARE\Brennack\ZovDataCollection as the registry stores them).
set(folders "${root}/registry/software/brennack/zovdatacollection")
file(WRITE "${folders}/@odxdirectory" "sz:${SOURCE}/samples/odx/")
file(WRITE "${folders}/@projectdirectory" "sz:${SOURCE}/samples/projects/")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "LSAN_OPTIONS=suppressions=${root}/example.lsan"
                        "ZOV_CANDRV_DOMAIN=install-${suffix}" "ZOV_REGISTRY=${root}/registry"
                        "${root}/build/ReadSampleEcu"
                WORKING_DIRECTORY "${root}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output
                TIMEOUT 120)
file(REMOVE_RECURSE "${root}")
if(NOT result EQUAL 1 OR output MATCHES "connect: " OR NOT output MATCHES "BV_DemoEcu.DS_WriteStartupSession\n  error ")
  message(FATAL_ERROR "the example ran in process from the prefix with ${result}:\n${output}")
endif()
