#include "BusWaits.h"

#include "NetBus.h"

#include "Zov/Platform/SpinWait.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Zov::CanDrv {
namespace {

// A timed sleep ends late by the thread's timer slack plus the wake-up of an idle core. Measured
// on the reference machine (a virtual machine, futex and clock_nanosleep alike): 75 us late (p50)
// with the default slack, 25 us with 1 us of slack for sleeps up to 150 us and 46-54 us for
// longer ones (the idle core leaves the host's polling). A bus-time wait therefore sleeps with
// a fine timer slack (Platform::UseFineTimerSlack) ...
// ... and wakes this long before the time, waiting out the rest with the pause instruction: most
// frames of a round trip end within 200 us of their start, where the sleep ends 24-26 us late,
// and the reader pays a few microseconds of spin for them. Waking 50 or 80 us ahead measured no
// better share of the wire (one client, 500 kbit/s and 1 Mbit/s) for more processor time: the
// spin takes the core from the threads that make the next frame.
constexpr int64_t kWakeAheadNs = 30000;

timespec AsTimespec(int64_t ns) {
    timespec ts;
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    return ts;
}

}  // namespace

void FutexWaitUntil(std::atomic<uint32_t>& word, uint32_t expected, int64_t untilNs) {
    if (untilNs <= NowNs()) return;
    // An absolute time on CLOCK_MONOTONIC (FUTEX_WAIT_BITSET's default clock), the clock of NowNs.
    const timespec until = AsTimespec(untilNs);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET, expected, &until, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void WaitForBusTime(int64_t whenNs, std::atomic<uint32_t>* word, uint32_t seen) {
    // NowNs reads the monotonic clock, which is the steady clock's.
    const std::chrono::steady_clock::time_point when{std::chrono::nanoseconds(whenNs)};
    if (!word) {
        Platform::SleepUntil(when, std::chrono::nanoseconds(kWakeAheadNs));
        return;
    }
    auto unchanged = [&] { return word->load(std::memory_order_acquire) == seen; };
    const int64_t wakeAt = whenNs - kWakeAheadNs;
    if (NowNs() < wakeAt) {
        Platform::UseFineTimerSlack();
        while (unchanged() && NowNs() < wakeAt) FutexWaitUntil(*word, seen, wakeAt);
    }
    // The last stretch on the clock, on one processor as on several: a wait that ended here
    // when nobody else could watch for it handed the frame over before its end of frame.
    Platform::WatchClockUntil(when, unchanged);
}

void SleepUntil(int64_t whenNs) {
    if (whenNs <= NowNs()) return;
    const timespec until = AsTimespec(whenNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace Zov::CanDrv
