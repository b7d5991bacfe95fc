// Delivery of a logical channel's buffered responses, its error reports and its response
// buffers.
#include <Zov/KVTDataCollection/Runtime/ZovKVTLogicalChannel.h>

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>

void CZovKVTLogicalChannel::fn_GetResponse(const StdServiceExMessage& request) {
    std::lock_guard response(m_responseLock);
    // A 400 has answered this service's failed execution in place of its delivery.
    if (const auto skip = m_skip.find(request.serviceId); skip != m_skip.end()) {
        m_skip.erase(skip);
        return;
    }
    {
        std::lock_guard structures(m_structureLock);
        std::lock_guard send(m_sendLock);
        for (const OdxStructureCountMessage& announcement : m_pendingStructures) SendOdxStructureCountMessage(announcement);
        m_pendingStructures.clear();
    }
    std::lock_guard send(m_sendLock);
    bool last = true;
    // The responses go out with their 201, in one piece: one send when the hold ends.
    struct Held {
        CZovKVTLogicalChannel& channel;
        explicit Held(CZovKVTLogicalChannel& c) : channel(c) { channel.HoldSends(true); }
        ~Held() { channel.HoldSends(false); }
    };
    const Held held(*this);
    if (const std::shared_ptr<ResponseBuffer> buffer = fn_GetRingBuffer(request.serviceId)) {
        const bool secondBytes = request.flags & kFlagSecondBytes;
        const uint32_t count = buffer->GetCount();
        for (uint64_t i = 0; i <= count; ++i) {
            StdResponseMessage message;
            if (buffer->Pop(message)) break;
            last = message.isLast;
            fn_SendStdResponseMessage(message, secondBytes);
            if (message.isLast) {
                std::lock_guard guard(m_bufferLock);
                if (const auto pending = m_pendingCapacities.find(request.serviceId);
                    pending != m_pendingCapacities.end()) {
                    buffer->SetCapacity(pending->second);
                    m_pendingCapacities.erase(pending);
                }
            }
            if (request.isEx && request.repeatCount > 0 && int64_t(i + 1) >= request.repeatCount) break;
        }
    }
    SendEndResponseMessage(last);
}

void CZovKVTLogicalChannel::ReportError(const CZovKVTError& error, int64_t serviceId, bool skip) {
    if (GetExtendedSession()) {
        std::lock_guard response(m_responseLock);
        // One delivery at most is answered by the 400s of the service's failed executions.
        if (skip) m_skip[serviceId] = 1;
        std::lock_guard send(m_sendLock);
        fn_SendErrorMessage(ErrorMessage{-1, int64_t(error.fn_GetErrorCode())});
        return;
    }
    CZovKVTConnectionManager* manager = GetConnectionManager();
    IZovKVTMain* main = manager ? manager->GetMain() : nullptr;
    if (CZovKVTErrorConnectionManager* errors = main ? main->GetErrorConnectionManager() : nullptr)
        errors->SendError(GetSessionId(), error.fn_GetRTErrorTable(), error.fn_GetRTErrorCode());
}

void CZovKVTLogicalChannel::fn_CreateNewRingBuffer(int64_t serviceId, uint32_t capacity, enumBufferMode mode) {
    std::lock_guard guard(m_bufferLock);
    // Responses of an earlier request that were not fetched are gone, and so is the capacity it
    // was to get back.
    m_pendingCapacities.erase(serviceId);
    auto& buffer = m_ringBuffers[serviceId];
    if (buffer)
        buffer->Reset(capacity, mode);
    else
        buffer = std::make_shared<ResponseBuffer>(capacity, mode);
}

std::shared_ptr<CZovKVTLogicalChannel::ResponseBuffer> CZovKVTLogicalChannel::fn_GetRingBuffer(int64_t serviceId) const {
    std::lock_guard guard(m_bufferLock);
    const auto it = m_ringBuffers.find(serviceId);
    return it == m_ringBuffers.end() ? nullptr : it->second;
}

void CZovKVTLogicalChannel::fn_DestroyRingBuffers() {
    std::map<int64_t, std::shared_ptr<ResponseBuffer>> buffers;
    {
        std::lock_guard guard(m_bufferLock);
        buffers.swap(m_ringBuffers);
        m_pendingCapacities.clear();
    }
}

uint32_t CZovKVTLogicalChannel::GetBufferedCount(int64_t serviceId) const {
    const std::shared_ptr<ResponseBuffer> buffer = fn_GetRingBuffer(serviceId);
    return buffer ? buffer->GetCount() : 0;
}
