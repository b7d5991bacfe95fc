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
    {
        std::lock_guard guard(m_sendLock);
        fn_SendErrorMessage(ErrorMessage{errorType, errorCode});
    }
    // A client that ended its sending side raises no close when it goes: the failed report is
    // what tells, and the connection leaves on its serving thread. (Any other client's close
    // is on its way to that thread already.)
    if (ClientEnded() && HasSendFailed()) PokeServingThread();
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
    CZovKVTLog::Instance().fn_WriteLine(u"Runtime" + EscapeTraceText(message.text));
}

std::u16string CZovKVTTraceCommunication::EscapeTraceText(const std::u16string& text) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        switch (c) {
        case u'\r': out += u"\\r"; break;
        case u'\n': out += u"\\n"; break;
        case u'\t': out += u"\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029) {
                out += u"\\x";
                if (c > 0xFF) {
                    out += kHex[(c >> 12) & 0xF];
                    out += kHex[(c >> 8) & 0xF];
                }
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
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
    if (AwaitsSessionStart()) {
        // Still on the accepting thread: no client holds it (nor the ports it serves) for its pause.
        LeaveAfterSocketClosePause();
        return;
    }
    PauseAfterSocketCloseAnswer();
    // Destroys this connection when it is filed; nothing of it is used afterwards.
    if (auto* manager = GetConnectionManager()) manager->RemoveSession(GetSessionId());
}
