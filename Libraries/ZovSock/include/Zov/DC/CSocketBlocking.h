#pragma once
// A blocking TCP socket whose sends and receives each wait at most a time-out: the socket of the
// runtime's clients and of the broker's probes. Results follow the socket layer's conventions
// (SocketErrors.h): 1/0 for the set-up operations, byte counts or -1 for Send/Receive, and the
// reason as the thread's last socket error (WSAEINTR when a wait timed out).

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>

namespace Zov::DC {

class CSocketBlocking {
public:
    CSocketBlocking() = default;
    virtual ~CSocketBlocking();
    CSocketBlocking(const CSocketBlocking&) = delete;
    CSocketBlocking& operator=(const CSocketBlocking&) = delete;

    // A socket of `type` (SOCK_STREAM, SOCK_DGRAM), bound to port/address when a port other than 0
    // or an address is given. 1 or 0.
    virtual int Create(unsigned port = 0, int type = SOCK_STREAM, const char* address = nullptr);
    virtual void Close();
    virtual int Bind(const sockaddr* address, int length);
    // Binds to a dotted IPv4 address, or to every local address when none is given.
    virtual int Bind(unsigned port, const char* dottedAddress = nullptr);
    virtual int Connect(const sockaddr* address, int length);
    // Connects to a host name or dotted address within `timeoutSeconds`. 1 or 0.
    virtual int Connect(const char* host, unsigned port, int timeoutSeconds);
    // Option before level, as the callers write them; option and level are this system's own
    // (SO_RCVBUF, SOL_SOCKET, TCP_NODELAY with IPPROTO_TCP).
    virtual int SetSockOpt(int option, const void* value, int length, int level = SOL_SOCKET);
    virtual int GetSockOpt(int option, void* value, int* length, int level = SOL_SOCKET);
    virtual int Send(const void* data, int length, int flags, int timeoutSeconds);
    virtual int Receive(void* data, int length, int flags, int timeoutSeconds);
    // Exactly `length` bytes, each wait bounded by the time-out: `length`, 0 when the peer closed
    // first (what had arrived is dropped) or -1. With MSG_OOB it is a plain Receive; with MSG_PEEK
    // it waits until that many bytes are waiting (at most the receive buffer less one) and peeks.
    virtual int ReceiveForceLength(void* data, int length, int flags, int timeoutSeconds);

    int Handle() const { return fd_; }

private:
    bool WaitFor(short events, int timeoutSeconds);
    int fd_ = -1;
};

}  // namespace Zov::DC
