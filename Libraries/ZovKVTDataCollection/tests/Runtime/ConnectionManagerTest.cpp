// The session server's managers over loopback TCP: sessions born on the control port, joined on
// the other ports, errors waiting for their port, the heartbeat, idle-time posts, and connections
// that never name a (known) session.
#include "../../../ZovKVTCommLayer/tests/ScriptedSocket.h"
#include "Runtime/ProcessResources.h"
#include "Runtime/RuntimeClient.h"
#include "Runtime/RuntimeHarness.h"
#include "Support/LogLines.h"
#include "Zov/TestSupport/TempFolder.h"

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTLogicalChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTSocketFactory.h>
#include <Zov/Platform/Registry.h>
#include <Zov/Socket/CAsyncMemSocket.h>

#include <gtest/gtest.h>

#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

using namespace KVTTest;
using namespace std::chrono_literals;
using Zov::KVT::CommLayer::MessageId::DataSessionStart;

namespace {

class ConnectionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings of this test only.
        ASSERT_FALSE(m_registry.Path().empty());
        setenv("ZOV_REGISTRY", m_registry.Path().c_str(), 1);
    }
    void TearDown() override {
        ZovKVTRuntime::SetHeartbeatInterval(10s);
        ZovKVTRuntime::SetSessionStartTimeout(30s);
        ZovKVTRuntime::SetHostWindow(0);
        unsetenv("ZOV_REGISTRY");
    }

    // A control session: its client and its id.
    static int64_t OpenSession(RuntimeClient& control) {
        EXPECT_TRUE(control.Connected());
        const auto session = control.ReadSessionGreeting();
        EXPECT_TRUE(session.has_value());
        return session.value_or(0);
    }

    Zov::TestSupport::TempFolder m_registry;
};

// Whether a TCP connection to the address and port is taken.
bool Reachable(const char* address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return taken;
}

// The six ports listen on the loopback address only (unless ZOV_LISTEN_ADDRESS names another):
// another address of the machine, here 127.0.0.2, reaches none of them.
TEST_F(ConnectionManagerTest, ListenersAreOnLoopbackPorts) {
    RuntimeHarness harness;
    ASSERT_TRUE(harness.runtime->listening);
    for (const uint16_t port : {harness.Control(), harness.Error(), harness.Trace(), harness.Data(), harness.Status(),
                                harness.Ping()}) {
        ASSERT_NE(port, 0);
        EXPECT_TRUE(Reachable("127.0.0.1", port)) << port;
        EXPECT_FALSE(Reachable("127.0.0.2", port)) << port;
    }
}

TEST_F(ConnectionManagerTest, TwoClientsGetDifferentSessionIds) {
    RuntimeHarness harness;
    RuntimeClient first(harness.Control());
    RuntimeClient second(harness.Control());
    const int64_t a = OpenSession(first);
    const int64_t b = OpenSession(second);
    EXPECT_NE(a, b);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_EQ(harness.runtime->control->GetSessionCount(), 2);
    EXPECT_NE(harness.runtime->control->FindConnection(a), nullptr);
}

// A session id says nothing of the runtime's memory and cannot be guessed from another one: it is
// not the address of the session's connection (which would be below 2^47 on this system), and
// sixteen of them are not all alike in their top bits.
TEST_F(ConnectionManagerTest, SessionIdsAreRandomNotTheConnectionsAddress) {
    RuntimeHarness harness;
    std::vector<std::unique_ptr<RuntimeClient>> clients;
    std::set<int64_t> ids;
    bool highBits = false;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<RuntimeClient>(harness.Control()));
        const int64_t id = OpenSession(*clients.back());
        ASSERT_NE(id, 0);
        ASSERT_NE(id, -1);
        ids.insert(id);
        CZovKVTCommBase* connection = harness.runtime->control->FindConnection(id);
        ASSERT_NE(connection, nullptr);
        EXPECT_NE(id, int64_t(reinterpret_cast<intptr_t>(connection)));
        highBits = highBits || (uint64_t(id) >> 47) != 0;
    }
    EXPECT_EQ(ids.size(), 16u);
    EXPECT_TRUE(highBits);
}

