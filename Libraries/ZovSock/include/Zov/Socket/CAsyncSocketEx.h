#pragma once
// Delivery of event-driven socket notifications on the thread that owns the socket.
//
// Every thread that owns such sockets has one dispatch: a map from socket handle to socket, a
// map of handles of sockets closed while notifications for them may still be queued, a queue of
// notifications being delivered and one hidden notification window (CSocketWndEx). A
// notification is a message to that window: kSocketEventMessage for an event and
// kSocketDeadMessage once a closed socket's earlier events have all passed. Events raised on any
// thread therefore reach the socket's handler on its own thread, and events of a socket closed in
// the meantime are dropped instead of reaching a destroyed object.
//
// Both transports use it: the TCP socket (its owner thread's loop raises the events) and the
// in-process memory socket (the sending peer raises them). The owning thread must run a
// Zov::Platform::MessageLoop; on a thread without one, sockets work but their notifications are
// dropped.

#include <Zov/Platform/ThreadMessage.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace Zov::Socket {

inline constexpr Zov::Platform::MessageId kSocketEventMessage = 0x373;  // wParam handle, lParam event | error << 16
inline constexpr Zov::Platform::MessageId kSocketDeadMessage = 0x374;   // wParam handle, lParam 0
inline constexpr const char* kNotificationWindowName = "Zov Socket Notification Sink";

// The handle that stands for a socket being accepted.
inline constexpr unsigned int kAcceptPlaceholderHandle = ~0u;

namespace Detail {
class SocketDispatch;
}

class CAsyncSocketEx {
public:
    CAsyncSocketEx();
    // A copy is a new socket: it gets its own handle and is not attached to any thread.
    CAsyncSocketEx(const CAsyncSocketEx& other);
    CAsyncSocketEx& operator=(const CAsyncSocketEx& other);
    // A socket still attached is taken out of its thread's dispatch; its queued events are dropped.
    virtual ~CAsyncSocketEx();

    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnOutOfBandData(int error);
    virtual void OnAccept(int error);
    virtual void OnConnect(int error);
    virtual void OnClose(int error);

    // The socket's handle in the dispatch: a process-wide number that is never 0, never the
    // accept placeholder and not reused while the process runs, so a late event cannot reach a
    // newer socket.
    unsigned int GetHandle() const { return m_handle; }

    // Operations on the calling thread's dispatch.
    // The socket registered under handle (dead = 0), or whether the handle is known dead (dead
    // nonzero: this socket's address is not kept, a non-null result only says "dead").
    static CAsyncSocketEx* LookupHandle(unsigned int handle, int dead);
    // dead = 0: registers the socket under the handle, creating the thread's window with the first
    // socket. dead nonzero: counts one more outstanding dead-socket message for the handle.
    static void AttachHandle(unsigned int handle, CAsyncSocketEx* socket, int dead);
    // dead = 0: removes the handle; with the last socket the window goes and the dead map and the
    // queue are emptied. dead nonzero: one outstanding dead-socket message less.
    static void DetachHandle(unsigned int handle, int dead);
    // Detaches the socket and keeps its handle dead until the events already posted have passed.
    static void KillSocket(unsigned int handle, CAsyncSocketEx* socket);
    // Delivers one event (lParam: event in the low 16 bits, error in the high 16 bits).
    static void DoCallBack(unsigned int wParam, long lParam);
    // Delivers the queued notifications; returns how many.
    static int ProcessAuxQueue();
    static void AuxQueueAdd(unsigned int message, unsigned int wParam, long lParam);

    // Whether the socket is registered with some thread's dispatch.
    bool IsAttachedToDispatch() const;
    // The window that receives this socket's events (0 when none), and its handle, for raising
    // events without touching the socket later (the TCP poller).
    Zov::Platform::WindowHandle NotificationWindow() const;

protected:
    // Raises an event on this socket from any thread: nothing without a window; FD_ACCEPT is
    // sent and handled before this returns (bounded by a time-out), everything else is posted.
    void AsyncEvent(long event, int error = 0);
    // Takes the socket out of the dispatch it is attached to, whichever thread that is.
    void KillAttachedSocket();

private:
    friend class Detail::SocketDispatch;

    unsigned int m_handle;
    mutable std::mutex m_dispatchLock;
    std::shared_ptr<Detail::SocketDispatch> m_dispatch;  // the dispatch it is attached to, or null
};

}  // namespace Zov::Socket
