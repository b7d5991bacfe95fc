# `cmake --install`: the runtime's client library Zov_DC with the libraries its headers and
# links need, their public headers in one folder (include/zov) and the CMake package ZovClient:
#   find_package(ZovClient REQUIRED)
#   target_link_libraries(app PRIVATE Zov::Zov_DC)
# The libraries find each other beside themselves (RUNPATH $ORIGIN). Included once at the end
# of the top-level list, when every target exists.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Zov_DC and everything its public headers and links reach (ZovService is linked privately; a
# package names such shared libraries too, for the linker to find them), and the engine that the
# in-process host below runs.
set(ZOV_CLIENT_TARGETS Zov_DC ZovPassThruHeaders ZovPassThruBinding ZovKVTDataCollection ZovCom ZovKVTOdxReader ZovXmlDom ZovSock ZovKVTCommLayer ZovProtEC ZovKVTConfig ZovPlatform
    ZovCommon ZovStorage ZovChapterFile ZovService)
# The ODX converter (target Zov::ZovODXConvert), a library without a program of its own, with the
# XML tools it is used through.
# (ZovXmlDom, below them, is in the list already: the ODX reader links it.)
if(TARGET ZovODXConvert)
  list(APPEND ZOV_CLIENT_TARGETS ZovODXConvert ZovXml)
endif()
set(ZOV_CLIENT_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/zov)

set(zov_client_header_roots "")
foreach(target IN LISTS ZOV_CLIENT_TARGETS)
  # Header folders of this source tree are used from there while building; of their headers, those
  # the client's headers include are installed into the one include folder of the prefix.
  get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(wrapped "")
  foreach(folder IN LISTS folders)
    if(folder MATCHES "^\\$<")
      list(APPEND wrapped "${folder}")
    elseif(folder MATCHES "^${PROJECT_SOURCE_DIR}/")
      list(APPEND wrapped "$<BUILD_INTERFACE:${folder}>")
      list(APPEND zov_client_header_roots "${folder}")
    else()
      list(APPEND wrapped "${folder}")
    endif()
  endforeach()
  list(APPEND wrapped "$<INSTALL_INTERFACE:${ZOV_CLIENT_INCLUDE_DIR}>")
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
endforeach()

# The client's interface: the headers of Zov_DC and of the converter, and what they include.
list(REMOVE_DUPLICATES zov_client_header_roots)
set(zov_client_entry_roots ${PROJECT_SOURCE_DIR}/Libraries/Zov_DC/include)
if(TARGET ZovODXConvert)
  list(APPEND zov_client_entry_roots ${PROJECT_SOURCE_DIR}/Libraries/ZovODXConvert/include)
endif()
install(CODE "
  set(ZOV_CXX \"${CMAKE_CXX_COMPILER}\")
  set(ZOV_ENTRY_ROOTS \"${zov_client_entry_roots}\")
  set(ZOV_HEADER_ROOTS \"${zov_client_header_roots}\")
  set(ZOV_HEADER_DEST \"${ZOV_CLIENT_INCLUDE_DIR}\")
  set(ZOV_SCRATCH \"${CMAKE_BINARY_DIR}/ZovClientPackage\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/ZovInstallHeaders.cmake\")
" COMPONENT client)

foreach(target IN LISTS ZOV_CLIENT_TARGETS)
  get_target_property(kind ${target} TYPE)
  if(NOT kind STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
# The platform library, which loads the others by name, links none of them and has no runtime
# path: a name it loads is looked for only where the loader says (the folders it names, then the
# system's). The room kept in a built file for its installed runtime path would otherwise be empty
# entries, and an empty entry is the current folder.
set_target_properties(ZovPlatform PROPERTIES INSTALL_RPATH "" SKIP_BUILD_RPATH ON)

install(TARGETS ${ZOV_CLIENT_TARGETS} EXPORT ZovClientTargets COMPONENT client
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT ZovClientTargets NAMESPACE Zov:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZovClient
        COMPONENT client)

# In-process mode: the host library that Zov_DC loads from beside itself, and the bus stack the
# runtime then loads by name from there (a client links none of them).
set(zov_in_process_targets "")
foreach(target IN ITEMS ZovDataCollectionProxy ZOV00132 ZovProt Zov15765 ZovCanDrvApi ZovCanDrv QUILLOG)
  if(TARGET ${target})
    list(APPEND zov_in_process_targets ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
install(TARGETS ${zov_in_process_targets} COMPONENT client LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# `cmake --build <build> --target ZovClient` builds what `cmake --install` copies, so that a tree
# built only in part (scripts/run, an example) installs without building everything.
add_custom_target(ZovClient)
foreach(target IN LISTS ZOV_CLIENT_TARGETS zov_in_process_targets)
  get_target_property(kind ${target} TYPE)
  if(NOT kind STREQUAL "INTERFACE_LIBRARY")
    add_dependencies(ZovClient ${target})
  endif()
endforeach()

set(ZOV_CLIENT_CONFIG_DIR ${CMAKE_BINARY_DIR}/ZovClientPackage)
file(WRITE ${ZOV_CLIENT_CONFIG_DIR}/ZovClientConfig.cmake
     "# The runtime's client library Zov_DC (target Zov::Zov_DC) and the ODX converter (Zov::ZovODXConvert).\n"
     "include(CMakeFindDependencyMacro)\n"
     "find_dependency(Threads)\n"
     "find_dependency(XercesC)\n"
     "include(\${CMAKE_CURRENT_LIST_DIR}/ZovClientTargets.cmake)\n")
write_basic_package_version_file(${ZOV_CLIENT_CONFIG_DIR}/ZovClientConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${ZOV_CLIENT_CONFIG_DIR}/ZovClientConfig.cmake ${ZOV_CLIENT_CONFIG_DIR}/ZovClientConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZovClient COMPONENT client)