TEST_F(ConnectionManagerTest, EachPortJoinsTheSessionWithABare602) {
    RuntimeHarness harness(-1, 17, u"4.2");
    RuntimeClient control(harness.Control());
    const int64_t session = OpenSession(control);

    struct Join {
        uint16_t port;
        std::vector<uint8_t> start;
    };
    const Join joins[] = {
        {harness.Error(), EncodeIdValue(kClientToServer, MessageId::ErrorSessionStart, session)},
        {harness.Trace(), EncodeIdValue(kClientToServer, MessageId::TraceSessionStart, session)},
        {harness.Data(), EncodeDataSessionStart(kClientToServer, session, 3)},
        {harness.Status(), EncodeIdValue(kClientToServer, MessageId::DataSessionStartEx, session)},
    };
    std::vector<std::unique_ptr<RuntimeClient>> clients;
    for (const Join& join : joins) {
        clients.push_back(std::make_unique<RuntimeClient>(join.port));
        ASSERT_TRUE(clients.back()->Send(join.start));
        EXPECT_EQ(clients.back()->ReadId(), DataSessionStart) << "port " << join.port;
    }
    EXPECT_NE(harness.runtime->error->FindConnection(session), nullptr);
    EXPECT_NE(harness.runtime->trace->FindConnection(session), nullptr);
    EXPECT_EQ(harness.runtime->data->GetSessionChannels(session).size(), 1u);
    EXPECT_EQ(harness.runtime->data->GetSessionChannels(session)[0]->GetSessionValue(), 3);

    // The status port answers who the runtime is.
    RuntimeClient& status = *clients[3];
    ASSERT_TRUE(status.SendIdOnly(MessageId::IdentityRequest));
    EXPECT_EQ(status.ReadId(), MessageId::IdentityResponse);
    EXPECT_EQ(status.ReadLong(), 17);
    EXPECT_EQ(status.ReadLong(), 6);  // byte count of u"4.2"
    EXPECT_EQ(status.Read(6), (std::vector<uint8_t>{'4', 0, '.', 0, '2', 0}));

    // StopDiag answers 604 and ends the session: the error, trace, data and status connections go
    // (the status connection's socket is served by the session's thread, which ends).
    ASSERT_TRUE(control.SendIdOnly(MessageId::StopDiag));
    EXPECT_EQ(control.ReadId(), MessageId::SessionStop);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(clients[i]->ClosedByPeer()) << i;
    EXPECT_TRUE(control.ClosedByPeer());
    EXPECT_TRUE(Eventually([&] { return harness.runtime->control->GetSessionCount() == 0; }));
    EXPECT_EQ(harness.runtime->error->GetSessionCount(), 0);
    EXPECT_EQ(harness.runtime->data->GetSessionCount(), 0);
    EXPECT_EQ(harness.runtime->status->GetSessionCount(), 0);
}

TEST_F(ConnectionManagerTest, ErrorSentBeforeTheErrorPortOpensArrivesAfterItsSessionStart) {
    RuntimeHarness harness;
    RuntimeClient control(harness.Control());
    const int64_t session = OpenSession(control);
    EXPECT_EQ(harness.runtime->error->SendError(session, 7, 42), 1);
    EXPECT_EQ(harness.runtime->error->SendError(session, 8, 43), 1);
    EXPECT_EQ(harness.runtime->error->GetPendingCount(), 2u);

    RuntimeClient error(harness.Error());
    ASSERT_TRUE(error.SendIdValue(MessageId::ErrorSessionStart, session));
    EXPECT_EQ(error.ReadId(), DataSessionStart);
    for (int64_t i = 0; i < 2; ++i) {
        EXPECT_EQ(error.ReadId(), MessageId::Error);
        EXPECT_EQ(error.ReadLong(), 7 + i);
        EXPECT_EQ(error.ReadLong(), 42 + i);
    }
    EXPECT_EQ(harness.runtime->error->GetPendingCount(), 0u);

    // Once the connection is there, an error goes out at once.
    EXPECT_TRUE(Eventually([&] { return harness.runtime->error->SendError(session, 9, 44) == 0; }));
    EXPECT_EQ(error.ReadId(), MessageId::Error);
    EXPECT_EQ(error.ReadLong(), 9);
    EXPECT_EQ(error.ReadLong(), 44);
}

