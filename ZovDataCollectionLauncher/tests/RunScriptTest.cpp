// The run script (scripts/run) on the programs of this build (ZOV_RUN_BIN): its usage, its exit
// code when the runtime ends or cannot start, its virtual CAN bus taken from the base port, and
// two runs on different base ports, each with its own simulated ECU, stopped by SIGINT; and the
// usage of the ECU simulator it starts.
#include "LauncherOptions.h"
#include "Runtime/FreePorts.h"

#include <Zov/CanDrv/ZovCanDrv.h>
#include <Zov/Platform/Process.h>
#include <Zov/TestSupport/ListeningPort.h>
#include <Zov/TestSupport/ScriptRun.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Zov::Platform::ChildProcess;

namespace {

std::string ProgramFolder() { return std::filesystem::path(ZOV_LAUNCHER_PATH).parent_path().string(); }

// One run of the script in a folder of its own, `files` (a name relative to that folder, and the
// text) written there first.
class ScriptRun : public Zov::TestSupport::ScriptRun {
public:
    explicit ScriptRun(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& files = {})
        : Zov::TestSupport::ScriptRun(ZOV_RUN_SCRIPT, args, files) {}
};

// Sets a variable for the test's time, or removes it; the previous state comes back after.
class Variable {
public:
    Variable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Variable() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class RunScript : public ::testing::Test {
protected:
    void SetUp() override {
        m_base = KVTTest::FreeBasePort();
        ASSERT_NE(m_base, 0);
    }
    std::string Port(int offset = 0) const { return std::to_string(m_base + offset); }

    const Zov::TestSupport::TempFolder m_registryFolder{"zovrunregistry"};
    Variable m_registry{"ZOV_REGISTRY", (m_registryFolder.Path() / "registry").c_str()};
    Variable m_programs{"ZOV_RUN_BIN", ProgramFolder().c_str()};
    // Unset: each run takes the bus of its base port.
    Variable m_domain{"ZOV_CANDRV_DOMAIN", nullptr};
    uint16_t m_base = 0;
};

// The usage lists the launcher's options as the launcher's own usage does, and starts nothing.
TEST_F(RunScript, HelpPrintsTheUsageWithTheLaunchersOptions) {
    std::vector<std::string> optionLines;
    std::istringstream launcher(LauncherUsage());
    bool inOptions = false;
    for (std::string line; std::getline(launcher, line);) {
        if (line.starts_with("  -baseport")) inOptions = true;
        if (inOptions) optionLines.push_back(line);
        if (line.starts_with("  -h, --help")) break;
    }
    ASSERT_GT(optionLines.size(), 4u);
    for (const char* help : {"--help", "-h", "-?"}) {
        ScriptRun run({"-baseport", Port(), help});
        ASSERT_TRUE(run.Process().Wait(20s)) << help;
        EXPECT_EQ(run.Process().ExitCode(), 0) << help;
        const std::string out = run.Out();
        EXPECT_TRUE(out.starts_with("usage: scripts/run")) << out;
        for (const auto& line : optionLines) EXPECT_NE(out.find(line + "\n"), std::string::npos) << line;
        EXPECT_EQ(out.find("run: virtual CAN bus"), std::string::npos) << out;
    }
}

// The run's ECU simulator: its usage on -h, --help and -? (with 0), and on a missing table or an
// unknown option (with 2).
TEST(RunScriptPrograms, TheEcuSimulatorAnswersItsUsage) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* file;
    } cases[] = {
        {{"--help"}, 0, "out.txt"}, {{"-h"}, 0, "out.txt"},  {{"-?"}, 0, "out.txt"},
        {{}, 2, "err.txt"},         {{"-x"}, 2, "err.txt"},  {{"--net", "1"}, 2, "err.txt"},
    };
    for (const auto& c : cases) {
        const Zov::TestSupport::TempFolder folder{"zovecusim"};
        std::string command = std::string("exec '") + ProgramFolder() + "/ZovEcuSim'";
        for (const auto& a : c.args) command += " '" + a + "'";
        command += " >out.txt 2>err.txt";
        std::error_code error;
        auto process = ChildProcess::Start("/bin/sh", {"-c", command}, folder.Path().string(), error);
        ASSERT_NE(process, nullptr) << error.message();
        ASSERT_TRUE(process->Wait(10s));
        EXPECT_EQ(process->ExitCode(), c.exitCode) << command;
        std::ifstream in(folder.Path() / c.file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("usage: ZovEcuSim <table file>...\n"), std::string::npos) << command << "\n" << text;
        EXPECT_NE(text.find("ZOV_CANDRV_DOMAIN"), std::string::npos) << command;
    }
}

// The script ends with the runtime's exit code and says so, also after the simulator is ready.
TEST_F(RunScript, EndsWithTheRuntimesExitCodeAndSaysWhatEnded) {
    const Zov::TestSupport::ListeningPort holder(uint16_t(m_base + 3));
    ASSERT_TRUE(holder.Listening());
    const struct {
        std::vector<std::string> args;
        const char* tables;  // null: the sample ECU
        int exitCode;
        std::vector<std::string> err;
    } cases[] = {
        {{"-baseport", Port(6), "-idletime", "ten"},
         nullptr,
         2,
         {"-idletime needs a number of seconds, not \"ten\"", "run: the runtime ended with exit code 2",
          "run: stopping the ECU simulator"}},
        {{"-baseport", Port()}, "none", 1, {"port " + Port(3) + ": cannot bind", "run: the runtime ended with exit code 1"}},
        {{"-baseport", Port(6), "-idletime", "0"}, "none", 0, {"run: the runtime ended\n"}},
    };
    for (const auto& c : cases) {
        const Variable tables("ZOV_ECU_TABLES", c.tables);
        ScriptRun run(c.args);
        ASSERT_TRUE(run.Process().Wait(30s)) << c.args.back();
        EXPECT_EQ(run.Process().ExitCode(), c.exitCode) << c.args.back();
        const std::string err = run.Err();
        for (const auto& part : c.err) EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
        // The bus is the base port's.
        EXPECT_NE(run.Out().find("run: virtual CAN bus ZOV_CANDRV_DOMAIN=run" + c.args[1] + " "), std::string::npos)
            << run.Out();
        if (!c.tables) {
            EXPECT_NE(run.Out().find("ready"), std::string::npos) << run.Out();
        }
    }
}

