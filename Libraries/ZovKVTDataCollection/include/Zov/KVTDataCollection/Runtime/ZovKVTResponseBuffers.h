#pragma once
// The response buffers of one logical channel, one per service id, with the capacity that each
// buffer gets back once the responses of an execution that enlarged it have been delivered. The
// service thread fills them; deliveries empty them on the service thread or the receiving thread.
// One lock guards the two maps (a leaf: taken alone or inside the channel's send lock); each
// buffer has its own.

#include <Zov/KVT/CommLayer/MessageRecords.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRBuffer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CZovKVTResponseBuffers {
public:
    using Buffer = CZovKVTRBuffer<StdResponseMessage>;

    // Empties the service's buffer and gives it this capacity and mode (a new one when there is
    // none). A capacity still to be given back from an earlier request is forgotten.
    void Create(int64_t serviceId, uint32_t capacity, enumBufferMode mode);
    // The service's buffer; null when there is none.
    std::shared_ptr<Buffer> Find(int64_t serviceId) const;
    void DestroyAll();

    // Buffers the responses of one execution, in order, the last one marked as such: a buffer
    // whose capacity is below their number remembers that capacity to give back (the latest one
    // counts) and grows to their number (in keep mode, to their number plus what it holds), at
    // most to `limit`. A refused response is dropped. Nothing without a buffer.
    void Store(int64_t serviceId, std::vector<StdResponseMessage>& messages, uint32_t limit);

    // Delivers the service's buffered responses, oldest first, as many as the buffer held when
    // the delivery began; a 109 fetch with a count above 0 stops after that many. After a
    // response that ends an execution, the buffer gets back the capacity it is owed. Returns the
    // last flag of the last response sent (true when none was).
    bool Deliver(int64_t serviceId, bool isEx, int64_t repeatCount,
                 const std::function<void(const StdResponseMessage&)>& send);

    uint32_t GetCount(int64_t serviceId) const;
    uint32_t GetCapacity(int64_t serviceId) const;

private:
    mutable std::mutex m_lock;
    std::map<int64_t, std::shared_ptr<Buffer>> m_buffers;
    std::map<int64_t, uint32_t> m_pendingCapacities;
};