TEST_F(ConnectionManagerTest, PendingErrorsAreBoundedAndEndWithTheirSession) {
    RuntimeHarness harness;
    auto& errors = *harness.runtime->error;
    for (int64_t i = 0; i < 100; ++i) errors.SendError(5, 1, i);
    errors.SendError(6, 1, 1);
    EXPECT_EQ(errors.GetPendingCount(), CZovKVTErrorConnectionManager::kMaxPendingPerSession + 1);
    errors.RemoveSession(5);
    EXPECT_EQ(errors.GetPendingCount(), 1u);
}

TEST_F(ConnectionManagerTest, ASecondErrorConnectionReplacesTheFirst) {
    RuntimeHarness harness;
    RuntimeClient control(harness.Control());
    const int64_t session = OpenSession(control);
    RuntimeClient first(harness.Error());
    ASSERT_TRUE(first.SendIdValue(MessageId::ErrorSessionStart, session));
    EXPECT_EQ(first.ReadId(), DataSessionStart);
    RuntimeClient second(harness.Error());
    ASSERT_TRUE(second.SendIdValue(MessageId::ErrorSessionStart, session));
    EXPECT_EQ(second.ReadId(), DataSessionStart);
    EXPECT_TRUE(first.ClosedByPeer());
    EXPECT_EQ(harness.runtime->error->GetSessionCount(), 1);
}

TEST_F(ConnectionManagerTest, ALaterSessionStartMovesNoConnection) {
    RuntimeHarness harness;
    RuntimeClient first(harness.Control());
    const int64_t a = OpenSession(first);
    RuntimeClient second(harness.Control());
    const int64_t b = OpenSession(second);
    RuntimeClient error(harness.Error());
    ASSERT_TRUE(error.SendIdValue(MessageId::ErrorSessionStart, a));
    EXPECT_EQ(error.ReadId(), DataSessionStart);
    // Neither the error connection nor a control connection changes its session.
    ASSERT_TRUE(error.SendIdValue(MessageId::ErrorSessionStart, b));
    ASSERT_TRUE(first.SendIdValue(MessageId::ErrorSessionStart, b));
    EXPECT_TRUE(error.Silent(100ms));
    EXPECT_TRUE(first.Silent(100ms));
    EXPECT_EQ(harness.runtime->error->FindConnection(b), nullptr);
    ASSERT_TRUE(second.SendIdOnly(MessageId::StopDiag));
    EXPECT_EQ(second.ReadId(), MessageId::SessionStop);
    EXPECT_TRUE(error.Silent(100ms));
    ASSERT_TRUE(first.SendIdOnly(MessageId::StopDiag));
    EXPECT_EQ(first.ReadId(), MessageId::SessionStop);
    EXPECT_TRUE(error.ClosedByPeer());
}

TEST_F(ConnectionManagerTest, AClientNamingAnUnknownSessionIsRefused) {
    RuntimeHarness harness;
    RuntimeClient control(harness.Control());
    const int64_t session = OpenSession(control);
    struct Case {
        uint16_t port;
        std::vector<uint8_t> start;
    };
    const Case cases[] = {
        {harness.Error(), EncodeIdValue(kClientToServer, MessageId::ErrorSessionStart, session + 1)},
        {harness.Trace(), EncodeIdValue(kClientToServer, MessageId::TraceSessionStart, 0)},
        {harness.Data(), EncodeDataSessionStart(kClientToServer, ~session, 1)},
        {harness.Status(), EncodeIdValue(kClientToServer, MessageId::DataSessionStartEx, -1)},
    };
    for (const Case& c : cases) {
        RuntimeClient client(c.port);
        ASSERT_TRUE(client.Send(c.start));
        EXPECT_TRUE(client.ClosedByPeer()) << "port " << c.port;
    }
    EXPECT_EQ(harness.runtime->error->GetAcceptedCount() + harness.runtime->data->GetAcceptedCount(), 0u);
}

