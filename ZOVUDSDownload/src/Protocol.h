#pragma once
// The base of every session: the action-running and abort flags, and the queue of status records
// that the host takes with DLL_GetStatus while (or after) an action runs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Zov::UdsDownload {

class CProtocol {
  public:
    // How long an abort waits for the running action to end: an action held up where no abort
    // reaches it (in a host's key or data function) must not hold the host's abort for ever.
    static constexpr std::chrono::milliseconds kAbortWait{30000};

    CProtocol() = default;
    virtual ~CProtocol() = default;
    CProtocol(const CProtocol&) = delete;
    CProtocol& operator=(const CProtocol&) = delete;

    virtual int32_t Action(uint32_t code, const char16_t* text, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                           uint32_t paramsSize, const uint8_t* params, uint32_t dataSize, void* data) = 0;
    // Ends the running action and waits (bounded) until it has ended. With no action running
    // the request stays pending: the next action ends at its first abort check (its end clears
    // it). Returns 0.
    virtual int32_t Abort();
    void SetAbortWait(std::chrono::milliseconds wait);
    // The handle is being disconnected: no action starts any more, a running one is aborted.
    int32_t Retire();

    int32_t QueueStatus(const uint8_t* bytes, size_t length);
    int32_t QueueStep(uint32_t step, uint32_t value);  // an ActionStatusRecord
    // DLL_GetStatus: takes the oldest record into `buffer` (*size in: its size; out: the record's).
    int32_t TakeStatus(uint32_t timeoutMs, uint32_t* size, uint8_t* buffer);

    bool AbortRequested() const;
    bool ActionRunning() const;
    // Waits until `until` or an abort; false when aborted.
    bool WaitUnlessAborted(std::chrono::steady_clock::time_point until);

  protected:
    // Marks the action running (a pending abort stays) / ended (clearing the abort); both wake
    // the waiters. False when the session is retired.
    bool BeginAction();
    void EndAction();
    void ClearStatus();
    // Called under the session lock when an abort is requested, and when an action begins or
    // ends (to clear what an abort left behind).
    virtual void InterruptWork() {}
    virtual void ResetInterrupt() {}

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<uint8_t>> queue_;
    bool running_ = false;
    bool abortRequested_ = false;
    bool retired_ = false;
    std::chrono::milliseconds abortWait_ = kAbortWait;
};

}  // namespace Zov::UdsDownload
