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

// A timed sleep ends late by the thread's timer slack plus the wake-up of its processor, which on
// a virtual machine grows with the time the processor idled (2-16 us after a short idle, 42-66 us
// after more than about 0.2 ms). A bus-time wait therefore sleeps with a fine timer slack
// (Platform::UseFineTimerSlack) and wakes this long before the time, watching the clock for the
// rest. Where the wake-up is quick the watch is processor time, where it is slow the frame is
// late. Sized with bench_ZovCanDrv's DeliveryLateness (an idle net with bit timing, 125 kbit/s to
// 1 Mbit/s) and bench_EndToEnd's TcpWithBitTiming (processor time per round trip), five runs
// each on an eight-core virtual machine at rest, medians: 30 us ahead handed frames over 6-15 us
// late (confirmed sends returned 17-19 us late); 40 us ahead 0.5-5 us late (5-8 us) for about
// the same processor time per round trip (-1 to +8 % by mean, the runs spread as widely); 50 us
// ahead 0.5-0.7 us late (6 us) for 20-23 % more with one client.
constexpr int64_t kWakeAheadNs = 40000;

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
