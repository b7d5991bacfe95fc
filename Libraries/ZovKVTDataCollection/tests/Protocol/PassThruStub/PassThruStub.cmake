# The scripted stand-in of the pass-through library for the protocol tests. Each variant sits
# in a folder of its own below bin/, so it never collides with the real libZOV00132.so that the
# bus stack puts into bin/; the tests name the folder to the binding.
foreach(variant IN ITEMS full nolarge)
  set(target ZOV00132_stub_${variant})
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/ZovPassThruStub.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Libraries/ZovKVTDataCollection/include)
  target_link_libraries(${target} PRIVATE ZovPassThruHeaders)
  if(variant STREQUAL "full")
    set(folder passthru-stub)
  else()
    set(folder passthru-stub-nolarge)
    target_compile_definitions(${target} PRIVATE ZOV_STUB_WITHOUT_WRITE_LARGE)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ZOV00132
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${folder})
  add_dependencies(ZovKVTDataCollectionTests ${target})
endforeach()
