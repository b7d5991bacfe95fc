/*
 * Lets one thread run an action while others abort it or collect its status records. One mutex
 * guards the flags and the queue, and one condition variable serves the waits for an abort, for
 * the end of an action and for a new record. A derived class brackets its work with BeginAction
 * and EndAction.
 */
#include "Protocol.h"

#include "Zov/Platform/ByteCodec.h"

#include <cstring>

namespace Zov::UdsDownload {

int32_t CProtocol::Abort() {
    std::unique_lock lock(mutex_);
    abortRequested_ = true;
    // Pending: the next action's loops see it. The client's own flag is set only for an action
    // under way, as the client clears it when an action begins.
    if (!running_) return 0;
    // The mutex is held here, so an override that calls a locking method such as AbortRequested
    // would deadlock.
    InterruptWork();
    cv_.notify_all();
    // Waiting releases the mutex, which EndAction needs to clear running_.
    cv_.wait_for(lock, abortWait_, [this] { return !running_; });
    cv_.notify_all();  // status readers look again
    return 0;
}

int32_t CProtocol::Retire() {
    {
        // Released before Abort, which locks the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        retired_ = true;
    }
    return Abort();
}

void CProtocol::SetAbortWait(std::chrono::milliseconds wait) {
    std::lock_guard lock(mutex_);
    abortWait_ = wait;
}

bool CProtocol::BeginAction() {
    std::lock_guard lock(mutex_);
    if (retired_) return false;
    running_ = true;
    ResetInterrupt();
    cv_.notify_all();
    return true;
}

void CProtocol::EndAction() {
    std::lock_guard lock(mutex_);
    running_ = false;
    abortRequested_ = false;
    ResetInterrupt();
    cv_.notify_all();
}

bool CProtocol::AbortRequested() const {
    std::lock_guard lock(mutex_);
    return abortRequested_;
}

bool CProtocol::ActionRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool CProtocol::WaitUnlessAborted(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    // The predicate's final value comes back, so reaching `until` without an abort gives true.
    return !cv_.wait_until(lock, until, [this] { return abortRequested_; });
}

void CProtocol::ClearStatus() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

int32_t CProtocol::QueueStatus(const uint8_t* bytes, size_t length) {
    if (!bytes && length) return 3;
    std::lock_guard lock(mutex_);
    queue_.emplace_back(bytes, bytes + length);
    cv_.notify_all();
    return 0;
}

int32_t CProtocol::QueueStep(uint32_t step, uint32_t value) {
    uint8_t record[8];
    Platform::StoreLE32(record, step);
    Platform::StoreLE32(record + 4, value);
    return QueueStatus(record, sizeof record);
}

int32_t CProtocol::TakeStatus(uint32_t timeoutMs, uint32_t* size, uint8_t* buffer) {
    if (!size || !buffer) return 3;
    std::unique_lock lock(mutex_);
    auto take = [&]() -> int32_t {
        if (queue_.empty()) return -1;
        const std::vector<uint8_t>& record = queue_.front();
        const uint32_t needed = uint32_t(record.size());
        // The record stays queued: an 8-byte record offered 4 bytes sets *size to 8, and a second
        // call with that room takes it.
        if (needed > *size) {
            *size = needed;
            return 13;
        }
        if (needed) std::memcpy(buffer, record.data(), needed);
        *size = needed;
        queue_.pop_front();
        return 0;
    };
    int32_t r = take();
    if (r < 0 && running_ && timeoutMs != 0) {
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty() || !running_; });
        r = take();
    }
    // Still empty: 7 while an action runs, 10 when none does.
    if (r < 0) r = running_ ? 7 : 10;
    return r;
}

}  // namespace Zov::UdsDownload
