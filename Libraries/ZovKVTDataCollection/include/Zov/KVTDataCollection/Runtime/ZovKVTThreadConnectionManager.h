#pragma once
// Manager of a port whose connections run on threads of their own (control and ping). Each
// accepted connection is a session of its own: it gets a new session id, announced with 600,
// and is handed to its thread. Each session can be watched by a heartbeat timer that fires on the
// channel's thread; all such timers live in one process-wide table.

#include <Zov/KVTDataCollection/Runtime/ZovKVTConnectionManager.h>

#include <Zov/Platform/ThreadMessage.h>

#include <map>
#include <memory>
#include <vector>

class CZovKVTThreadChannel;
class CZovKVTChannelThreadState;

class CZovKVTThreadConnectionManager : public CZovKVTConnectionManager {
public:
    using CZovKVTConnectionManager::CZovKVTConnectionManager;
    ~CZovKVTThreadConnectionManager() override;

    CZovKVTCommBase* FindConnection(int64_t session) override;
    // Control and ping connections are filed at accept.
    bool RegisterConnection(int64_t, CZovKVTCommBase*) override { return true; }
    bool UnregisterConnection(int64_t, CZovKVTCommBase*) override { return false; }
    // Takes the session's channel out of the table and stops its thread (which destroys it).
    bool RemoveSession(int64_t session) override;
    int GetSessionCount() override;
    CZovKVTCommBase* CreateConnection() override;

    // Arms, or restarts, the session's heartbeat timer (nothing without a channel window).
    void StartHeartbeatTimer(int64_t session);
    // Kills the session's timer; true when one was running.
    bool StopHeartbeatTimer(int64_t session);
    // The session's timer expired: RemoveApplication of its channel (on the channel's thread).
    virtual void OnHeartbeatTimeout(int64_t session);

    // Hands the connection to the session's channel thread while holding the session table, so
    // the channel cannot end meanwhile. False when the session is unknown or its thread refused;
    // extended receives the channel's extended-session flag.
    bool AttachToSession(int64_t session, CZovKVTCommBase* connection, bool& extended);
    // Whether the session's channel thread is alive.
    bool IsSessionAlive(int64_t session);

    // Timer routine of every channel window (on the channel's thread).
    static void OnTimerFired(Zov::Platform::WindowHandle window, uint32_t timerId);

    // Stops every session's thread and waits for all threads (each for at most the channel stop
    // time-out; those still running are kept, see TakeLingeringThreads): the manager then serves no one.
    // The most derived destructor calls it first, so no channel thread calls into a manager that
    // is partly destroyed; the runtime object calls it for the control port before it lets the
    // ping port go of that port. A second call does nothing.
    void Shutdown();
    // Shutdown, then the port closes (see the base).
    void EndService() override;
    // The threads that Shutdown gave up waiting for (each still runs a service); taken once.
    std::vector<std::shared_ptr<CZovKVTChannelThreadState>> TakeLingeringThreads();

protected:
    // The port's thread channel, not yet started.
    virtual CZovKVTThreadChannel* NewChannel() = 0;
    void OnAccepted() override;
    bool NeedsSessionStart() const override { return false; }
    void DisposeConnection(CZovKVTCommBase* connection) override;
    // Called after a session was removed (outside the locks).
    virtual void OnSessionRemoved() {}

    std::map<int64_t, CZovKVTThreadChannel*> m_sessions;  // under the session lock

private:
    void KeepThread(std::shared_ptr<CZovKVTChannelThreadState> thread);
    void RemoveTimerEntries();

    std::mutex m_threadLock;
    std::vector<std::shared_ptr<CZovKVTChannelThreadState>> m_threads;
    std::vector<std::shared_ptr<CZovKVTChannelThreadState>> m_lingering;  // under m_threadLock
    bool m_shutDown = false;
};
