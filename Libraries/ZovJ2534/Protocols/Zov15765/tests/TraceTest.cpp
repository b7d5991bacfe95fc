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

}  // namespace
}  // namespace Iso15765Test
