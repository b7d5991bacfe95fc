#pragma once
// Runs one function on a thread of its own; starting it again while it runs does nothing.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Zov::UdsDownload {

class CWorkerThread {
  public:
    explicit CWorkerThread(std::string name) : name_(std::move(name)) {}
    ~CWorkerThread() { Join(); }
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts `function` unless the thread runs; a thread that has ended is joined first.
    // False when it was running already.
    bool Start(std::function<void()> function);
    // Waits for the thread to end (the function must have been told to stop).
    void Join();
    bool IsRunning() const { return running_; }

  private:
    const std::string name_;
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace Zov::UdsDownload
