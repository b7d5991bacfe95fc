// How readers and senders wait on a net: a reader asleep on its place is woken by every
// delivery, and a wait for a frame's end leaves the thread as it found it.

#include "CanDrvTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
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
// per wait. A thread held up past a frame's end receives it (or finds it sent) without waiting,
// and a loaded machine may hold it so for frame after frame: the frames go one at a time, each
// once the one before was read, until the waiting thread found its timer sharp after one, then
// a few more, after which it must still be sharp.
TEST_F(CanDrvTest, WaitsForAFramesEndSharpenTheThreadsTimer) {
    setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
    // 20 kbit/s: a frame of 8 data bytes is on the bus for about 6 ms.
    int32_t a = Open(23, 7), b = Open(23, 7);
    ASSERT_EQ(canSetTimeout(b, 0, 20000), kCanOk);
    struct Case {
        const char* what;
        int32_t (*send)(int32_t, CMSG*, int32_t*);
        bool readerWaits;  // the receiver waits for the end of frame; else the sender does
    };
    const Case cases[] = {{"reception", canSend, true}, {"confirmed transmission", canConfirmedTransmit, false}};
    constexpr long kOwnSlackNs = 123456;
    constexpr long kSharpNs = 1000;
    constexpr int kFramesWhileSharp = 3;
    constexpr int kMaxFrames = 100;
    for (const Case& c : cases) {
        // Guarded by `lock`.
        std::mutex lock;
        std::condition_variable changed;
        int read = 0;               // frames the reader took
        int last = kMaxFrames;      // frames the sender sends in all
        bool sharpened = false;     // the waiting thread found its timer sharp after a frame
        bool readFailed = false;
        auto sharp = [&] { return prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) <= kSharpNs; };

        std::promise<void> reading;
        auto reader = std::async(std::launch::async, [&] {
            prctl(PR_SET_TIMERSLACK, kOwnSlackNs, 0, 0, 0);
            reading.set_value();
            for (;;) {
                CMSG f;
                int32_t n = 1;
                const bool ok = canRead(b, &f, &n) == kCanOk && n == 1;
                const bool nowSharp = sharp();
                std::lock_guard guard(lock);
                readFailed = !ok;
                if (ok) ++read;
                if (ok && c.readerWaits && nowSharp) sharpened = true;
                changed.notify_all();
                if (!ok || read == last) return std::make_pair(ok, long(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)));
            }
        });
        reading.get_future().wait();
        auto sender = std::async(std::launch::async, [&] {
            prctl(PR_SET_TIMERSLACK, kOwnSlackNs, 0, 0, 0);
            int sharpAfter = -1;  // frames sent when the waiting thread was first found sharp
            for (int i = 0;; ++i) {
                {
                    std::unique_lock guard(lock);
                    if (!changed.wait_for(guard, 30s, [&] { return read == i || readFailed; }) || readFailed)
                        return std::make_pair(false, 0L);
                    if (sharpened && sharpAfter < 0) sharpAfter = i;
                    if (i + 1 == kMaxFrames || (sharpAfter >= 0 && i + 1 == sharpAfter + kFramesWhileSharp))
                        last = i + 1;
                }
                CMSG f = Frame(0x123, {1, 2, 3, 4, 5, 6, 7, uint8_t(i)});
                int32_t n = 1;
                if (c.send(a, &f, &n) != kCanOk || n != 1) return std::make_pair(false, 0L);
                const bool nowSharp = sharp();
                std::lock_guard guard(lock);
                if (!c.readerWaits && nowSharp) sharpened = true;
                if (i + 1 == last) return std::make_pair(true, long(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)));
            }
        });
        const auto sent = sender.get();
        const auto received = reader.get();
        EXPECT_TRUE(sent.first) << c.what;
        EXPECT_TRUE(received.first) << c.what;
        EXPECT_LE((c.readerWaits ? received : sent).second, kSharpNs) << c.what << " after " << read << " frames";
    }
}
