// The heartbeat over loopback TCP against the runtime's session server: pings answered, the
// server gone (its connections closed), and a new one found on its own ports.
#include <Zov_DC/HeartBeatChannel.h>

#include "RuntimeHarness.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <utility>
#include <vector>

using namespace Zov::DC;
using namespace Zov::DC;
using namespace std::chrono_literals;

namespace {

class CountingHandler : public IHeartBeatFailHandler {
  public:
    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    void OnHeartBeatFail() override { ++fails; }
    std::atomic<ULONG> refs{1};
    std::atomic<int> fails{0};
};

// A control session on the server: the heartbeat's pings are answered only while it lives.
int64_t OpenControl(CCommunicationChannel& control, CTcpSocketFactory& factory, uint16_t port) {
    control.UseSocketFactory(&factory, true);
    control.SetTimeout(10);
    if (control.Connect(u"127.0.0.1", port) == 0) return 0;
    return control.ReceiveSessionStart()->session;
}

TEST(HeartBeatOverTcp, ServerLostThenANewOneFound) {
    CTcpSocketFactory factory;
    auto heartbeat = ComPtr<CHeartBeatChannel>::Attach(CreateHeartBeatChannelObject());
    heartbeat->SetTimings(50ms, 5);
    CountingHandler handler;
    heartbeat->AddFailHandler(&handler);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto server = std::make_unique<KVTTest::RuntimeHarness>();
        ASSERT_TRUE(server->runtime->listening);
        CCommunicationChannel control;
        const int64_t session = OpenControl(control, factory, server->Control());
        ASSERT_NE(session, 0);
        ComPtr<IError> error;
        ASSERT_EQ(heartbeat->ConnectToRuntime(u"127.0.0.1", server->Ping(), session, error.Out()), S_OK);
        ASSERT_FALSE(error);
        const int failsBefore = handler.fails.load();
        const uint64_t answered = heartbeat->GetAnsweredPingCount();
        ASSERT_TRUE(KVTTest::Eventually([&] { return heartbeat->GetAnsweredPingCount() >= answered + 3; }, 20s));
        EXPECT_EQ(handler.fails.load(), failsBefore);

        server.reset();
        EXPECT_TRUE(KVTTest::Eventually([&] { return handler.fails.load() > failsBefore; }, 20s));
        EXPECT_TRUE(heartbeat->IsRunning());
    }
    heartbeat->Disconnect();
    heartbeat->RemoveFailHandler(&handler);
    EXPECT_EQ(handler.refs.load(), 1u);
}

// What the heartbeat sends to a scripted runtime, message by message.
class ClientMessages {
  public:
    explicit ClientMessages(Zov::DC::Testing::ScriptedServer& server) : server_(server) {}
    // The next `bytes` bytes the client sends; empty when they do not come within 10 s.
    std::vector<uint8_t> Next(size_t bytes) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (pending_.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            const auto got = server_.Received(100ms);
            pending_.insert(pending_.end(), got.begin(), got.end());
        }
        if (pending_.size() < bytes) return {};
        std::vector<uint8_t> message(pending_.begin(), pending_.begin() + long(bytes));
        pending_.erase(pending_.begin(), pending_.begin() + long(bytes));
        return message;
    }
    // Everything sent and not read yet.
    std::vector<uint8_t> Rest() {
        const auto got = server_.Received(100ms);
        pending_.insert(pending_.end(), got.begin(), got.end());
        return std::exchange(pending_, {});
    }

  private:
    Zov::DC::Testing::ScriptedServer& server_;
    std::vector<uint8_t> pending_;
};

// Connects the heartbeat to the scripted runtime: session start, data-session start and its answer.
void ConnectScripted(CHeartBeatChannel& heartbeat, Zov::DC::Testing::ScriptedServer& server, ClientMessages& sent) {
    using Zov::DC::Testing::Answer;
    ComPtr<IError> error;
    auto connect = std::async(std::launch::async, [&] {
        return heartbeat.ConnectToRuntime(u"127.0.0.1", server.Port(), 77, error.Out());
    });
    ASSERT_TRUE(server.Accept());
    server.Send(Answer().Long(600).Long(77).Long(602));
    ASSERT_EQ(sent.Next(16).size(), 16u);
    server.Send(Answer().Long(602));
    ASSERT_EQ(connect.get(), S_OK);
    ASSERT_FALSE(error);
}

const std::vector<uint8_t> kPing = Zov::DC::Testing::Request().Long(900).bytes;

// A pong that does not come as such (here another message id) is no loss of the runtime: the
// heartbeat pings on over the same connection and tells no handler.
TEST(HeartBeatOverTcp, AnUnexpectedAnswerLeavesTheConnectionAndTellsNoHandler) {
    using Zov::DC::Testing::Answer;
    Zov::DC::Testing::ScriptedServer server;
    auto heartbeat = ComPtr<CHeartBeatChannel>::Attach(CreateHeartBeatChannelObject());
    heartbeat->SetTimings(20ms, 5);
    CountingHandler handler;
    heartbeat->AddFailHandler(&handler);
    ClientMessages sent(server);
    ASSERT_NO_FATAL_FAILURE(ConnectScripted(*heartbeat.Get(), server, sent));

    ASSERT_EQ(sent.Next(8), kPing);
    server.Send(Answer().Long(999));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(sent.Next(8), kPing) << "a ping on the same connection";
        server.Send(Answer().Long(901));
    }
    EXPECT_TRUE(KVTTest::Eventually([&] { return heartbeat->GetAnsweredPingCount() >= 2; }, 10s));
    EXPECT_EQ(handler.fails.load(), 0);
    heartbeat->RemoveFailHandler(&handler);
    heartbeat->Stop();
}

// A runtime that keeps the connection open but answers no ping: each unanswered ping tells the
// handlers once, after the ping's time-out, and the next ping goes out on the same connection.
TEST(HeartBeatOverTcp, ASilentRuntimeIsToldOncePerUnansweredPing) {
    Zov::DC::Testing::ScriptedServer server;
    auto heartbeat = ComPtr<CHeartBeatChannel>::Attach(CreateHeartBeatChannelObject());
    heartbeat->SetTimings(20ms, 1);
    CountingHandler first, second;
    heartbeat->AddFailHandler(&first);
    heartbeat->AddFailHandler(&second);
    ClientMessages sent(server);
    ASSERT_NO_FATAL_FAILURE(ConnectScripted(*heartbeat.Get(), server, sent));

    for (int ping = 1; ping <= 3; ++ping) {
        SCOPED_TRACE(ping);
        ASSERT_EQ(sent.Next(8), kPing) << "the next ping on the same connection";
        // Told for this ping once its time-out passed.
        EXPECT_TRUE(KVTTest::Eventually([&] { return first.fails.load() >= ping; }, 20s));
    }
    heartbeat->RemoveFailHandler(&first);
    heartbeat->RemoveFailHandler(&second);
    heartbeat->Stop();
    const int told = first.fails.load();
    EXPECT_EQ(second.fails.load(), told);
    // One notification per ping that went out.
    const size_t pings = 3 + sent.Rest().size() / kPing.size();
    EXPECT_GE(pings, size_t(told));
    EXPECT_FALSE(server.ClientClosed());
}

}  // namespace
