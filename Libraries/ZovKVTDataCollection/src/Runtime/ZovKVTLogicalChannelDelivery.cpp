// Delivery of a logical channel's buffered responses, its error reports and its response
// buffers.
#include <Zov/KVTDataCollection/Runtime/ZovKVTLogicalChannel.h>

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>

void CZovKVTLogicalChannel::fn_GetResponse(const StdServiceExMessage& request) {
    std::lock_guard response(m_responseLock);
    // A 400 of the service has answered this delivery in its place.
    if (const auto skip = m_skip.find(request.serviceId); skip != m_skip.end()) {
        if (--skip->second == 0) m_skip.erase(skip);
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

void CZovKVTLogicalChannel::ReportExecutionError(const CZovKVTError& error, int64_t serviceId) {
    // A run that ends with a delivery has one answer, its delivery or the 400 of its first failed
    // execution; the run's later failures go to the error port. Each failure of a run that keeps
    // its responses stands for one fetch of them: its 400 is that fetch's answer, and the
    // responses stay for the next one.
    if (m_runDelivers && m_runAnswered) {
        SendToErrorPort(error);
        return;
    }
    if (ReportError(error, serviceId, true)) m_runAnswered = true;
}

bool CZovKVTLogicalChannel::ReportError(const CZovKVTError& error, int64_t serviceId, bool skip) {
    if (!GetExtendedSession()) {
        SendToErrorPort(error);
        return false;
    }
    std::lock_guard response(m_responseLock);
    if (skip) ++m_skip[serviceId];
    std::lock_guard send(m_sendLock);
    fn_SendErrorMessage(ErrorMessage{-1, int64_t(error.fn_GetErrorCode())});
    return true;
}

void CZovKVTLogicalChannel::SendToErrorPort(const CZovKVTError& error) {
    CZovKVTConnectionManager* manager = GetConnectionManager();
    IZovKVTMain* main = manager ? manager->GetMain() : nullptr;
    if (CZovKVTErrorConnectionManager* errors = main ? main->GetErrorConnectionManager() : nullptr)
        errors->SendError(GetSessionId(), error.fn_GetRTErrorTable(), error.fn_GetRTErrorCode());
}

void CZovKVTLogicalChannel::fn_CreateNewRingBuffer(int64_t serviceId, uint32_t capacity, enumBufferMode mode) {
    m_responseBuffers.Create(serviceId, capacity, mode);
}

void CZovKVTLogicalChannel::fn_DestroyRingBuffers() { m_responseBuffers.DestroyAll(); }
