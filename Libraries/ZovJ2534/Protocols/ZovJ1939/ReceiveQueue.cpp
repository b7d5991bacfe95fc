/*
 * Holds received messages and error codes until a caller fetches them. Both kinds enter through
 * Add; the two fetches wait on the condition variable and take from the front. One mutex guards
 * the items and the overflow mark, so a fetch sees both in step.
 */
#include "ReceiveQueue.h"

#include <algorithm>
#include <utility>

namespace Zov::J1939 {

void ReceiveQueue::Add(QueueItem item) {
    {
        std::lock_guard lock(lock_);
        if (items_.size() >= kCapacity) {
            overflowed_ = true;
            return;
        }
        items_.push_back(std::move(item));
    }
    // Notified after the lock is released, so the woken fetch need not wait for it.
    added_.notify_one();
}

void ReceiveQueue::AddMessage(const Header& header, const uint8_t* data, size_t length) {
    QueueItem item;
    item.header = header;
    // Longer data is cut to kMaxData, and no error code tells of it.
    item.data.assign(data, data + std::min(length, kMaxData));
    Add(std::move(item));
}

void ReceiveQueue::AddError(uint32_t result) {
    QueueItem item;
    item.result = result;
    Add(std::move(item));
}

void ReceiveQueue::Clear() {
    std::lock_guard lock(lock_);
    items_.clear();
    overflowed_ = false;
}

bool ReceiveQueue::Take(std::chrono::milliseconds timeout, QueueItem& item, bool& overflowed) {
    std::unique_lock lock(lock_);
    if (!added_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return false;
    item = std::move(items_.front());
    items_.pop_front();
    overflowed = overflowed_;
    overflowed_ = false;
    return true;
}

uint32_t ReceiveQueue::TakeForCaller(std::chrono::milliseconds timeout, QueueItem& item) {
    std::unique_lock lock(lock_);
    if (!added_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return kBufferEmpty;
    item = std::move(items_.front());
    items_.pop_front();
    // Returning before the exchange leaves the overflow mark set.
    if (item.result != 0) return item.result;
    const bool overflowed = std::exchange(overflowed_, false);
    return overflowed ? kBufferOverflow : 0;
}

size_t ReceiveQueue::Size() const {
    std::lock_guard lock(lock_);
    return items_.size();
}

}  // namespace Zov::J1939
