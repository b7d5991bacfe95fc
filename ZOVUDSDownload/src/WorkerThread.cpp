/*
 * Runs a function on a thread, one run at a time: mutex_ orders Start and Join, and running_ is
 * cleared once the function has returned.
 */
#include "WorkerThread.h"

#include "Zov/Platform/ThreadHelpers.h"

namespace Zov::UdsDownload {

bool CWorkerThread::Start(std::function<void()> function) {
    std::lock_guard lock(mutex_);
    if (running_) return false;
    // Assigning to a std::thread that is still joinable would call std::terminate.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this, f = std::move(function)] {
        Platform::SetCurrentThreadName(name_);
        f();
        running_ = false;
    });
    return true;
}

void CWorkerThread::Join() {
    std::lock_guard lock(mutex_);
    // A thread joining itself would deadlock, so a call from the function does not wait.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace Zov::UdsDownload
