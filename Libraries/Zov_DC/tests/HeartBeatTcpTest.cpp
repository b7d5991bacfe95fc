// The heartbeat over loopback TCP against the runtime's session server: pings answered, the
// server gone (its connections closed), and a new one found on its own ports.
#include <Zov_DC/HeartBeatChannel.h>

#include "RuntimeHarness.h"

#include <gtest/gtest.h>

#include <atomic>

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

}  // namespace
