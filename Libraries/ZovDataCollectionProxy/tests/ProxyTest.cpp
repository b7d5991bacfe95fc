// The in-process host: start, second start and stop answer as callers expect, a client socket
// made before the start reaches the runtime's ports once it runs, a start without version reports
// an empty one, and a runtime thread late to start or to answer costs its callers the host's
// waits and no more (the waits shortened, the thread held where a test needs it).
#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>

#include "ProxyTesting.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/ProcessExit.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Zov::KVT::CommLayer;
using namespace std::chrono_literals;
using Zov::DataCollectionProxy::Testing::SetThreadHook;
using Zov::DataCollectionProxy::Testing::SetWaits;
using Zov::DataCollectionProxy::Testing::ThreadPoint;
using Zov::Socket::CMemSocket;

namespace {

constexpr int kBasePort = 40000;  // memory ports are private to this process

std::optional<int64_t> ReadLong(CMemSocket& socket) {
    uint8_t bytes[8];
    if (socket.ReceiveForceLength(bytes, sizeof bytes, 0, 5) != int(sizeof bytes)) return std::nullopt;
    return int64_t(Zov::Platform::LoadLE64(bytes));
}

bool Send(CMemSocket& socket, const std::vector<uint8_t>& bytes) {
    return socket.Send(bytes.data(), int(bytes.size()), 0, 5) == int(bytes.size());
}

// The customer and the version's byte count that the runtime's status port reports.
std::optional<std::pair<int64_t, int64_t>> Identity() {
    std::unique_ptr<CMemSocket> control(fn_ZovKVTClient_CreateSocket());
    if (!control->Connect(u"localhost", kBasePort, 5) || ReadLong(*control) != MessageId::SessionStart) return {};
    const auto session = ReadLong(*control);
    if (!session || ReadLong(*control) != MessageId::DataSessionStart) return {};
    std::unique_ptr<CMemSocket> status(fn_ZovKVTClient_CreateSocket());
    if (!status->Connect(u"localhost", kBasePort + 4, 5) ||
        !Send(*status, EncodeIdValue(kClientToServer, MessageId::DataSessionStartEx, *session)) ||
        ReadLong(*status) != MessageId::DataSessionStart ||
        !Send(*status, EncodeIdOnly(kClientToServer, MessageId::IdentityRequest)) ||
        ReadLong(*status) != MessageId::IdentityResponse)
        return {};
    const auto customer = ReadLong(*status);
    const auto bytes = ReadLong(*status);
    if (!customer || !bytes) return {};
    return std::make_pair(*customer, *bytes);
}

// Holds the runtime thread at one point of its life until released, and tells which points
// the runtime threads have passed.
class ThreadHold {
public:
    explicit ThreadHold(ThreadPoint at) : at_(at) {
        SetThreadHook([this](ThreadPoint point) {
            std::unique_lock lock(lock_);
            ++passed_[int(point)];
            changed_.notify_all();
            if (point == at_) changed_.wait_for(lock, 60s, [this] { return released_; });
        });
    }
    ~ThreadHold() {
        Release();
        SetThreadHook({});
    }
    void Release() {
        std::lock_guard lock(lock_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits until the runtime threads have passed `point` `count` times.
    bool WaitPassed(ThreadPoint point, int count) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 60s, [&] { return passed_[int(point)] >= count; });
    }
    int Passed(ThreadPoint point) {
        std::lock_guard lock(lock_);
        return passed_[int(point)];
    }

private:
    const ThreadPoint at_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool released_ = false;
    int passed_[4] = {};
};

// The host's own waits, put back after a test shortened them.
struct DefaultWaits {
    ~DefaultWaits() { SetWaits(20000ms, 30000ms, 30000ms); }
};

TEST(InProcessHost, StopWithoutStartDoesNothing) { EXPECT_EQ(fn_ZovKVTClient_Stop(), 1); }

TEST(InProcessHost, AStartWithoutVersionReportsAnEmptyVersion) {
    ASSERT_EQ(fn_ZovKVTClient_Start(kBasePort, 7, nullptr, -1), 0);
    EXPECT_EQ(Identity(), std::make_pair(int64_t(7), int64_t(0)));
    EXPECT_EQ(fn_ZovKVTClient_Stop(), 0);
}

// A runtime thread that is not ready within the start wait stays the runtime thread: the start
// request posted before its queue existed is lost and answered 10 once the request wait has
// passed, and the next start goes to that same thread.
TEST(InProcessHost, ALateRuntimeThreadStaysAndItsLostStartAnswersTen) {
    DefaultWaits restore;
    ThreadHold hold(ThreadPoint::Starting);
    SetWaits(200ms, 300ms, 30000ms);
    EXPECT_EQ(fn_ZovKVTClient_Start(kBasePort, 7, L"1.0", -1), ZOV_KVTCLIENT_NO_ANSWER);
    SetWaits(20000ms, 30000ms, 30000ms);
    hold.Release();
    ASSERT_TRUE(hold.WaitPassed(ThreadPoint::Serving, 1));
    EXPECT_EQ(fn_ZovKVTClient_Start(kBasePort, 7, L"1.0", -1), 0);
    EXPECT_EQ(hold.Passed(ThreadPoint::Starting), 1) << "no second runtime thread";
    EXPECT_EQ(Identity(), std::make_pair(int64_t(7), int64_t(6)));
    EXPECT_EQ(fn_ZovKVTClient_Stop(), 0);
}

// A stop whose answer does not come within the request wait answers 10, and one whose thread
// does not end within it answers the stop's result; either way the host lets that thread go (it
// ends on its own) and a later start makes a new one.
TEST(InProcessHost, AStopWaitsForTheAnswerAndTheThreadsEndBoundedly) {
    DefaultWaits restore;
    const struct {
        ThreadPoint held;
        std::chrono::milliseconds answerWait;
        int result;
    } cases[] = {{ThreadPoint::Stopped, 300ms, ZOV_KVTCLIENT_NO_ANSWER}, {ThreadPoint::Ending, 30000ms, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.held));
        ThreadHold hold(c.held);
        ASSERT_EQ(fn_ZovKVTClient_Start(kBasePort, 7, nullptr, -1), 0);
        SetWaits(20000ms, c.answerWait, 300ms);
        EXPECT_EQ(fn_ZovKVTClient_Stop(), c.result);
        SetWaits(20000ms, 30000ms, 30000ms);
        EXPECT_EQ(fn_ZovKVTClient_Stop(), 1) << "the host has let the thread go";
        hold.Release();
        ASSERT_TRUE(hold.WaitPassed(ThreadPoint::Ending, 1));
        // The late thread ends; a new start (made once the old runtime let go of its ports) serves.
        ASSERT_EQ(fn_ZovKVTClient_Start(kBasePort, 8, nullptr, -1), 0);
        EXPECT_EQ(hold.Passed(ThreadPoint::Starting), 2);
        EXPECT_EQ(Identity(), std::make_pair(int64_t(8), int64_t(0)));
        EXPECT_EQ(fn_ZovKVTClient_Stop(), 0);
    }
}

