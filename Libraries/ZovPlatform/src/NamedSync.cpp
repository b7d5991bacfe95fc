#include "Zov/Platform/NamedSync.h"

#include <atomic>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

namespace Zov::Platform {
namespace {

// A named mutex's block: the robust mutex (RobustMutex.h: never recursive) and, beside it, which
// thread holds it and how often it took it again, so that re-entry is told without the thread
// ids that PID namespaces repeat.
struct MutexBlock {
    RobustMutex mutex;
    std::atomic<uint64_t> holder;  // HolderId() of the holding thread, 0 while free
    uint32_t reentries;            // locks of the holder beyond its first; only the holder uses it
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// Every thread's number as a holder: unique among the threads of every process of the machine (a
// random base per process, and a count within it), made at the thread's first lock. A child made
// by fork() starts with a copy of the forking thread's, and so makes its own.
std::atomic<uint64_t> gHolderBase{0};
std::atomic<uint64_t> gHolderCount{0};
thread_local uint64_t tHolderId = 0;

uint64_t HolderBase() {
    uint64_t base = gHolderBase.load(std::memory_order_acquire);
    if (base) return base;
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != ssize_t(sizeof random)) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        random = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^ (uint64_t(getpid()) << 40);
    }
    random |= uint64_t(1) << 63;  // never 0, whatever count it is combined with
    uint64_t none = 0;
    return gHolderBase.compare_exchange_strong(none, random, std::memory_order_acq_rel) ? random : none;
}

uint64_t HolderId() {
    if (!tHolderId) tHolderId = HolderBase() ^ gHolderCount.fetch_add(1, std::memory_order_relaxed);
    return tHolderId;
}

void NewHolderIdsInChild() {
    gHolderBase.store(0, std::memory_order_relaxed);
    gHolderCount.store(0, std::memory_order_relaxed);
    tHolderId = 0;
}
struct HolderIdsAcrossFork {
    HolderIdsAcrossFork() { pthread_atfork(nullptr, nullptr, NewHolderIdsInChild); }
} gHolderIdsAcrossFork;

MutexBlock& BlockOf(SharedMemory& shm) { return *static_cast<MutexBlock*>(shm.Data()); }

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
                                  [](void* p, size_t) { return (new (p) MutexBlock{})->mutex.Init(); },
                                  error);
    if (!shm) return nullptr;
    if (created) *created = shm->Created();
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(shm)));
}

bool NamedMutex::Remove(std::string_view name) { return SharedMemory::Remove("mtx", name); }

LockResult NamedMutex::Lock(std::chrono::milliseconds timeout) {
    MutexBlock& block = BlockOf(*shm_);
    const uint64_t self = HolderId();
    // Only this thread ever writes its own number there, and it clears it before it lets go.
    if (block.holder.load(std::memory_order_relaxed) == self) {
        ++block.reentries;
        return LockResult::Acquired;
    }
    const LockResult r = block.mutex.Lock(timeout);
    if (Holds(r)) {
        block.holder.store(self, std::memory_order_relaxed);
        block.reentries = 0;
    }
    return r;
}

void NamedMutex::Unlock() {
    MutexBlock& block = BlockOf(*shm_);
    if (block.holder.load(std::memory_order_relaxed) != HolderId()) return;  // not this thread's
    if (block.reentries > 0) {
        --block.reentries;
        return;
    }
    block.holder.store(0, std::memory_order_relaxed);
    block.mutex.Unlock();
}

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