// A domain set by the caller is kept.
TEST_F(RunScript, KeepsTheCallersBus) {
    const Variable domain("ZOV_CANDRV_DOMAIN", ("runtest" + std::to_string(getpid())).c_str());
    const Variable tables("ZOV_ECU_TABLES", "none");
    ScriptRun run({"-baseport", Port(), "-idletime", "0"});
    ASSERT_TRUE(run.Process().Wait(30s));
    EXPECT_EQ(run.Process().ExitCode(), 0) << run.Err();
    EXPECT_NE(run.Out().find("ZOV_CANDRV_DOMAIN=runtest" + std::to_string(getpid()) + " "), std::string::npos)
        << run.Out();
}

// Asks the ECU on net 1 of `domain` for its hardware version: the number of answers.
int AnswersOnBus(const std::string& domain) {
    const Variable bus("ZOV_CANDRV_DOMAIN", domain.c_str());
    int32_t h = 0;
    if (canOpen(1, 0, 0, 0, 0, "RunScriptTest", "", nullptr, &h) != 0) return -1;
    int answers = -1;
    if (canSetBaudrateForce(h, Zov::CanDrv::BaudIndexOf(500000)) == 0 && canEnableAllIds(h, 1) == 0 &&
        canSetTimeout(h, 0, 500) == 0) {
        CMSG request{};
        request.id = 0x7E0;
        request.len = 8;
        const uint8_t bytes[8] = {0x03, 0x22, 0xF1, 0x93, 0, 0, 0, 0};
        std::copy(std::begin(bytes), std::end(bytes), request.data);
        int32_t count = 1;
        if (canSend(h, &request, &count) == 0 && count == 1) {
            answers = 0;
            // Every answer that comes within the receive time-out after the last one.
            for (;;) {
                CMSG frame{};
                count = 1;
                if (canRead(h, &frame, &count) != 0 || count != 1) break;
                if (frame.id == 0x7E8 && frame.data[1] == 0x62) ++answers;
            }
        }
    }
    canClose(h);
    return answers;
}

// Table names relative to the folder the script was started in are read from there (the simulator
// itself runs in the run's work folder when the script builds the programs).
TEST_F(RunScript, ReadsRelativeTableNamesFromWhereItWasStarted) {
    std::ifstream sample(std::filesystem::path(ZOV_SAMPLES_DIR) / "ecusim" / "DemoEcu.table");
    const std::string table((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(table.empty());
    const Variable tables("ZOV_ECU_TABLES", "tables/Ecu.table");
    ScriptRun run({"-baseport", Port()}, {{"tables/Ecu.table", table}});
    ASSERT_TRUE(run.WaitForOutput("ready")) << run.Err();
    EXPECT_EQ(AnswersOnBus("run" + Port()), 1);
}

// Two runs on different base ports each have their own bus, with one simulated ECU on it; SIGINT
// stops each run at once, saying so, and each ends with its runtime's clean stop.
TEST_F(RunScript, TwoRunsOnDifferentBasePortsServeTheirOwnEcus) {
    // A block apart from the first.
    uint16_t secondBase = 0;
    for (int attempt = 0; attempt < 10 && (secondBase == 0 || (secondBase > m_base - 6 && secondBase < m_base + 6));
         ++attempt)
        secondBase = KVTTest::FreeBasePort();
    ASSERT_NE(secondBase, 0);
    ASSERT_GE(secondBase > m_base ? secondBase - m_base : m_base - secondBase, 6);
    ScriptRun first({"-baseport", Port()});
    ASSERT_TRUE(first.WaitForOutput("serving on")) << first.Err();
    ASSERT_TRUE(first.WaitForOutput("ready")) << first.Err();
    ScriptRun second({"-baseport", std::to_string(secondBase)});
    ASSERT_TRUE(second.WaitForOutput("serving on")) << second.Err();
    ASSERT_TRUE(second.WaitForOutput("ready")) << second.Err();

    EXPECT_EQ(AnswersOnBus("run" + Port()), 1);
    EXPECT_EQ(AnswersOnBus("run" + std::to_string(secondBase)), 1);

    for (ScriptRun* run : {&first, &second}) {
        ASSERT_TRUE(run->Process().Kill(SIGINT));
        ASSERT_TRUE(run->Process().Wait(30s));
        EXPECT_EQ(run->Process().ExitCode(), 0) << run->Err();
        const std::string err = run->Err();
        EXPECT_NE(err.find("run: SIGINT (Ctrl-C): stopping the runtime (process "), std::string::npos) << err;
        EXPECT_NE(err.find("run: stopped (exit code 0)"), std::string::npos) << err;
        EXPECT_NE(run->Out().find("ZovDataCollectionLauncher: stopped"), std::string::npos) << run->Out();
    }
}

}  // namespace
