// The ECU simulator as a process of its own, started with a table file, as scripts/run runs it.

#include "Iso15765Fixture.h"

#include "Zov/Platform/Process.h"

#include <csignal>
#include <fstream>
#include <thread>

namespace Iso15765Test {
namespace {

using namespace std::chrono_literals;

using EcuSimProcess = Iso15765Fixture;

TEST_F(EcuSimProcess, TheSimulatorProgramAnswersFromItsTableFile) {
    const std::string file = ::testing::TempDir() + "ecu-table-" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(file);
        out << "# a table as a user writes it\nset net " << kNet << "\nset bs 2\n22F190 = 62F190 "
            << std::string(40, '4') << "\n";
    }
    std::error_code ec;
    auto ecu = Zov::Platform::ChildProcess::Start(ZOV_ECU_SIM, {file}, "", ec);
    ASSERT_TRUE(ecu) << ec.message();
    ASSERT_EQ(Connect(), 0u);
    // The program opens its node when it has started; until then requests go unanswered.
    Bytes got;
    uint32_t result = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        result = Request(Hex("22F190"), got);
        if (result != 0x30009) break;
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(got, Hex("62F190" + std::string(40, '4')));
    ASSERT_TRUE(ecu->Kill(SIGTERM));
    ASSERT_TRUE(ecu->Wait(10s));
    EXPECT_EQ(ecu->ExitCode(), 0);
    std::remove(file.c_str());
}

TEST(EcuSimProgram, RefusesABadTable) {
    const std::string file = ::testing::TempDir() + "ecu-bad-" + std::to_string(getpid()) + ".txt";
    std::ofstream(file) << "22F190 62F190\n";
    std::error_code ec;
    auto ecu = Zov::Platform::ChildProcess::Start(ZOV_ECU_SIM, {file}, "", ec);
    ASSERT_TRUE(ecu) << ec.message();
    ASSERT_TRUE(ecu->Wait(10s));
    EXPECT_EQ(ecu->ExitCode(), 1);
    std::remove(file.c_str());
}

}  // namespace
}  // namespace Iso15765Test
