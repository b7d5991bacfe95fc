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

// A timed sleep ends late by the thread's timer slack plus the wake-up of an idle core, which on a
// virtual machine grows with the time the core idled. A bus-time wait therefore sleeps with a
// fine timer slack (Platform::UseFineTimerSlack) and wakes this long before the time, watching
// the clock for the rest with the pause instruction. Sized with bench_ZovCanDrv's
// DeliveryLateness (delivery, and a confirmed send's return, minus the end of frame on an idle
// net with bit timing, 125 kbit/s to 1 Mbit/s; four cores of an eight-core virtual machine at
// rest): waking 30 us ahead handed frames over 8-33 us late in median, 40 us ahead 0.4-28 us and
// 50 us ahead 0.4-0.8 us. Waking earlier gains nothing and spins longer: 60 us ahead took 10-15 us
// more processor time per frame, 100 us ahead 50 us more. On a loaded machine both the median and
// the 99th percentile are the threads' preemption, which no wake-ahead mends.
constexpr int64_t kWakeAheadNs = 50000;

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
