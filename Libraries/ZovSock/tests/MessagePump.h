/*
 * PumpUntil alternates between testing its condition and dispatching one message. PumpFor reuses
 * it with a condition that never holds, so it ends when the time is up or a quit arrives.
 */
#pragma once
// Runs the calling thread's message loop in tests until a condition holds, with a time-out.

#include <Zov/Platform/ThreadMessage.h>

#include <algorithm>
#include <chrono>
#include <functional>

inline bool PumpUntil(Zov::Platform::MessageLoop& loop, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    while (!done()) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0)) return done();
        Zov::Platform::Message message;
        // Waits at most 20 ms at a stretch, so a condition that another thread makes true without
        // posting a message is still noticed soon.
        const auto result = loop.GetMessage(message, std::min(left, milliseconds(20)));
        if (result == Zov::Platform::MessageLoop::WaitResult::Message) loop.Dispatch(message);
        if (result == Zov::Platform::MessageLoop::WaitResult::Quit) return done();
    }
    return true;
}

inline void PumpFor(Zov::Platform::MessageLoop& loop, std::chrono::milliseconds time) {
    PumpUntil(loop, [] { return false; }, time);
}
