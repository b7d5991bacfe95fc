/*
 * Keeps one ping client answered for as long as the control session it named is alive. The start
 * message stores that session, and each ping then asks the connection manager about it; a pong
 * goes out only if it is alive. A close message, a socket close, RemoveApplication and a start
 * timeout all lead to EndPingSession.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTPingChannel.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTPingConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>

CZovKVTPingChannel::CZovKVTPingChannel(Zov::KVT::Communication::ISocketFactory* factory)
    : CZovKVTThreadChannel(factory) {}

CZovKVTPingChannel::~CZovKVTPingChannel() { fn_Disconnect(); }

bool CZovKVTPingChannel::OnDataSessionStartExMessage(const DataSessionStartExMessage& message) {
    m_applicationSession.store(message.session);
    m_named.store(true);
    SendDataSessionStartMessage();
    return true;
}

bool CZovKVTPingChannel::OnSessionStart(int64_t, int64_t) { return true; }

void CZovKVTPingChannel::OnPing(const PingMessage&) {
    auto* own = dynamic_cast<CZovKVTPingConnectionManager*>(GetConnectionManager());
    // No pong for an application without a live control connection: its client notices.
    if (!own || !own->KeepApplicationAlive(m_applicationSession.load())) return;
    SendPongMessage();
    // A ping that got no pong has returned before this call, so it does not start the heartbeat
    // timer.
    own->StartHeartbeatTimer(GetSessionId());
}

void CZovKVTPingChannel::fn_OnSocketCloseMessage() {
    SendSocketCloseMessage();
    PauseAfterSocketCloseAnswer();
    EndPingSession();
}

void CZovKVTPingChannel::OnClose(int error) {
    CZovKVTThreadChannel::OnClose(error);
    EndPingSession();
}

void CZovKVTPingChannel::RemoveApplication() { EndPingSession(); }

void CZovKVTPingChannel::OnOwnSocketAttached() {
    SetChannelTimer(kSessionStartTimer, ZovKVTRuntime::GetSessionStartTimeout());
}

void CZovKVTPingChannel::OnChannelTimer(uint32_t timerId) {
    // A start message that arrived before the timeout has set m_named, which keeps the session.
    if (timerId == kSessionStartTimer && !m_named.load()) EndPingSession();
}

void CZovKVTPingChannel::EndPingSession() {
    if (auto* own = GetConnectionManager()) own->RemoveSession(GetSessionId());
}
