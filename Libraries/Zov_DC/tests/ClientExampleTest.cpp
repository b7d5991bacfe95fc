// The shipped C++ client example (samples/clients/cpp) as a user runs it: against the runtime in
// its own process and against the launcher's runtime over TCP, with the simulated sample ECU, and
// as the run script says to reach its run. What it prints is what the README promises.
#include "ClientEndToEnd.h"
#include "ClientProgramSettings.h"
#include "FreePorts.h"
#include "LauncherProgram.h"

#include <Zov/Platform/Process.h>
#include <Zov/TestSupport/PidNamespace.h>
#include <Zov/TestSupport/PrivateShmFolder.h>
#include <Zov/TestSupport/ScriptRun.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <type_traits>
#include <vector>

// A client written against the server's former namespace name still builds.
static_assert(std::is_same_v<Zov::Dc::CDataCollection, Zov::DC::CDataCollection>);

namespace DcTest {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs a shell command line with its output caught; ended by `timeout` (coreutils) should it hang.
Outcome RunProgram(const std::string& commandLine) {
    Outcome outcome;
    const std::string command = "timeout 300 " + commandLine + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    const int status = ::pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The settings (for `env`) under which the C++ example runs in this build (files of the run in
// `folder`).
std::string ExampleEnvironment(const std::filesystem::path& folder) {
    return ShellWords(InProcessClientSettings(folder));
}

// Runs the C++ example with `args` (files of the run in `folder`), with `environment` (NAME=value
// ...) added to its environment, under `launcher` (command words) when one is given.
Outcome RunExample(const std::filesystem::path& folder, const std::string& args, const std::string& environment = "",
                   const std::vector<std::string>& launcher = {}) {
    std::string command;
    for (const std::string& word : launcher) command += word + " ";
    return RunProgram(command + "env " + environment + " " + ExampleEnvironment(folder) + "'" +
                      std::string(ZOV_CLIENT_EXAMPLE) + "' " + args);
}

#ifdef ZOV_JAVA_CLIENT_EXAMPLE
// The settings (for `env`) under which a Java VM loads the bridge of this build.
std::string JavaEnvironment() { return ShellWords(JavaSettings()); }

// Runs the Java example in a VM of its own, the bridge from the build's library folder.
Outcome RunJavaExample(const std::string& args = "") {
    return RunProgram("env " + JavaEnvironment() + "'" ZOV_JAVA "' -Djava.library.path='" ZOV_JAVA_LIBRARY_DIR
                      "' -jar '" ZOV_JAVA_CLIENT_EXAMPLE "' " + args);
}
#endif

// The lines indented below the line of `text` that starts with `heading`.
std::vector<std::string> LinesBelow(const std::string& text, const std::string& heading) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    bool below = false;
    for (std::string line; std::getline(in, line);) {
        if (below && !line.starts_with("  ")) break;
        if (below) lines.push_back(line.substr(2));
        below = below || line.starts_with(heading);
    }
    return lines;
}

class ClientExample : public ClientEndToEnd {
  protected:
    static void ExpectSampleAnswers(const Outcome& outcome) {
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        // The parameters of each answer, repeated request bytes without a value.
        for (const char* line : {"  response BV_DemoEcu.PR_ReadVin\n",
                                 "    DataIdentifier = \n",
                                 "    Vin = WZV1DEMO0ECU12345\n",
                                 "      SupplyVoltage = 12.340000 V\n",
                                 "      ActiveSession = Extended\n",
                                 "    ReportType = \n",
                                 "    DtcRecords[1]\n",
                                 "      Dtc\n"
                                 "        P0100\n"
                                 "          $Trouble code = 65536\n"
                                 "          $Display trouble code = P0100\n"
                                 "          $Text = Mass or volume air flow circuit\n"
                                 "          $Level = 2\n"
                                 "      StatusOfDtc = 47\n",
                                 "  response BV_DemoEcu.NR_General\n",
                                 "    RequestServiceId = \n",
                                 "    NRC = requestOutOfRange\n"})
            EXPECT_NE(outcome.output.find(line), std::string::npos) << line << "in\n" << outcome.output;
    }
};

TEST_F(ClientExample, RunsInProcess) {
    ASSERT_NO_FATAL_FAILURE(StartSampleEcu());
    ExpectSampleAnswers(RunExample(s_environment->Folder(), ""));
}

TEST_F(ClientExample, RunsAgainstARuntimeAtItsBasePort) {
    ASSERT_NO_FATAL_FAILURE(StartSampleEcu());
    LauncherProgram launcher;
    ASSERT_TRUE(launcher.Ready()) << launcher.Errors();
    ExpectSampleAnswers(RunExample(s_environment->Folder(), "--port " + std::to_string(launcher.basePort)));
}

// An in-process client in a PID namespace of its own that shares this machine's shared-memory
// folder (a container on the host's IPC) sees none of this machine's processes, and their ids name
// other processes there, or none: it is answered beside the simulator and a runtime of this
// machine and leaves them their places on the bus and their entries of the shared tables, so that
// the runtime's next client is answered too.
TEST_F(ClientExample, RunsInProcessInAPidNamespaceOfItsOwnBesideARuntime) {
    const std::string unavailable = Zov::TestSupport::PidNamespaceUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_NO_FATAL_FAILURE(StartSampleEcu());
    LauncherProgram launcher;
    ASSERT_TRUE(launcher.Ready()) << launcher.Errors();
    const std::string throughTheRuntime = "--port " + std::to_string(launcher.basePort);
    ExpectSampleAnswers(RunExample(s_environment->Folder(), throughTheRuntime));
    {
        SCOPED_TRACE("in a PID namespace of its own");
        ExpectSampleAnswers(RunExample(s_environment->Folder(), "", "", Zov::TestSupport::PidNamespaceCommand()));
    }
    SCOPED_TRACE("the runtime's next client");
    ExpectSampleAnswers(RunExample(s_environment->Folder(), throughTheRuntime));
}

// An in-process client in a container whose shared-memory folder (a small tmpfs of its own) has no
// room left: each service fails with the error that says so, the example ends with 1 as for any
// failed service (not killed by SIGBUS), and its runtime's log puts the failure down to the folder.
// Once there is room, the same client in the same folder is answered: nothing was left half-made.
TEST_F(ClientExample, InProcessInAFullSharedMemoryFolderFailsItsServicesAndIsAnsweredOnceThereIsRoom) {
    Zov::TestSupport::PrivateShmFolder folder(16 * 1024 * 1024);
    if (!folder.Available()) GTEST_SKIP() << folder.Reason();
    EndToEnd::EcuProgram ecu(Hardware1(), folder.EnterCommand());
    ASSERT_TRUE(ecu.Ready(60s)) << "the simulator program did not come on the net " << ecu.Error();
    // Entering the namespace leaves the working folder: the client goes back to one of its own,
    // where its runtime writes its log.
    const std::filesystem::path work = s_environment->Folder() / "full-folder";
    std::filesystem::create_directories(work);
    std::vector<std::string> inFolder = folder.EnterCommand();
    inFolder.insert(inFolder.end(), {"sh", "-c", "'cd \"$0\" && exec \"$@\"'", "'" + work.string() + "'"});

    ASSERT_TRUE(folder.Fill());
    const Outcome full = RunExample(s_environment->Folder(), "", "", inFolder);
    EXPECT_EQ(full.exitCode, 1) << full.output;
    EXPECT_NE(full.output.find("KVADRALIB_NOTABLE_TOCREATE_SHAREDMEMORY(0x0001006D)\n"), std::string::npos)
        << full.output;
    std::ifstream log(work / "KVTDcErr.log");
    const std::string logged{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_NE(logged.find("0x1006D:   "), std::string::npos) << logged;

    folder.Free();
    ExpectSampleAnswers(RunExample(s_environment->Folder(), "", "", inFolder));
}

// A connect that fails is printed with the address it tried beside the error object's code and
// text, and ends the example with 1.
TEST_F(ClientExample, PrintsTheAddressItTriedBesideAConnectError) {
    const uint16_t port = KVTTest::FreeBasePort();  // nothing listens there
    ASSERT_NE(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string args, environment, line;
    };
    const Case cases[] = {
        {"--port " + std::to_string(port), "", "connect to " + address + ": error 0: Connect\n"},
        {"--broker", "ZOV_BROKER_PORT=" + std::to_string(port),
         "connect to the broker at " + address + ": error 0: Connect\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome outcome = RunExample(s_environment->Folder(), c.args, c.environment);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
        EXPECT_NE(outcome.output.find(c.line), std::string::npos) << outcome.output;
    }
}

#ifdef ZOV_JAVA_CLIENT_EXAMPLE
// The Java example on the bridge: the runtime in the VM's process, reached over memory sockets.
class JavaClientExample : public ClientExample {};

TEST_F(JavaClientExample, RunsInProcessThroughTheBridge) {
    ASSERT_NO_FATAL_FAILURE(StartSampleEcu());
    ExpectSampleAnswers(RunJavaExample());
}

TEST_F(JavaClientExample, PrintsItsUsageOnHelpAndRefusesArguments) {
    const Outcome help = RunJavaExample("--help");
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_NE(help.output.find("usage: "), std::string::npos) << help.output;
    const Outcome bad = RunJavaExample("--port 40000");
    EXPECT_EQ(bad.exitCode, 2) << bad.output;
    EXPECT_NE(bad.output.find("unexpected argument \"--port\""), std::string::npos) << bad.output;
}
#endif

// A run on a base port other than 40000 is on a bus of its own, which the README's commands for
// the in-process client, the Java example and the SLCAN bridge do not name: the script prints
// those commands with the run's port and bus, and they reach its runtime and its simulated ECU
// with nothing else set.
class ClientExampleOfARun : public ClientExample {};

TEST_F(ClientExampleOfARun, TheCommandsTheRunScriptPrintsReachItsRun) {
    const int basePort = KVTTest::FreeBasePort();
    ASSERT_NE(basePort, 0);
    // The script on the programs of this build, on the bus of this test program.
    const std::string programs = std::filesystem::path(ZOV_LAUNCHER_PATH).parent_path().string();
    // A settings registry that names no folders: the run's copy of it holds the samples'.
    const std::filesystem::path registry = s_environment->Folder() / "run-registry";
    std::filesystem::create_directories(registry);
    Zov::TestSupport::ScriptRun run(ZOV_RUN_SCRIPT, {"-baseport", std::to_string(basePort)}, {},
                                    {"ZOV_RUN_BIN=" + programs, "ZOV_REGISTRY=" + registry.string()});
    ASSERT_TRUE(run.WaitForOutput("serving on")) << run.Err();
    ASSERT_TRUE(run.WaitForOutput("ready")) << run.Err();
    const std::vector<std::string> commands = LinesBelow(run.Out(), "run: the README's clients reach this run");
    ASSERT_EQ(commands.size(), 4u) << run.Out();
    const char* domain = std::getenv("ZOV_CANDRV_DOMAIN");
    ASSERT_NE(domain, nullptr);
    const std::string bus = "ZOV_CANDRV_DOMAIN=" + std::string(domain) + " ";
    // Neither the bus nor the runtime's folders come from this test's own settings.
    const std::string alone = "env -u ZOV_CANDRV_DOMAIN -u ZOV_REGISTRY ";

    EXPECT_NE(commands[0].find("ReadSampleEcu --port " + std::to_string(basePort)), std::string::npos) << commands[0];
    for (const std::string& command : {commands[0], commands[1]}) {
        SCOPED_TRACE(command);
        ExpectSampleAnswers(RunProgram(alone + ExampleEnvironment(s_environment->Folder()) + command));
    }
    EXPECT_TRUE(commands[1].starts_with(bus)) << commands[1];
    EXPECT_TRUE(commands[2].starts_with(bus)) << commands[2];
    EXPECT_NE(commands[2].find(" java "), std::string::npos) << commands[2];
#ifdef ZOV_JAVA_CLIENT_EXAMPLE
    {
        SCOPED_TRACE(commands[2]);
        ExpectSampleAnswers(RunProgram(alone + JavaEnvironment() + commands[2]));
    }
#endif
    // The bridge serves a fixed port, so it is not started here.
    EXPECT_TRUE(commands[3].starts_with(bus)) << commands[3];
    EXPECT_NE(commands[3].find("ZovSlcanBridge --net 1 "), std::string::npos) << commands[3];
}

// Arguments it does not take are refused with the usage (exit 2), before anything connects;
// --help prints the usage and succeeds.
TEST_F(ClientExample, RefusesBadArgumentsAndPrintsItsUsageOnHelp) {
    struct Case {
        const char* args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"--bogus", 2, "unexpected argument \"--bogus\""},
        {"--port abc", 2, "--port takes a base port from 1 to 65530, not \"abc\""},
        {"--port 40000x", 2, "not \"40000x\""},
        {"--port 0", 2, "not \"0\""},
        {"--port 65531", 2, "not \"65531\""},
        {"--port", 2, "unexpected argument \"--port\""},
        {"--port 40000 --broker", 2, "unexpected argument \"--broker\""},
        {"--help", 0, "--port <base port>"},
        {"-h", 0, "--broker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome outcome = RunExample(s_environment->Folder(), c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.output;
        EXPECT_NE(outcome.output.find("usage: "), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find(": error "), std::string::npos) << outcome.output;  // never connected
    }
}

}  // namespace
}  // namespace DcTest
