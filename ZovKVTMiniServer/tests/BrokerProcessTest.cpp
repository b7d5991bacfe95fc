// The broker program: serves in the foreground on the configured loopback port, says at its
// start which settings it read, ends cleanly on SIGTERM, and prints the usage for an unknown
// switch.
#include "BrokerClient.h"
#include "FreePorts.h"

#include <Zov/Platform/Process.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using Zov::KVT::Broker::Testing::BrokerClient;
using Zov::Platform::ChildProcess;
using Zov::Platform::Testing::ScopedEnv;
using Zov::Platform::Testing::TempDir;

namespace {

TEST(BrokerProcess, ServesUntilSigterm) {
    TempDir dir;
    ScopedEnv registry("ZOV_REGISTRY", (dir / "registry").string());
    const int port = KVTTest::FreeBasePort();
    ASSERT_NE(port, 0);
    ScopedEnv brokerPort("ZOV_BROKER_PORT", std::to_string(port));

    // Through the shell, so that its log lands in a file of the test folder.
    std::error_code error;
    auto broker = ChildProcess::Start("/bin/sh", {"-c", std::string("exec '") + ZOV_MINISERVER_PATH + "' 2>err.txt"},
                                      dir.Path().string(), error);
    ASSERT_TRUE(broker) << error.message();

    // It listens once its start-up is done (a minute at most: a sanitized broker on a loaded
    // machine takes a while).
    BrokerClient client;
    bool connected = false;
    for (int i = 0; i < 2400 && !connected; ++i) {
        connected = client.Connect(unsigned(port));
        if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(connected);
    // At its start it says what it read (written once it listens).
    std::string start;
    for (int i = 0; i < 400 && start.find("every request is answered with 0") == std::string::npos; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        start = Zov::Platform::Testing::ReadText(dir / "err.txt");
    }
    for (const std::string& part :
         {"ZovKVTMiniServer: listening on 127.0.0.1:" + std::to_string(port) + " (ZOV_LISTEN_ADDRESS, ZOV_BROKER_PORT); "
                                                                            "registry " + (dir / "registry").string(),
          std::string("ZovKVTMiniServer: warning: no installed runtime with a launcher path")})
        EXPECT_NE(start.find(part), std::string::npos) << part << "\n" << start;
    EXPECT_EQ(client.Ask(1, u""), 0);  // nothing installed, as the start said

    ASSERT_TRUE(broker->Kill(SIGTERM));
    ASSERT_TRUE(broker->Wait(std::chrono::seconds(10)));
    EXPECT_EQ(broker->ExitCode(), 0);
}

// Every switch but -i and -d, help switches included, prints the usage on standard output and
// ends with 2 without serving.
TEST(BrokerProcess, AnUnknownSwitchPrintsTheUsage) {
    for (const char* arg : {"-x", "--help", "-h", "-?"}) {
        SCOPED_TRACE(arg);
        TempDir dir;
        std::error_code error;
        auto broker = ChildProcess::Start(
            "/bin/sh", {"-c", std::string("exec '") + ZOV_MINISERVER_PATH + "' '" + arg + "' >out.txt 2>err.txt"},
            dir.Path().string(), error);
        ASSERT_TRUE(broker) << error.message();
        ASSERT_TRUE(broker->Wait(std::chrono::seconds(10)));
        EXPECT_EQ(broker->ExitCode(), 2);
        EXPECT_EQ(Zov::Platform::Testing::ReadText(dir / "out.txt"),
                  "\n\nUnknown Switch Usage\n\nFor Install use ZovKVTMiniServer -i\n\nFor UnInstall use "
                  "ZovKVTMiniServer -d\n");
    }
}

}  // namespace
