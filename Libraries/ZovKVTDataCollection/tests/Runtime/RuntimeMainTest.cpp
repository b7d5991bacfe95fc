// The runtime object: six ports from the base port over TCP or memory sockets, a second start
// refused, stop and restart, and a start that fails as a whole when a port is taken.
#include "Runtime/FreePorts.h"
#include "Runtime/LoopThread.h"
#include "Runtime/RuntimeClient.h"
#include "Runtime/RuntimeHarness.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTMain.h>
#include <Zov/Socket/CMemSocket.h>

#include <gtest/gtest.h>

using namespace KVTTest;
using namespace std::chrono_literals;

namespace {

// Starts and stops run on the host's loop thread through Run, while the test thread plays the
// client. Run has finished its function when it returns, so the captured results can be read right
// after it.
TEST(RuntimeMain, ServesSixTcpPortsFromTheBasePortUntilStopped) {
    const uint16_t base = FreeBasePort();
    ASSERT_NE(base, 0);
    LoopThread host;
    // Declared after the host and so destroyed before it, while the loop thread still exists.
    CZovKVTMainSock runtime;
    unsigned int first = 99, second = 99;
    host.Run([&] {
        EXPECT_EQ(runtime.GetConnectionCount(), 0);
        first = runtime.fn_StartDataCollection(base, 5, u"1.0", -1);
        // Port, identity and version all differ from the first start, so the checks below can tell
        // which start took effect.
        second = runtime.fn_StartDataCollection(base + 10, 6, u"2.0", -1);
    });
    EXPECT_EQ(first, CZovKVTMain::kStarted);
    EXPECT_EQ(second, CZovKVTMain::kAlreadyStarted);
    // The order is that of the port offsets: control at base, error at +1, trace at +2, data at
    // +3, status at +4. With base 5000, status must listen on 5004. Ping, at +5, is checked
    // through a client instead.
    const CZovKVTConnectionManager* managers[] = {
        runtime.GetControlConnectionManager(), runtime.GetErrorConnectionManager(),
        runtime.GetTraceConnectionManager(),   runtime.GetDataConnectionManager(),
        runtime.GetStatusConnectionManager()};
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(managers[i], nullptr);
        EXPECT_EQ(managers[i]->GetListeningPort(), unsigned(base + i));
    }
    // Stays connected past the stop, which has to close it.
    RuntimeClient ping(uint16_t(base + 5));
    EXPECT_TRUE(ping.ReadSessionGreeting().has_value());

    {
        RuntimeClient control(base);
        const auto session = control.ReadSessionGreeting();
        ASSERT_TRUE(session.has_value());
        // The greeted ping connection is open too, yet the count is 1: it covers control
        // connections, not ping ones.
        EXPECT_EQ(runtime.GetConnectionCount(), 1);
        // The first start's identity stays.
        RuntimeClient status(uint16_t(base + 4));
        ASSERT_TRUE(status.SendIdValue(MessageId::DataSessionStartEx, *session));
        EXPECT_EQ(status.ReadId(), MessageId::DataSessionStart);
        ASSERT_TRUE(status.SendIdOnly(MessageId::IdentityRequest));
        EXPECT_EQ(status.ReadId(), MessageId::IdentityResponse);
        // 5 comes from the first start; the refused one passed 6. The version that follows in the
        // answer is left unread.
        EXPECT_EQ(status.ReadLong(), 5);
    }
    // The clients closed at the end of the block, but the runtime notices that on its own threads,
    // hence the wait.
    EXPECT_TRUE(Eventually([&] { return runtime.GetConnectionCount() == 0; }));

    int stopped = 99;
    host.Run([&] { stopped = runtime.fn_StopDataCollection(); });
    EXPECT_EQ(stopped, 0);
    // The pointers in managers must not be used from here on.
    EXPECT_EQ(runtime.GetControlConnectionManager(), nullptr);
    EXPECT_TRUE(ping.ClosedByPeer());
    EXPECT_FALSE(RuntimeClient(base).Connected());

