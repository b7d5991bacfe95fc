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

# The fixtures of the three end-to-end programs, compiled once.
if(ZOV_TESTS)
  add_library(ZovEndToEndFixture STATIC ${zov_e2e_dir}/EndToEndFixture.cpp ${zov_e2e_dir}/TcpChain.cpp
    ${zov_e2e_dir}/TcpFixture.cpp)
  target_include_directories(ZovEndToEndFixture PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(ZovEndToEndFixture PUBLIC ZovKVTDataCollection ZovSampleProject ZovEcuSimCore ZovCanDrv
    ZovKVTCommLayer ZovTestSupport GTest::gtest Threads::Threads)
  target_compile_definitions(ZovEndToEndFixture PUBLIC ZOV_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples"
    ZOV_ECU_SIM="$<TARGET_FILE:ZovEcuSim>")
endif()

zov_add_gtest(ZovEndToEndTests LABEL ZovEndToEnd
  SOURCES ${zov_e2e_dir}/SampleProjectTest.cpp ${zov_e2e_dir}/SampleServicesTest.cpp ${zov_e2e_dir}/EcuFailureTest.cpp
    ${zov_e2e_dir}/EcuBehaviourTest.cpp
  LIBS ZovEndToEndFixture)
if(TARGET ZovEndToEndTests)
  add_dependencies(ZovEndToEndTests ZovKVTDataCollectionIsoStack ZovEcuSim)
endif()

# The same chain reached by clients over loopback TCP: the runtime as the launcher hosts it, the
# ECU simulator as its own program.
zov_add_gtest(ZovEndToEndTcpTests LABEL ZovEndToEnd
  SOURCES ${zov_e2e_dir}/TcpServicesTest.cpp ${zov_e2e_dir}/TcpFailureTest.cpp ${zov_e2e_dir}/TcpStopTest.cpp
    ${zov_e2e_dir}/TcpBitMaskTest.cpp ${zov_e2e_dir}/TcpClientEndTest.cpp
  LIBS ZovEndToEndFixture)
if(TARGET ZovEndToEndTcpTests)
  add_dependencies(ZovEndToEndTcpTests ZOV00132 ZovProt Zov15765 ZovCanDrvApi QUILLOG ZovEcuSim)
endif()

# The load test: a program of its own, so that its run is one test of both labels.
if(ZOV_TESTS)
  add_executable(ZovEndToEndLoadTests ${zov_e2e_dir}/LoadTest.cpp)
  target_link_libraries(ZovEndToEndLoadTests PRIVATE ZovEndToEndFixture GTest::gtest GTest::gtest_main Threads::Threads)
  add_dependencies(ZovEndToEndLoadTests ZOV00132 ZovProt Zov15765 ZovCanDrvApi QUILLOG ZovEcuSim)
  add_test(NAME ZovEndToEndLoad COMMAND ZovEndToEndLoadTests)
  set_tests_properties(ZovEndToEndLoad PROPERTIES LABELS "ZovEndToEnd;ZovEndToEndLoad" TIMEOUT 900
    RUN_SERIAL TRUE)
endif()
