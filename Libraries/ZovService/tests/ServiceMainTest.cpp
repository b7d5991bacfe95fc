// The service switches against a stand-in system manager: the unit file written for -i (into the
// user's unit folder, running the program of the folder named or of the current folder) and the
// calls made for -i and -d, their printed results, and the usage text for any other switch.
#include <Zov/Service/ServiceMain.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using Zov::Platform::Testing::ReadText;
using Zov::Platform::Testing::ScopedEnv;
using Zov::Platform::Testing::TempDir;

namespace {

class FakeManager : public Zov::Service::ISystemManager {
public:
    int Run(const std::vector<std::string>& args) override {
        calls.push_back(args);
        return answer ? answer(args) : 0;
    }
    std::vector<std::vector<std::string>> calls;
    std::function<int(const std::vector<std::string>&)> answer;
};

class ServiceMain : public ::testing::Test {
protected:
    void SetUp() override {
        SERVICE s;
        s.name = "Zov KVT MiniServer";
        s.programFile = "ZovKVTMiniServer";
        s.settingsPrefix = "ZOV_";
        fn_SetService(&s);
        fn_SetSystemManager(&manager);
    }
    void TearDown() override { fn_SetSystemManager(nullptr); }
    int Main(std::vector<std::string> args) {
        args.insert(args.begin(), "ZovKVTMiniServer");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        const int rc = fn_ServiceMain(int(argv.size()), argv.data());
        printed = testing::internal::GetCapturedStdout();
        return rc;
    }
    FakeManager manager;
    std::string printed;
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", dir.Path().string()};
};

TEST(UnitFile, NamesAndTextAreSafeForTheSystemManager) {
    EXPECT_EQ(Zov::Service::UnitFileName("Zov KVT MiniServer"), "zov-kvt-miniserver.service");
    EXPECT_EQ(Zov::Service::UnitFileName("  "), "service.service");
    const std::string text = Zov::Service::UnitFileText("A 100% service", "/opt/my \"kvt\"/bin/$x");
    EXPECT_NE(text.find("Description=A 100%% service\n"), std::string::npos);
    EXPECT_NE(text.find("ExecStart=\"/opt/my \\\"kvt\\\"/bin/$$x\"\n"), std::string::npos);
    EXPECT_NE(text.find("WantedBy=default.target\n"), std::string::npos);
}

// The unit goes into the user's unit folder and runs the program file in the folder named.
TEST_F(ServiceMain, InstallWritesTheUnitEnablesItAndWaitsUntilItRuns) {
    const auto folder = dir / "programs";
    int polls = 0;
    manager.answer = [&](const std::vector<std::string>& a) { return a[0] == "is-active" && ++polls < 3 ? 3 : 0; };
    EXPECT_EQ(Main({"-i", folder.string()}), 0);
    EXPECT_EQ(printed, "\n\nService Installed Sucessfully\n");
    const auto unit = dir / "systemd/user/zov-kvt-miniserver.service";
    const std::string text = ReadText(unit);
    EXPECT_NE(text.find("Description=Zov KVT MiniServer\n"), std::string::npos);
    EXPECT_NE(text.find("ExecStart=\"" + (folder / "ZovKVTMiniServer").string() + "\"\n"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(folder));
    ASSERT_GE(manager.calls.size(), 3u);
    EXPECT_EQ(manager.calls[0], (std::vector<std::string>{"daemon-reload"}));
    EXPECT_EQ(manager.calls[1], (std::vector<std::string>{"enable", "--now", unit.string()}));
    EXPECT_EQ(polls, 3);
}

// Without a folder the unit runs the program file of the current folder.
TEST_F(ServiceMain, InstallWithoutFolderTakesTheProgramOfTheCurrentFolder) {
    const auto here = dir / "here";
    std::filesystem::create_directories(here);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(here);
    const int rc = Main({"-i"});
    std::filesystem::current_path(before);
    EXPECT_EQ(rc, 0);
    const std::string text = ReadText(dir / "systemd/user/zov-kvt-miniserver.service");
    EXPECT_NE(text.find("ExecStart=\"" + (std::filesystem::canonical(here) / "ZovKVTMiniServer").string() + "\"\n"),
              std::string::npos)
        << text;
}

// An install whose unit does not come up is reported and leaves the unit installed, as written;
// a unit that is installed already is left as it is, and the install fails.
TEST_F(ServiceMain, AFailedInstallIsReportedAndAnInstalledUnitIsLeftAlone) {
    manager.answer = [](const std::vector<std::string>& a) { return a[0] == "enable" ? 1 : 0; };
    EXPECT_EQ(Main({"-i", (dir / "programs").string()}), 1);
    EXPECT_EQ(printed, "\n\nError Installing Service\n");
    const auto unit = dir / "systemd/user/zov-kvt-miniserver.service";
    const std::string installed = ReadText(unit);
    EXPECT_NE(installed.find("Description=Zov KVT MiniServer\n"), std::string::npos);
    ASSERT_FALSE(manager.calls.empty());
    EXPECT_EQ(manager.calls.back()[0], "enable");

    manager.calls.clear();
    manager.answer = {};
    ScopedEnv changed("ZOV_BROKER_PORT", "40999");
    EXPECT_EQ(Main({"-i"}), 1);
    EXPECT_EQ(printed, "\n\nError Installing Service\n");
    EXPECT_EQ(ReadText(unit), installed);
    EXPECT_TRUE(manager.calls.empty());
}

// The unit runs the program with the settings it was installed with, and only those.
TEST_F(ServiceMain, TheUnitCarriesTheProgramsSettings) {
    ScopedEnv registry("ZOV_REGISTRY", "/home/u/my registry");
    ScopedEnv port("ZOV_BROKER_PORT", "40123");
    ScopedEnv odx("ZOV_ODX_DIRECTORY", "/data/odx 100%/\"new\"");
    ScopedEnv other("ZOVX_UNRELATED", "x");
    ASSERT_EQ(Main({"-i"}), 0);
    const std::string text = ReadText(dir / "systemd/user/zov-kvt-miniserver.service");
    EXPECT_NE(text.find("Environment=\"ZOV_REGISTRY=/home/u/my registry\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Environment=\"ZOV_BROKER_PORT=40123\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Environment=\"ZOV_ODX_DIRECTORY=/data/odx 100%%/\\\"new\\\"\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ZOVX_UNRELATED"), std::string::npos);
    // In [Service], after ExecStart.
    EXPECT_LT(text.find("ExecStart="), text.find("Environment="));
    EXPECT_LT(text.find("Environment="), text.find("[Install]"));
}

// Whatever folder -i was given, the unit file is where -d removes it.
TEST_F(ServiceMain, RemoveStopsDisablesAndDeletesTheUnitFile) {
    ASSERT_EQ(Main({"-i", (dir / "programs").string()}), 0);
    ASSERT_TRUE(std::filesystem::exists(dir / "systemd/user/zov-kvt-miniserver.service"));
    manager.calls.clear();
    manager.answer = [](const std::vector<std::string>& a) { return a[0] == "is-active" ? 3 : 0; };
    EXPECT_EQ(Main({"-d"}), 0);
    EXPECT_EQ(printed, "\n\nService UnInstalled Sucessfully\n");
    ASSERT_FALSE(manager.calls.empty());
    EXPECT_EQ(manager.calls[0], (std::vector<std::string>{"disable", "--now", "zov-kvt-miniserver.service"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "systemd/user/zov-kvt-miniserver.service"));

    manager.answer = [](const std::vector<std::string>&) { return 5; };  // no such unit
    EXPECT_EQ(Main({"-d"}), 1);
    EXPECT_EQ(printed, "\n\nError UnInstalling Service\n");
}

// A unit that does not stop within its 100 polls fails the removal; it is not killed, and its
// file goes all the same.
TEST_F(ServiceMain, RemovingAUnitThatDoesNotStopFails) {
    ASSERT_EQ(Main({"-i"}), 0);
    manager.calls.clear();
    bool killed = false;
    manager.answer = [&](const std::vector<std::string>& a) {
        killed = killed || a[0] == "kill";
        return a[0] == "is-active" && !killed ? 0 : a[0] == "is-active" ? 3 : 0;
    };
    EXPECT_EQ(Main({"-d"}), 1);
    EXPECT_EQ(printed, "\n\nError UnInstalling Service\n");
    EXPECT_FALSE(killed);
    EXPECT_FALSE(std::filesystem::exists(dir / "systemd/user/zov-kvt-miniserver.service"));
}

// Every switch but -i and -d, help switches included, prints the usage and answers 2.
TEST_F(ServiceMain, AnUnknownSwitchPrintsTheUsage) {
    for (const char* unknown : {"-x", "-h", "--help", "-?"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(Main({unknown}), 2);
        EXPECT_EQ(printed,
                  "\n\nUnknown Switch Usage\n\nFor Install use ZovKVTMiniServer -i\n\nFor UnInstall use "
                  "ZovKVTMiniServer -d\n");
    }
    EXPECT_TRUE(manager.calls.empty());
}

int g_started = 0;
int g_ran = 0;

// SIGTERM in the foreground is covered by the broker's process tests: a signal sent to this
// test process could reach a thread that does not block it.
TEST_F(ServiceMain, ForegroundRunStartsThenRunsAndAFailedStartEndsIt) {
    g_started = g_ran = 0;
    SERVICE s;
    s.start = [] { return ++g_started; };
    s.run = [] { ++g_ran; };
    s.name = "x";
    fn_SetService(&s);
    std::vector<char*> argv{const_cast<char*>("x")};
    EXPECT_EQ(fn_ServiceMain(1, argv.data()), 0);
    EXPECT_EQ(g_started, 1);
    EXPECT_EQ(g_ran, 1);

    s.start = [] { return 0; };
    fn_SetService(&s);
    EXPECT_EQ(fn_ServiceMain(1, argv.data()), 1);
    EXPECT_EQ(g_ran, 1);
}

}  // namespace