    // Stop again does nothing; a new start opens the ports again.
    host.Run([&] {
        EXPECT_EQ(runtime.fn_StopDataCollection(), 0);
        EXPECT_EQ(runtime.fn_StartDataCollection(base, -1, u"", -1), CZovKVTMain::kStarted);
    });
    EXPECT_TRUE(RuntimeClient(base).ReadSessionGreeting().has_value());
    host.Run([&] { runtime.fn_StopDataCollection(); });
}

// The occupant sits on base + 2, the trace port, while base and base + 1 are free. A start that
// left earlier ports open would show up when a client connects to base.
TEST(RuntimeMain, AnOccupiedPortFailsTheWholeStartNamingThePort) {
    const uint16_t base = FreeBasePort();
    ASSERT_NE(base, 0);
    const int occupant = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(base + 2));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(occupant, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(occupant, 1), 0);

    LoopThread host;
    CZovKVTMainSock runtime;
    unsigned int result = 99;
    host.Run([&] { result = runtime.fn_StartDataCollection(base, -1, u"", -1); });
    ::close(occupant);
    EXPECT_EQ(result, CZovKVTMain::kStartFailed);
    // With base 5000 the error text has to contain "port 5002".
    EXPECT_NE(runtime.GetStartError().find("port " + std::to_string(base + 2)), std::string::npos)
        << runtime.GetStartError();
    EXPECT_FALSE(runtime.IsStarted());
    EXPECT_EQ(runtime.GetControlConnectionManager(), nullptr);
    EXPECT_FALSE(RuntimeClient(base).Connected());
    // The ports are free again: the start can be repeated.
    host.Run([&] { result = runtime.fn_StartDataCollection(base, -1, u"", -1); });
    EXPECT_EQ(result, CZovKVTMain::kStarted);
    host.Run([&] { runtime.fn_StopDataCollection(); });
}

TEST(RuntimeMain, InProcessRuntimeServesMemorySockets) {
    constexpr unsigned int kBase = 47000;  // memory ports are private to the process
    LoopThread host;
    // Held by pointer so that the test can destroy it on the host's thread while its client
    // sockets live on.
    auto runtime = std::make_unique<CZovKVTMainNoSock>();
    host.Run([&] { EXPECT_EQ(runtime->fn_StartDataCollection(kBase, -1, u"", -1), CZovKVTMain::kStarted); });
    Zov::Socket::CMemSocket control;
    ASSERT_NE(control.Connect(u"localhost", kBase, 5), 0);
    // Three little-endian 64-bit values: SessionStart at 0, the session's id at 8,
    // DataSessionStart at 16.
    uint8_t greeting[24];
    ASSERT_EQ(control.ReceiveForceLength(greeting, sizeof greeting, 0, 5), int(sizeof greeting));
    EXPECT_EQ(Zov::Platform::LoadLE64(greeting), uint64_t(MessageId::SessionStart));
    EXPECT_EQ(Zov::Platform::LoadLE64(greeting + 16), uint64_t(MessageId::DataSessionStart));
    EXPECT_EQ(runtime->GetConnectionCount(), 1);

    // A data connection joins the session over memory sockets too.
    Zov::Socket::CMemSocket data;
    ASSERT_NE(data.Connect(u"localhost", kBase + 3, 5), 0);
    // The id from the greeting ties this connection to the control connection's session.
    const auto start = EncodeDataSessionStart(kClientToServer, int64_t(Zov::Platform::LoadLE64(greeting + 8)), 1);
    ASSERT_EQ(data.Send(start.data(), int(start.size()), 0, 5), int(start.size()));
    uint8_t answer[8];
    ASSERT_EQ(data.ReceiveForceLength(answer, sizeof answer, 0, 5), int(sizeof answer));
    EXPECT_EQ(Zov::Platform::LoadLE64(answer), uint64_t(MessageId::DataSessionStart));

    // Destroying a started runtime stops it.
    host.Run([&] { runtime.reset(); });
    uint8_t byte;
    // Zero or a negative result both count as the end; a received byte would fail.
    EXPECT_LE(control.Receive(&byte, 1, 0, 5), 0);
}

}  // namespace
