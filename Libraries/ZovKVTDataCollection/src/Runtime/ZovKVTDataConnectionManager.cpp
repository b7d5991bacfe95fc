/*
 * Keeps the channels of each session in a map from session id to a list of connections, guarded by
 * the session lock. Connections enter the map by registration and leave it by unregistering,
 * removal, closing or shutdown. The paths that destroy channels first unlink them under the lock
 * and destroy them after releasing it, so a channel's teardown does not block the map.
 * Unregistering only unlinks and leaves the object alive.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTLogicalChannel.h>

#include <algorithm>
#include <new>

CZovKVTDataConnectionManager::~CZovKVTDataConnectionManager() { Shutdown(); }

CZovKVTCommBase* CZovKVTDataConnectionManager::CreateConnection() {
    return new (std::nothrow) CZovKVTLogicalChannel(m_pFactory);
}

CZovKVTCommBase* CZovKVTDataConnectionManager::FindConnection(int64_t session) {
    std::lock_guard guard(m_sessionLock);
    const auto it = m_sessions.find(session);
    // A session can have several channels; the one registered first stands for it.
    return it == m_sessions.end() || it->second.empty() ? nullptr : it->second.front();
}

bool CZovKVTDataConnectionManager::RegisterConnection(int64_t session, CZovKVTCommBase* connection) {
    {
        std::lock_guard guard(m_sessionLock);
        auto& channels = m_sessions[session];
        // Registering the same connection twice keeps one entry. A second one would make Shutdown
        // or CloseSessionChannels destroy the object twice.
        if (std::find(channels.begin(), channels.end(), connection) == channels.end()) channels.push_back(connection);
    }
    // The priority comes from the session's control channel (under the control manager's lock,
    // never under this manager's session lock).
    if (auto* channel = dynamic_cast<CZovKVTLogicalChannel*>(connection)) {
        CZovKVTControlConnectionManager* control = m_pMain ? m_pMain->GetControlConnectionManager() : nullptr;
        // When the control manager finds no connection for the session, the channel's priority is
        // left untouched.
        if (control && control->FindConnection(session))
            channel->SetChannelPriority(control->GetChannelPriority(session, connection->GetSessionValue()));
    }
    return ReleaseConnection(connection);
}

bool CZovKVTDataConnectionManager::UnregisterConnection(int64_t session, CZovKVTCommBase* connection) {
    std::lock_guard guard(m_sessionLock);
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end()) return false;
    const auto found = std::find(it->second.begin(), it->second.end(), connection);
    if (found == it->second.end()) return false;
    it->second.erase(found);
    // Emptied lists go at once, so GetSessionCount counts only sessions that still have channels.
    if (it->second.empty()) m_sessions.erase(it);
    return true;
}

// Channels marked to stay open survive this call, and their session then stays in the map.
bool CZovKVTDataConnectionManager::RemoveSession(int64_t session) { return CloseSessionChannels(session, false); }

int CZovKVTDataConnectionManager::GetSessionCount() {
    std::lock_guard guard(m_sessionLock);
    return int(m_sessions.size());
}

std::vector<CZovKVTCommBase*> CZovKVTDataConnectionManager::GetSessionChannels(int64_t session) {
    std::lock_guard guard(m_sessionLock);
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end()) return {};
    // A snapshot: the caller can walk it without the lock, but it does not keep the channels
    // alive.
    return {it->second.begin(), it->second.end()};
}

bool CZovKVTDataConnectionManager::RemoveChannel(int64_t session, CZovKVTCommBase* connection) {
    {
        std::lock_guard guard(m_sessionLock);
        const auto it = m_sessions.find(session);
        if (it == m_sessions.end()) return false;
        const auto found = std::find(it->second.begin(), it->second.end(), connection);
        if (found == it->second.end()) return false;
        it->second.erase(found);
        if (it->second.empty()) m_sessions.erase(it);
    }
    DestroyConnection(connection);
    return true;
}

bool CZovKVTDataConnectionManager::CloseSessionChannels(int64_t session, bool all) {
    std::list<CZovKVTCommBase*> closed;
    {
        std::lock_guard guard(m_sessionLock);
        const auto it = m_sessions.find(session);
        // An unknown session counts as closed, so closing twice returns true both times.
        if (it == m_sessions.end()) return true;
        auto& channels = it->second;
        for (auto c = channels.begin(); c != channels.end();) {
            auto* logical = dynamic_cast<CZovKVTLogicalChannel*>(*c);
            // Staying open is a property of logical channels only; any other connection is closed
            // even when `all` is false.
            if (all || !logical || !logical->GetStayOpen()) {
                closed.push_back(*c);
                c = channels.erase(c);
            } else {
                ++c;
            }
        }
        if (channels.empty()) m_sessions.erase(it);
    }
    for (CZovKVTCommBase* connection : closed) DestroyConnection(connection);
    return true;
}

int CZovKVTDataConnectionManager::SuspendAllChannels() {
    // Held for the whole round, so that no channel can be unlinked and destroyed by the methods
    // here while its thread is being suspended.
    std::lock_guard guard(m_sessionLock);
    for (auto& session : m_sessions)
        for (CZovKVTCommBase* connection : session.second)
            if (auto* logical = dynamic_cast<CZovKVTLogicalChannel*>(connection)) logical->fn_SuspendServiceThread();
    return 0;
}

int CZovKVTDataConnectionManager::ResumeAllChannels() {
    std::lock_guard guard(m_sessionLock);
    for (auto& session : m_sessions)
        for (CZovKVTCommBase* connection : session.second)
            if (auto* logical = dynamic_cast<CZovKVTLogicalChannel*>(connection)) logical->fn_ResumeServiceThread();
    return 0;
}

void CZovKVTDataConnectionManager::EndService() {
    Shutdown();
    CZovKVTConnectionManager::EndService();
}

void CZovKVTDataConnectionManager::Shutdown() {
    std::map<int64_t, std::list<CZovKVTCommBase*>> sessions;
    {
        std::lock_guard guard(m_sessionLock);
        // The swap leaves an empty map, so a second Shutdown, such as the destructor's after
        // EndService, finds no session channel to destroy again.
        sessions.swap(m_sessions);
    }
    for (auto& session : sessions)
        for (CZovKVTCommBase* connection : session.second) DestroyConnection(connection);
    DestroyAccepted();
}
