/*
 * Keeps the responses of a service until the client fetches them, in one buffer per service id.
 * Create makes or resets the buffer for a request, Store pushes a batch and marks its last
 * response, and Deliver pops the responses and sends them. Store may enlarge a buffer that is too
 * small for the batch; the former capacity then waits in m_pendingCapacities until Deliver has
 * sent the last response. m_lock guards both maps, while the buffers are shared pointers and are
 * used after it is released.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseBuffers.h>

#include <algorithm>

void CZovKVTResponseBuffers::Create(int64_t serviceId, uint32_t capacity, enumBufferMode mode) {
    std::lock_guard guard(m_lock);
    // Responses of an earlier request that were not fetched are gone, and so is the capacity it
    // was to get back: its fetch would otherwise give the new request's buffer a size of another
    // request's making.
    m_pendingCapacities.erase(serviceId);
    auto& buffer = m_buffers[serviceId];
    if (buffer)
        buffer->Reset(capacity, mode);
    else
        buffer = std::make_shared<Buffer>(capacity, mode);
}

// The returned pointer shares ownership, so the caller can go on using the buffer when DestroyAll
// removes it from the map meanwhile.
std::shared_ptr<CZovKVTResponseBuffers::Buffer> CZovKVTResponseBuffers::Find(int64_t serviceId) const {
    std::lock_guard guard(m_lock);
    const auto it = m_buffers.find(serviceId);
    return it == m_buffers.end() ? nullptr : it->second;
}

void CZovKVTResponseBuffers::DestroyAll() {
    std::map<int64_t, std::shared_ptr<Buffer>> buffers;
    {
        std::lock_guard guard(m_lock);
        // Swapped into a local that outlives the guard, so the map's references are given up after
        // the lock is released.
        buffers.swap(m_buffers);
        m_pendingCapacities.clear();
    }
}

void CZovKVTResponseBuffers::Store(int64_t serviceId, std::vector<StdResponseMessage>& messages, uint32_t limit) {
    if (messages.empty()) return;
    std::shared_ptr<Buffer> buffer;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_buffers.find(serviceId);
        if (it == m_buffers.end()) return;
        buffer = it->second;
        const auto k = uint32_t(std::min<size_t>(messages.size(), limit));
        const uint32_t capacity = buffer->GetCapacity();
        // With a capacity of 1, three messages and a limit of 100, the 1 is remembered and the
        // capacity becomes 3. In eBufferKeep mode with two responses still waiting it becomes 5,
        // which leaves them their room.
        if (capacity < k) {
            m_pendingCapacities.insert_or_assign(serviceId, capacity);
            // Added in 64 bits so that the sum can't wrap before it is cut to the limit.
            const uint64_t grown = buffer->GetMode() == eBufferKeep ? uint64_t(k) + buffer->GetCount() : k;
            buffer->SetCapacity(uint32_t(std::min<uint64_t>(grown, limit)));
        }
    }
    for (size_t i = 0; i < messages.size(); ++i) {
        messages[i].isLast = i + 1 == messages.size();
        buffer->Push(messages[i]);  // a refused push drops that response
    }
}

// Returns the isLast mark of the last response sent, or true when there was nothing to send.
bool CZovKVTResponseBuffers::Deliver(int64_t serviceId, bool isEx, int64_t repeatCount,
                                     const std::function<void(const StdResponseMessage&)>& send) {
    const std::shared_ptr<Buffer> buffer = Find(serviceId);
    bool last = true;
    if (!buffer) return last;
    const uint32_t count = buffer->GetCount();
    // The count is taken once, so responses pushed during the delivery can't keep the loop
    // running. Pop returns true when it has no response to give.
    for (uint64_t i = 0; i <= count; ++i) {
        StdResponseMessage message;
        if (buffer->Pop(message)) break;
        last = message.isLast;
        send(message);
        if (message.isLast) {
            std::lock_guard guard(m_lock);
            if (const auto pending = m_pendingCapacities.find(serviceId); pending != m_pendingCapacities.end()) {
                buffer->SetCapacity(pending->second);
                m_pendingCapacities.erase(pending);
            }
        }
        // An extended request sends at most repeatCount responses per call: with 2 the loop ends
        // after i = 1. Zero or less sets no limit.
        if (isEx && repeatCount > 0 && int64_t(i + 1) >= repeatCount) break;
    }
    return last;
}

uint32_t CZovKVTResponseBuffers::GetCount(int64_t serviceId) const {
    const std::shared_ptr<Buffer> buffer = Find(serviceId);
    return buffer ? buffer->GetCount() : 0;
}

uint32_t CZovKVTResponseBuffers::GetCapacity(int64_t serviceId) const {
    const std::shared_ptr<Buffer> buffer = Find(serviceId);
    return buffer ? buffer->GetCapacity() : 0;
}
