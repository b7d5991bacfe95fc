#pragma once
// Blocking socket. Time-outs are in seconds: -1 waits without limit, 0 does not wait.

namespace Zov::Socket {

class ISocket {
public:
    virtual ~ISocket();
    virtual int Create(unsigned int port, int type, const char16_t* address) = 0;
    virtual void Close() = 0;
    virtual int Bind(unsigned int port, const char16_t* address) = 0;
    virtual int Connect(const char16_t* host, unsigned int port, int timeout) = 0;
    virtual int SetSockOpt(int option, const void* value, int length, int level) = 0;
    virtual int GetSockOpt(int option, void* value, int* length, int level) = 0;
    virtual int Send(const void* data, int length, int flags, int timeout) = 0;
    virtual int Receive(void* buffer, int length, int flags, int timeout) = 0;
    // Receives exactly length bytes unless the time-out, a disconnect or an error ends it first.
    virtual int ReceiveForceLength(void* buffer, int length, int flags, int timeout) = 0;
};

}  // namespace Zov::Socket
