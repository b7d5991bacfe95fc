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
    // The responses go out with their 201, in one piece: one send when the hold ends.
    struct Held {
        CZovKVTLogicalChannel& channel;
        explicit Held(CZovKVTLogicalChannel& c) : channel(c) { channel.HoldSends(true); }
        ~Held() { channel.HoldSends(false); }
    };
    const Held held(*this);
    const bool secondBytes = request.flags & kFlagSecondBytes;
    const bool last =
        m_responseBuffers.Deliver(request.serviceId, request.isEx, request.repeatCount,
                                  [&](const StdResponseMessage& message) { fn_SendStdResponseMessage(message, secondBytes); });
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
    m_responseBuffers.Create(serviceId, capacity, mode);
}

void CZovKVTLogicalChannel::fn_DestroyRingBuffers() { m_responseBuffers.DestroyAll(); }
