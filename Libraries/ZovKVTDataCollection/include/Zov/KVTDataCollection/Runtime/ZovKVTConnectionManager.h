#pragma once
// The manager of one runtime port: owns the port's listening socket, makes one connection object
// per accepted client and keeps the connections of each client application under its session
// id. Connections that have not yet named their session wait in the accepted list; one that does
// not name it within the session start time-out is closed.
//
// Connections served by a channel thread are destroyed on that thread (DestroyConnection), so a
// connection is never destroyed while one of its handlers runs.

#include <Zov/KVTDataCollection/Runtime/ZovKVTMainInterface.h>

#include <Zov/KVT/Communication/ISocketFactory.h>
#include <Zov/Platform/ThreadMessage.h>
#include <Zov/Socket/ISocketAsync.h>
#include <Zov/Socket/ISocketEventHandler.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CZovKVTCommBase;

class CZovKVTConnectionManager : public Zov::Socket::ISocketEventHandler {
public:
    static constexpr int kListenBacklog = 256;
    static constexpr int kSocketBufferSize = 0x40000;
    // Causes that a listen error (GetListenError, OpenListening) names: another socket holds the
    // port; the listen address is no address of this machine, or no address at all.
    static constexpr const char* kPortInUse = "the port is in use";
    static constexpr const char* kAddressNotAvailable = "the listen address is not available";

    // Makes the listening socket from the factory (none without one). Listen() opens the port.
    CZovKVTConnectionManager(IZovKVTMain* main, unsigned int port,
                             Zov::KVT::Communication::ISocketFactory* factory);
    ~CZovKVTConnectionManager() override;
    CZovKVTConnectionManager(const CZovKVTConnectionManager&) = delete;
    CZovKVTConnectionManager& operator=(const CZovKVTConnectionManager&) = delete;

    // Binds and listens on the port (loopback unless ZOV_LISTEN_ADDRESS names another address).
    // False with a message naming the port and the cause (GetListenError) when that fails.
    bool Listen();
    const std::string& GetListenError() const { return m_listenError; }
    // Binds `socket` to the port and listens as Listen() does: empty, or the message naming the
    // port and the cause (the socket is then closed).
    static std::string OpenListening(Zov::Socket::ISocketAsync* socket, unsigned int port);
    unsigned int GetPort() const { return m_port; }
    // The port actually listened on (differs from GetPort for port 0, where the system chose);
    // GetPort until the port listens. Any thread.
    unsigned int GetListeningPort() const;

    void OnAccept(int error) override;

    virtual CZovKVTCommBase* FindConnection(int64_t session) = 0;
    virtual bool RegisterConnection(int64_t session, CZovKVTCommBase* connection) = 0;
    // Takes a filed connection out of the session table without destroying it; false when it was
    // not filed.
    virtual bool UnregisterConnection(int64_t session, CZovKVTCommBase* connection) = 0;
    virtual bool RemoveSession(int64_t session) = 0;
    virtual int GetSessionCount() = 0;
    // Takes the connection out of the accepted list and destroys it.
    virtual void DeleteConnection(CZovKVTCommBase* connection);
    virtual IZovKVTMain* GetMain() { return m_pMain; }
    // The port's connection object with its socket; null when it cannot be made.
    virtual CZovKVTCommBase* CreateConnection() = 0;
    // Takes the connection out of the accepted list without destroying it; false when absent.
    virtual bool ReleaseConnection(CZovKVTCommBase* connection);
    // Ends an accepted connection that has not joined a session once `pause` has passed, in place
    // of its session start time-out: a timer of the accepting thread ends it, and that thread,
    // which serves every port, goes on serving meanwhile. Without a timer (no message loop on the
    // accepting thread) it ends at once. A connection no longer in the accepted list is left alone.
    void DeleteConnectionAfter(CZovKVTCommBase* connection, std::chrono::milliseconds pause);

    // Destroys a connection on the thread that serves it (at once when that is the calling thread
    // or when no thread serves it any more).
    static void DestroyConnection(CZovKVTCommBase* connection);

    // Connections accepted and not yet filed under a session.
    size_t GetAcceptedCount();

    // Ends every connection and closes the port (on the thread that made the manager). The
    // manager then serves no one, but its operations still answer (finding nothing) until it is
    // destroyed: a channel thread that outlived the stop may still call them. The destructor
    // does the same; a second call does nothing.
    virtual void EndService();

    // Destroys the manager that the owner's pointer holds, keeping the pointer as it is until the
    // destructor has returned: the threads of the manager's channels end inside the destructor
    // and look the runtime's managers up through the owner until then.
    template <class Manager>
    static void DestroyOwned(std::unique_ptr<Manager>& manager) {
        delete manager.get();
        (void)manager.release();
    }

protected:
    // Called after each accept with the list lock free.
    virtual void OnAccepted() {}
    // Whether accepted connections must start a session within the time-out.
    virtual bool NeedsSessionStart() const { return true; }
    // Ends a connection that never joined a session.
    virtual void DisposeConnection(CZovKVTCommBase* connection);
    // Destroys every connection still in the accepted list (destructors of subclasses).
    void DestroyAccepted();

    Zov::KVT::Communication::ISocketFactory* m_pFactory;
    IZovKVTMain* m_pMain;
    std::mutex m_listLock;     // the accepted list; taken before the session lock
    std::mutex m_sessionLock;  // the subclass's session table
    std::list<CZovKVTCommBase*> m_accepted;  // owned

private:
    void OnSessionStartTimer(uint32_t timerId);
    // Accepts the waiting client only to close it (no connection could be made for it).
    void RefusePendingConnection();
    // Logs a refused connection: the first of a run of them (see m_refusedInRow).
    void ReportRefusal(const std::string& cause);
    void KillSessionStartTimerLocked(CZovKVTCommBase* connection);

    // The port the listening socket has (asked of it when it listens).
    unsigned int ReadListeningPort() const;

    unsigned int m_port;
    std::atomic<unsigned int> m_listenedPort{0};  // set once the port listens
    std::unique_ptr<Zov::Socket::ISocketAsync> m_listening;
    std::string m_listenError;
    // Session start time-outs (or a leave after a pause, DeleteConnectionAfter): one timer per
    // accepted connection on the accepting thread's window.
    std::unique_ptr<Zov::Platform::MessageWindow> m_timerWindow;
    std::map<uint32_t, CZovKVTCommBase*> m_startTimers;  // under the list lock
    uint32_t m_nextTimerId = 1;
    // Connections refused since the last one taken (accepting thread only).
    uint64_t m_refusedInRow = 0;
};
