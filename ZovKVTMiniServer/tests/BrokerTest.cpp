// The broker in-process against the real launcher: find-or-start starts a runtime on a free port
// block and hands out its port, a second request finds the same instance, a dead one is
// replaced, a launch that fails (or a configured port where nothing answers) is answered with 0,
// a runtime whose port was taken after the search is launched again on the next free block,
// clients that send nothing hold nobody, and clients that send rubbish or too much, or that
// closed, are dropped without disturbing the others.
#include "BrokerClient.h"
#include "BrokerSettings.h"
#include "FreePorts.h"
#include "InstanceRegistry.h"
#include "PortSearch.h"
#include "RequestListener.h"

#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

#include "TestSupport.h"
#include <Zov/TestSupport/ListeningPort.h>

#include <gtest/gtest.h>


#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

using namespace Zov::KVT::Broker;
using Zov::KVT::Broker::Testing::BrokerClient;
using Zov::KVT::Broker::Testing::RequestBytes;
using Zov::Platform::RegistryKey;
using Zov::Platform::RegistryStatus;
using Zov::Platform::Testing::ScopedEnv;
using Zov::Platform::Testing::TempDir;

namespace {

void Install(int customer, const std::string& version, int port, const std::string& launcher, uint32_t idleTime = 60) {
    RegistryKey key;
    ASSERT_EQ(key.Create(Zov::Platform::Utf8ToUtf16("SOFTWARE\\JavaSoft\\Prefs\\Brennack\\KVT\\" +
                                                     std::to_string(customer) + "\\" + version)),
              RegistryStatus::Success);
    key.SetDword(u"Port", uint32_t(port));
    key.SetDword(u"MaxIdleTime", idleTime);
    key.SetString(u"KVT_DC", Zov::Platform::Utf8ToUtf16(launcher));
}

// A free block below the ephemeral range (a client socket elsewhere cannot take its ports), at
// random so that parallel test programs rarely meet.
int FreeBase() { return KVTTest::FreeBasePort(); }

// The registry with a look at each launch's base port just before the program starts.
class WatchedRegistry : public CInstanceRegistry {
public:
    std::function<void(int basePort)> beforeLaunch;

protected:
    pid_t Launch(const std::u16string& launcher, int basePort, int customer, int idleTime,
                 const std::u16string& version, std::string& error) override {
        if (beforeLaunch) beforeLaunch(basePort);
        return CInstanceRegistry::Launch(launcher, basePort, customer, idleTime, version, error);
    }
};

class Broker : public ::testing::Test {
protected:
    void SetUp() override {
        registry.SetLog([this](const std::string& line) {
            std::lock_guard guard(lock_);
            log_.push_back(line);
        });
        std::string error;
        ASSERT_TRUE(listener.Start("127.0.0.1", 0, error)) << error;
    }
    void TearDown() override {
        listener.Stop();
        for (pid_t pid : registry.StartedProcesses()) Terminate(pid);
    }
    // Ends a runtime the registry started; the registry collects its exit.
    void Terminate(pid_t pid) {
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            const auto running = registry.StartedProcesses();
            if (std::find(running.begin(), running.end(), pid) == running.end()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    // The broker's log lines.
    std::vector<std::string> Log() {
        std::lock_guard guard(lock_);
        return log_;
    }
    // From now on each launch first finds a port of its block taken, until `count` were taken.
    void TakeAPortOfTheNextLaunchedBlocks(int count) {
        registry.beforeLaunch = [this, count](int basePort) {
            std::lock_guard guard(lock_);
            launched_.push_back(basePort);
            if (int(taken_.size()) < count) taken_.push_back(std::make_unique<Zov::TestSupport::ListeningPort>(uint16_t(basePort + 2)));
        };
    }
    // The base ports launched on, in order.
    std::vector<int> Launched() {
        std::lock_guard guard(lock_);
        return launched_;
    }

    std::mutex lock_;  // log_, launched_, taken_
    std::vector<std::string> log_;
    std::vector<int> launched_;
    std::vector<std::unique_ptr<Zov::TestSupport::ListeningPort>> taken_;
    TempDir dir;
    ScopedEnv registryRoot{"ZOV_REGISTRY", (dir / "registry").string()};
    WatchedRegistry registry;
    CRequestListener listener{registry};
};

TEST_F(Broker, StartsARuntimeFindsItAgainAndReplacesItWhenItDied) {
    const int base = FreeBase();
    ASSERT_NE(base, 0);
    Install(5, "1.00.0000", base, ZOV_LAUNCHER_PATH);

    BrokerClient client;
    ASSERT_TRUE(client.Connect(listener.Port()));
    // Normalised to 1.00.0000. The runtime serves the installed block or, when a parallel program
    // took one of its ports since it was found free, the next free one.
    const auto first = client.Ask(5, u"1.0.0");
    ASSERT_TRUE(first);
    EXPECT_GE(*first, base);
    EXPECT_EQ((*first - base) % kPortsPerInstance, 0);
    auto started = registry.StartedProcesses();
    ASSERT_EQ(started.size(), 1u);
    // In a session of its own: Ctrl-C in the terminal of a foreground broker does not reach it.
    EXPECT_EQ(::getsid(started[0]), started[0]);
    EXPECT_NE(::getsid(started[0]), ::getsid(0));

    // The same instance serves the next request, also on another connection.
    BrokerClient second;
    ASSERT_TRUE(second.Connect(listener.Port()));
    EXPECT_EQ(second.Ask(5, u"1.00.0000"), first);
    EXPECT_EQ(registry.StartedProcesses(), started);
    // A customer number beyond 32 bits is no customer number, whatever its low 32 bits say.
    EXPECT_EQ(second.Ask((int64_t(1) << 32) + 5, u"1.00.0000"), 0);
    EXPECT_EQ(registry.StartedProcesses(), started);

    // The instance dies: the next request starts a new one, on the same block or (while the old
    // connections of the block linger in TIME_WAIT) on a later one.
    Terminate(started[0]);
    const auto port = client.Ask(5, u"1.0.0");
    ASSERT_TRUE(port);
    EXPECT_GE(*port, base);
    EXPECT_EQ((*port - base) % kPortsPerInstance, 0);
    const auto restarted = registry.StartedProcesses();
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_NE(restarted[0], started[0]);
}

// True while `pid` is a child of this process, running or ended but not collected (a zombie).
// Asked of the kernel without collecting it: the broker may collect the child at any moment, and
// a look at /proc/<pid> races with that.
bool IsUncollectedChild(pid_t pid) {
    siginfo_t info{};
    int result;
    while ((result = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT)) != 0 && errno == EINTR) {
    }
    return result == 0;  // else ECHILD: collected, or never a child of this process
}

// A runtime that ends by its idle time is collected without waiting for another request; before,
// it stayed behind as a zombie process until the next request or the broker's end.
TEST_F(Broker, ARuntimeThatEndedIsCollectedWithoutAnotherRequest) {
    const int base = FreeBase();
    ASSERT_NE(base, 0);
    Install(5, "1.00.0000", base, ZOV_LAUNCHER_PATH, 1);
    BrokerClient client;
    ASSERT_TRUE(client.Connect(listener.Port()));
    ASSERT_NE(client.Ask(5, u"1.00.0000").value_or(0), 0);
    const auto started = registry.StartedProcesses();
    ASSERT_EQ(started.size(), 1u);
    // It ends a second after the probe's session; the broker collects it within its reap interval.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (IsUncollectedChild(started[0]) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(IsUncollectedChild(started[0]));
}

// The start report names each installed version with its values and the runtimes' folders,
// and warns only of what is missing.
TEST_F(Broker, TheStartReportNamesWhatTheBrokerRead) {
    Install(5, "1.00.0000", 31200, "/opt/zov/ZovDataCollectionLauncher", 300);
    RegistryKey incomplete;
    ASSERT_EQ(incomplete.Create(u"SOFTWARE\\JavaSoft\\Prefs\\Brennack\\KVT\\6\\2.01.0000"), RegistryStatus::Success);
    const BrokerSettings settings;
    RegistryKey folders;
    ASSERT_EQ(folders.Create(u"SOFTWARE\\Brennack\\ZovDataCollection"), RegistryStatus::Success);
    ASSERT_EQ(folders.SetString(u"ODXDirectory", u"/data/odx/"), RegistryStatus::Success);
    ASSERT_EQ(folders.SetString(u"ProjectDirectory", u"/data/projects/"), RegistryStatus::Success);
    {
        const std::vector<std::string> expected{
            "listening on 127.0.0.1:39999 (ZOV_LISTEN_ADDRESS, ZOV_BROKER_PORT); registry " +
                (dir / "registry").string() + " (ZOV_REGISTRY)",
            "installed runtime: customer 5 version 1.00.0000: Port 31200, MaxIdleTime 300, KVT_DC "
            "/opt/zov/ZovDataCollectionLauncher",
            "installed runtime: customer 6 version 2.01.0000: no Port, no MaxIdleTime, no KVT_DC (the launcher's "
            "path): it is not started",
            "runtimes it starts serve the ODX folder /data/odx/ (registry value ODXDirectory) and the project "
            "folder /data/projects/ (registry value ProjectDirectory); their error log KVTDcErr.log goes to the "
            "launcher's folder"};
        EXPECT_EQ(SettingsReport(settings, 39999), expected);
    }
    // The runtimes read no other place: without the value, the broker warns, whatever the
    // environment holds.
    ASSERT_EQ(folders.DeleteValue(u"ODXDirectory"), RegistryStatus::Success);
    const ScopedEnv odx("ZOV_ODX_DIRECTORY", "/data/odx/");
    const auto lines = SettingsReport(settings, 39999);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().find("warning: without an ODX and a project folder"), 0u) << lines.back();
}

// Each launch that fails, and a configured port where nothing answers, is answered with 0, and
// the broker's log says why.
TEST_F(Broker, FailedLaunchesAreAnsweredWithZeroAndLogged) {
    std::mutex logLock;
    std::vector<std::string> log;
    registry.SetLog([&](const std::string& line) {
        std::lock_guard guard(logLock);
        log.push_back(line);
    });
    auto lastLine = [&] {
        std::lock_guard guard(logLock);
        return log.empty() ? std::string() : log.back();
    };
    const std::string missing = (dir / "no-such-launcher").string();
    Install(6, "1.00.0000", FreeBase(), missing);
    // A launcher that starts but exits at once (its base port argument is refused).
    Install(7, "1.00.0000", FreeBase(), "/bin/false");
    // A file that is not a program.
    const std::string notAProgram = (dir / "launcher.txt").string();
    Zov::Platform::Testing::WriteText(notAProgram, "not a program");
    Install(9, "1.00.0000", FreeBase(), notAProgram);
    // A version with a configured port but no launcher, and nothing serving at that port.
    const int configured = FreeBase();
    RegistryKey portOnly;
    ASSERT_EQ(portOnly.Create(u"SOFTWARE\\JavaSoft\\Prefs\\Brennack\\KVT\\10\\1.00.0000"), RegistryStatus::Success);
    portOnly.SetDword(u"Port", uint32_t(configured));
    BrokerClient client;
    ASSERT_TRUE(client.Connect(listener.Port()));

    const struct {
        int64_t customer;
        std::vector<std::string> logged;
    } cases[] = {
        {6, {"customer 6", "\"" + missing + "\" cannot be started", "No such file or directory"}},
        {7, {"customer 7", "\"/bin/false\"", "ended with exit code 1 before its runtime answered"}},
        {9, {"customer 9", "\"" + notAProgram + "\" cannot be started", "Permission denied"}},
        {10, {"no runtime for customer 10", "none answers on the configured port " + std::to_string(configured)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client.Ask(c.customer, u""), 0) << c.customer;
        const std::string line = lastLine();
        for (const std::string& part : c.logged) EXPECT_NE(line.find(part), std::string::npos) << line;
    }
    // A customer without an installed version, and a number that is no customer number, are
    // answered 0 as the clients expect of them: nothing to log.
    const size_t logged = [&] {
        std::lock_guard guard(logLock);
        return log.size();
    }();
    EXPECT_EQ(client.Ask(8, u""), 0);
    EXPECT_EQ(client.Ask(int64_t(1) << 40, u""), 0);
    std::lock_guard guard(logLock);
    EXPECT_EQ(log.size(), logged);
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Another program takes a port of the block between the search and the runtime's bind: the
// runtime ends at once, and the broker launches it again on the next free block.
TEST_F(Broker, ARuntimeWhosePortWasTakenAfterTheSearchIsLaunchedOnTheNextFreeBlock) {
    const int base = FreeBase();
    ASSERT_NE(base, 0);
    Install(5, "1.00.0000", base, ZOV_LAUNCHER_PATH);
    TakeAPortOfTheNextLaunchedBlocks(1);

    BrokerClient client;
    ASSERT_TRUE(client.Connect(listener.Port()));
    const auto port = client.Ask(5, u"1.00.0000");
    const auto launched = Launched();
    const auto log = Log();
    ASSERT_EQ(launched.size(), 2u) << Lines(log);
    EXPECT_EQ(port, launched[1]) << Lines(log);
    EXPECT_GE(launched[0], base);
    EXPECT_GT(launched[1], launched[0]);
    EXPECT_EQ((launched[1] - base) % kPortsPerInstance, 0);
    ASSERT_EQ(log.size(), 1u) << Lines(log);
    const std::vector<std::string> parts{"customer 5", "base port " + std::to_string(launched[0]) + ")",
                                         "ended with exit code 1", "launching again on the next free block"};
    for (const std::string& part : parts)
        EXPECT_NE(log[0].find(part), std::string::npos) << log[0];

    // The instance on the later block is the one registered.
    EXPECT_EQ(client.Ask(5, u"1.00.0000"), port);
    EXPECT_EQ(Launched().size(), 2u);
}

// Blocks taken at every launch: the broker stops after a bounded number of launches and says why.
TEST_F(Broker, LaunchesOnBlocksTakenMeanwhileAreBounded) {
    const int base = FreeBase();
    ASSERT_NE(base, 0);
    Install(5, "1.00.0000", base, ZOV_LAUNCHER_PATH);
    TakeAPortOfTheNextLaunchedBlocks(CInstanceRegistry::kLaunchesPerStart);

    BrokerClient client;
    ASSERT_TRUE(client.Connect(listener.Port()));
    EXPECT_EQ(client.Ask(5, u"1.00.0000"), 0);
    const auto launched = Launched();
    const auto log = Log();
    ASSERT_EQ(launched.size(), size_t(CInstanceRegistry::kLaunchesPerStart)) << Lines(log);
    for (size_t i = 1; i < launched.size(); ++i) EXPECT_GT(launched[i], launched[i - 1]);
    ASSERT_EQ(log.size(), launched.size()) << Lines(log);
    for (size_t i = 0; i + 1 < log.size(); ++i)
        EXPECT_NE(log[i].find("launching again"), std::string::npos) << log[i];
    EXPECT_EQ(log.back().find("no runtime for customer 5"), 0u) << log.back();
    EXPECT_NE(log.back().find("base port " + std::to_string(launched.back()) + ") ended with exit code 1"),
              std::string::npos)
        << log.back();
    EXPECT_TRUE(registry.StartedProcesses().empty());
}

// One thread serves every client and answers each request as it comes: clients that send
// nothing hold nobody, however many they are, and stay connected.
TEST_F(Broker, SilentClientsHoldNobodyAndStayConnected) {
    std::vector<std::unique_ptr<BrokerClient>> silent(40);
    for (auto& client : silent) {
        client = std::make_unique<BrokerClient>();
        ASSERT_TRUE(client->Connect(listener.Port()));
    }
    BrokerClient asking;
    ASSERT_TRUE(asking.Connect(listener.Port()));
    ASSERT_TRUE(asking.Send(RequestBytes(9, u"")));
    EXPECT_EQ(asking.ReadAnswer(10), 0);
    EXPECT_TRUE(silent.front()->QuietAndOpen());
    EXPECT_TRUE(silent.back()->QuietAndOpen());
    EXPECT_EQ(listener.ConnectionCount(), silent.size() + 1);
}

// A client that closed its end is closed and dropped on the broker's side too: it holds no
// descriptor until the broker stops.
TEST_F(Broker, ClientsThatClosedAreDropped) {
    std::vector<std::unique_ptr<BrokerClient>> clients(3);
    for (auto& client : clients) {
        client = std::make_unique<BrokerClient>();
        ASSERT_TRUE(client->Connect(listener.Port()));
        EXPECT_EQ(client->Ask(9, u""), 0);
    }
    EXPECT_EQ(listener.ConnectionCount(), clients.size());
    for (auto& client : clients) client->Close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (listener.ConnectionCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(listener.ConnectionCount(), 0u);
}

TEST_F(Broker, SplitRequestsAreAnsweredOnceAndRubbishEndsOnlyItsOwnConnection) {
    BrokerClient split;
    ASSERT_TRUE(split.Connect(listener.Port()));
    const auto bytes = RequestBytes(9, u"2.0");
    ASSERT_TRUE(split.Send(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13)));
    ASSERT_TRUE(split.Send(std::vector<uint8_t>(bytes.begin() + 13, bytes.end())));
    EXPECT_EQ(split.ReadAnswer(), 0);

    BrokerClient rubbish;
    ASSERT_TRUE(rubbish.Connect(listener.Port()));
    std::vector<uint8_t> bad(24, 0);
    Zov::Platform::StoreBE64(bad.data(), 800);
    Zov::Platform::StoreBE64(bad.data() + 16, uint64_t(-4));  // negative text length
    ASSERT_TRUE(rubbish.Send(bad));
    EXPECT_TRUE(rubbish.Closed());

    BrokerClient flood;
    ASSERT_TRUE(flood.Connect(listener.Port()));
    // An 800 that claims more text than a client may have pending.
    std::vector<uint8_t> huge(24, 0);
    Zov::Platform::StoreBE64(huge.data(), 800);
    Zov::Platform::StoreBE64(huge.data() + 16, 1u << 20);
    ASSERT_TRUE(flood.Send(huge));
    EXPECT_TRUE(flood.Closed());

    // The first client is still served.
    EXPECT_EQ(split.Ask(9, u""), 0);
}

}  // namespace
