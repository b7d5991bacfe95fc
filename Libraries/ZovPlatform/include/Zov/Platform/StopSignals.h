#pragma once
// SIGTERM and SIGINT as a request to stop a program: taken by a thread of its own with
// sigtimedwait, so no handler runs in signal context and the signal is seen whichever thread
// does the program's work. The signals must be blocked in every thread: BlockStopSignals
// before any other thread starts (threads inherit the mask).

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace Zov::Platform {

// Blocks SIGTERM and SIGINT in the calling thread; returns the mask it had before.
sigset_t BlockStopSignals();
// Sets the calling thread's mask back to one that BlockStopSignals returned.
void RestoreSignalMask(const sigset_t& previous);

// Calls `onStop` once, on the watcher's thread, when SIGTERM or SIGINT arrives; after that it
// no longer takes them. Destruction ends the watching within 200 ms.
class StopSignalWatcher {
public:
    explicit StopSignalWatcher(std::function<void()> onStop);
    ~StopSignalWatcher();
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

private:
    std::atomic<bool> ending_{false};
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace Zov::Platform
