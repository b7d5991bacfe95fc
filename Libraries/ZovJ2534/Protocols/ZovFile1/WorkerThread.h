#pragma once
// The thread base of the library's long-running jobs (trace loggers, replay workers, bus-load
// generators). The job's object lives as long as its thread: the thread holds a reference to
// it, so a stop that times out never frees an object that a thread still runs on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Zov::File1 {

class WorkerThread : public std::enable_shared_from_this<WorkerThread> {
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    virtual ~WorkerThread();

    // Starts the thread unless it runs. The object must be owned by a shared_ptr. When the system
    // has no thread to give, the job does not run (Running() stays false).
    void Start();
    // Asks the thread to end and waits up to `timeout` for it. True when no thread runs any
    // more; false when it still runs (it keeps the object alive until it ends).
    bool Stop(std::chrono::milliseconds timeout);
    // Waits up to `timeout` for the thread to end by itself.
    bool WaitDone(std::chrono::milliseconds timeout);
    bool Running() const;

protected:
    // The work; returns when StopRequested() becomes true (or when it is done).
    virtual void Run() = 0;
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
    // Sleeps up to `time`; returns early (true) when a stop is asked for.
    bool SleepUnlessStopped(std::chrono::microseconds time);

private:
    void Finish();

    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace Zov::File1
