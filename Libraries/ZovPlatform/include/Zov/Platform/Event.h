#pragma once
// Event objects with the semantics of the original platform's events:
// - a manual-reset event stays set until Reset and releases every waiter;
// - an auto-reset event releases one waiter and resets itself as it does so;
// - WaitAny returns the lowest index among the set events (consuming only that one);
// - WaitAll returns once all are set at the same time and consumes the auto-reset ones of them
//   together, never some of them alone.
// Every wait takes a time-out; kInfinite, and any time-out of 0xFFFFFFFF ms or more (the
// original platform's INFINITE), waits without one (use a stop event to cancel such a wait).
// An event must outlive every wait on it.

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <vector>
#include <span>

namespace Zov::Platform {

class Event {
  public:
    enum class ResetMode { Manual, Auto };
    static constexpr std::chrono::milliseconds kInfinite = std::chrono::milliseconds::max();
    static constexpr int kTimeout = -1;

    explicit Event(ResetMode mode = ResetMode::Auto, bool initiallySet = false);
    ~Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was set (an auto-reset event is consumed); false on time-out.
    bool Wait(std::chrono::milliseconds timeout);
    // The state, without waiting and without consuming it.
    bool IsSet() const;

    // The index of the set event (the lowest when several are set), or kTimeout.
    static int WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout);
    static int WaitAny(std::initializer_list<Event*> events, std::chrono::milliseconds timeout) {
        return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeout);
    }
    // True when all were set together; false on time-out.
    static bool WaitAll(std::span<Event* const> events, std::chrono::milliseconds timeout);
    static bool WaitAll(std::initializer_list<Event*> events, std::chrono::milliseconds timeout) {
        return WaitAll(std::span<Event* const>(events.begin(), events.size()), timeout);
    }

    struct Waiter;

  private:
    // -1 on time-out; for `all`, 0 when all were taken; else the index taken.
    static int WaitFor(std::span<Event* const> events, bool all, std::chrono::milliseconds timeout);
    bool TryTakeLocked();

    const ResetMode mode_;
    bool set_;
    std::vector<Waiter*> waiters_;  // in the order they came; guarded by the process-wide event lock
};

}  // namespace Zov::Platform
