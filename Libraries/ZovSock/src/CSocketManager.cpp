#include <Zov/Socket/CSocketManager.h>

#include <Zov/Socket/CAsyncMemSocket.h>
#include <Zov/Socket/SocketErrors.h>

namespace Zov::Socket {

// Sockets are closed by threads that may still run while the process exits, after the static
// objects made later than the registry have gone: it lives as long as the process.
CSocketManager& CSocketManager::Instance() {
    static auto* manager = new CSocketManager;
    return *manager;
}

int CSocketManager::AddSocketListen(ISocketServer* server) {
    if (!server) return WSAENOTSOCK;
    const uint32_t port = server->GetPort();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_listening.count(port)) return WSAEADDRINUSE;
    const auto bound = m_bound.find(port);
    if (bound != m_bound.end() && bound->second != server) return WSAEADDRINUSE;
    m_listening[port] = server;
    if (bound != m_bound.end()) m_bound.erase(bound);
    return 0;
}

int CSocketManager::RemoveSocketListen(ISocketServer* server) {
    if (!server) return WSAENOTSOCK;
    std::unique_lock<std::mutex> guard(m_lock);
    std::erase_if(m_listening, [server](const auto& entry) { return entry.second == server; });
    std::erase_if(m_bound, [server](const auto& entry) { return entry.second == server; });
    // A connect in progress only queues itself with the listener, which does not block.
    m_idle.wait(guard, [&] { return m_busy.count(server) == 0; });
    return 0;
}

int CSocketManager::BindSocket(uint32_t port, ISocketServer* socket) {
    if (!socket) return WSAENOTSOCK;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_listening.count(port)) return WSAEADDRINUSE;
    const auto bound = m_bound.find(port);
    if (bound != m_bound.end() && bound->second != socket) return WSAEADDRINUSE;
    m_bound[port] = socket;
    return 0;
}

void CSocketManager::Release(ISocketServer* server) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_busy.find(server);
    if (it != m_busy.end() && --it->second == 0) {
        m_busy.erase(it);
        m_idle.notify_all();
    }
}

int CSocketManager::ConnectTo(uint32_t port, ISocketConnect* end) {
    if (!end) return WSAENOTSOCK;
    ISocketServer* server = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_listening.find(port);
        if (it == m_listening.end()) return WSAECONNREFUSED;
        server = it->second;
        ++m_busy[server];
    }
    bool accepted = false;
    if (auto* memory = dynamic_cast<CAsyncMemSocket*>(server)) {
        // The listener may close while this connect waits for its accept: let go of it first.
        const auto offer = memory->OfferConnection(end);
        Release(server);
        accepted = offer && CAsyncMemSocket::CompleteConnection(*offer);
    } else {
        accepted = server->AddConnection(end);
        Release(server);
    }
    return accepted ? 0 : WSAECONNREFUSED;
}

}  // namespace Zov::Socket

int fn_ZovSocket_AddSocketListen(Zov::Socket::ISocketServer* server) {
    return Zov::Socket::CSocketManager::Instance().AddSocketListen(server);
}

int fn_ZovSocket_RemoveSocketListen(Zov::Socket::ISocketServer* server) {
    return Zov::Socket::CSocketManager::Instance().RemoveSocketListen(server);
}

int fn_ZovSocket_ConnectTo(uint32_t port, Zov::Socket::ISocketConnect* end) {
    return Zov::Socket::CSocketManager::Instance().ConnectTo(port, end);
}
