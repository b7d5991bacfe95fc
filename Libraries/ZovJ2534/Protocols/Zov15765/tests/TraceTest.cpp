// Trace lines go to the trace file while the protocol libraries' trace switch is on.

#include "Iso15765Fixture.h"

#include "Zov/Platform/Registry.h"
#include "Zov/Platform/Text.h"
#include "Zov/Platform/TraceSwitch.h"
#include "Zov/TestSupport/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace Iso15765Test {
namespace {

class Iso15765Trace : public Iso15765Fixture {
protected:
    void SetUp() override {
        Iso15765Fixture::SetUp();
        setenv("ZOV_REGISTRY", (dir_ / "registry").c_str(), 1);
        setenv("ZOV_TRACE_FILE", (dir_ / "trace.txt").c_str(), 1);
    }
    void TearDown() override {
        Iso15765Fixture::TearDown();
        unsetenv("ZOV_TRACE_FILE");
        unsetenv("ZOV_REGISTRY");
    }
    void Switch(uint32_t value) {
        Zov::Platform::RegistryKey key;
        ASSERT_EQ(key.Create(Zov::Platform::Widen(Zov::Platform::kTraceKeyProtocolLibraries)),
                  Zov::Platform::RegistryStatus::Success);
        ASSERT_EQ(key.SetDword(u"TraceEnabled", value), Zov::Platform::RegistryStatus::Success);
    }
    std::string Lines() {
        std::ifstream in(dir_ / "trace.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const Zov::TestSupport::TempFolder temp_{"zov15765trace"};
    const std::filesystem::path& dir_ = temp_.Path();
};

TEST_F(Iso15765Trace, LinesAreWrittenOnlyWhileTheSwitchIsOn) {
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(SetConfig({{0x4711, 1}}), 0x30007u);
    EXPECT_EQ(Lines(), "");
    Switch(1);  // read again at the next configuration call
    EXPECT_EQ(SetConfig({{1, 33333}, {0x4711, 1}}), 0x30007u);
    EXPECT_EQ(Lines(),
              "Zov15765.dll: Baudrate not supported! Set to default 250kBd!\n"
              "Zov15765.dll: Unknown Parameter in SCONFIG! 00004711\n");
}

// A separation time that the interface refuses is traced before each consecutive frame it was
// meant for: refused as an instruction it ends the transaction with the interface's code, refused
// as a transmit delay the frames go on. 30 bytes are a first frame and four consecutive frames.
struct RefusedSeparation {
    const char* name;
    uint32_t net;
    uint32_t result;
    size_t framesSent;
    std::string lines;
};

class Iso15765RefusedSeparation : public Iso15765Trace, public ::testing::WithParamInterface<RefusedSeparation> {};

TEST_P(Iso15765RefusedSeparation, IsTracedAndEndsOnlyAnInstruction) {
    const RefusedSeparation& c = GetParam();
    net_ = c.net;
    LoggingCan& can = UseLoggingCan();
    StartEcu("set stmin 2\n2E* = 6E");
    Switch(1);
    ASSERT_EQ(Connect(), 0u);
    can.ClearLog();
    can.FailSeparation(KVADRALIB_NOSUCCESS);
    Bytes request = Hex("2E");
    request.resize(30, 0x55);
    Bytes got;
    EXPECT_EQ(Request(request, got), c.result);
    EXPECT_EQ(can.FrameCalls().size(), c.framesSent);
    EXPECT_EQ(Lines(), c.lines);
}

const std::string kInstructionLine = "Zov15765.dll: Set STMin canInstruction failed! Set Sleep-Command\n";
const std::string kDelayLine = "Zov15765.dll: Set STMin canSetTxDelay failed! Set Sleep-Command\n";

INSTANTIATE_TEST_SUITE_P(
    Nets, Iso15765RefusedSeparation,
    ::testing::Values(RefusedSeparation{"Instruction", 22, KVADRALIB_NOSUCCESS, 1, kInstructionLine},
                      RefusedSeparation{"TransmitDelay", 7, 0, 5, kDelayLine + kDelayLine + kDelayLine + kDelayLine}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Iso15765Test
