/*
 * Routes error reports to a session's connection, or queues them until that connection is ready.
 * SendError either sends or appends to m_pending, and OnConnectionReady later flushes the
 * session's entries in arrival order. Both hold m_sessionLock throughout, so a report cannot slip
 * between the readiness check and the flush.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorCommunication.h>

#include <algorithm>
#include <new>

CZovKVTErrorConnectionManager::~CZovKVTErrorConnectionManager() {
    // Runs while m_pending and this class's overrides still exist; in the base destructor, virtual
    // calls would no longer reach them.
    Shutdown();
    std::lock_guard guard(m_sessionLock);
    m_pending.clear();
}

CZovKVTCommBase* CZovKVTErrorConnectionManager::CreateConnection() {
    // Yields null instead of throwing when memory runs out.
    return new (std::nothrow) CZovKVTErrorCommunication(m_pFactory);
}

bool CZovKVTErrorConnectionManager::RemoveSession(int64_t session) {
    {
        std::lock_guard guard(m_sessionLock);
        std::erase_if(m_pending, [session](const PendingError& e) { return e.session == session; });
    }
    return CZovKVTSessionConnectionManager::RemoveSession(session);
}

int CZovKVTErrorConnectionManager::SendError(int64_t session, int64_t errorType, int64_t errorCode) {
    std::lock_guard guard(m_sessionLock);
    const auto it = m_sessions.find(session);
    if (it != m_sessions.end()) {
        // The cast relies on CreateConnection producing this type.
        auto* connection = static_cast<CZovKVTErrorCommunication*>(it->second);
        if (connection->IsReady()) return connection->SendError(errorType, errorCode);
    }
    const auto count = std::count_if(m_pending.begin(), m_pending.end(),
                                     [session](const PendingError& e) { return e.session == session; });
    // At the limit the session's oldest entry makes room, so the newest errors survive and other
    // sessions lose nothing.
    if (size_t(count) >= kMaxPendingPerSession) {
        const auto oldest = std::find_if(m_pending.begin(), m_pending.end(),
                                         [session](const PendingError& e) { return e.session == session; });
        m_pending.erase(oldest);
    }
    m_pending.push_back(PendingError{session, errorType, errorCode});
    return 1;
}

void CZovKVTErrorConnectionManager::OnConnectionReady(CZovKVTErrorCommunication* connection) {
    std::lock_guard guard(m_sessionLock);
    const int64_t session = connection->GetSessionId();
    const auto it = m_sessions.find(session);
    // A connection that was replaced meanwhile takes nothing.
    if (it == m_sessions.end() || it->second != connection) return;
    // Marked ready under the lock: a concurrent SendError waits until the backlog is out and
    // cannot overtake it.
    connection->SetReady();
    for (auto p = m_pending.begin(); p != m_pending.end();) {
        if (p->session != session) {
            ++p;
            continue;
        }
        connection->SendError(p->errorType, p->errorCode);
        // The entry goes whatever SendError returned; erase yields the next position.
        p = m_pending.erase(p);
    }
}

size_t CZovKVTErrorConnectionManager::GetPendingCount() {
    std::lock_guard guard(m_sessionLock);
    return m_pending.size();
}
