#pragma once
// Event-driven TCP socket over POSIX sockets. Its notifications (accept, receive, send, close,
// out-of-band data) are delivered to its event handler on the thread that created, accepted or
// attached it: that thread's MessageLoop waits on its sockets together with its queue and raises
// each due notification through the thread's socket dispatch (Zov/Socket/CAsyncSocketEx.h, shared
// with the in-process sockets), which calls the handler. A thread that owns sockets must therefore
// run a MessageLoop (without one, the socket works but its notifications are dropped).
// Notifications are re-armed the way Winsock's asynchronous sockets do it: a read notification is
// raised again only after the next Receive, an accept notification after the next Accept, a send
// notification after a Send that found the socket full, and the close notification once all
// received data has been read. A peer that only ended its sending side (the close raised) and then
// goes altogether (a reset) raises the send notification once more, whether a send waits or not:
// the next Send, or HasPeerReset, tells. Each round of a thread's notifications raises the accepts of its
// listening sockets first, so that a waiting client is taken however many of the thread's
// connections have notifications due.
//
// Listening sockets bind to the loopback address unless the caller names an address or the
// environment variable ZOV_LISTEN_ADDRESS names another default (for example "0.0.0.0").
//
// At the process's descriptor limit a listener refuses its clients (each is taken and closed at
// once, never left waiting unanswered, and the listener is not reported again and again for the
// same client): Accept fails with WSAEMFILE when no descriptor is left, and also when the client's
// descriptor would be one of the last kDescriptorReserve (an eighth of a limit below 256), which
// stay for the connections already taken.

#include <Zov/Socket/CAsyncSocketEx.h>
#include <Zov/Socket/ISocketAsync.h>
#include <Zov/Socket/ISocketEventHandler.h>
#include <Zov/Socket/SocketErrors.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace Zov::Socket::Detail {
class SocketWatch;
struct PollEntry;
}  // namespace Zov::Socket::Detail

namespace Zov::KVT::Communication {

// Message by which the owner thread's loop reports that its sockets have notifications due (to the
// thread's socket watch window, wParam and lParam 0); its handler raises them through the
// dispatch.
inline constexpr uint32_t kSocketNotificationMessage = 0x375;

class CSocketMfcImpl : public Zov::Socket::ISocketAsync, public Zov::Socket::CAsyncSocketEx {
public:
    CSocketMfcImpl();
    // Clears the handler first, then closes the socket.
    ~CSocketMfcImpl() override;

    CSocketMfcImpl(const CSocketMfcImpl&) = delete;
    CSocketMfcImpl& operator=(const CSocketMfcImpl&) = delete;

    static constexpr unsigned kDescriptorReserve = 32;

    void SetEventHandler(Zov::Socket::ISocketEventHandler* handler) override;
    int Create(unsigned int port, int type, long events, const char16_t* address) override;
    void Close() override;
    int Send(const void* data, int length, int flags) override;
    int Receive(void* buffer, int length, int flags) override;
    int AsyncSelect(long events) override;
    int Accept(ISocketAsync* target, sockaddr* address, int* addressLength) override;
    int Listen(int backlog) override;
    // Takes the handle over. Fails with WSAEMFILE, the handle then still taken over (Close closes
    // it), when the thread runs a loop but no watch for its sockets can be made (no descriptors
    // left): such a socket would never raise a notification.
    int Attach(unsigned int handle, long events) override;
    unsigned int Detach() override;
    int SetSockOpt(int option, const void* value, int length, int level) override;
    int IOCtl(long command, unsigned long* argument) override;
    int ShutDown() override;

    // The local address the socket is bound to.
    int GetSockName(sockaddr* address, int* addressLength);
    // True when the peer has closed its side or reset the connection, though bytes it sent
    // before may still wait to be read; false for a socket without handle.
    bool HasPeerClosed() const;
    // True when the connection was reset or is shut both ways: nothing written reaches the peer
    // any more. A peer that only ended its sending side is not reset.
    bool HasPeerReset() const;
    // The socket's system handle, INVALID_SOCKET when it has none (its dispatch handle is
    // CAsyncSocketEx::GetHandle).
    unsigned int GetHandle() const;

    // Called on the owner thread for a delivered notification.
    void Notify(long event, int error);

    void OnReceive(int error) override { Notify(Zov::Socket::FD_READ, error); }
    void OnSend(int error) override { Notify(Zov::Socket::FD_WRITE, error); }
    void OnOutOfBandData(int error) override { Notify(Zov::Socket::FD_OOB, error); }
    void OnAccept(int error) override { Notify(Zov::Socket::FD_ACCEPT, error); }
    void OnConnect(int error) override { Notify(Zov::Socket::FD_CONNECT, error); }
    void OnClose(int error) override { Notify(Zov::Socket::FD_CLOSE, error); }

private:
    // Registers the handle with the calling thread's socket watch; false when the thread runs a
    // loop but no watch can be made for it (a thread without a loop takes no notifications).
    bool Register(bool listening);
    void Unregister();
    // Changes the registration (re-arms notifications), from any thread.
    void Modify(const std::function<void(Zov::Socket::Detail::PollEntry&)>& change);

    int m_fd = -1;
    std::shared_ptr<Zov::Socket::Detail::SocketWatch> m_watch;  // null when not registered
    uint64_t m_pollId = 0;  // the registration with m_watch
    long m_events = 0;      // selected notifications
    Zov::Socket::ISocketEventHandler* m_handler = nullptr;
};

}  // namespace Zov::KVT::Communication
