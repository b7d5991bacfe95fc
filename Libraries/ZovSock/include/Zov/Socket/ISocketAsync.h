#pragma once
// Event-driven socket: notifications (see SocketErrors.h for the FD_ kinds) go to the event
// handler on the thread that created, attached or accepted the socket.

#include <sys/socket.h>

namespace Zov::Socket {

class ISocketEventHandler;

class ISocketAsync {
public:
    virtual ~ISocketAsync();
    // The handler is not owned; null drops every notification.
    virtual void SetEventHandler(ISocketEventHandler* handler) = 0;
    // Makes the socket of the given type, bound to port (0: any free port) on address (null: the
    // default listening address), and selects the notifications in events. Nonzero on success.
    virtual int Create(unsigned int port, int type, long events, const char16_t* address) = 0;
    virtual void Close() = 0;
    // Byte count, or -1 with the last socket error set (WSAEWOULDBLOCK when nothing could move).
    virtual int Send(const void* data, int length, int flags) = 0;
    virtual int Receive(void* buffer, int length, int flags) = 0;
    // Selects the notifications to deliver; 0 stops them.
    virtual int AsyncSelect(long events) = 0;
    // Accepts a pending connection into target, which must be of the same kind as this socket.
    virtual int Accept(ISocketAsync* target, sockaddr* address, int* addressLength) = 0;
    virtual int Listen(int backlog) = 0;
    // Takes over a socket handle (as returned by Detach); its notifications then reach the calling
    // thread.
    virtual int Attach(unsigned int handle, long events) = 0;
    virtual unsigned int Detach() = 0;
    virtual int SetSockOpt(int option, const void* value, int length, int level) = 0;
    virtual int IOCtl(long command, unsigned long* argument) = 0;
    // Ends both directions of a connected socket without closing it: the peer sees the close and
    // this side's notifications report it, while the handle stays valid for any thread still using
    // it. 1 on success; 0 where the socket cannot do it (the caller then closes it itself).
    virtual int ShutDown() { return 0; }
};

}  // namespace Zov::Socket
