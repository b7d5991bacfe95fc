// The broker in-process against the real launcher: find-or-start starts a runtime on a free port
// block and hands out its port, a second request finds the same instance, a dead one is
// replaced, a launch that fails is answered with 0, and clients that send rubbish are dropped
// without disturbing the others.
#include "BrokerClient.h"
#include "FreePorts.h"
#include "InstanceRegistry.h"
#include "PortSearch.h"
#include "RequestListener.h"

#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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

void Install(int customer, const std::string& version, int port, const std::string& launcher) {
    RegistryKey key;
    ASSERT_EQ(key.Create(Zov::Platform::Utf8ToUtf16("SOFTWARE\\JavaSoft\\Prefs\\Brennack\\KVT\\" +
                                                     std::to_string(customer) + "\\" + version)),
              RegistryStatus::Success);
    key.SetDword(u"Port", uint32_t(port));
    key.SetDword(u"MaxIdleTime", 60);
    key.SetString(u"KVT_DC", Zov::Platform::Utf8ToUtf16(launcher));
}

// A free block below the ephemeral range (a client socket elsewhere cannot take its ports), at
// random so that parallel test programs rarely meet.
int FreeBase() { return KVTTest::FreeBasePort(); }

class Broker : public ::testing::Test {
protected:
    void SetUp() override {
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
    TempDir dir;
    ScopedEnv registryRoot{"ZOV_REGISTRY", (dir / "registry").string()};
    CInstanceRegistry registry;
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

// Each is answered with 0, and the broker's log says why.
TEST_F(Broker, FailedLaunchesAndUnknownCustomersAreAnsweredWithZeroAndLogged) {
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
    BrokerClient client;
    ASSERT_TRUE(client.Connect(listener.Port()));

    const struct {
        int64_t customer;
        std::vector<std::string> logged;
    } cases[] = {
        {6, {"customer 6", "\"" + missing + "\" cannot be started", "No such file or directory"}},
        {7, {"customer 7", "\"/bin/false\"", "ended with exit code 1 before its runtime answered"}},
        {9, {"customer 9", "\"" + notAProgram + "\" cannot be started", "Permission denied"}},
        {8, {"no runtime for customer 8", "no installed version with a launcher path"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client.Ask(c.customer, u""), 0) << c.customer;
        const std::string line = lastLine();
        for (const std::string& part : c.logged) EXPECT_NE(line.find(part), std::string::npos) << line;
    }
    EXPECT_EQ(client.Ask(int64_t(1) << 40, u""), 0);  // not a customer number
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
