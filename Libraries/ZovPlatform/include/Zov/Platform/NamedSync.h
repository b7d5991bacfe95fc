#pragma once
// Named mutexes and events shared between processes: the original platform's named kernel
// objects. Each is a small shared-memory segment (SharedMemory.h: prefix, creator initialises,
// last close unlinks) holding a process-shared robust mutex (RobustMutex.h).

#include "Zov/Platform/RobustMutex.h"
#include "Zov/Platform/SharedMemory.h"

#include <chrono>
#include <memory>
#include <string_view>
#include <system_error>

namespace Zov::Platform {

// A named mutex. Recursive for its owning thread, as the original's, also across PID namespaces
// (re-entry is told by a number of the thread's own, not by its thread id); a holder that dies
// hands the mutex on to the next locker with LockResult::Abandoned. Unlock before destroying the
// object: the system finds a dead holder's mutexes through its mappings, so one unmapped while
// held stays locked. An Unlock by a thread that does not hold it does nothing.
class NamedMutex {
public:
    // Creates the mutex or attaches to it; `created` tells which. Null on failure.
    static std::unique_ptr<NamedMutex> Open(std::string_view name, std::error_code& error, bool* created = nullptr);
    static bool Remove(std::string_view name);  // unlink the name at once

    LockResult Lock(std::chrono::milliseconds timeout);
    void Unlock();

private:
    explicit NamedMutex(std::unique_ptr<SharedMemory> shm) : shm_(std::move(shm)) {}
    std::unique_ptr<SharedMemory> shm_;
};

// A named event with manual or automatic reset. The creator's `manualReset` and
// `initiallySet` decide; processes that attach later get the existing event as it is.
class NamedEvent {
public:
    static std::unique_ptr<NamedEvent> Open(std::string_view name, bool manualReset, bool initiallySet,
                                            std::error_code& error, bool* created = nullptr);
    static bool Remove(std::string_view name);
    // Unlinks the name unless a live process has the event open (SharedMemory::RemoveUnheld).
    static bool RemoveUnheld(std::string_view name);

    bool Set();
    bool Reset();
    // True when the event was set within the time-out (an automatic-reset event is then reset
    // again, releasing exactly one waiter per Set).
    bool Wait(std::chrono::milliseconds timeout);
    bool ManualReset() const;

private:
    explicit NamedEvent(std::unique_ptr<SharedMemory> shm) : shm_(std::move(shm)) {}
    std::unique_ptr<SharedMemory> shm_;
};

}  // namespace Zov::Platform