TEST(InProcessHost, StartStartStopAndASocketMadeBeforeTheStart) {
    std::unique_ptr<CMemSocket> control(fn_ZovKVTClient_CreateSocket());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(fn_ZovKVTClient_Start(kBasePort, 7, L"1.0", -1), 0);
    EXPECT_EQ(fn_ZovKVTClient_Start(kBasePort + 100, 8, nullptr, -1), 1);

    ASSERT_NE(control->Connect(u"localhost", kBasePort, 5), 0);
    ASSERT_EQ(ReadLong(*control), MessageId::SessionStart);
    const auto session = ReadLong(*control);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(ReadLong(*control), MessageId::DataSessionStart);

    // The status port (base + 4) joins the session and reports the first start's identity.
    std::unique_ptr<CMemSocket> status(fn_ZovKVTClient_CreateSocket());
    ASSERT_NE(status->Connect(u"localhost", kBasePort + 4, 5), 0);
    ASSERT_TRUE(Send(*status, EncodeIdValue(kClientToServer, MessageId::DataSessionStartEx, *session)));
    EXPECT_EQ(ReadLong(*status), MessageId::DataSessionStart);
    ASSERT_TRUE(Send(*status, EncodeIdOnly(kClientToServer, MessageId::IdentityRequest)));
    EXPECT_EQ(ReadLong(*status), MessageId::IdentityResponse);
    EXPECT_EQ(ReadLong(*status), 7);
    EXPECT_EQ(ReadLong(*status), 6);

    status->Close();
    control->Close();
    EXPECT_EQ(fn_ZovKVTClient_Stop(), 0);

    // A new start listens again.
    EXPECT_EQ(fn_ZovKVTClient_Start(kBasePort, -1, nullptr, -1), 0);
    std::unique_ptr<CMemSocket> again(fn_ZovKVTClient_CreateSocket());
    ASSERT_NE(again->Connect(u"localhost", kBasePort, 5), 0);
    EXPECT_EQ(ReadLong(*again), MessageId::SessionStart);
    again->Close();
    EXPECT_EQ(fn_ZovKVTClient_Stop(), 0);
    EXPECT_EQ(fn_ZovKVTClient_Stop(), 1);
}

