#include "Zov/Platform/Event.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace Zov::Platform {

// One lock guards the state of every event, so a wait on several events checks and consumes
// them in one step, without a lock order between events. It is held only for a few
// instructions; waiting happens on each waiter's own condition variable.
namespace {
std::mutex& EventLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

struct Event::Waiter {
    std::condition_variable wake;
};

Event::Event(ResetMode mode, bool initiallySet) : mode_(mode), set_(initiallySet) {}

void Event::Set() {
    std::lock_guard lock(EventLock());
    set_ = true;
    for (Waiter* waiter : waiters_) waiter->wake.notify_one();
}

void Event::Reset() {
    std::lock_guard lock(EventLock());
    set_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(EventLock());
    return set_;
}

bool Event::TryTakeLocked() {
    if (!set_) return false;
    if (mode_ == ResetMode::Auto) set_ = false;
    return true;
}

bool Event::Wait(std::chrono::milliseconds timeout) {
    Event* self = this;
    return WaitFor(std::span<Event* const>(&self, 1), false, timeout) == 0;
}

int Event::WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout) {
    return WaitFor(events, false, timeout);
}

bool Event::WaitAll(std::span<Event* const> events, std::chrono::milliseconds timeout) {
    return WaitFor(events, true, timeout) == 0;
}

int Event::WaitFor(std::span<Event* const> events, bool all, std::chrono::milliseconds timeout) {
    for (Event* event : events)
        if (!event) return kTimeout;
    // Called under the lock: takes what the wait asks for, or nothing.
    auto take = [&]() -> int {
        if (all) {
            for (Event* event : events)
                if (!event->set_) return kTimeout;
            for (Event* event : events) event->TryTakeLocked();
            return 0;
        }
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i]->TryTakeLocked()) return int(i);
        return kTimeout;
    };

    std::unique_lock lock(EventLock());
    if (events.empty()) return kTimeout;
    if (int taken = take(); taken != kTimeout) return taken;
    if (timeout <= std::chrono::milliseconds::zero()) return kTimeout;

    Waiter waiter;
    std::vector<std::list<Waiter*>::iterator> registrations;
    registrations.reserve(events.size());
    for (Event* event : events)
        registrations.push_back(event->waiters_.insert(event->waiters_.end(), &waiter));

    // 0xFFFFFFFF ms was the original platform's "infinite"; time-outs from its interfaces keep it.
    const bool infinite = timeout >= std::chrono::milliseconds(0xFFFFFFFFu);
    const auto deadline =
        infinite ? std::chrono::steady_clock::time_point::max() : std::chrono::steady_clock::now() + timeout;
    int taken = kTimeout;
    for (;;) {
        taken = take();
        if (taken != kTimeout) break;
        if (infinite) {
            waiter.wake.wait(lock);
        } else if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
            taken = take();
            break;
        }
    }
    for (size_t i = 0; i < events.size(); ++i) events[i]->waiters_.erase(registrations[i]);
    return taken;
}

}  // namespace Zov::Platform
