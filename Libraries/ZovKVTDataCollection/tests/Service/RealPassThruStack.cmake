# The real pass-through library and generic protocol layer, with the test protocol library
# under the name of the ISO 15765 library, copied into a folder of their own beside the test
# program: the engine loads ZOV00132 from there, which loads ZovProt beside itself, which
# loads the protocol library beside itself.
set(zov_real_stack ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/passthru-real)
add_custom_target(ZovKVTDataCollectionRealStack
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zov_real_stack}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ZOV00132> $<TARGET_FILE:ZovProt> ${zov_real_stack}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ZovTestProt> ${zov_real_stack}/libZov15765.so
  COMMENT "Real pass-through stack for the engine's tests")
add_dependencies(ZovKVTDataCollectionRealStack ZOV00132 ZovProt ZovTestProt ZovCanDrv ZovCanDrvApi QUILLOG)
add_dependencies(ZovKVTDataCollectionTests ZovKVTDataCollectionRealStack)

# The whole real stack with the ISO 15765 library, for services against the ECU simulator.
set(zov_iso_stack ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/passthru-iso)
add_custom_target(ZovKVTDataCollectionIsoStack
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zov_iso_stack}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ZOV00132> $<TARGET_FILE:ZovProt>
          $<TARGET_FILE:Zov15765> ${zov_iso_stack}
  COMMENT "Real pass-through stack with the ISO 15765 library for the engine's tests")
add_dependencies(ZovKVTDataCollectionIsoStack ZOV00132 ZovProt Zov15765 ZovCanDrv ZovCanDrvApi QUILLOG)
add_dependencies(ZovKVTDataCollectionTests ZovKVTDataCollectionIsoStack)
target_link_libraries(ZovKVTDataCollectionTests PRIVATE ZovEcuSimCore)
