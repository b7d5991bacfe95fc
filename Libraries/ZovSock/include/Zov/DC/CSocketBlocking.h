#pragma once
// The blocking TCP socket of the runtime's clients and of the broker's probes. Every wait is
// bounded by the time-out in seconds (-1: no limit). Results follow the socket layer's
// conventions (SocketErrors.h): 1/0 for the set-up operations, byte counts, 0 for a closed
// peer or -1 for Send/Receive, and the reason as the thread's last socket error (WSAEINTR when
// a wait timed out).

#include <Zov/Socket/ISocket.h>

#include <sys/socket.h>

namespace Zov::DC {

class CSocketBlocking : public Zov::Socket::ISocket {
public:
    CSocketBlocking() = default;
    ~CSocketBlocking() override;
    CSocketBlocking(const CSocketBlocking&) = delete;
    CSocketBlocking& operator=(const CSocketBlocking&) = delete;

    // An IPv4 socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound with Bind (port, address).
    int Create(unsigned int port = 0, int type = SOCK_STREAM, const char16_t* address = nullptr) override;
    void Close() override;
    // Binds to a dotted IPv4 address (host names are not resolved), or to every local address.
    int Bind(unsigned int port, const char16_t* address) override;
    // Connects to a dotted address or a host name (its first IPv4 address) within `timeout`.
    int Connect(const char16_t* host, unsigned int port, int timeout) override;
    // Option before level, as the callers write them; the numbers are this system's own
    // (SO_RCVBUF with SOL_SOCKET, TCP_NODELAY with IPPROTO_TCP).
    int SetSockOpt(int option, const void* value, int length, int level = SOL_SOCKET) override;
    int GetSockOpt(int option, void* value, int* length, int level = SOL_SOCKET) override;
    // Writes the whole message within the time-out (which bounds the whole message): `length`,
    // or, when the time-out passes first, the count written so far (-1 when none; WSAEINTR).
    int Send(const void* data, int length, int flags, int timeout) override;
    // One receive once the socket is readable.
    int Receive(void* buffer, int length, int flags, int timeout) override;
    // Exactly `length` bytes: the first wait takes the time-out, each later one a second (and the
    // whole message no longer than the time-out): `length`, 0 when the peer closed first, or -1;
    // a partial message is dropped. MSG_OOB makes it a plain Receive. MSG_PEEK waits until `length`
    // bytes are waiting and leaves them there (the time-out bounds each wait for bytes to be there,
    // not the whole peek); a length the receive buffer cannot hold becomes its size less one.
    int ReceiveForceLength(void* buffer, int length, int flags, int timeout) override;

    int BindAddress(const sockaddr* address, int length);
    int ConnectAddress(const sockaddr* address, int length, int timeout);

    int Handle() const { return fd_; }

private:
    // Waits until the socket is ready for `events` within `timeoutMs` (-1: no limit).
    bool WaitFor(short events, int timeoutMs);
    int fd_ = -1;
};

}  // namespace Zov::DC
