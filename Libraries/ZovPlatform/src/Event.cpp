#include "Zov/Platform/Event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

namespace Zov::Platform {

// One lock guards the state of every event, so a wait on several events checks and consumes
// them in one step, without a lock order between events. It is held only for a few
// instructions and never while a thread sleeps or is woken: a set hands the event over to the
// waiter it releases under the lock (the waiter finds it taken and does not come back for the
// lock), and wakes that waiter's own futex word after letting the lock go.
namespace {
std::mutex& EventLock() {
    static std::mutex lock;
    return lock;
}

// FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock, the steady clock's.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* until) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected, until, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void FutexWake(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

timespec MonotonicTime(std::chrono::steady_clock::time_point at) {
    const auto since = at.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    return {time_t(seconds.count()), long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}
}  // namespace

// A thread's record of its wait, one per thread and reused by each of its waits. A setter that
// released the wait wakes the record after letting the event lock go, when the waiter may have
// left already (it saw the hand-over without sleeping) and even ended its thread: the setter
// holds a reference until its wake is done, so the record lives on until then. A late wake that
// meets a later wait of the same thread only makes that one look at its word again.
struct Event::Waiter {
    std::atomic<uint32_t> handed{0};  // the futex word: 1 once a setter handed the wait its events
    std::atomic<int> references{1};   // the thread's own, and one per setter about to wake it
    // Guarded by the event lock.
    std::span<Event* const> events;
    bool all = false;
    int taken = kTimeout;

    // Under the lock: takes what the wait asks for, or nothing.
    int TakeLocked() const {
        if (all) {
            for (Event* event : events)
                if (!event->set_) return kTimeout;
            for (Event* event : events) event->TryTakeLocked();
            return 0;
        }
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i]->TryTakeLocked()) return int(i);
        return kTimeout;
    }
    void RegisterLocked() {
        for (Event* event : events) event->waiters_.push_back(this);
    }
    void UnregisterLocked() {
        for (Event* event : events) std::erase(event->waiters_, this);
    }
    void Release() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

namespace {
// The thread's record, made at its first wait and let go of when the thread ends. The thread that
// calls exit() loses its thread-local objects before the exit handlers run, and these may still
// wait (ProcessExit.h): each wait after that takes a record of its own.
thread_local Event::Waiter* tThreadWaiter = nullptr;
thread_local bool tThreadWaiterGone = false;
struct ThreadWaiterEnd {
    bool armed = false;
    ~ThreadWaiterEnd() {
        if (tThreadWaiter) tThreadWaiter->Release();
        tThreadWaiter = nullptr;
        tThreadWaiterGone = true;
    }
};
thread_local ThreadWaiterEnd tThreadWaiterEnd;

// The record of one wait of this thread: the thread's own, or (late in its life) one that the
// wait lets go of when it ends.
class WaitRecord {
public:
    WaitRecord() {
        if (!tThreadWaiter && !tThreadWaiterGone) {
            tThreadWaiter = new Event::Waiter;
            tThreadWaiterEnd.armed = true;  // made now: its end lets go of the record
        }
        waiter_ = tThreadWaiter ? tThreadWaiter : new Event::Waiter;
        own_ = waiter_ != tThreadWaiter;
    }
    ~WaitRecord() {
        if (own_) waiter_->Release();
    }
    WaitRecord(const WaitRecord&) = delete;
    WaitRecord& operator=(const WaitRecord&) = delete;
    Event::Waiter& operator*() const { return *waiter_; }

private:
    Event::Waiter* waiter_;
    bool own_;
};
}  // namespace

Event::Event(ResetMode mode, bool initiallySet) : mode_(mode), set_(initiallySet) {}

void Event::Set() {
    // Usually no waiter or one; more only when several threads wait on this event at once.
    Waiter* released[8];
    size_t count = 0;
    auto wake = [&] {
        for (size_t i = 0; i < count; ++i) {
            FutexWake(released[i]->handed);
            released[i]->Release();
        }
        count = 0;
    };
    {
        std::lock_guard lock(EventLock());
        set_ = true;
        // In the order the waits began, as long as the event stays set (an auto-reset one goes to
        // the first waiter it releases). A released waiter leaves every event it waited on.
        for (size_t i = 0; i < waiters_.size() && set_;) {
            Waiter* waiter = waiters_[i];
            const int taken = waiter->TakeLocked();
            if (taken == kTimeout) {
                ++i;
                continue;
            }
            waiter->taken = taken;
            waiter->UnregisterLocked();
            waiter->references.fetch_add(1, std::memory_order_relaxed);
            waiter->handed.store(1, std::memory_order_release);
            if (count == std::size(released)) wake();  // a manual-reset event releasing a crowd
            released[count++] = waiter;
        }
    }
    wake();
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
    if (events.empty()) return kTimeout;
    const WaitRecord record;
    Waiter& waiter = *record;
    {
        std::lock_guard lock(EventLock());
        waiter.events = events;
        waiter.all = all;
        if (int taken = waiter.TakeLocked(); taken != kTimeout) return taken;
        if (timeout <= std::chrono::milliseconds::zero()) return kTimeout;
        waiter.taken = kTimeout;
        waiter.handed.store(0, std::memory_order_relaxed);
        waiter.RegisterLocked();
    }

    // 0xFFFFFFFF ms was the original platform's "infinite"; time-outs from its interfaces keep it.
    const bool infinite = timeout >= std::chrono::milliseconds(0xFFFFFFFFu);
    const auto deadline = infinite ? std::chrono::steady_clock::time_point::max()
                                   : std::chrono::steady_clock::now() + timeout;
    const timespec until = MonotonicTime(deadline);
    for (;;) {
        // The setter wrote what the wait took before it handed it over, and no longer looks at
        // it: the woken thread goes on without the lock.
        if (waiter.handed.load(std::memory_order_acquire) != 0) return waiter.taken;
        if (!infinite && std::chrono::steady_clock::now() >= deadline) break;
        FutexWait(waiter.handed, 0, infinite ? nullptr : &until);
    }
    // Timed out, unless a setter handed the wait over just now: then it has what it took.
    std::lock_guard lock(EventLock());
    if (waiter.handed.load(std::memory_order_relaxed) == 0) waiter.UnregisterLocked();
    return waiter.taken;
}

}  // namespace Zov::Platform
