#include "WorkerThread.h"

#include <system_error>

namespace Zov::File1 {

WorkerThread::~WorkerThread() {
    // Reached only when no thread holds the object any more: the thread has left Run. It may
    // be this very thread dropping the last reference, which cannot join itself.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void WorkerThread::Start() {
    std::lock_guard guard(lock_);
    if (running_) return;
    if (thread_.joinable()) thread_.join();  // an earlier run has ended
    stop_.store(false, std::memory_order_release);
    running_ = true;
    try {
        thread_ = std::thread([self = shared_from_this()] {
            self->Run();
            self->Finish();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the job does not run, as if it had been stopped at once.
        running_ = false;
        changed_.notify_all();
    }
}

void WorkerThread::Finish() {
    std::lock_guard guard(lock_);
    running_ = false;
    changed_.notify_all();
}

bool WorkerThread::Stop(std::chrono::milliseconds timeout) {
    {
        // Under the lock, so that a sleeper between its check and its wait is not missed.
        std::lock_guard guard(lock_);
        stop_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
    return WaitDone(timeout);
}

bool WorkerThread::WaitDone(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, timeout, [this] { return !running_; })) return false;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        std::thread ended = std::move(thread_);
        guard.unlock();
        ended.join();
    }
    return true;
}

bool WorkerThread::Running() const {
    std::lock_guard guard(lock_);
    return running_;
}

bool WorkerThread::SleepUnlessStopped(std::chrono::microseconds time) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, time, [this] { return StopRequested(); });
}

}  // namespace Zov::File1
