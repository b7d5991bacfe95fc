#include "Zov/Platform/NamedSync.h"

#include <new>

namespace Zov::Platform {
namespace {

struct MutexBlock {
    RobustMutex mutex;
};

struct EventBlock {
    RobustMutex mutex;
    RobustCondition cond;
    uint32_t signaled;     // guarded by mutex
    uint32_t manualReset;  // fixed by the creator
};

// The event's own mutex is held only for a few instructions; failing to get it this long
// means the segment is unusable.
constexpr auto kInternalLockTimeout = std::chrono::seconds(5);

}  // namespace

// --- NamedMutex ----------------------------------------------------------------------------

std::unique_ptr<NamedMutex> NamedMutex::Open(std::string_view name, std::error_code& error, bool* created) {
    auto shm = SharedMemory::Open("mtx", name, sizeof(MutexBlock), SharedMemory::Mode::OpenOrCreate,
                                  [](void* p, size_t) { return (new (p) MutexBlock{})->mutex.Init(true); },
                                  error);
    if (!shm) return nullptr;
    if (created) *created = shm->Created();
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(shm)));
}

bool NamedMutex::Remove(std::string_view name) { return SharedMemory::Remove("mtx", name); }

LockResult NamedMutex::Lock(std::chrono::milliseconds timeout) {
    return static_cast<MutexBlock*>(shm_->Data())->mutex.Lock(timeout);
}

void NamedMutex::Unlock() { static_cast<MutexBlock*>(shm_->Data())->mutex.Unlock(); }

// --- NamedEvent ----------------------------------------------------------------------------

std::unique_ptr<NamedEvent> NamedEvent::Open(std::string_view name, bool manualReset, bool initiallySet,
                                             std::error_code& error, bool* created) {
    auto shm = SharedMemory::Open(
        "evt", name, sizeof(EventBlock), SharedMemory::Mode::OpenOrCreate,
        [&](void* p, size_t) {
            auto* block = new (p) EventBlock{};
            block->signaled = initiallySet ? 1 : 0;
            block->manualReset = manualReset ? 1 : 0;
            return block->mutex.Init() && block->cond.Init();
        },
        error);
    if (!shm) return nullptr;
    if (created) *created = shm->Created();
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(shm)));
}

bool NamedEvent::Remove(std::string_view name) { return SharedMemory::Remove("evt", name); }
bool NamedEvent::RemoveUnheld(std::string_view name) { return SharedMemory::RemoveUnheld("evt", name); }

bool NamedEvent::ManualReset() const { return static_cast<EventBlock*>(shm_->Data())->manualReset != 0; }

bool NamedEvent::Set() {
    auto* b = static_cast<EventBlock*>(shm_->Data());
    if (!Holds(b->mutex.Lock(kInternalLockTimeout))) return false;
    b->signaled = 1;
    const bool all = b->manualReset != 0;
    b->mutex.Unlock();
    // Woken once the mutex is free: a thread woken under it would only go to sleep again on the
    // mutex and need a second wake-up. A waiter checks the state under the mutex before it sleeps,
    // so the set cannot slip between its look and its sleep.
    if (all)
        b->cond.NotifyAll();
    else
        b->cond.NotifyOne();
    return true;
}

bool NamedEvent::Reset() {
    auto* b = static_cast<EventBlock*>(shm_->Data());
    if (!Holds(b->mutex.Lock(kInternalLockTimeout))) return false;
    b->signaled = 0;
    b->mutex.Unlock();
    return true;
}

bool NamedEvent::Wait(std::chrono::milliseconds timeout) {
    auto* b = static_cast<EventBlock*>(shm_->Data());
    auto deadline = std::chrono::steady_clock::now() +
                    std::min<std::chrono::milliseconds>(std::max(timeout, std::chrono::milliseconds::zero()),
                                                        std::chrono::hours(24 * 365));
    if (!Holds(b->mutex.Lock(kInternalLockTimeout))) return false;
    while (!b->signaled) {
        LockResult r = b->cond.WaitUntil(b->mutex, deadline);
        if (r == LockResult::Failed) return false;  // mutex not held
        if (r == LockResult::TimedOut && !b->signaled) {
            b->mutex.Unlock();
            return false;
        }
    }
    if (!b->manualReset) b->signaled = 0;
    b->mutex.Unlock();
    return true;
}

}  // namespace Zov::Platform