TEST_F(ConnectionManagerTest, AConnectionThatNamesNoSessionIsClosed) {
    ZovKVTRuntime::SetSessionStartTimeout(200ms);
    RuntimeHarness harness;
    RuntimeClient trace(harness.Trace());
    RuntimeClient ping(harness.Ping());
    ASSERT_TRUE(ping.ReadSessionGreeting().has_value());
    EXPECT_TRUE(trace.ClosedByPeer());
    EXPECT_TRUE(ping.ClosedByPeer());
    EXPECT_EQ(harness.runtime->trace->GetAcceptedCount(), 0u);
    EXPECT_TRUE(Eventually([&] { return harness.runtime->ping->GetSessionCount() == 0; }));
}

// A stopping runtime lets its ping port go of the control port before the control port goes:
// from then on a ping is not answered, though the application's session is still there.
TEST_F(ConnectionManagerTest, PingsAfterThePingPortLetGoOfTheControlPortAreNotAnswered) {
    RuntimeHarness harness;
    RuntimeClient control(harness.Control());
    const int64_t session = OpenSession(control);
    RuntimeClient ping(harness.Ping());
    ASSERT_TRUE(ping.ReadSessionGreeting().has_value());
    ASSERT_TRUE(ping.SendIdValue(MessageId::DataSessionStartEx, session));
    ASSERT_EQ(ping.ReadId(), DataSessionStart);
    ASSERT_TRUE(ping.SendIdOnly(MessageId::Ping));
    ASSERT_EQ(ping.ReadId(), MessageId::Pong);
    harness.runtime->ping->LetGoOfControlPort();
    ASSERT_TRUE(ping.SendIdOnly(MessageId::Ping));
    EXPECT_TRUE(ping.Silent(200ms));
    EXPECT_EQ(harness.runtime->control->GetSessionCount(), 1);
}

