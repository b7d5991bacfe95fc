# End-to-end tests of their own label: the engine executes the sample project's services
# (samples/) through the whole real bus stack against the ECU simulator. They use the stack
# folder passthru-iso of RealPassThruStack.cmake.
set(zov_e2e_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/EndToEnd)

# The sample project in code, shared by the tests and the program that writes the sample file.
add_library(ZovSampleProject STATIC ${zov_e2e_dir}/SampleProject.cpp)
target_include_directories(ZovSampleProject PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(ZovSampleProject PUBLIC ZovKVTConfig ZovPlatform)

add_executable(ZovSampleProjectWriter ${zov_e2e_dir}/SampleProjectWriter.cpp)
target_link_libraries(ZovSampleProjectWriter PRIVATE ZovSampleProject)

zov_add_gtest(ZovEndToEndTests LABEL ZovEndToEnd
  SOURCES ${zov_e2e_dir}/EndToEndFixture.cpp ${zov_e2e_dir}/SampleProjectTest.cpp
          ${zov_e2e_dir}/SampleServicesTest.cpp ${zov_e2e_dir}/EcuFailureTest.cpp
  LIBS ZovKVTDataCollection ZovSampleProject ZovEcuSimCore ZovCanDrv)
if(TARGET ZovEndToEndTests)
  target_include_directories(ZovEndToEndTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(ZovEndToEndTests PRIVATE ZOV_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples"
    ZOV_ECU_SIM="$<TARGET_FILE:ZovEcuSim>")
  add_dependencies(ZovEndToEndTests ZovKVTDataCollectionIsoStack ZovEcuSim)
endif()
