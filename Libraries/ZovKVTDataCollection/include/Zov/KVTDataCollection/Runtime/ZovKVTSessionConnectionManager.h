#pragma once
// Manager of a port that keeps one connection per session (error, trace and status): a newer
// connection of a session replaces (destroys) the older one.

#include <Zov/KVTDataCollection/Runtime/ZovKVTConnectionManager.h>

#include <map>

class CZovKVTSessionConnectionManager : public CZovKVTConnectionManager {
public:
    using CZovKVTConnectionManager::CZovKVTConnectionManager;
    ~CZovKVTSessionConnectionManager() override;

    CZovKVTCommBase* FindConnection(int64_t session) override;
    bool RegisterConnection(int64_t session, CZovKVTCommBase* connection) override;
    bool UnregisterConnection(int64_t session, CZovKVTCommBase* connection) override;
    // Takes the session's connection out and destroys it.
    bool RemoveSession(int64_t session) override;
    int GetSessionCount() override;
    void EndService() override;

protected:
    // Destroys every connection (the most derived destructor calls it first).
    void Shutdown();

    std::map<int64_t, CZovKVTCommBase*> m_sessions;  // owned, under the session lock
};
