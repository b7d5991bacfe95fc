/*
 * Gives each test program its own registry and CAN domain through environment variables, set
 * before a runtime or simulator starts; each test then gets a fresh runtime and starts its ECU
 * once a session can probe it.
 */
#include "EndToEnd/TcpFixture.h"

#include "EndToEnd/EndToEndFixture.h"

#include <Zov/TestSupport/RuntimeFolders.h>
#include <Zov/Platform/SharedMemory.h>

#include <cstdlib>
#include <unistd.h>

namespace EndToEnd {

void TcpEndToEnd::SetUpTestSuite() {
    s_registry = new Zov::TestSupport::TempFolder();
    setenv("ZOV_REGISTRY", s_registry->Path().c_str(), 1);
    Zov::TestSupport::SetRuntimeFolderPaths(SamplesFolder() / "odx", SamplesFolder() / "projects");
    // The simulator programs inherit it.
    s_domain = "kvte2etcp" + std::to_string(getpid());
    setenv("ZOV_CANDRV_DOMAIN", s_domain.c_str(), 1);
}

void TcpEndToEnd::TearDownTestSuite() {
    // For process 4711 the name begins "candrv.kvte2etcp4711.net".
    Zov::Platform::SharedMemory::Remove("can", "candrv." + s_domain + ".net" + std::to_string(SampleProject::kNet));
    delete s_registry;
    s_registry = nullptr;
}

void TcpEndToEnd::SetUp() {
    runtime = std::make_unique<TcpRuntime>();
    ASSERT_TRUE(runtime->Started()) << runtime->StartError();
}

void TcpEndToEnd::StartEcu(const std::string& table, SampleSession& session) {
    // On a repeated call the new program is constructed before the assignment destroys the old
    // one.
    ecu = std::make_unique<EcuProgram>(table);
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_TRUE(ecu->Started()) << ecu->Error();
    ASSERT_TRUE(WaitUntilEcuAnswers(session)) << "the simulator program did not answer";
}

}  // namespace EndToEnd
