#pragma once
// Event-driven in-process socket: the listening and accepted ends of the in-process runtime.
// Its notifications (receive, accept, close) reach its event handler on the thread that created,
// accepted or attached it, through that thread's socket dispatch (CAsyncSocketEx.h).
//
// Notifications follow the TCP socket's habits: a receive notification is raised once per run of
// deliveries and again after a Receive that leaves bytes behind or after the next delivery; the
// close notification is raised when the peer has gone and every byte it sent has been read.
// An accepted socket takes over the listener's selected notifications.

#include <Zov/Platform/Event.h>
#include <Zov/Platform/ThreadMessage.h>
#include <Zov/Socket/CAsyncSocketEx.h>
#include <Zov/Socket/CMemSocketConnect.h>
#include <Zov/Socket/ISocketAsync.h>
#include <Zov/Socket/ISocketEventHandler.h>
#include <Zov/Socket/ISocketServer.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace Zov::Socket {

class CAsyncMemSocket : public CAsyncSocketEx, public ISocketAsync, public CMemSocketConnect, public ISocketServer {
public:
    // A connect waiting to be accepted; shared by the listener and the connecting thread.
    struct PendingConnection {
        std::mutex lock;
        CMemSocketConnect* connecting = nullptr;     // valid while the connecting thread waits
        std::unique_ptr<CAsyncMemSocket> advance;    // end connected before the accept, or null
        Zov::Platform::Event done{Zov::Platform::Event::ResetMode::Manual};
        bool completed = false;  // accepted (or connected in advance)
        bool abandoned = false;  // the connecting thread stopped waiting
    };
    // What a connect needs after the listener has queued it; see OfferConnection.
    struct Offer {
        std::shared_ptr<PendingConnection> entry;
        Zov::Platform::WindowHandle acceptWindow = 0;  // where to raise the accept (0: nowhere)
        unsigned int acceptHandle = 0;
    };

    CAsyncMemSocket();
    ~CAsyncMemSocket() override;

    void SetEventHandler(ISocketEventHandler* handler) override;
    // Binds the port in the registry (address is not used: the sockets are local by nature).
    int Create(unsigned int port, int type, long events, const char16_t* address) override;
    // Disconnects, leaves the dispatch and releases the port; connects queued before stay queued.
    void Close() override;
    int Send(const void* data, int length, int flags) override;
    int Receive(void* buffer, int length, int flags) override;
    int AsyncSelect(long events) override;
    // Connects target (a memory socket) with the oldest pending connect.
    int Accept(ISocketAsync* target, sockaddr* address, int* addressLength) override;
    int Listen(int backlog) override;
    // Notifies the calling thread from now on; bytes that arrived and a peer that went while the
    // socket was detached are announced to it.
    int Attach(unsigned int handle, long events) override;
    unsigned int Detach() override;
    int SetSockOpt(int option, const void* value, int length, int level) override;
    int IOCtl(long command, unsigned long* argument) override;

    int PushData(const void* data, int length, int timeout) override;

    uint32_t GetPort() override;
    // Queues the connect, raises the accept and waits up to 15 s for it.
    bool AddConnection(ISocketConnect* connecting) override;

    // The two halves of AddConnection, so that the registry can let go of the listener before
    // waiting: OfferConnection queues the connect (null when refused), CompleteConnection raises
    // the accept and waits without touching the listener.
    std::shared_ptr<Offer> OfferConnection(ISocketConnect* connecting);
    static bool CompleteConnection(const Offer& offer);

    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnOutOfBandData(int error) override;
    void OnAccept(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

protected:
    void OnPeerDisconnected() override;

private:
    void RaiseReadIfDue();
    void RaiseCloseIfDue();

    uint32_t m_port = 0;
    std::mutex m_lock;  // the pending list and the backlog
    int m_backlog = 0;
    std::deque<std::shared_ptr<PendingConnection>> m_pending;
    int m_conditionalAccept = 0;
    bool m_blocking = false;
    std::atomic<long> m_events{0};
    int m_sendBufferOption = 64;
    int m_noDelayOption = 0;
    ISocketEventHandler* m_handler = nullptr;
    bool m_attached = false;
    std::atomic<bool> m_readPending{false};
    std::atomic<bool> m_closePending{false};
};

}  // namespace Zov::Socket
