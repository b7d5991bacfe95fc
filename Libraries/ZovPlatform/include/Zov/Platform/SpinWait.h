#pragma once
// A short look before sleeping. Waking a sleeping thread costs a few microseconds of both
// threads' processor time (tens on a virtual machine); an answer that comes sooner is cheaper
// to watch for. The look spins with the processor's pause instruction, which leaves the core's
// resources to its sibling and saves power, for a bounded time of tens of microseconds at most;
// then the caller sleeps on its event, which the thread that sets it wakes directly.

#include <chrono>

namespace Zov::Platform {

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

// Spins while `pending()` holds, for at most `budget`. True when it stopped holding.
template <class Pending>
bool SpinWhile(Pending pending, std::chrono::nanoseconds budget) {
    using clock = std::chrono::steady_clock;
    if (!pending()) return true;
    if (budget <= std::chrono::nanoseconds::zero()) return false;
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

}  // namespace Zov::Platform
