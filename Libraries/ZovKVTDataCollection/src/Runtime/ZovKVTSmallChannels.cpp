// The error, trace and status connections.
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorCommunication.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusCommunication.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceCommunication.h>

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>

namespace {

CZovKVTControlConnectionManager* ControlOf(CZovKVTConnectionManager* manager) {
    IZovKVTMain* main = manager ? manager->GetMain() : nullptr;
    return main ? main->GetControlConnectionManager() : nullptr;
}

}  // namespace

CZovKVTErrorCommunication::~CZovKVTErrorCommunication() = default;

int CZovKVTErrorCommunication::SendError(int64_t errorType, int64_t errorCode) {
    std::lock_guard guard(m_sendLock);
    fn_SendErrorMessage(ErrorMessage{errorType, errorCode});
    return 0;
}

void CZovKVTErrorCommunication::OnPing(const PingMessage&) {
    if (auto* control = ControlOf(GetConnectionManager())) control->StartHeartbeatTimer(GetSessionId());
    std::lock_guard guard(m_sendLock);
    SendPongMessage();
}

void CZovKVTErrorCommunication::OnSessionJoined() {
    if (auto* manager = dynamic_cast<CZovKVTErrorConnectionManager*>(GetConnectionManager()))
        manager->OnConnectionReady(this);
}

CZovKVTTraceCommunication::~CZovKVTTraceCommunication() = default;

void CZovKVTTraceCommunication::fn_OnTraceMessage(TraceMessage message) {
    CZovKVTLog::Instance().fn_WriteLine(u"Runtime" + message.text);
}

CZovKVTStatusCommunication::CZovKVTStatusCommunication(Zov::KVT::Communication::ISocketFactory* factory,
                                                       int customerId, std::u16string version)
    : CZovKVTCommBase(factory), m_customerId(customerId), m_version(std::move(version)) {}

CZovKVTStatusCommunication::~CZovKVTStatusCommunication() = default;

void CZovKVTStatusCommunication::OnRequestIdentity(const IdentityRequestMessage&) {
    SendIdentityResponseMessage(IdentityResponseMessage{int64_t(m_customerId), m_version});
}

void CZovKVTStatusCommunication::fn_OnSocketCloseMessage() {
    SendSocketCloseMessage();
    // Destroys this connection when it is filed; nothing of it is used afterwards.
    if (auto* manager = GetConnectionManager()) manager->RemoveSession(GetSessionId());
}
