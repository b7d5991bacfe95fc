# Install-time script (included by cmake --install): installs the client's headers and exactly the
# headers they include of this source tree, nothing else of the runtime. The compiler lists what
# the entry headers include (-MM); each header goes to its path below the include folder it was
# found in. Set by the caller:
#   ZOV_CXX          the C++ compiler
#   ZOV_ENTRY_ROOTS  include folders whose every header is part of the client's interface
#   ZOV_HEADER_ROOTS every include folder of the installed libraries (the entry roots among them)
#   ZOV_HEADER_DEST  destination below the prefix (include/zov)
#   ZOV_SCRATCH      a folder for the list's one source file
set(entry_source "${ZOV_SCRATCH}/zov_client_headers.cpp")
set(lines "")
foreach(root IN LISTS ZOV_ENTRY_ROOTS)
  file(GLOB_RECURSE headers RELATIVE "${root}" "${root}/*.h")
  list(SORT headers)
  foreach(header IN LISTS headers)
    string(APPEND lines "#include <${header}>\n")
  endforeach()
endforeach()
file(WRITE "${entry_source}" "${lines}")

set(include_flags "")
foreach(root IN LISTS ZOV_HEADER_ROOTS)
  list(APPEND include_flags "-I${root}")
endforeach()
execute_process(COMMAND "${ZOV_CXX}" -std=c++20 -MM ${include_flags} "${entry_source}"
                RESULT_VARIABLE result OUTPUT_VARIABLE dependencies ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the client's headers failed:\n${errors}")
endif()
string(REPLACE "\\\n" " " dependencies "${dependencies}")
string(REGEX REPLACE "^[^:]*:" "" dependencies "${dependencies}")
separate_arguments(dependencies UNIX_COMMAND "${dependencies}")

set(installed 0)
foreach(dependency IN LISTS dependencies)
  get_filename_component(path "${dependency}" ABSOLUTE)
  # The longest include folder that holds it gives its name as it is included.
  set(best "")
  foreach(root IN LISTS ZOV_HEADER_ROOTS)
    string(LENGTH "${root}" length)
    string(LENGTH "${best}" bestLength)
    string(FIND "${path}" "${root}/" at)
    if(at EQUAL 0 AND length GREATER bestLength)
      set(best "${root}")
    endif()
  endforeach()
  if(best STREQUAL "")
    continue()  # a system header
  endif()
  file(RELATIVE_PATH relative "${best}" "${path}")
  get_filename_component(folder "${relative}" DIRECTORY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${ZOV_HEADER_DEST}/${folder}" TYPE FILE FILES "${path}"
       MESSAGE_LAZY)
  math(EXPR installed "${installed} + 1")
endforeach()
message(STATUS "Installed ${installed} client headers into ${CMAKE_INSTALL_PREFIX}/${ZOV_HEADER_DEST}")