TEST_F(ConnectionManagerTest, HeartbeatKeepsTheSessionWhilePingsComeAndEndsItAfter) {
    // Wide enough that a loaded machine's pauses between pings (a thread not scheduled for a
    // second or more) do not end the session.
    ZovKVTRuntime::SetHeartbeatInterval(3000ms);
    RuntimeHarness harness;
    RuntimeClient control(harness.Control());
    const int64_t session = OpenSession(control);
    RuntimeClient ping(harness.Ping());
    ASSERT_TRUE(ping.ReadSessionGreeting().has_value());
    RuntimeClient status(harness.Status());
    ASSERT_TRUE(status.SendIdValue(MessageId::DataSessionStartEx, session));
    ASSERT_EQ(status.ReadId(), DataSessionStart);

    // A ping before the application is named gets no pong.
    ASSERT_TRUE(ping.SendIdOnly(MessageId::Ping));
    EXPECT_TRUE(ping.Silent(100ms));
    ASSERT_TRUE(ping.SendIdValue(MessageId::DataSessionStartEx, session));
    EXPECT_EQ(ping.ReadId(), DataSessionStart);

    // Pings well inside the interval keep both sessions, beyond one interval.
    for (int i = 0; i < 35; ++i) {
        ASSERT_TRUE(ping.SendIdOnly(MessageId::Ping));
        ASSERT_EQ(ping.ReadId(), MessageId::Pong);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(harness.runtime->control->GetSessionCount(), 1);
    EXPECT_EQ(harness.runtime->ping->GetSessionCount(), 1);

    // Without pings the control session ends as on StopDiag, and the ping session with it; the
    // session's status connection goes with it.
    EXPECT_EQ(control.ReadId(), MessageId::SessionStop);
    EXPECT_TRUE(control.ClosedByPeer());
    EXPECT_TRUE(ping.ClosedByPeer());
    EXPECT_TRUE(status.ClosedByPeer());
    EXPECT_TRUE(Eventually([&] {
        return harness.runtime->control->GetSessionCount() == 0 && harness.runtime->ping->GetSessionCount() == 0 &&
               harness.runtime->status->GetSessionCount() == 0;
    }));
    bool logged = false;
    char expected[64];
    std::snprintf(expected, sizeof expected, "Removing application %llX, ping timeout.",
                  static_cast<unsigned long long>(session));
    for (const auto& line : ReadLines(CZovKVTLog::Instance().Path())) logged |= TextOf(line) == expected;
    EXPECT_TRUE(logged);
}

TEST_F(ConnectionManagerTest, DisabledHeartbeatKeepsTheControlSession) {
    Zov::Platform::RegistryKey key;
    ASSERT_EQ(key.Create(u"SOFTWARE\\JavaSoft\\Prefs\\Brennack\\kvt"),
              Zov::Platform::RegistryStatus::Success);
    ASSERT_EQ(key.SetDword(u"DisableHeartbeat", 1), Zov::Platform::RegistryStatus::Success);
    ZovKVTRuntime::SetHeartbeatInterval(150ms);
    RuntimeHarness harness;
    RuntimeClient control(harness.Control());
    const int64_t session = OpenSession(control);
    RuntimeClient ping(harness.Ping());
    ASSERT_TRUE(ping.ReadSessionGreeting().has_value());
    ASSERT_TRUE(ping.SendIdValue(MessageId::DataSessionStartEx, session));
    EXPECT_EQ(ping.ReadId(), DataSessionStart);
    RuntimeClient status(harness.Status());
    ASSERT_TRUE(status.SendIdValue(MessageId::DataSessionStartEx, session));
    ASSERT_EQ(status.ReadId(), DataSessionStart);
    ASSERT_TRUE(ping.SendIdOnly(MessageId::Ping));
    EXPECT_EQ(ping.ReadId(), MessageId::Pong);
    // The ping session ends by its own heartbeat; the control session stays, and its status
    // connection with it.
    EXPECT_TRUE(ping.ClosedByPeer());
    EXPECT_TRUE(control.Silent(300ms));
    EXPECT_EQ(harness.runtime->control->GetSessionCount(), 1);
    ASSERT_TRUE(status.SendIdOnly(MessageId::IdentityRequest));
    EXPECT_EQ(status.ReadId(), MessageId::IdentityResponse);
    EXPECT_EQ(harness.runtime->status->GetSessionCount(), 1);
}

// A client that closes its control connection without a 107 ends its session at once, and one
// that closes its ping connection without a 605 its ping session; a client that never pings has
// no heartbeat to end them. Clients that come and vanish so leave no session and no thread.
TEST_F(ConnectionManagerTest, AClosedControlOrPingConnectionEndsItsSession) {
    RuntimeHarness harness;
    RuntimeClient control(harness.Control());
    const int64_t session = OpenSession(control);
    RuntimeClient data(harness.Data());
    ASSERT_TRUE(data.Send(EncodeDataSessionStart(kClientToServer, session, 1)));
    EXPECT_EQ(data.ReadId(), DataSessionStart);
    {
        RuntimeClient ping(harness.Ping());
        ASSERT_TRUE(ping.ReadSessionGreeting().has_value());
        ASSERT_TRUE(ping.SendIdValue(MessageId::DataSessionStartEx, session));
        EXPECT_EQ(ping.ReadId(), DataSessionStart);
        EXPECT_EQ(harness.runtime->ping->GetSessionCount(), 1);
    }
    EXPECT_TRUE(Eventually([&] { return harness.runtime->ping->GetSessionCount() == 0; }));
    EXPECT_EQ(harness.runtime->control->GetSessionCount(), 1);
    control.Close();
    EXPECT_TRUE(data.ClosedByPeer());
    EXPECT_TRUE(Eventually([&] { return harness.runtime->control->GetSessionCount() == 0; }));

    const size_t before = ThreadsOfThisProcess();
    for (int i = 0; i < 40; ++i) {
        RuntimeClient vanishing(harness.Control());
        const int64_t id = OpenSession(vanishing);
        RuntimeClient ping(harness.Ping());
        ASSERT_TRUE(ping.ReadSessionGreeting().has_value());
        ASSERT_TRUE(ping.SendIdValue(MessageId::DataSessionStartEx, id));
        ASSERT_EQ(ping.ReadId(), DataSessionStart);
    }
    EXPECT_TRUE(Eventually([&] {
        return harness.runtime->control->GetSessionCount() == 0 && harness.runtime->ping->GetSessionCount() == 0;
    }, 30s));
    EXPECT_TRUE(Eventually([&] { return ThreadsOfThisProcess() <= before + 4; }, 30s))
        << ThreadsOfThisProcess() << " threads, " << before << " before";
}

TEST_F(ConnectionManagerTest, IdleTimeIsPostedAtStartAndWhenASessionEnds) {
    for (const int idle : {1234, -1}) {
        Zov::Platform::MessageLoop loop;
        Zov::Platform::MessageWindow window;
        std::vector<Zov::Platform::WParam> posted;
        window.OnMessage(ZovKVTRuntime::WM_SET_IDLE_TIMER, [&](const Zov::Platform::Message& m) {
            posted.push_back(m.wParam);
            return Zov::Platform::LResult(0);
        });
        ZovKVTRuntime::SetHostWindow(window.Handle());
        {
            RuntimeHarness harness(idle);
            RuntimeClient control(harness.Control());
            OpenSession(control);
            ASSERT_TRUE(control.SendIdOnly(MessageId::StopDiag));
            EXPECT_EQ(control.ReadId(), MessageId::SessionStop);
            EXPECT_TRUE(Eventually([&] { return harness.runtime->control->GetSessionCount() == 0; }));
        }
        loop.RunFor(50ms);
        if (idle >= 0)
            EXPECT_EQ(posted, (std::vector<Zov::Platform::WParam>{1234, 1234}));
        else
            EXPECT_TRUE(posted.empty());
        ZovKVTRuntime::SetHostWindow(0);
    }
}

TEST_F(ConnectionManagerTest, DataChannelsHavePrioritiesAndCloseUnlessAskedToStayOpen) {
    RuntimeHarness harness;
    RuntimeClient control(harness.Control());
    const int64_t session = OpenSession(control);
    RuntimeClient keep(harness.Data());
    RuntimeClient drop(harness.Data());
    ASSERT_TRUE(keep.Send(EncodeDataSessionStart(kClientToServer, session, 1)));
    EXPECT_EQ(keep.ReadId(), DataSessionStart);
    ASSERT_TRUE(drop.Send(EncodeDataSessionStart(kClientToServer, session, 2)));
    EXPECT_EQ(drop.ReadId(), DataSessionStart);
    ASSERT_TRUE(keep.SendIdOnly(MessageId::ChannelStayOpen));

    auto& data = *harness.runtime->data;
    const auto channels = data.GetSessionChannels(session);
    ASSERT_EQ(channels.size(), 2u);
    auto* first = dynamic_cast<CZovKVTLogicalChannel*>(channels[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetChannelPriority(), 2u);  // no project yet
    ASSERT_TRUE(Eventually([&] { return first->GetStayOpen(); }));

    data.SuspendAllChannels();
    EXPECT_TRUE(first->IsSuspended());
    data.ResumeAllChannels();
    EXPECT_FALSE(first->IsSuspended());
    // Two priority-5 executions at once: the channel stays paused until both have ended.
    data.SuspendAllChannels();
    data.SuspendAllChannels();
    data.ResumeAllChannels();
    EXPECT_TRUE(first->IsSuspended());
    data.ResumeAllChannels();
    EXPECT_FALSE(first->IsSuspended());
    first->SetChannelPriority(4);
    data.SuspendAllChannels();
    EXPECT_FALSE(first->IsSuspended());
    data.ResumeAllChannels();

    EXPECT_TRUE(data.CloseSessionChannels(session, false));
    EXPECT_TRUE(drop.ClosedByPeer());
    EXPECT_EQ(data.GetSessionChannels(session).size(), 1u);
    EXPECT_TRUE(keep.Silent(50ms));
}

TEST_F(ConnectionManagerTest, TraceTextsGoIntoTheLog) {
    RuntimeHarness harness;
    RuntimeClient control(harness.Control());
    const int64_t session = OpenSession(control);
    RuntimeClient trace(harness.Trace());
    ASSERT_TRUE(trace.SendIdValue(MessageId::TraceSessionStart, session));
    EXPECT_EQ(trace.ReadId(), DataSessionStart);
    ASSERT_TRUE(trace.Send(Encode(kClientToServer, TraceMessage{u"abc-trace"})));
    EXPECT_TRUE(Eventually([&] {
        for (const auto& line : ReadLines(CZovKVTLog::Instance().Path()))
            if (TextOf(line) == "Runtimeabc-trace") return true;
        return false;
    }));
}

// The folders are the registry's values, read once at the start; missing ones are empty, whatever
// the environment holds.
TEST_F(ConnectionManagerTest, FoldersComeFromTheRegistryOnly) {
    setenv("ZOV_ODX_DIRECTORY", "/env/odx/", 1);
    setenv("ZOV_PROJECT_DIRECTORY", "/env/projects/", 1);
    {
        RuntimeHarness harness;
        EXPECT_EQ(harness.runtime->control->GetOdxDirectory(), u"");
        EXPECT_EQ(harness.runtime->control->GetProjectDirectory(), u"");
    }
    Zov::Platform::RegistryKey key;
    ASSERT_EQ(key.Create(u"SOFTWARE\\Brennack\\ZovDataCollection"), Zov::Platform::RegistryStatus::Success);
    ASSERT_EQ(key.SetString(u"ODXDirectory", u"/reg/odx"), Zov::Platform::RegistryStatus::Success);
    RuntimeHarness harness;
    EXPECT_EQ(harness.runtime->control->GetOdxDirectory(), u"/reg/odx");
    EXPECT_EQ(harness.runtime->control->GetProjectDirectory(), u"");
    unsetenv("ZOV_ODX_DIRECTORY");
    unsetenv("ZOV_PROJECT_DIRECTORY");
}

// A client that cannot be taken for want of descriptors is refused and logged; an accept that
// fails otherwise (the client gave up, the system is short of buffers) destroys the new
// connection and leaves the log as it was. So does the accept of a memory listener that finds no
// connect waiting any more (its client gave up before the accept), though it fails with the code
// of one short of descriptors.
TEST_F(ConnectionManagerTest, OnlyAnAcceptShortOfDescriptorsIsLogged) {
    struct Case {
        int error;
        size_t lines;
    };
    constexpr unsigned int kPort = 65011;
    const std::string refusal = "Connection refused on port " + std::to_string(kPort) + ":";
    for (const Case c : {Case{Zov::Socket::WSAECONNABORTED, 0}, Case{Zov::Socket::WSAENOBUFS, 0},
                         Case{Zov::Socket::WSAEMFILE, 1}}) {
        ScriptedSocketFactory factory;
        CZovKVTErrorConnectionManager manager(nullptr, kPort, &factory);
        ScriptedSocket* listening = factory.last;
        ASSERT_NE(listening, nullptr);
        listening->acceptError = c.error;
        const size_t before = ReadLines(CZovKVTLog::Instance().Path()).size();
        manager.OnAccept(0);
        const auto lines = ReadLines(CZovKVTLog::Instance().Path());
        size_t refusals = 0;
        for (size_t i = before; i < lines.size(); ++i)
            refusals += lines[i].find(refusal) != std::string::npos ? 1 : 0;
        EXPECT_EQ(refusals, c.lines) << "socket error " << c.error;
        EXPECT_EQ(factory.created, 2) << "socket error " << c.error;  // the listener's and the connection's
    }

    Zov::KVT::Communication::CSocketFactory<Zov::Socket::CAsyncMemSocket> memory;
    CZovKVTErrorConnectionManager manager(nullptr, kPort, &memory);
    ASSERT_TRUE(manager.Listen()) << manager.GetListenError();
    const size_t before = ReadLines(CZovKVTLog::Instance().Path()).size();
    manager.OnAccept(0);
    const auto lines = ReadLines(CZovKVTLog::Instance().Path());
    for (size_t i = before; i < lines.size(); ++i) EXPECT_EQ(lines[i].find(refusal), std::string::npos) << lines[i];
}

}  // namespace
