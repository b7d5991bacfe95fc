// The heartbeat against the real runtime hosted in this process: pings answered, the runtime
// lost and found again, the switch in the settings registry, and handlers' lifetimes.
#include "InProcessRuntime.h"
#include "Zov/TestSupport/Eventually.h"

#include <Zov_DC/HeartBeatChannel.h>

#include <Zov/Platform/Registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace Zov::DC;
using namespace Zov::DC;
using namespace DcTest;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kPingPort = InProcessRuntime::kBasePort + 5;
constexpr auto kInterval = 50ms;

// Counts notifications; references are counted but the object lives on the test's stack.
class FailCounter : public IHeartBeatFailHandler {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = riid == IUnknown::iid ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    void OnHeartBeatFail() override {
        if (onFail) onFail();
        {
            std::lock_guard guard(lock);
            ++fails;
        }
        changed.notify_all();
    }
    int Fails() {
        std::lock_guard guard(lock);
        return fails;
    }
    bool WaitForFails(int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 20s, [&] { return fails >= count; });
    }

    std::atomic<ULONG> refs{1};
    std::function<void()> onFail;

  private:
    std::mutex lock;
    std::condition_variable changed;
    int fails = 0;
};

using Zov::TestSupport::Eventually;

class HeartBeatAgainstRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.Start());
        ASSERT_NO_FATAL_FAILURE(client->Open(false));
        heartbeat->UseSocketFactory(&factory);
        heartbeat->SetTimings(kInterval, 5);
    }
    void TearDown() override {
        if (!heartbeat) return;
        heartbeat->RemoveFailHandler(&first);
        heartbeat->RemoveFailHandler(&second);
    }
    void Connect(int64_t session) {
        ComPtr<IError> error;
        ASSERT_EQ(heartbeat->ConnectToRuntime(u"localhost", kPingPort, session, error.Out()), S_OK);
        ASSERT_FALSE(error);
        ASSERT_TRUE(heartbeat->IsRunning());
    }
    bool AnsweredMore(uint64_t than) {
        return Eventually([&] { return heartbeat->GetAnsweredPingCount() >= than + 3; });
    }

    InProcessRuntime runtime;
    CMemSocketFactory factory;
    std::unique_ptr<ClientSession> client = std::make_unique<ClientSession>(factory);
    ComPtr<CHeartBeatChannel> heartbeat = ComPtr<CHeartBeatChannel>::Attach(CreateHeartBeatChannelObject());
    FailCounter first;
    FailCounter second;
};

TEST_F(HeartBeatAgainstRuntime, RuntimeLostThenFoundAgainAfterItsRestart) {
    heartbeat->AddFailHandler(&first);
    Connect(client->session);
    ASSERT_TRUE(AnsweredMore(0));
    EXPECT_EQ(first.Fails(), 0);

    client.reset();
    runtime.Stop();
    ASSERT_TRUE(first.WaitForFails(1));
    // A dead connection fails at once: every round still waits its interval before the next.
    const auto since = std::chrono::steady_clock::now();
    const uint64_t rounds = heartbeat->GetRoundCount();
    std::this_thread::sleep_for(10 * kInterval);
    const uint64_t newRounds = heartbeat->GetRoundCount() - rounds;
    // Each round waits at least the interval, so at most one more than the intervals that passed.
    EXPECT_LE(newRounds, uint64_t((std::chrono::steady_clock::now() - since) / kInterval) + 2);
    EXPECT_TRUE(heartbeat->IsRunning());

    ASSERT_TRUE(runtime.Start());
    client = std::make_unique<ClientSession>(factory);
    ASSERT_NO_FATAL_FAILURE(client->Open(false));
    Connect(client->session);
    const int failsBefore = first.Fails();
    ASSERT_TRUE(AnsweredMore(heartbeat->GetAnsweredPingCount()));
    EXPECT_EQ(first.Fails(), failsBefore);

    EXPECT_EQ(heartbeat->Disconnect(), S_OK);
    EXPECT_FALSE(heartbeat->IsRunning());
    EXPECT_FALSE(heartbeat->IsConnected());
}

