#pragma once
// A short look before sleeping. Waking a sleeping thread costs a few microseconds of both
// threads' processor time (tens on a virtual machine); an answer that comes sooner is cheaper
// to watch for. The look spins with the processor's pause instruction, which leaves the core's
// resources to its sibling and saves power, for a bounded time of tens of microseconds at most;
// then the caller sleeps on its event, which the thread that sets it wakes directly.

#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <chrono>

namespace Zov::Platform {

// What a hand-off to a sleeping thread costs, and so the longest look that can pay: two threads
// passing a token through events (bench_event_wakeup, two cores of a virtual machine) take 16 us
// and 15 us of processor time per round trip when each sleeps (1.7 sleeps per round trip), 1.2
// us and 2 us when each looks for the token instead; a sleep and its wake-up cost about 8 us of
// processor time and as much delay. A look of this length saves the wake-up of an answer that
// takes up to about as long, and costs no more than the wake-up when it does not come.
inline constexpr std::chrono::microseconds kWakeUpCost{10};

// One pause of the processor inside a spin (a few tens of cycles).
inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#else
    asm volatile("" ::: "memory");
#endif
}

// False when the process may run on one processor only: the thread that would end a look cannot
// run while the looking thread holds that processor, so a look only delays it.
inline bool LookingCanPay() {
    static const bool several = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
    }();
    return several;
}

// Spins while `pending()` holds, for at most `budget` (not at all on a single processor). True
// when it stopped holding.
template <class Pending>
bool SpinWhile(Pending pending, std::chrono::nanoseconds budget) {
    using clock = std::chrono::steady_clock;
    if (!pending()) return true;
    if (budget <= std::chrono::nanoseconds::zero() || !LookingCanPay()) return false;
    const auto until = clock::now() + budget;
    for (;;) {
        // The clock is read once per batch of pauses: a read costs more than a pause.
        for (int i = 0; i < 16; ++i) {
            CpuRelax();
            if (!pending()) return true;
        }
        if (clock::now() >= until) return !pending();
    }
}

// Lowers the calling thread's timer slack to a microsecond, once: a timed sleep ends late by the
// slack (50 us by default) plus the wake-up. The thread keeps the fine slack for good: the threads
// that sleep to a time do so on every exchange, and setting the slack and giving it back around each
// sleep cost two system calls per sleep (1.2 us each on a virtual machine), while a fine slack on
// their other, rare timed waits costs nothing but timer coalescing.
inline void UseFineTimerSlack() {
    static constexpr unsigned long kSlackNs = 1000;
    thread_local bool fine = false;
    if (fine) return;
    fine = true;
    if (prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) > long(kSlackNs)) prctl(PR_SET_TIMERSLACK, kSlackNs, 0, 0, 0);
}

// How late a sleep with a timer slack of a microsecond ends (cores of a virtual machine: 22 us
// median, 25 us in nine cases of ten; with the default slack of 50 us, 70 to 90 us): the stretch
// before a time that is waited out on the clock.
inline constexpr std::chrono::microseconds kSleepLateness{25};

// Watches the steady clock with the pause instruction until `until` while `pending()` holds: the
// last stretch of a wait for a time, which no timed sleep ends closely enough. Unlike a look
// before sleeping it runs on a single processor too: nobody else ends it, the time comes however
// long the watcher holds the processor, and the stretch is short (a sleep's lateness). True when
// the time came with `pending()` still holding.
template <class Pending>
bool WatchClockUntil(std::chrono::steady_clock::time_point until, Pending pending) {
    for (;;) {
        if (!pending()) return false;
        if (std::chrono::steady_clock::now() >= until) return true;
        CpuRelax();
    }
}

// Waits until `until` on the steady clock, at the earliest, as closely as a thread can without
// spending the wait awake: sleeps with a fine timer slack until `ahead` before the time, then
// watches the clock for the rest. A caller that must not be late gives a longer `ahead`.
inline void SleepUntil(std::chrono::steady_clock::time_point until,
                       std::chrono::nanoseconds ahead = kSleepLateness) {
    using namespace std::chrono;
    if (until - steady_clock::now() > ahead) {
        const auto wake = (until - ahead).time_since_epoch();
        const auto whole = duration_cast<seconds>(wake);
        const timespec at{time_t(whole.count()), long(duration_cast<nanoseconds>(wake - whole).count())};
        UseFineTimerSlack();
        // The steady clock is the monotonic one.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    WatchClockUntil(until, [] { return true; });
}

}  // namespace Zov::Platform
