# The pass-through binding where no pass-through library is installed: a program of its own in a
# folder of its own (the build puts libZOV00132.so beside the other test programs), carrying the
# binding's code itself, so that neither "beside the binding" nor "beside the program" holds the
# library. The scripted stand-in is copied where a test wants it.
set(zov_binding_search_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/passthru-binding-search)
zov_add_gtest(ZovPassThruBindingSearchTests LABEL ZovKVTDataCollection
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BindingSearchTest.cpp
          ${PROJECT_SOURCE_DIR}/Libraries/ZovPassThruBinding/src/Zov00132Api.cpp
  LIBS ZovPassThruHeaders ZovPlatform)
target_include_directories(ZovPassThruBindingSearchTests PRIVATE
  $<TARGET_PROPERTY:ZovPassThruBinding,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(ZovPassThruBindingSearchTests PRIVATE
  ZOV_PASSTHRU_STUB_FOLDER="$<TARGET_FILE_DIR:ZOV00132_stub_full>")
set_target_properties(ZovPassThruBindingSearchTests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${zov_binding_search_dir})
add_dependencies(ZovPassThruBindingSearchTests ZOV00132_stub_full)
