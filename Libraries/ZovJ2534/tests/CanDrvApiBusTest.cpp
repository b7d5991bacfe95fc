// The access class over the virtual CAN bus: frames, filters, time-outs, breaking a read,
// and receive overflows reported once to the handle that lost frames, also when the frames
// came from another process.

#include "VirtualBusFixture.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Process.h"

#include <chrono>
#include <future>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Polls until the object has a pending status error (the status thread works on its own).
bool AwaitPending(const CZovCanDrvApi& api, std::chrono::milliseconds limit = 5s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (api.PendingStatusError()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TEST_F(VirtualBusTest, FramesTravelBetweenObjectsThroughFilters) {
    CZovCanDrvApi& a = Open(1);
    CZovCanDrvApi& b = Open(1, 0, 200);
    ASSERT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_EQ(a.GetNet(), 1u);

    ASSERT_EQ(SendOne(a, Frame(0x7E0, {2, 0x10, 3})), 0u);
    CMSG in[8];
    int32_t n = 8;
    ASSERT_EQ(b.canRead(in, &n), 0u);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(in[0].id, 0x7E0u);
    EXPECT_EQ(in[0].len, 3);
    EXPECT_EQ(in[0].data[1], 0x10);

    // Only the range 0x7E8..0x7EF passes b's filter.
    ASSERT_EQ(b.canSetFilterMode(Zov::CanDrv::kFilterModeRange), 0u);
    ASSERT_EQ(b.canSetFilterJ2534(1, 0x7E8, 0x7EF), 0u);
    ASSERT_EQ(SendOne(a, Frame(0x7E0, {1})), 0u);
    ASSERT_EQ(SendOne(a, Frame(0x7E9, {2})), 0u);
    n = 8;
    ASSERT_EQ(b.canRead(in, &n), 0u);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(in[0].id, 0x7E9u);
    // Nothing more: the read times out with the family's receive time-out, and no text.
    n = 8;
    EXPECT_EQ(b.canRead(in, &n), KVADRALIB_RX_TIMEOUT);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(b.LastErrorText(), "");
    int32_t timeout = 0;
    EXPECT_EQ(b.canGetTimeout(0, &timeout), 0u);
    EXPECT_EQ(timeout, 200);

    // Bad frames come back as driver failures with a text.
    CMSG tooLong = Frame(0x100);
    tooLong.len = 9;
    EXPECT_EQ(SendOne(a, tooLong), 0x10007u);
    EXPECT_NE(a.LastErrorText().find("canSend"), std::string::npos);
}

TEST_F(VirtualBusTest, BreakEndsABlockedReadFromAnotherThread) {
    CZovCanDrvApi& a = Open(2, 0, 10000);
    auto reader = std::async(std::launch::async, [&a] {
        CMSG in[4];
        int32_t n = 4;
        const auto start = Clock::now();
        const uint32_t result = a.canRead(in, &n);
        return std::make_pair(result, Clock::now() - start);
    });
    std::this_thread::sleep_for(50ms);  // let the read block (a break before it also ends it)
    EXPECT_EQ(a.canBreakcanRead(), 0u);
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    auto [result, took] = reader.get();
    EXPECT_EQ(result, KVADRALIB_RX_TIMEOUT);
    EXPECT_LT(took, 5s);
}

// Frames read from `api` until none is waiting: the result of the first read and all frames.
std::pair<uint32_t, std::vector<CMSG>> ReadAll(CZovCanDrvApi& api) {
    std::vector<CMSG> all;
    CMSG in[256];
    int32_t n = 256;
    const uint32_t first = api.canRead(in, &n);
    for (;;) {
        all.insert(all.end(), in, in + n);
        n = 256;
        if (api.canRead(in, &n) != 0) return {first, all};
    }
}

// A queue asked for with fewer frames holds the driver's least (kMinReceiveQueue).
constexpr uint32_t kLeastQueue = Zov::CanDrv::kMinReceiveQueue;

TEST_F(VirtualBusTest, OverflowIsReportedOnceToTheHandleThatLostFrames) {
    CZovCanDrvApi& sender = Open(3);
    CZovCanDrvApi& small = Open(3, 4);
    CZovCanDrvApi& large = Open(3);
    ASSERT_NE(small.StatusEventName(), large.StatusEventName());

    // One call: the queue overflows once, however late the status thread looks.
    std::vector<CMSG> burst;
    for (uint32_t i = 0; i < kLeastQueue + 10; ++i) burst.push_back(Frame(0x100, {uint8_t(i), uint8_t(i >> 8)}));
    int32_t count = int32_t(burst.size());
    ASSERT_EQ(sender.canSend(burst.data(), &count), 0u);
    ASSERT_TRUE(AwaitPending(small));
    // Another object made meanwhile takes nothing of it.
    CZovCanDrvApi later;
    EXPECT_EQ(small.PendingStatusError(), KVADRALIB_RBUFOVERFLOW);

    const auto [result, kept] = ReadAll(small);
    EXPECT_EQ(result, KVADRALIB_RBUFOVERFLOW);
    EXPECT_EQ(kept.size(), kLeastQueue);  // the frames that did arrive are still handed out
    CMSG in[16];
    int32_t n = 16;
    EXPECT_EQ(small.canRead(in, &n), KVADRALIB_RX_TIMEOUT);  // once only
    const auto [largeResult, all] = ReadAll(large);
    EXPECT_EQ(largeResult, 0u);  // the other handle lost nothing
    EXPECT_EQ(all.size(), burst.size());
    EXPECT_EQ(large.PendingStatusError(), 0u);
}

TEST_F(VirtualBusTest, TwoOverflowingHandlesEachKeepTheirError) {
    CZovCanDrvApi& sender = Open(4);
    CZovCanDrvApi& first = Open(4, 2);
    CZovCanDrvApi& second = Open(4, 2);
    std::vector<CMSG> burst;
    for (uint32_t i = 0; i < kLeastQueue + 5; ++i) burst.push_back(Frame(0x200, {uint8_t(i)}));
    int32_t count = int32_t(burst.size());
    ASSERT_EQ(sender.canSend(burst.data(), &count), 0u);
    ASSERT_TRUE(AwaitPending(first));
    ASSERT_TRUE(AwaitPending(second));
    CMSG in[4];
    int32_t n = 4;
    EXPECT_EQ(first.canRead(in, &n), KVADRALIB_RBUFOVERFLOW);
    n = 4;
    EXPECT_EQ(second.canRead(in, &n), KVADRALIB_RBUFOVERFLOW);
}

// ---- two processes ---------------------------------------------------------------------

std::unique_ptr<Zov::Platform::ChildProcess> StartPeer(const std::vector<std::string>& args) {
    std::error_code ec;
    auto p = Zov::Platform::ChildProcess::Start(ZOV_CANDRV_PEER, args, "", ec);
    EXPECT_TRUE(p) << ec.message();
    return p;
}

TEST_F(VirtualBusTest, FramesOfAnotherProcessOverflowThisProcessesHandleOnce) {
    CZovCanDrvApi& small = Open(5, 8, 2000);
    CZovCanDrvApi& roomy = Open(5, 4 * kLeastQueue, 2000);
    // The peer's frames fill the small queue; the driver sets our status event from the
    // peer's process.
    const uint32_t sent = kLeastQueue + 100;
    auto peer = StartPeer({"send", "5", "2", std::to_string(sent), "0x321"});
    ASSERT_TRUE(peer->Wait(20s));
    ASSERT_EQ(peer->ExitCode(), 0);
    ASSERT_TRUE(AwaitPending(small));

    const auto [result, kept] = ReadAll(small);
    EXPECT_EQ(result, KVADRALIB_RBUFOVERFLOW);
    EXPECT_EQ(kept.size(), kLeastQueue);
    CMSG in[128];
    int32_t n = 128;
    uint32_t got = 0;
    while (got < sent) {
        n = 128;
        ASSERT_EQ(roomy.canRead(in, &n), 0u) << got;
        for (int32_t i = 0; i < n; ++i, ++got) EXPECT_EQ(Zov::Platform::LoadLE32(in[i].data), got);
    }
}

TEST_F(VirtualBusTest, AnotherProcessReceivesWhatTheClassSends) {
    CZovCanDrvApi& a = Open(6);
    const std::string ready = "j2534-ready-" + std::to_string(getpid());
    std::error_code ec;
    auto event = Zov::Platform::NamedEvent::Open(ready, true, false, ec);
    ASSERT_TRUE(event);
    auto peer = StartPeer({"recv", "6", "2", "50", "100", ready});
    ASSERT_TRUE(event->Wait(10s));
    Zov::Platform::NamedEvent::Remove(ready);
    for (uint32_t i = 0; i < 50; ++i) {
        CMSG f = Frame(0x456);
        f.len = 8;
        Zov::Platform::StoreLE32(f.data, i);
        ASSERT_EQ(SendOne(a, f), 0u);
    }
    ASSERT_TRUE(peer->Wait(20s));
    EXPECT_EQ(peer->ExitCode(), 0);
}

TEST_F(VirtualBusTest, StatusEventNamesAreUniqueAndRenewedAtEveryOpen) {
    CZovCanDrvApi& a = Open(7);
    const std::string first = a.StatusEventName();
    EXPECT_NE(first.find(std::to_string(getpid())), std::string::npos);
    ASSERT_EQ(a.canOpen(7, 0, 0, 0, 0), 0u);  // a second open closes the first handle
    EXPECT_NE(a.StatusEventName(), first);
    EXPECT_EQ(a.canClose(), 0u);
    EXPECT_EQ(a.GetHandle(), 0);
    EXPECT_EQ(a.canClose(), 0u);
}

// A status event name is this process's id and a number, which a process of another PID
// namespace may have as well: a name a live process holds is passed over (never taken from it),
// and one that an ended process with this id left is made anew.
TEST_F(VirtualBusTest, AStatusEventNameALiveProcessHoldsIsPassedOver) {
    CZovCanDrvApi& a = Open(7);
    const std::string first = a.StatusEventName();
    const std::string prefix = "SpMyErEv" + std::to_string(getpid()) + ".";
    ASSERT_TRUE(first.starts_with(prefix)) << first;
    const unsigned long n = std::stoul(first.substr(prefix.size()));
    const std::string held = prefix + std::to_string(n + 1), left = prefix + std::to_string(n + 2);
    std::error_code ec;
    auto elsewhere = Zov::Platform::NamedEvent::Open(held, false, false, ec);  // as a live twin's
    ASSERT_TRUE(elsewhere);
    const pid_t child = fork();
    if (child == 0) {
        std::error_code e;
        auto ended = Zov::Platform::NamedEvent::Open(left, false, true, e);  // set, and never closed
        _exit(ended ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_EQ(a.canOpen(7, 0, 0, 0, 0), 0u);
    EXPECT_EQ(a.StatusEventName(), left);
    bool created = true;
    auto again = Zov::Platform::NamedEvent::Open(held, false, false, ec, &created);
    ASSERT_TRUE(again);
    EXPECT_FALSE(created) << "the live process's event was removed";
    EXPECT_EQ(a.canClose(), 0u);
}

}  // namespace