// Without its application's control connection the runtime answers no Ping; each handler hears
// of each failure once, however often it was added, and not after it was removed.
TEST_F(HeartBeatAgainstRuntime, EveryHandlerHearsOfEachFailureOnce) {
    heartbeat->SetTimings(kInterval, 1);
    heartbeat->AddFailHandler(&first);
    heartbeat->AddFailHandler(&first);
    heartbeat->AddFailHandler(&second);
    Connect(client->session);
    ASSERT_TRUE(AnsweredMore(0));
    client->control.Close();
    ASSERT_TRUE(second.WaitForFails(2));
    heartbeat->RemoveFailHandler(&second);
    const int secondFails = second.Fails();
    ASSERT_TRUE(first.WaitForFails(first.Fails() + 2));
    heartbeat->Stop();
    EXPECT_EQ(second.Fails(), secondFails);
    EXPECT_GE(first.Fails(), secondFails + 2);
    EXPECT_EQ(second.refs.load(), 1u);  // the heartbeat let go of it
}

TEST_F(HeartBeatAgainstRuntime, DisableSwitchHoldsThePingsUntilCleared) {
    using Zov::Platform::RegistryStatus;
    Zov::Platform::RegistryKey key;
    ASSERT_EQ(key.Create(u"SOFTWARE\\JavaSoft\\Prefs\\Brennack\\kvt"), RegistryStatus::Success);
    ASSERT_EQ(key.SetDword(u"DisableHeartbeat", 1), RegistryStatus::Success);
    Connect(client->session);
    ASSERT_TRUE(Eventually([&] { return heartbeat->GetRoundCount() >= 3; }));
    EXPECT_EQ(heartbeat->GetAnsweredPingCount(), 0u);
    ASSERT_EQ(key.SetDword(u"DisableHeartbeat", 0), RegistryStatus::Success);
    EXPECT_TRUE(AnsweredMore(0));
}

TEST_F(HeartBeatAgainstRuntime, FailedConnectReportsTheExchangeAndStartsNothing) {
    EXPECT_EQ(heartbeat->ConnectToRuntime(u"localhost", kPingPort, client->session, nullptr), E_POINTER);
    ComPtr<IError> error;
    ASSERT_EQ(heartbeat->ConnectToRuntime(u"localhost", kPingPort + 1, client->session, error.Out()), S_OK);
    ASSERT_TRUE(error);
    EErrorCode code{};
    error->GetErrorCode(&code);
    EXPECT_EQ(code, E_COMM_TIMEOUT);
    BSTR info = nullptr;
    error->GetExtendedInformation(&info);
    EXPECT_EQ(BstrView(info), u"Connect");
    SysFreeString(info);
    EXPECT_FALSE(heartbeat->IsRunning());
    EXPECT_FALSE(heartbeat->IsConnected());
    // Nothing to stop or close.
    EXPECT_EQ(heartbeat->Stop(), S_OK);
    EXPECT_EQ(heartbeat->Disconnect(), S_OK);
}

// Reconnecting while the thread pings: the old thread has ended before the connection is
// replaced, so only one thread ever uses it.
TEST_F(HeartBeatAgainstRuntime, ReconnectingRepeatedlyKeepsOnePingingThread) {
    heartbeat->SetTimings(1ms, 5);
    heartbeat->AddFailHandler(&first);
    for (int i = 0; i < 5; ++i) {
        Connect(client->session);
        ASSERT_TRUE(AnsweredMore(heartbeat->GetAnsweredPingCount()));
    }
    EXPECT_EQ(first.Fails(), 0);
}

// A handler may drop the last reference to the heartbeat from inside its notification; the
// thread then ends on its own and the heartbeat's state goes with it.
TEST_F(HeartBeatAgainstRuntime, HandlerMayReleaseTheLastReference) {
    std::atomic<bool> released{false};
    first.onFail = [&] {
        if (!released.exchange(true)) heartbeat.Reset();
    };
    heartbeat->AddFailHandler(&first);
    Connect(client->session);
    ASSERT_TRUE(AnsweredMore(0));
    client.reset();
    runtime.Stop();
    ASSERT_TRUE(first.WaitForFails(1));
    EXPECT_TRUE(released.load());
    EXPECT_TRUE(Eventually([] { return DllCanUnloadNow() == S_OK; }));
    EXPECT_EQ(first.refs.load(), 1u);
}

}  // namespace
