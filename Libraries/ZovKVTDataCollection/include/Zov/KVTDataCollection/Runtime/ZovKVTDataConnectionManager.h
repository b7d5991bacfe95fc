#pragma once
// Manager of the data port (base port + 3): a session has any number of logical channels, each
// with the priority that the session's project gives its configuration id.

#include <Zov/KVTDataCollection/Runtime/ZovKVTConnectionManager.h>

#include <list>
#include <map>
#include <vector>

class CZovKVTDataConnectionManager : public CZovKVTConnectionManager {
public:
    using CZovKVTConnectionManager::CZovKVTConnectionManager;
    ~CZovKVTDataConnectionManager() override;

    CZovKVTCommBase* CreateConnection() override;
    // The session's first channel.
    CZovKVTCommBase* FindConnection(int64_t session) override;
    // Appends the channel to the session's list and sets its priority.
    bool RegisterConnection(int64_t session, CZovKVTCommBase* connection) override;
    bool UnregisterConnection(int64_t session, CZovKVTCommBase* connection) override;
    // Closes the session's channels that did not ask to stay open.
    bool RemoveSession(int64_t session) override;
    int GetSessionCount() override;

    // A snapshot of the session's channels (empty when the session has none).
    virtual std::vector<CZovKVTCommBase*> GetSessionChannels(int64_t session);
    // Takes one channel out of the session's list and destroys it; false when not found.
    virtual bool RemoveChannel(int64_t session, CZovKVTCommBase* connection);
    // Closes the session's channels (all, or those that did not ask to stay open); true.
    virtual bool CloseSessionChannels(int64_t session, bool all);
    // Pause and resume the service threads of every channel (channels of priority 4 or more are
    // not paused); 0.
    virtual int SuspendAllChannels();
    virtual int ResumeAllChannels();

    void EndService() override;

private:
    void Shutdown();

    std::map<int64_t, std::list<CZovKVTCommBase*>> m_sessions;  // owned, under the session lock
};
