#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelThreadState.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadChannel.h>

#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Socket/CAsyncMemSocket.h>
#include <Zov/Platform/Text.h>

#include <string>
#include <thread>

CZovKVTCommBase::CZovKVTCommBase(Zov::KVT::Communication::ISocketFactory* factory) : KVTComProtocoll(factory) {
    SetSendBacklogLimit(kSendBacklogLimit);
}

CZovKVTCommBase::~CZovKVTCommBase() = default;

bool CZovKVTCommBase::OnSessionStart(int64_t session, int64_t value) {
    // A connection belongs to one session: a later session start could file it twice.
    if (m_joined || m_leaving) return true;
    m_sessionId = session;
    m_sessionValue = value;
    CZovKVTConnectionManager* manager = m_pManager;
    if (!manager) return true;
    IZovKVTMain* main = manager->GetMain();
    if (!main) {
        manager->RegisterConnection(session, this);
        m_joined = true;
        SetReceiveSize(kReceiveSize);
        return true;
    }
    CZovKVTControlConnectionManager* control = main->GetControlConnectionManager();
    if (!control) return true;
    if (!control->FindConnection(session)) {
        // Unknown session: nothing is answered.
        manager->DeleteConnection(this);
        return false;
    }
    // From the hand-over on, the session's thread owns the connection: it files it under the
    // session before it answers, and a close or the session's end destroys it there. Everything
    // of this object is done before the hand-over; this thread does not touch it afterwards.
    m_joined = true;
    SetReceiveSize(kReceiveSize);
    manager->ReleaseConnection(this);
    bool extended = false;
    if (!control->AttachToSession(session, this, extended)) {
        // The session ended meanwhile, or its control thread no longer takes sockets.
        CZovKVTConnectionManager::DestroyConnection(this);
    }
    return false;
}

bool CZovKVTCommBase::OnDataSessionStartExMessage(const DataSessionStartExMessage& message) {
    return OnSessionStart(message.session, -1);
}

bool CZovKVTCommBase::AwaitsSessionStart() const { return m_pManager && !m_joined; }

void CZovKVTCommBase::OnClose(int error) {
    // An orderly end reads the same whether the client shut only its sending side or closed: it
    // may still read, so what it asked is answered. A client that closed altogether is found out
    // by the first answer that cannot be written.
    if (error == 0 && GetServingThread() && !AwaitsSessionStart()) {
        DropIncompleteMessage();
        MarkClientEnded();
        LeaveOnceAnswered();
        return;
    }
    DropConnection();
}

void CZovKVTCommBase::OnSend(int error) {
    KVTComProtocoll::OnSend(error);
    if (ClientEnded()) LeaveOnceAnswered();
}

void CZovKVTCommBase::LeaveOnceAnswered() {
    if (!ClientEnded()) return;
    if (!PeerGone() && AnswersOwed()) return;
    DropConnection();
}

bool CZovKVTCommBase::PeerGone() {
    if (HasSendFailed()) return true;
    const auto* socket = GetSocket();
    if (const auto* tcp = dynamic_cast<const Zov::KVT::Communication::CSocketMfcImpl*>(socket))
        return tcp->HasPeerReset();
    // A memory socket has no half-close: its end is always the peer's disconnect.
    if (const auto* memory = dynamic_cast<const Zov::Socket::CAsyncMemSocket*>(socket)) return !memory->IsConnected();
    return false;
}

bool CZovKVTCommBase::AnswersOwed() { return GetSendBacklog() > 0; }

void CZovKVTCommBase::DropConnection() {
    CloseSocket();
    SetSocketStatus(eSocketNotConnected);
    DropIncompleteMessage();
    LeaveSession();
}

void CZovKVTCommBase::LeaveSession() {
    CZovKVTConnectionManager* manager = m_pManager;
    if (!manager) return;
    if (AwaitsSessionStart()) {
        // Still the accepting thread's: out of its list and destroyed.
        manager->DeleteConnection(this);
        return;
    }
    // One that is no longer filed has been taken out by whoever destroys it (a replacement, the
    // session's or the manager's end).
    if (manager->UnregisterConnection(m_sessionId, this)) CZovKVTConnectionManager::DestroyConnection(this);
}

void CZovKVTCommBase::OnSendAbandoned(size_t waitingBytes) {
    CZovKVTLog::Instance().fn_WriteLine(Zov::Platform::Utf8ToUtf16(
        "Connection closed: the client did not read its answers (" + std::to_string(waitingBytes) +
        " bytes waiting, session " + std::to_string(m_sessionId) + ")."));
}

void CZovKVTCommBase::OnReceiveRefused(e_ReceiveRefusal why) {
    const std::string port = m_pManager ? " on port " + std::to_string(m_pManager->GetListeningPort()) : std::string();
    const std::string cause =
        why == e_ReceiveRefusal::ePendingBytesLimit
            ? "the unfinished messages of all connections would hold more than " +
                  std::to_string(GetMaxPendingBytes()) + " bytes (ZOV_KVT_MAX_PENDING_BYTES)"
            : "no memory left to serve it";
    CZovKVTLog::Instance().fn_WriteLine(Zov::Platform::Utf8ToUtf16("Connection closed" + port + ": " + cause + "."));
}

void CZovKVTCommBase::PauseAfterSocketCloseAnswer() { std::this_thread::sleep_for(kSocketClosePause); }

void CZovKVTCommBase::LeaveAfterSocketClosePause() {
    if (m_leaving || !m_pManager) return;
    m_leaving = true;
    m_pManager->DeleteConnectionAfter(this, kSocketClosePause);
}

void CZovKVTCommBase::PokeServingThread() {
    const std::shared_ptr<CZovKVTChannelThreadState> thread = m_servingThread;
    if (!thread) return;
    auto* target = new std::weak_ptr<CZovKVTCommBase*>(m_pokeTarget);
    if (!thread->Post(CZovKVTThreadChannel::WM_POKE_CONNECTION, reinterpret_cast<Zov::Platform::WParam>(target), 0))
        delete target;
}
