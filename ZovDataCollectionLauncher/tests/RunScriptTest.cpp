// The run script (scripts/run) on the programs of this build (ZOV_RUN_BIN): its usage, its exit
// code when the runtime ends or cannot start, its virtual CAN bus taken from the base port, and
// two runs on different base ports, each with its own simulated ECU and SLCAN bridge port, stopped
// by SIGINT; a run whose runtime refuses to start starts no simulator, also beside a run that
// serves its base port; a run whose build is current starts at once,
// touching nothing of the build; runs started together build once, configuring only when a CMake
// file changed, and no build runs under a serving run, also of a client (--build); and the usage
// of the ECU simulator it starts.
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
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Zov::Platform::ChildProcess;

namespace {

std::string ProgramFolder() { return std::filesystem::path(ZOV_LAUNCHER_PATH).parent_path().string(); }

// How long a run of the script may take to end: it bounds the wait for a run that hangs, and holds
// on a loaded machine, where each program a run starts (the ECU simulator and the runtime, both
// sanitized in the test build) may take seconds to start and to stop.
constexpr auto kRunEnds = 120s;

// One run of the script in a folder of its own, `files` (a name relative to that folder, and the
// text) written there first.
class ScriptRun : public Zov::TestSupport::ScriptRun {
public:
    explicit ScriptRun(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& files = {})
        : Zov::TestSupport::ScriptRun(ZOV_RUN_SCRIPT, args, files) {}
    // Another copy of the script, with `settings` ("NAME=value") for it alone.
    ScriptRun(const std::string& script, const std::vector<std::string>& args, const std::vector<std::string>& settings)
        : Zov::TestSupport::ScriptRun(script, args, {}, settings) {}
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

// What the script says of a start that the runtime refused: the simulator was not started.
const std::string kRefused =
    "run: the runtime refused to start with exit code 1 (its reason is above): the ECU simulator was not started\n";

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

// The usage lists the launcher's options with their ranges and defaults, and starts nothing.
TEST_F(RunScript, HelpPrintsTheUsageWithTheLaunchersOptions) {
    for (const char* help : {"--help", "-h", "-?"}) {
        ScriptRun run({"-baseport", Port(), help});
        ASSERT_TRUE(run.Process().Wait(20s)) << help;
        EXPECT_EQ(run.Process().ExitCode(), 0) << help;
        const std::string out = run.Out();
        EXPECT_TRUE(out.starts_with("usage: scripts/run")) << out;
        for (const char* option : {"  -baseport <port>  first of the six ports, 1 to 65530 (default 40000)",
                                   "  -customer <n>", "  -idletime <s>", "  -version <text>"})
            EXPECT_NE(out.find(option), std::string::npos) << option;
        EXPECT_EQ(out.find("-check"), std::string::npos) << out;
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

// The script ends with the runtime's exit code and says so: when the launcher refuses the start
// (then nothing was started, which the script says, and no bus is named), and when the runtime
// ends while the simulator runs, which the script then stops.
TEST_F(RunScript, EndsWithTheRuntimesExitCodeAndSaysWhatEnded) {
    const Zov::TestSupport::ListeningPort holder(uint16_t(m_base + 3));
    ASSERT_TRUE(holder.Listening());
    const uint16_t apart = KVTTest::FreeBasePortApartFrom(m_base);  // a block no port is held in
    ASSERT_NE(apart, 0);
    const std::string servingPort = std::to_string(apart);
    const struct {
        std::vector<std::string> args;
        const char* tables;  // null: the sample ECU
        int exitCode;
        std::vector<std::string> err;
    } cases[] = {
        {{"-baseport", servingPort, "-idletime", "ten"},
         nullptr,
         0,
         {"warning: -idletime \"ten\" is not a number: read as 0", "run: the runtime ended\n",
          "run: stopping the ECU simulator"}},
        {{"-baseport", Port()}, "none", 1, {"port " + Port(3) + ": cannot bind", kRefused}},
        {{"-baseport", servingPort, "-idletime", "0"},
         nullptr,
         0,
         {"run: the runtime ended\n", "run: stopping the ECU simulator"}},
    };
    for (const auto& c : cases) {
        const Variable tables("ZOV_ECU_TABLES", c.tables);
        ScriptRun run(c.args);
        ASSERT_TRUE(run.Process().Wait(kRunEnds)) << c.args.back();
        EXPECT_EQ(run.Process().ExitCode(), c.exitCode) << c.args.back();
        const std::string err = run.Err();
        for (const auto& part : c.err) EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
        // The bus is the base port's; a refused run names none.
        const bool started = c.exitCode == 0;
        EXPECT_EQ(run.Out().find("run: virtual CAN bus ZOV_CANDRV_DOMAIN=run" + c.args[1] + " ") != std::string::npos,
                  started)
            << run.Out();
    }
}

// A domain set by the caller is kept.
TEST_F(RunScript, KeepsTheCallersBus) {
    const Variable domain("ZOV_CANDRV_DOMAIN", ("runtest" + std::to_string(getpid())).c_str());
    const Variable tables("ZOV_ECU_TABLES", "none");
    ScriptRun run({"-baseport", Port(), "-idletime", "0"});
    ASSERT_TRUE(run.Process().Wait(kRunEnds));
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
    // The first answer may take seconds from a sanitized simulator on a loaded machine.
    if (canSetBaudrateForce(h, Zov::CanDrv::BaudIndexOf(500000)) == 0 && canEnableAllIds(h, 1) == 0 &&
        canSetTimeout(h, 0, 10000) == 0) {
        CMSG request{};
        request.id = 0x7E0;
        request.len = 8;
        const uint8_t bytes[8] = {0x03, 0x22, 0xF1, 0x93, 0, 0, 0, 0};
        std::copy(std::begin(bytes), std::end(bytes), request.data);
        int32_t count = 1;
        if (canSend(h, &request, &count) == 0 && count == 1) {
            answers = 0;
            // The first answer, then every answer that comes within half a second of the one before.
            for (;;) {
                CMSG frame{};
                count = 1;
                if (canRead(h, &frame, &count) != 0 || count != 1) break;
                if (frame.id == 0x7E8 && frame.data[1] == 0x62 && ++answers == 1) canSetTimeout(h, 0, 500);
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
    const uint16_t secondBase = KVTTest::FreeBasePortApartFrom(m_base);
    ASSERT_NE(secondBase, 0);
    ScriptRun first({"-baseport", Port()});
    ASSERT_TRUE(first.WaitForOutput("serving on")) << first.Err();
    ASSERT_TRUE(first.WaitForOutput("ready")) << first.Err();
    ScriptRun second({"-baseport", std::to_string(secondBase)});
    ASSERT_TRUE(second.WaitForOutput("serving on")) << second.Err();
    ASSERT_TRUE(second.WaitForOutput("ready")) << second.Err();

    EXPECT_EQ(AnswersOnBus("run" + Port()), 1);
    EXPECT_EQ(AnswersOnBus("run" + std::to_string(secondBase)), 1);
    // Each prints an SLCAN bridge on a port of its own, the one after its six.
    for (const auto& [run, base] : {std::pair{&first, m_base}, std::pair{&second, secondBase}})
        EXPECT_NE(run->Out().find("ZovSlcanBridge --net 1 --tcp " + std::to_string(base + 6) + "\n"), std::string::npos)
            << run->Out();

    for (ScriptRun* run : {&first, &second}) {
        ASSERT_TRUE(run->Process().Kill(SIGINT));
        ASSERT_TRUE(run->Process().Wait(kRunEnds));
        EXPECT_EQ(run->Process().ExitCode(), 0) << run->Err();
        const std::string err = run->Err();
        EXPECT_NE(err.find("run: SIGINT (Ctrl-C): stopping the runtime (process "), std::string::npos) << err;
        EXPECT_NE(err.find("run: stopped (exit code 0)"), std::string::npos) << err;
        EXPECT_NE(run->Out().find("ZovDataCollectionLauncher: stopped"), std::string::npos) << run->Out();
    }
}

// How long a run that configures (and builds) may take to reach a line, and a configure or build
// of a checkout: it bounds the wait for one that hangs, and holds on a loaded machine.
constexpr auto kBuilding = 120s;

// The programs the script builds for a run.
const std::vector<std::string> kRunTargets = {"ZovDataCollectionLauncher", "ZovEcuSim", "ZOV00132", "ZovProt",
                                              "Zov15765", "ZovCanDrvApi", "ZovSlcanBridge"};

// Every file and folder under a folder, with the time of its last change and the file's content
// (of a symbolic link: where it points).
using FolderState = std::map<std::string, std::pair<std::filesystem::file_time_type, std::string>>;
FolderState StateOf(const std::filesystem::path& folder) {
    FolderState state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            state[path] = {{}, std::filesystem::read_symlink(entry.path()).string()};
        else
            state[path] = {entry.last_write_time(),
                           entry.is_regular_file() ? Zov::TestSupport::ReadFile(entry.path()) : std::string()};
    }
    return state;
}

// The names of the entries made, changed or removed between two states, one a line.
std::string ChangesBetween(const FolderState& before, const FolderState& after) {
    std::string changes;
    for (const auto& [path, state] : after) {
        const auto old = before.find(path);
        if (old == before.end() || old->second != state) changes += path + "\n";
    }
    for (const auto& [path, state] : before)
        if (!after.contains(path)) changes += path + " (removed)\n";
    return changes;
}

// The script in a checkout of its own: scripts/run copied under a folder of its own, with a
// stand-in scripts/setup, the repository's samples, and build/run/bin holding this build's
// launcher and a stand-in simulator that notes each start in a file and then runs this build's.
// The script runs there as it runs in the repository, making its work folder build/run/work-P
// under that folder, and builds with CMake and ninja a stand-in project with the run's targets
// and a client (ReadSampleEcu), which globs its sources and includes a CMake file of its own as
// the project does. Its set-up step, and its configure and build steps (those that would run a
// compiler), each note themselves in a file ("overlap" when another one is under way) and hold
// while builds are held. A fresh checkout needs configuring and building; a current one was configured and
// built as the script does it, and its notes cleared.
class RunScriptCheckout {
public:
    enum class Build { Fresh, Current };
    explicit RunScriptCheckout(Build build = Build::Current) {
        namespace fs = std::filesystem;
        const std::string programs = ProgramFolder();
        const std::string root = m_root.Path().string();
        std::string targets;
        for (const auto& target : kRunTargets) targets += " " + target;
        m_root.Write("scripts/setup", "#!/bin/sh\nexec '" + root + "/step' setup\n");
        m_root.Write("src/source.txt", "");
        m_root.Write("client/client.txt", "");
        m_root.Write("cmake/Settings.cmake", "set(settings ${ZOV_TESTS} ${ZOV_BENCH})\n");
        m_root.Write("CMakeLists.txt",
                     "cmake_minimum_required(VERSION 3.25)\n"
                     "project(RunScriptCheckout NONE)\n"
                     "include(${CMAKE_SOURCE_DIR}/cmake/Settings.cmake)\n"
                     "execute_process(COMMAND ${CMAKE_SOURCE_DIR}/step configure COMMAND_ERROR_IS_FATAL ANY)\n"
                     "file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*)\n"
                     "set(built ${CMAKE_BINARY_DIR}/built)\n"
                     "add_custom_command(OUTPUT ${built} COMMAND ${CMAKE_SOURCE_DIR}/step build ${built} DEPENDS "
                     "${sources} VERBATIM)\n"
                     "foreach(target" + targets + ")\n"
                     "  add_custom_target(${target} DEPENDS ${built})\n"
                     "endforeach()\n"
                     "set(client ${CMAKE_BINARY_DIR}/client)\n"
                     "add_custom_command(OUTPUT ${client} COMMAND ${CMAKE_SOURCE_DIR}/step client ${client} DEPENDS "
                     "${built} ${CMAKE_SOURCE_DIR}/client/client.txt VERBATIM)\n"
                     "add_custom_target(ReadSampleEcu DEPENDS ${client})\n");
        m_root.Write("step",
                     "#!/bin/sh\n"
                     "root='" + root + "'\n"
                     "mine=; if mkdir \"$root/busy\" 2>/dev/null; then mine=1\n"
                     "else echo overlap >>\"$root/steps\"; fi\n"
                     "echo \"$1\" >>\"$root/steps\"\n"
                     // Two minutes at most, and not past the checkout's end.
                     "i=0; while [ ! -e \"$root/go\" ] && [ -d \"$root\" ] && [ $i -lt 6000 ]; do\n"
                     "  sleep 0.02; i=$((i + 1)); done\n"
                     "[ -z \"$mine\" ] || rmdir \"$root/busy\"\n"
                     "[ -z \"$2\" ] || touch \"$2\"\n");
        m_root.Write("go", "");
        m_root.Write("build/run/bin/ZovEcuSim", "#!/bin/sh\necho started >>'" + Starts().string() + "'\nexec '" +
                                                    programs + "/ZovEcuSim' \"$@\"\n");
        fs::copy_file(ZOV_RUN_SCRIPT, m_root / "scripts" / "run");
        fs::create_symlink(programs + "/ZovDataCollectionLauncher", m_root / "build/run/bin/ZovDataCollectionLauncher");
        fs::create_directory_symlink(ZOV_SAMPLES_DIR, m_root / "samples");
        for (const char* program : {"scripts/setup", "scripts/run", "step", "build/run/bin/ZovEcuSim"})
            fs::permissions(m_root / program, fs::perms::owner_exec, fs::perm_options::add);
        if (build == Build::Current) {
            std::vector<std::string> buildCommand = {"--build", BuildFolder().string(), "--target"};
            buildCommand.insert(buildCommand.end(), kRunTargets.begin(), kRunTargets.end());
            if (Configure({}) && Run(buildCommand)) fs::remove(m_root / "steps");
        }
    }
    std::string Script() const { return (m_root / "scripts" / "run").string(); }
    // The script's settings: it builds rather than taking ZOV_RUN_BIN's programs.
    std::vector<std::string> Settings() const { return {"ZOV_RUN_BIN="}; }
    bool SimulatorStarted() const { return std::filesystem::exists(Starts()); }
    bool WorkFolderExists(const std::string& basePort) const {
        return std::filesystem::exists(BuildFolder() / ("work-" + basePort));
    }
    // An error log beside scripts/, where the script is while it builds: the runtime writes its
    // own into the run's work folder.
    bool LogInTheCheckout() const { return std::filesystem::exists(m_root / "KVTDcErr.log"); }
    // The build is no longer current (its output is gone): the next run builds.
    void NeedsBuilding() const { std::filesystem::remove(BuildFolder() / "built"); }
    // Writes a file of the checkout (a name relative to it), or adds `text` at its end.
    void Write(const std::string& name, const std::string& text) const { m_root.Write(name, text); }
    void Append(const std::string& name, const std::string& text) const {
        m_root.Write(name, m_root.Read(name) + text);
    }
    // Configures build/run as the script does, with `settings` ("-DNAME=value") after the script's.
    bool Configure(const std::vector<std::string>& settings) const {
        std::vector<std::string> command = {"-S", m_root.Path().string(), "-B", BuildFolder().string(),
                                            "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DZOV_TESTS=OFF",
                                            "-DZOV_BENCH=OFF"};
        command.insert(command.end(), settings.begin(), settings.end());
        return Run(command);
    }
    // Builds hold until let go.
    void HoldBuilds() const { std::filesystem::remove(m_root / "go"); }
    void LetBuildsGo() const { m_root.Write("go", ""); }
    // The set-up, configure and build steps in the order they ran, one a line.
    std::string Steps() const { return m_root.Read("steps"); }
    void ClearSteps() const { std::filesystem::remove(m_root / "steps"); }
    // The build folder build/run as it is now.
    FolderState BuildState() const { return StateOf(BuildFolder()); }

private:
    std::filesystem::path Starts() const { return m_root / "simulator-starts"; }
    std::filesystem::path BuildFolder() const { return m_root / "build" / "run"; }
    // Runs cmake with `args` to its end.
    static bool Run(const std::vector<std::string>& args) {
        Zov::TestSupport::ScriptRun cmake("cmake", args);
        const bool ended = cmake.Process().Wait(kBuilding);
        if (ended && cmake.Process().ExitCode() == 0) return true;
        ADD_FAILURE() << "cmake did not succeed\n" << cmake.Out() << cmake.Err();
        return false;
    }
    const Zov::TestSupport::TempFolder m_root{"zovruncheckout"};
};

// A run whose runtime refuses to start starts no simulator: none joins the bus; the refusal is the
// runtime's, with its exit code. A run that is not refused starts both (which shows that the
// checkout sees them), also when the last option lacks its value. On a current build no run sets
// up, configures or builds anything, and a refused one changes nothing of the build folder but its
// work folder, where the runtime's error log is.
TEST_F(RunScript, ARunWhoseRuntimeRefusesToStartStartsNoSimulator) {
    const Zov::TestSupport::ListeningPort holder(uint16_t(m_base + 5));
    ASSERT_TRUE(holder.Listening());
    // A base port whose block is free, picked once the case's checkout is built: the shorter the
    // time until the run opens its ports, the less likely another program takes one meanwhile.
    const std::string free = "<a free base port>";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> err;
    } cases[] = {
        {"a port of the block held",
         {"-baseport", Port()},
         1,
         {"ZovDataCollectionLauncher: cannot start the runtime: port " + Port(5) + ": cannot bind",
          kRefused}},
        {"a base port beyond the port numbers",
         {"-baseport", "99999"},
         1,
         {"ZovDataCollectionLauncher: -baseport needs a port from 1 to 65530", kRefused}},
        {"a base port without room for six ports",
         {"-baseport", "65533"},
         1,
         {"base port 65533 leaves no room for six ports", kRefused}},
        {"an idle time that is not a number, read as 0",
         {"-baseport", free, "-idletime", "ten"},
         0,
         {"warning: -idletime \"ten\" is not a number: read as 0", "run: the runtime ended\n"}},
        {"a start", {"-baseport", free, "-idletime", "0"}, 0, {"run: the runtime ended\n"}},
        {"a start whose last option has no value",
         {"-baseport", free, "-idletime", "0", "-customer"},
         0,
         {"-customer has no value: read as 0", "run: the runtime ended\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunScriptCheckout checkout;
        std::vector<std::string> args = c.args;
        for (auto& arg : args) {
            if (arg != free) continue;
            const uint16_t base = KVTTest::FreeBasePortApartFrom(m_base);
            ASSERT_NE(base, 0);
            arg = std::to_string(base);
        }
        const FolderState before = checkout.BuildState();
        ScriptRun run(checkout.Script(), args, checkout.Settings());
        ASSERT_TRUE(run.Process().Wait(kRunEnds));
        EXPECT_EQ(run.Process().ExitCode(), c.exitCode);
        const std::string err = run.Err();
        for (const auto& part : c.err) EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
        const bool started = c.exitCode == 0;
        // A refused run does not claim that a runtime ran.
        EXPECT_EQ(err.find("run: the runtime ended") != std::string::npos, started) << err;
        EXPECT_EQ(checkout.SimulatorStarted(), started) << run.Out() << err;
        EXPECT_TRUE(checkout.WorkFolderExists(args[1]));
        EXPECT_FALSE(checkout.LogInTheCheckout());
        EXPECT_EQ(checkout.Steps(), "");
        if (!started) {
            std::string changes;
            std::istringstream lines(ChangesBetween(before, checkout.BuildState()));
            for (std::string line; std::getline(lines, line);)
                if (!line.starts_with("work-" + args[1])) changes += line + "\n";
            EXPECT_EQ(changes, "");
        }
    }
}

// A second run on the base port that a run serves: its runtime refuses to start, and so its
// simulator never joins the serving run's bus, where two simulators would both answer; the serving
// run goes on alone.
TEST_F(RunScript, ASecondRunOnAServedBasePortLeavesTheServingBusAlone) {
    ScriptRun serving({"-baseport", Port()});
    ASSERT_TRUE(serving.WaitForOutput("serving on")) << serving.Err();
    ASSERT_TRUE(serving.WaitForOutput("ready")) << serving.Err();

    const RunScriptCheckout checkout;
    ScriptRun second(checkout.Script(), {"-baseport", Port()}, checkout.Settings());
    ASSERT_TRUE(second.Process().Wait(kRunEnds));
    EXPECT_EQ(second.Process().ExitCode(), 1);
    const std::string err = second.Err();
    EXPECT_NE(err.find("port " + Port() + ": cannot bind"), std::string::npos) << err;
    EXPECT_FALSE(checkout.SimulatorStarted()) << second.Out() << err;

    EXPECT_TRUE(serving.Process().Running());
    EXPECT_EQ(AnswersOnBus("run" + Port()), 1);
}

// The script's builds, a suite of its own beside the runs' (each suite is one test of CTest, which
// runs them side by side).
class RunScriptBuild : public RunScript {};

// Stops a run with SIGINT, as Ctrl-C does: it ends with its runtime's clean stop.
void StopRun(ScriptRun& run) {
    ASSERT_TRUE(run.Process().Kill(SIGINT));
    ASSERT_TRUE(run.Process().Wait(kRunEnds));
    EXPECT_EQ(run.Process().ExitCode(), 0) << run.Err();
}

// Two runs started together on a current build start at once: neither sets up, configures or
// builds anything, nor says that it waits, and both serve. Set-up, configure and build steps
// hold meanwhile: a run that took one would hold there, and the other would wait for it.
TEST_F(RunScriptBuild, TwoStartsOnACurrentBuildNeitherWaitsAndBothServe) {
    const Variable tables("ZOV_ECU_TABLES", "none");
    const RunScriptCheckout checkout;
    // Picked once the checkout is built, shortly before the runs open them.
    const uint16_t firstBase = KVTTest::FreeBasePort();
    const uint16_t secondBase = KVTTest::FreeBasePortApartFrom(firstBase);
    ASSERT_NE(firstBase, 0);
    ASSERT_NE(secondBase, 0);
    checkout.HoldBuilds();
    ScriptRun first(checkout.Script(), {"-baseport", std::to_string(firstBase)}, checkout.Settings());
    ScriptRun second(checkout.Script(), {"-baseport", std::to_string(secondBase)}, checkout.Settings());

    // Until both serve, or either ends, waits or takes a step.
    const auto settled = [&] {
        bool serving = true;
        for (ScriptRun* run : {&first, &second}) {
            if (!run->Process().Running() || run->Err().find("waiting") != std::string::npos) return true;
            serving = serving && run->Out().find("serving on") != std::string::npos;
        }
        return serving || !checkout.Steps().empty();
    };
    for (const auto deadline = std::chrono::steady_clock::now() + kBuilding;
         !settled() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    checkout.LetBuildsGo();

    for (ScriptRun* run : {&first, &second}) {
        ASSERT_TRUE(run->WaitForOutput("serving on", kBuilding)) << run->Err();
        EXPECT_EQ(run->Err().find("waiting"), std::string::npos) << run->Err();
    }
    EXPECT_EQ(checkout.Steps(), "");
    StopRun(first);
    StopRun(second);
}

// Two runs started together in a fresh checkout, on different base ports: one sets up,
// configures and builds while the other waits for it, which then finds the build current and
// only checks the set-up; both serve.
TEST_F(RunScriptBuild, RunsStartedTogetherBuildOnceAndBothServe) {
    const uint16_t secondBase = KVTTest::FreeBasePortApartFrom(m_base);
    ASSERT_NE(secondBase, 0);
    const Variable tables("ZOV_ECU_TABLES", "none");
    const RunScriptCheckout checkout(RunScriptCheckout::Build::Fresh);
    checkout.HoldBuilds();
    ScriptRun first(checkout.Script(), {"-baseport", Port()}, checkout.Settings());
    ScriptRun second(checkout.Script(), {"-baseport", std::to_string(secondBase)}, checkout.Settings());

    // The build holds until the other run is seen waiting for it.
    const std::string waiting = "run: another run is building build/run: waiting for it";
    bool seen = false;
    for (const auto deadline = std::chrono::steady_clock::now() + kBuilding;
         !seen && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms))
        seen = first.Err().find(waiting) != std::string::npos || second.Err().find(waiting) != std::string::npos;
    EXPECT_TRUE(seen) << first.Err() << second.Err();
    checkout.LetBuildsGo();

    ASSERT_TRUE(first.WaitForOutput("serving on", kBuilding)) << first.Err();
    ASSERT_TRUE(second.WaitForOutput("serving on", kBuilding)) << second.Err();
    EXPECT_EQ(checkout.Steps(), "setup\nconfigure\nbuild\nsetup\n");
    StopRun(first);
    StopRun(second);
}

// A run configures only when what decides a configure changed: a CMake file the configure read,
// the files of a globbed folder, or build/run's settings; after a source change it only builds,
// and with nothing changed it does neither. Each run's runtime here refuses to start, after the
// build.
TEST_F(RunScriptBuild, ConfiguresOnlyWhenACMakeFileChanged) {
    const RunScriptCheckout checkout;
    const struct {
        const char* name;
        std::function<void()> change;
        const char* steps;
    } cases[] = {
        {"nothing changed", [] {}, ""},
        {"a source changed", [&] { checkout.Append("src/source.txt", "changed\n"); }, "setup\nbuild\n"},
        {"the CMakeLists.txt changed", [&] { checkout.Append("CMakeLists.txt", "# changed\n"); },
         "setup\nconfigure\n"},
        {"an included CMake file changed", [&] { checkout.Append("cmake/Settings.cmake", "# changed\n"); },
         "setup\nconfigure\n"},
        {"a source added to a globbed folder", [&] { checkout.Write("src/added.txt", ""); },
         "setup\nconfigure\nbuild\n"},
        {"build/run configured with other settings",
         [&] {
             checkout.Configure({"-DZOV_TESTS=ON"});
             checkout.ClearSteps();
         },
         "setup\nconfigure\n"},
        {"nothing changed since", [] {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ScriptRun run(checkout.Script(), {"-baseport", "65533"}, checkout.Settings());
        ASSERT_TRUE(run.Process().Wait(kBuilding));
        EXPECT_EQ(run.Process().ExitCode(), 1) << run.Err();
        EXPECT_NE(run.Err().find(kRefused), std::string::npos) << run.Err();
        EXPECT_EQ(checkout.Steps(), c.steps);
        checkout.ClearSteps();
    }
}

// A run that has to build while another run serves from the build waits until that run has
// ended, so that its build replaces none of the serving run's programs; a run whose build is
// current starts without configuring or building; a run that waits ends on SIGTERM.
TEST_F(RunScriptBuild, ABuildWaitsForTheRunsServingFromIt) {
    const uint16_t secondBase = KVTTest::FreeBasePortApartFrom(m_base);
    ASSERT_NE(secondBase, 0);
    const Variable tables("ZOV_ECU_TABLES", "none");
    const RunScriptCheckout checkout(RunScriptCheckout::Build::Fresh);
    ScriptRun serving(checkout.Script(), {"-baseport", Port()}, checkout.Settings());
    ASSERT_TRUE(serving.WaitForOutput("serving on", kBuilding)) << serving.Err();
    EXPECT_EQ(checkout.Steps(), "setup\nconfigure\nbuild\n");

    // A run whose build is current starts beside it.
    ScriptRun current(checkout.Script(), {"-baseport", std::to_string(secondBase)}, checkout.Settings());
    ASSERT_TRUE(current.WaitForOutput("serving on", kBuilding)) << current.Err();
    EXPECT_EQ(checkout.Steps(), "setup\nconfigure\nbuild\n");
    StopRun(current);

    checkout.NeedsBuilding();
    ScriptRun second(checkout.Script(), {"-baseport", std::to_string(secondBase)}, checkout.Settings());
    ASSERT_TRUE(second.WaitForError("waiting for every run that serves from build/run to end", kBuilding))
        << second.Err();
    EXPECT_EQ(checkout.Steps(), "setup\nconfigure\nbuild\nsetup\n");
    EXPECT_TRUE(serving.Process().Running());
    // A run waiting behind it ends on SIGTERM, saying so, having started nothing.
    {
        ScriptRun third(checkout.Script(), {"-baseport", std::to_string(secondBase)}, checkout.Settings());
        ASSERT_TRUE(third.WaitForError("run: another run is building build/run: waiting for it", kBuilding))
            << third.Err();
        ASSERT_TRUE(third.Process().Kill(SIGTERM));
        ASSERT_TRUE(third.Process().Wait(kRunEnds));
        EXPECT_EQ(third.Process().ExitCode(), 143);
        EXPECT_NE(third.Err().find("run: SIGTERM while waiting: nothing was started\n"), std::string::npos)
            << third.Err();
    }

    StopRun(serving);
    ASSERT_TRUE(second.WaitForOutput("serving on", kBuilding)) << second.Err();
    EXPECT_EQ(checkout.Steps(), "setup\nconfigure\nbuild\nsetup\nbuild\n");
    StopRun(second);
}

// scripts/run --build builds a client into build/run by the run's rules, and starts nothing:
// beside a serving run while the run's programs are current (the client alone is built), and
// after a source change that rebuilds the run's programs only once the serving run has ended
// (it waits, saying so). A target that the build does not know is named, and nothing is built.
TEST_F(RunScriptBuild, ClientBuildsFollowTheRunsRules) {
    const Variable tables("ZOV_ECU_TABLES", "none");
    const RunScriptCheckout checkout;
    // Picked once the checkout is built, shortly before the run opens it.
    const uint16_t base = KVTTest::FreeBasePort();
    ASSERT_NE(base, 0);
    ScriptRun serving(checkout.Script(), {"-baseport", std::to_string(base)}, checkout.Settings());
    ASSERT_TRUE(serving.WaitForOutput("serving on", kBuilding)) << serving.Err();
    const auto buildAlone = [&](const std::string& target, int exitCode, const std::string& says) {
        SCOPED_TRACE(target);
        ScriptRun build(checkout.Script(), {"--build", target}, checkout.Settings());
        ASSERT_TRUE(build.Process().Wait(kBuilding)) << build.Err();
        EXPECT_EQ(build.Process().ExitCode(), exitCode) << build.Err();
        EXPECT_NE((build.Out() + build.Err()).find(says), std::string::npos) << build.Out() << build.Err();
        EXPECT_EQ(build.Err().find("waiting"), std::string::npos) << build.Err();
        EXPECT_EQ(build.Out().find("run: virtual CAN bus"), std::string::npos) << build.Out();
    };
    buildAlone("ReadSampleEcu", 0, "run: build/run/bin holds the run's programs and ReadSampleEcu");
    EXPECT_EQ(checkout.Steps(), "setup\nclient\n");
    buildAlone("NoSuchTarget", 1, "unknown target 'NoSuchTarget'");
    EXPECT_EQ(checkout.Steps(), "setup\nclient\nsetup\n");
    // Current: nothing to do, and no set-up.
    buildAlone("ReadSampleEcu", 0, "run: build/run/bin holds the run's programs and ReadSampleEcu");
    EXPECT_EQ(checkout.Steps(), "setup\nclient\nsetup\n");

    checkout.NeedsBuilding();
    ScriptRun build(checkout.Script(), {"--build", "ReadSampleEcu"}, checkout.Settings());
    ASSERT_TRUE(build.WaitForError("waiting for every run that serves from build/run to end", kBuilding))
        << build.Err();
    EXPECT_EQ(checkout.Steps(), "setup\nclient\nsetup\nsetup\n");
    EXPECT_TRUE(serving.Process().Running());
    StopRun(serving);
    ASSERT_TRUE(build.Process().Wait(kBuilding)) << build.Err();
    EXPECT_EQ(build.Process().ExitCode(), 0) << build.Err();
    EXPECT_EQ(checkout.Steps(), "setup\nclient\nsetup\nsetup\nbuild\nclient\n");
    EXPECT_EQ(build.Out().find("serving on"), std::string::npos) << build.Out();
}

}  // namespace
