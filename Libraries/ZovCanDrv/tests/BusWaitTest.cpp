// How readers and senders wait on a net: a reader asleep on its place is woken by every
// delivery, and a wait for a frame's end leaves the thread as it found it.

#include "CanDrvTestSupport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <sys/prctl.h>
#include <thread>

using namespace Zov::CanDrv;
using namespace Zov::CanDrv::Test;
using namespace std::chrono_literals;

namespace {

// True once a reader on `net` sleeps on its place's word (it counts itself as a waiter first).
bool ReaderSleepsOn(uint32_t net) {
    auto bus = NetBus::Get(net);
    if (!bus) return false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        for (const NodePlace& p : bus->Shared().places)
            if (p.inUse && p.waiters.load()) return true;
        std::this_thread::sleep_for(100us);
    }
    return false;
}

}  // namespace

// The sender hands each frame over only once the reader has gone to sleep for it, the moment
// where a delivery that missed the sleeper would leave it asleep until its time-out. With bit
// timing the woken reader then waits for the frame's end of frame.
TEST_F(CanDrvTest, EveryDeliveryWakesTheReaderThatSleepsForIt) {
    struct Case {
        const char* what;
        bool bitTiming;
        uint32_t net;
    };
    const Case cases[] = {{"plain", false, 21}, {"bit timing", true, 22}};
    for (const Case& c : cases) {
        if (c.bitTiming) setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
        int32_t a = Open(c.net, 0), b = Open(c.net, 0);
        ASSERT_EQ(canSetTimeout(b, 0, 20000), kCanOk) << c.what;
        constexpr int kFrames = 50;
        std::atomic<int> got{0};
        auto reader = std::async(std::launch::async, [&] {
            for (int i = 0; i < kFrames; ++i) {
                CMSG f;
                int32_t n = 1;
                if (canRead(b, &f, &n) != kCanOk || n != 1 || f.data[0] != uint8_t(i)) return;
                ++got;
            }
        });
        for (int i = 0; i < kFrames && got == i; ++i) {
            ASSERT_TRUE(ReaderSleepsOn(c.net)) << c.what << " frame " << i;
            ASSERT_EQ(SendOne(a, Frame(0x100, {uint8_t(i)})), kCanOk) << c.what;
            // The next frame only once this one was read: the reader sleeps again for it.
            while (got == i && reader.wait_for(100us) != std::future_status::ready) {
            }
        }
        ASSERT_EQ(reader.wait_for(30s), std::future_status::ready) << c.what;
        EXPECT_EQ(got, kFrames) << c.what;
        unsetenv("ZOV_CANDRV_BIT_TIMING");
    }
}

// A thread that waits for a frame's end (to receive it, or to confirm its own transmission)
// sharpens its timer, and keeps it sharp for its next waits instead of paying two system calls
// per wait. Three frames each: a thread held up past a frame's end receives it without waiting,
// but not past all three.
TEST_F(CanDrvTest, WaitsForAFramesEndSharpenTheThreadsTimer) {
    setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
    // 20 kbit/s: a frame of 8 data bytes is on the bus for about 6 ms.
    int32_t a = Open(23, 7), b = Open(23, 7);
    struct Case {
        const char* what;
        int32_t (*send)(int32_t, CMSG*, int32_t*);
        bool readerWaits;  // the receiver waits for the end of frame; else the sender does
    };
    const Case cases[] = {{"reception", canSend, true}, {"confirmed transmission", canConfirmedTransmit, false}};
    constexpr long kOwnSlackNs = 123456;
    constexpr int kFrames = 3;
    for (const Case& c : cases) {
        std::promise<void> reading;
        auto reader = std::async(std::launch::async, [&] {
            prctl(PR_SET_TIMERSLACK, kOwnSlackNs, 0, 0, 0);
            reading.set_value();
            bool ok = true;
            for (int i = 0; i < kFrames && ok; ++i) {
                CMSG f;
                int32_t n = 1;
                ok = canRead(b, &f, &n) == kCanOk && n == 1;
            }
            return std::make_pair(ok, long(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)));
        });
        reading.get_future().wait();
        auto sender = std::async(std::launch::async, [&] {
            prctl(PR_SET_TIMERSLACK, kOwnSlackNs, 0, 0, 0);
            bool ok = true;
            for (int i = 0; i < kFrames && ok; ++i) {
                CMSG f = Frame(0x123, {1, 2, 3, 4, 5, 6, 7, uint8_t(i)});
                int32_t n = 1;
                ok = c.send(a, &f, &n) == kCanOk && n == 1;
            }
            return std::make_pair(ok, long(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)));
        });
        const auto sent = sender.get();
        const auto received = reader.get();
        EXPECT_TRUE(sent.first) << c.what;
        EXPECT_TRUE(received.first) << c.what;
        EXPECT_LE((c.readerWaits ? received : sent).second, 1000) << c.what;
    }
}
