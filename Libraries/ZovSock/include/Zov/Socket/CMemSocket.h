#pragma once
// Blocking client socket over an in-process connection: connects to a port of the process-wide
// registry (CSocketManager.h) on "localhost" or "127.0.0.1". Time-outs are in seconds, -1
// without limit; a wait without limit ends when the connection ends (Close from any thread).

#include <Zov/Socket/CMemSocketConnect.h>
#include <Zov/Socket/ISocket.h>

namespace Zov::Socket {

class CMemSocket : public ISocket, public CMemSocketConnect {
public:
    CMemSocket();
    ~CMemSocket() override;

    int Create(unsigned int port, int type, const char16_t* address) override;
    void Close() override;
    int Bind(unsigned int port, const char16_t* address) override;
    int Connect(const char16_t* host, unsigned int port, int timeout) override;
    int SetSockOpt(int option, const void* value, int length, int level) override;
    int GetSockOpt(int option, void* value, int* length, int level) override;
    int Send(const void* data, int length, int flags, int timeout) override;
    // Bytes still buffered when the peer has gone are delivered before the loss is reported.
    int Receive(void* buffer, int length, int flags, int timeout) override;
    int ReceiveForceLength(void* buffer, int length, int flags, int timeout) override;

private:
    int m_sendBufferOption = 62;
    int m_noDelayOption = 0;
};

// Whether host names this machine as the in-process sockets accept it ("localhost" in any case,
// or "127.0.0.1", surrounding blanks ignored).
bool IsLocalHostName(const char16_t* host);

}  // namespace Zov::Socket
