#pragma once
// Process-shared, robust pthread mutex and condition variable that live inside a shared
// mapping. Robust: when a holder dies, the next locker gets the lock with `Abandoned` (the
// original platform's WAIT_ABANDONED) and should treat the guarded data as possibly half-written.
// All waits take a time-out on the monotonic clock.
//
// Never recursive: the C library tells a robust mutex's holder by its thread id, and thread ids
// start again at 1 in every PID namespace, so a recursive mutex would let a thread of another
// namespace with the holder's id in as a re-entry (and its unlock would break the holder's list
// of held robust mutexes). A plain robust mutex only ever compares the id when its holder dies,
// where the kernel compares it within the holder's own namespace; waiters of every namespace
// wait. Re-entry is counted above it, per process (NamedMutex).

#include <chrono>
#include <pthread.h>

namespace Zov::Platform {

enum class LockResult { Acquired, Abandoned, TimedOut, Failed };

inline bool Holds(LockResult r) { return r == LockResult::Acquired || r == LockResult::Abandoned; }

class RobustMutex {
public:
    // Only the creator of the mapping calls Init, once, before others can see it.
    bool Init();
    LockResult Lock(std::chrono::milliseconds timeout);
    void Unlock();

    pthread_mutex_t* Native() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
};

class RobustCondition {
public:
    bool Init();  // creator only, as above
    // Waits with `mutex` held (by Lock); the mutex is held again on return unless Failed.
    // Answers Acquired when woken, TimedOut when the time-out passed first, Abandoned when the
    // mutex's previous holder died meanwhile (the mutex is held and made consistent).
    LockResult WaitUntil(RobustMutex& mutex, std::chrono::steady_clock::time_point deadline);
    void NotifyOne();
    void NotifyAll();

private:
    pthread_cond_t cond_;
};

// Absolute CLOCK_MONOTONIC time of a steady_clock time point (they share the clock on Linux).
timespec ToMonotonicTimespec(std::chrono::steady_clock::time_point t);

}  // namespace Zov::Platform
