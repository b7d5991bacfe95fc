#pragma once
// One client connection of the runtime: a protocol connection that knows the manager that
// accepted it, the session of its application and whether that session reports errors on its
// own connections. Its session start files a connection of the error, trace, status or data port
// under the application's session and moves its socket onto the thread of that application's
// control connection, which then serves it.
//
// A client that ends its sending side (an orderly end) may still read: what it asked before is
// answered, and the connection leaves its session once nothing is owed any more or once an answer
// cannot reach the client. A client found to have reset the connection is dropped at once.

#include <Zov/KVT/CommLayer/KVTComProtocoll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

class CZovKVTConnectionManager;
class CZovKVTChannelThreadState;

class CZovKVTCommBase : public KVTComProtocoll {
public:
    // Answers that may wait for a client that reads slowly; a client further behind is closed.
    static constexpr size_t kSendBacklogLimit = 16u * 1024u * 1024u;
    // Between the answer to a SocketClose (605) and the connection's leaving its session.
    static constexpr std::chrono::milliseconds kSocketClosePause{100};
    // Bytes a connection reads per receive before it has joined a session (KVTComProtocoll's
    // receive size): any message such a connection needs (a session start, 802, 605) and at most
    // sixteen of them. Such connections are all served by the thread that accepts for every port;
    // what one does not read now waits in its socket until every other socket of that thread
    // has had its turn, so no client without a session takes more than its share of that thread
    // however much it sends. From its session start on, a connection reads kReceiveSize.
    static constexpr int kBeforeSessionReceiveSize = 128;

    explicit CZovKVTCommBase(Zov::KVT::Communication::ISocketFactory* factory);
    ~CZovKVTCommBase() override;

    // 600 to 603: hands the connection to its session's thread (see the class comment) and
    // answers false: the receiving thread lets go of it. Also false when the session is unknown or
    // its control thread refused the connection: this connection has then been destroyed and
    // nothing is answered. Once in a session, or leaving after a 605 without one, further session
    // starts are ignored.
    bool OnSessionStart(int64_t session, int64_t value) override;
    // 606: a session start with value -1.
    bool OnDataSessionStartExMessage(const DataSessionStartExMessage& message) override;

    virtual Zov::Socket::ISocketAsync* GetSocket() { return m_pSocket; }
    virtual void SetConnectionManager(CZovKVTConnectionManager* manager) { m_pManager = manager; }
    CZovKVTConnectionManager* GetConnectionManager() const { return m_pManager; }
    virtual int64_t GetSessionValue() const { return m_sessionValue; }
    virtual void SetSessionId(int64_t session) { m_sessionId = session; }
    int64_t GetSessionId() const { return m_sessionId; }
    // Set by the control channel's thread, read by the threads that report errors and by the
    // session starts of the session's other connections.
    virtual void SetExtendedSession(bool extended) { m_extendedSession.store(extended); }
    virtual bool GetExtendedSession() const { return m_extendedSession.load(); }
    // Whether the connection (of a port other than control and ping) has not yet joined a
    // session: the accepting thread serves it, and it runs nothing that needs the session.
    bool AwaitsSessionStart() const;
    // Hook before the socket leaves the current thread.
    virtual void OnDetachSocket() {}
    // Hook after the socket was attached on its serving thread (the logical channel starts there).
    virtual void Attach() {}
    // Hook after the bare 602 was sent on the serving thread: the connection is in its session.
    virtual void OnSessionJoined() {}
    // On the serving thread, for a PokeServingThread of this connection while it still exists.
    virtual void OnServingThreadPoke() {}

    // An orderly end (error 0) of a connection in its session, on its serving thread: the client
    // may still read, so the connection stays until what it asked is answered (LeaveOnceAnswered).
    // Any other end, or one before the session start or without a serving thread (nothing would
    // come back to finish the answers), drops the connection at once (DropConnection).
    void OnClose(int error) override;
    // Room to send again: writes what waits, and leaves once an ended client has every answer.
    // This object may be gone afterwards.
    void OnSend(int error) override;

    // The channel thread that serves this connection's socket; null while the accepting thread
    // does. Set when the connection is handed to a thread channel.
    std::shared_ptr<CZovKVTChannelThreadState> GetServingThread() const { return m_servingThread; }
    void SetServingThread(std::shared_ptr<CZovKVTChannelThreadState> thread) { m_servingThread = std::move(thread); }

protected:
    void OnSendAbandoned(size_t waitingBytes) override;
    // Logs why the connection closes (its port and the cause).
    void OnReceiveRefused(e_ReceiveRefusal why) override;
    // Whether the client has ended its sending side (OnClose with an orderly end).
    bool ClientEnded() const { return m_clientEnded.load(); }
    // Records the client's end; a subclass that must see the end together with its own state
    // records it under that state's lock.
    virtual void MarkClientEnded() { m_clientEnded.store(true); }
    // On the serving thread, once the client has ended its sending side: leaves when nothing it
    // asked is still to be answered, or when an answer could not be written (a client that closed
    // altogether answers the first answer that reaches it with a reset). This object may be gone
    // afterwards.
    void LeaveOnceAnswered();
    // Whether the client is gone for certain: an answer could not be written, a TCP peer reset
    // the connection, or a memory socket's peer disconnected.
    bool PeerGone();
    // Whether answers are still to go out: here the bytes that wait for the socket.
    virtual bool AnswersOwed();
    // Closes the socket, drops an incomplete message and leaves the session.
    virtual void DropConnection();
    // Takes the connection out of its session (or the accepted list) and destroys it, on the
    // thread that serves it; nothing of the object is touched afterwards.
    virtual void LeaveSession();
    // From any thread: has the serving thread call OnServingThreadPoke, unless this connection is
    // gone by then (or no thread serves it).
    void PokeServingThread();
    // After the answer to a SocketClose (605) of a connection in its session, on the session's
    // thread that handles the 605: gives the answer its time to reach the client before the
    // connection leaves and closes.
    static void PauseAfterSocketCloseAnswer();
    // After the answer to a SocketClose (605) of a connection that has not joined a session, on
    // the accepting thread: the connection closes once the same pause has passed, by a timer of
    // that thread, which serves every port and so never pauses for one client. Until then it takes
    // no session start; a further 605 keeps the first one's time.
    void LeaveAfterSocketClosePause();

private:
    CZovKVTConnectionManager* m_pManager = nullptr;
    int64_t m_sessionValue = -1;
    int64_t m_sessionId = 0;
    std::atomic<bool> m_extendedSession{false};
    bool m_joined = false;  // filed under a session; later session starts are ignored
    bool m_leaving = false;  // closing after a 605 before its session start (accepting thread only)
    std::atomic<bool> m_clientEnded{false};
    std::shared_ptr<CZovKVTChannelThreadState> m_servingThread;
    // A poke holds a weak reference to it: the serving thread, which destroys the connection,
    // finds out whether the connection still exists.
    std::shared_ptr<CZovKVTCommBase*> m_pokeTarget = std::make_shared<CZovKVTCommBase*>(this);
};
