#pragma once
// The process-wide registry of in-process ports: which socket listens on a port and which has
// bound it. Each operation answers 0 or a Winsock error number.

#include <Zov/Socket/ISocketConnect.h>
#include <Zov/Socket/ISocketServer.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace Zov::Socket {

class CSocketManager {
public:
    static CSocketManager& Instance();

    // Makes server the listener of its port (the port's bound entry goes).
    int AddSocketListen(ISocketServer* server);
    // Removes the port from both maps where it names server, and waits for connects that are
    // still talking to it, so that it may then be destroyed.
    int RemoveSocketListen(ISocketServer* server);
    // Marks the port as bound by socket (Create of a listening socket).
    int BindSocket(uint32_t port, ISocketServer* socket);
    // Offers end to the listener of port.
    int ConnectTo(uint32_t port, ISocketConnect* end);

private:
    CSocketManager() = default;
    void Release(ISocketServer* server);

    std::mutex m_lock;
    std::condition_variable m_idle;
    std::map<uint32_t, ISocketServer*> m_listening;
    std::map<uint32_t, ISocketServer*> m_bound;
    std::map<ISocketServer*, int> m_busy;  // connects in progress per listener
};

}  // namespace Zov::Socket

int fn_ZovSocket_AddSocketListen(Zov::Socket::ISocketServer* server);
int fn_ZovSocket_RemoveSocketListen(Zov::Socket::ISocketServer* server);
int fn_ZovSocket_ConnectTo(uint32_t port, Zov::Socket::ISocketConnect* end);
