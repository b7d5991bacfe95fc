#include "Zov/Platform/RobustMutex.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace Zov::Platform {

timespec ToMonotonicTimespec(std::chrono::steady_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    if (ns < 0) ns = 0;
    timespec ts;
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    return ts;
}

namespace {

std::chrono::steady_clock::time_point ClampedDeadlineAfter(std::chrono::milliseconds timeout) {
    if (timeout < std::chrono::milliseconds::zero()) timeout = std::chrono::milliseconds::zero();
    // Clamp so that "very long" stays representable.
    if (timeout > std::chrono::hours(24 * 365)) timeout = std::chrono::hours(24 * 365);
    return std::chrono::steady_clock::now() + timeout;
}

LockResult AfterLock(pthread_mutex_t* m, int rc) {
    switch (rc) {
    case 0:
        return LockResult::Acquired;
    case EOWNERDEAD:
        // The holder died: take over and mark the mutex usable again.
        return pthread_mutex_consistent(m) == 0 ? LockResult::Abandoned : LockResult::Failed;
    case ETIMEDOUT:
        return LockResult::TimedOut;
    default:
        return LockResult::Failed;
    }
}

}  // namespace

bool RobustMutex::Init() {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL) == 0 &&
              pthread_mutex_init(&mutex_, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

LockResult RobustMutex::Lock(std::chrono::milliseconds timeout) {
    int rc = pthread_mutex_trylock(&mutex_);
    const auto deadline = ClampedDeadlineAfter(timeout);
    // pthread_mutex_timedlock measures against the wall clock, which may be set meanwhile:
    // wait in short slices and let the monotonic clock decide when the time is up. (A waiter
    // still wakes the moment the holder unlocks.)
    while (rc == EBUSY || rc == ETIMEDOUT) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return LockResult::TimedOut;
        auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(100));
        timespec wall;
        clock_gettime(CLOCK_REALTIME, &wall);
        auto ns = int64_t(wall.tv_nsec) + std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
        wall.tv_sec += time_t(ns / 1000000000);
        wall.tv_nsec = long(ns % 1000000000);
        rc = pthread_mutex_timedlock(&mutex_, &wall);
    }
    return AfterLock(&mutex_, rc);
}

void RobustMutex::Unlock() { pthread_mutex_unlock(&mutex_); }

bool RobustCondition::Init() {
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return false;
    bool ok = pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&cond_, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}

LockResult RobustCondition::WaitUntil(RobustMutex& mutex, std::chrono::steady_clock::time_point deadline) {
    timespec ts = ToMonotonicTimespec(deadline);
    int rc = pthread_cond_timedwait(&cond_, mutex.Native(), &ts);
    return AfterLock(mutex.Native(), rc);
}

void RobustCondition::NotifyOne() { pthread_cond_signal(&cond_); }

void RobustCondition::NotifyAll() { pthread_cond_broadcast(&cond_); }

}  // namespace Zov::Platform