// A host that calls exit() while the runtime serves a session ends with its status: the runtime
// is stopped first, on the exiting thread, and no new one starts then. A runtime thread that does
// not end within the host's wait ends the process at once, with the same status. Each case is a
// process of its own; a hang ends it by the alarm.
TEST(InProcessHostExit, ExitWithTheRuntimeServingStopsItFirstAndEndsWithTheStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exitWhileServing = [](bool threadStaysAfterStop) {
        alarm(120);
        SetWaits(20000ms, 30000ms, 500ms);
        SetThreadHook([threadStaysAfterStop](ThreadPoint point) {
            if (point == ThreadPoint::Stopped) std::fprintf(stderr, "runtime stopped\n");
            if (point == ThreadPoint::Ending && threadStaysAfterStop) std::this_thread::sleep_for(30s);
        });
        if (fn_ZovKVTClient_Start(kBasePort, 7, nullptr, -1) != 0) std::_Exit(90);
        static CMemSocket* const control = fn_ZovKVTClient_CreateSocket();  // open to the end
        if (!control->Connect(u"localhost", kBasePort, 5) || ReadLong(*control) != MessageId::SessionStart)
            std::_Exit(91);
        const Zov::Platform::ExitHook startsNothing([] {
            std::fprintf(stderr, "start while exiting: %d\n", fn_ZovKVTClient_Start(kBasePort, 7, nullptr, -1));
        });
        std::exit(5);
    };
    EXPECT_EXIT(exitWhileServing(false), ::testing::ExitedWithCode(5), "start while exiting: 1\nruntime stopped\n");
    EXPECT_EXIT(exitWhileServing(true), ::testing::ExitedWithCode(5), "runtime stopped\n");

    // Waits and hook first set once the runtime runs, that is after the exit hook was added: they
    // are still whole when the exit hook stops the runtime.
    const auto exitWithTheThreadHookSetLate = [] {
        alarm(120);
        if (fn_ZovKVTClient_Start(kBasePort, 7, nullptr, -1) != 0) std::_Exit(90);
        SetThreadHook([said = std::string(64, 's')](ThreadPoint point) {
            if (point == ThreadPoint::Stopped) std::fprintf(stderr, "runtime stopped, %zu\n", said.size());
        });
        std::exit(6);
    };
    EXPECT_EXIT(exitWithTheThreadHookSetLate(), ::testing::ExitedWithCode(6), "runtime stopped, 64\n");
}

}  // namespace
