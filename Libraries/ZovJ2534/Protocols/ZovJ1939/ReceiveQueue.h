#pragma once
// The receive queue of a handle: at most 32 items, each a received message (header and data)
// or an error item (a result code alone). When 32 wait, a further one is dropped and the queue
// is marked overflowed; the next fetch reports it once.

#include "J1939Defs.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Zov::J1939 {

struct QueueItem {
    uint32_t result = 0;        // 0 for a message
    Header header;
    std::vector<uint8_t> data;  // empty for an error item
};

class ReceiveQueue {
public:
    static constexpr size_t kCapacity = 32;

    void AddMessage(const Header& header, const uint8_t* data, size_t length);
    void AddError(uint32_t result);
    void Clear();
    // The oldest item within `timeout`; false when none came. `overflowed` tells whether items
    // were dropped since the last fetch (the mark is then cleared).
    bool Take(std::chrono::milliseconds timeout, QueueItem& item, bool& overflowed);
    // The oldest item as POnServiceResponse hands it out: its result code (0 for a message), or
    // 16 when none came within `timeout`. A message taken after items were dropped answers 18;
    // an error item delivers nothing and keeps its own code, and the drop is reported with the
    // next message.
    uint32_t TakeForCaller(std::chrono::milliseconds timeout, QueueItem& item);
    size_t Size() const;

private:
    void Add(QueueItem item);

    mutable std::mutex lock_;
    std::condition_variable added_;
    std::deque<QueueItem> items_;
    bool overflowed_ = false;
};

}  // namespace Zov::J1939
