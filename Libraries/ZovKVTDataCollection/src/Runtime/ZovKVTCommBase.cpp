#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>

CZovKVTCommBase::CZovKVTCommBase(Zov::KVT::Communication::ISocketFactory* factory) : KVTComProtocoll(factory) {}

CZovKVTCommBase::~CZovKVTCommBase() = default;

bool CZovKVTCommBase::OnSessionStart(int64_t session, int64_t value) {
    // A connection belongs to one session: a later session start could file it twice.
    if (m_joined) return true;
    m_sessionId = session;
    m_sessionValue = value;
    CZovKVTConnectionManager* manager = m_pManager;
    if (!manager) return true;
    IZovKVTMain* main = manager->GetMain();
    if (!main) {
        manager->RegisterConnection(session, this);
        m_joined = true;
        return true;
    }
    CZovKVTControlConnectionManager* control = main->GetControlConnectionManager();
    if (!control) return true;
    // Filed before its socket moves, so the session has it by the time the client reads the
    // answer that the control thread sends.
    if (!control->FindConnection(session)) {
        // Unknown session: nothing is answered.
        manager->DeleteConnection(this);
        return false;
    }
    manager->RegisterConnection(session, this);
    bool extended = false;
    if (!control->AttachToSession(session, this, extended)) {
        // The session ended meanwhile, or its control thread no longer takes sockets.
        manager->UnregisterConnection(session, this);
        manager->DeleteConnection(this);
        return false;
    }
    m_joined = true;
    return true;
}

bool CZovKVTCommBase::OnDataSessionStartExMessage(const DataSessionStartExMessage& message) {
    return OnSessionStart(message.session, -1);
}
