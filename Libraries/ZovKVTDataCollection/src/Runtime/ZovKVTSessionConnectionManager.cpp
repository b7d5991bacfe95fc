/*
 * Files connections by session id in a map guarded by m_sessionLock. Entries are taken out under
 * the lock but destroyed after it is released, so teardown never runs while this code holds it.
 * The destructor and EndService share Shutdown, which leaves the map empty and can therefore run
 * twice.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTSessionConnectionManager.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

CZovKVTSessionConnectionManager::~CZovKVTSessionConnectionManager() { Shutdown(); }

void CZovKVTSessionConnectionManager::EndService() {
    Shutdown();
    CZovKVTConnectionManager::EndService();
}

CZovKVTCommBase* CZovKVTSessionConnectionManager::FindConnection(int64_t session) {
    std::lock_guard guard(m_sessionLock);
    const auto it = m_sessions.find(session);
    return it == m_sessions.end() ? nullptr : it->second;
}

bool CZovKVTSessionConnectionManager::RegisterConnection(int64_t session, CZovKVTCommBase* connection) {
    CZovKVTCommBase* replaced = nullptr;
    {
        std::lock_guard guard(m_sessionLock);
        CZovKVTCommBase*& filed = m_sessions[session];
        // A new id starts with a null entry, and filing the same pointer again must not destroy
        // it, so replaced stays null in both cases.
        if (filed != connection) replaced = filed;
        filed = connection;
    }
    DestroyConnection(replaced);
    return ReleaseConnection(connection);
}

bool CZovKVTSessionConnectionManager::UnregisterConnection(int64_t session, CZovKVTCommBase* connection) {
    std::lock_guard guard(m_sessionLock);
    const auto it = m_sessions.find(session);
    // The pointer must match too, so a replaced connection cannot unfile its successor. Nothing is
    // destroyed here.
    if (it == m_sessions.end() || it->second != connection) return false;
    m_sessions.erase(it);
    return true;
}

// A connection may remove itself this way, as the status connection does, so the calling object
// can be gone on return.
bool CZovKVTSessionConnectionManager::RemoveSession(int64_t session) {
    CZovKVTCommBase* connection = nullptr;
    {
        std::lock_guard guard(m_sessionLock);
        const auto it = m_sessions.find(session);
        if (it == m_sessions.end()) return false;
        connection = it->second;
        m_sessions.erase(it);
    }
    DestroyConnection(connection);
    return true;
}

int CZovKVTSessionConnectionManager::GetSessionCount() {
    std::lock_guard guard(m_sessionLock);
    return int(m_sessions.size());
}

void CZovKVTSessionConnectionManager::Shutdown() {
    std::map<int64_t, CZovKVTCommBase*> sessions;
    {
        std::lock_guard guard(m_sessionLock);
        // Swapping empties the shared map in one step, so concurrent lookups find nothing about to
        // be destroyed.
        sessions.swap(m_sessions);
    }
    for (const auto& entry : sessions) DestroyConnection(entry.second);
    DestroyAccepted();
}
