/*
 * Listens on one port and keeps the connections it accepts until they are released or destroyed.
 * Listen opens the socket; an accept event then has OnAccept create a connection object, accept
 * into its socket, configure it and enter it in the accepted list, with a timer if a session start
 * is required. Whoever takes a connection out of that list becomes responsible for it, which keeps
 * a timeout and a release from both disposing of it. List and timer map change together under
 * m_listLock, while destruction happens outside it and goes to the connection's serving thread
 * where there is one.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTConnectionManager.h>

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelThreadState.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadChannel.h>

#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Platform/Text.h>
#include <Zov/Socket/CAsyncMemSocket.h>
#include <Zov/Socket/SocketErrors.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Zov::Platform;
using namespace Zov::Socket;

namespace {

std::string SocketErrorText(int error) {
    switch (error) {
    case WSAEADDRINUSE: return CZovKVTConnectionManager::kPortInUse;
    case WSAEACCES: return "access denied";
    case WSAEADDRNOTAVAIL: return CZovKVTConnectionManager::kAddressNotAvailable;
    case WSAEINVAL: return "invalid port or address";
    default: return "socket error " + std::to_string(error);
    }
}

}  // namespace

CZovKVTConnectionManager::CZovKVTConnectionManager(IZovKVTMain* main, unsigned int port,
                                                   Zov::KVT::Communication::ISocketFactory* factory)
    : m_pFactory(factory), m_pMain(main), m_port(port) {
    // Without a factory the manager still constructs, but Listen then fails with "no listening
    // socket".
    if (factory) m_listening.reset(factory->CreateSocketAsync());
    if (m_listening) m_listening->SetEventHandler(this);
    // Session start time-outs fire on the accepting thread (the one that makes the managers).
    if (MessageLoop::Current()) {
        // On a thread without a message loop there is no timer window: connections then get no
        // session start limit, and DeleteConnectionAfter deletes at once instead of waiting.
        m_timerWindow = std::make_unique<MessageWindow>("KVT session start");
        m_timerWindow->OnMessage(kWmTimer, [this](const Message& m) {
            OnSessionStartTimer(static_cast<uint32_t>(m.wParam));
            return LResult(0);
        });
    }
}

// Harmless after an explicit EndService, since the list, timers, window and socket are already
// empty by then.
CZovKVTConnectionManager::~CZovKVTConnectionManager() { CZovKVTConnectionManager::EndService(); }

void CZovKVTConnectionManager::EndService() {
    DestroyAccepted();
    std::unique_ptr<MessageWindow> window;
    {
        // Swapped out under the lock, so code that tests m_timerWindow while holding it finds
        // either a usable window or null. The window itself is destroyed after the lock is
        // released, because its timer handler takes the same lock.
        std::lock_guard guard(m_listLock);
        window.swap(m_timerWindow);
    }
    window.reset();
    if (m_listening) {
        // Detached before closing, so that the close cannot call back into a manager that is
        // shutting down.
        m_listening->SetEventHandler(nullptr);
        m_listening->Close();
    }
    m_listening.reset();
}

bool CZovKVTConnectionManager::Listen() {
    m_listenError = OpenListening(m_listening.get(), m_port);
    if (!m_listenError.empty()) return false;
    m_listenedPort.store(ReadListeningPort());
    return true;
}

// The returned text is the status: empty means the socket is listening, anything else names the
// port and the cause, such as "port 5000: cannot bind (access denied)".
std::string CZovKVTConnectionManager::OpenListening(ISocketAsync* socket, unsigned int port) {
    const std::string name = "port " + std::to_string(port);
    if (!socket) return name + ": no listening socket";
    if (!socket->Create(port, SOCK_STREAM, FD_ALL_EVENTS, nullptr))
        return name + ": cannot bind (" + SocketErrorText(GetLastSocketError()) + ")";
    unsigned long nonBlocking = 1;
    socket->IOCtl(long(FIONBIO), &nonBlocking);
    const int conditional = 1;
    socket->SetSockOpt(SO_CONDITIONAL_ACCEPT, &conditional, sizeof conditional, SOL_SOCKET);
    if (!socket->Listen(kListenBacklog)) {
        // The text is built before Close, which could overwrite the last socket error.
        const std::string error = name + ": cannot listen (" + SocketErrorText(GetLastSocketError()) + ")";
        socket->Close();
        return error;
    }
    return {};
}

unsigned int CZovKVTConnectionManager::GetListeningPort() const {
    const unsigned int listened = m_listenedPort.load();
    // A stored 0 means that no bound port has been read, so the configured one is reported.
    return listened != 0 ? listened : m_port;
}

unsigned int CZovKVTConnectionManager::ReadListeningPort() const {
    // Only this socket class is asked for its bound address; for another kind, or when the query
    // fails, the configured port stands in.
    auto* tcp = dynamic_cast<Zov::KVT::Communication::CSocketMfcImpl*>(m_listening.get());
    if (!tcp) return m_port;
    sockaddr_in local{};
    int length = sizeof local;
    if (!tcp->GetSockName(reinterpret_cast<sockaddr*>(&local), &length)) return m_port;
    // The address holds the port in network byte order: 5000 (0x1388) would read as 34835 (0x8813)
    // on a little-endian machine without the conversion.
    return ntohs(local.sin_port);
}

void CZovKVTConnectionManager::RefusePendingConnection() {
    // Taken and closed at once: the client learns of the refusal, and the listening socket raises
    // its next accept (it does so only after an accept).
    std::unique_ptr<ISocketAsync> refused(m_pFactory ? m_pFactory->CreateSocketAsync() : nullptr);
    if (refused && m_listening && m_listening->Accept(refused.get(), nullptr, nullptr)) refused->Close();
    ReportRefusal("no connection object or thread");
}

void CZovKVTConnectionManager::ReportRefusal(const std::string& cause) {
    // A run of refusals (a flood while the system is short of threads or descriptors) is logged
    // by its first and counted; the count goes to the log with the next connection taken.
    if (m_refusedInRow++ > 0) return;
    CZovKVTLog::Instance().fn_WriteLine(
        Utf8ToUtf16("Connection refused on port " + std::to_string(GetListeningPort()) + ": " + cause + "."));
}

void CZovKVTConnectionManager::OnAccept(int) {
    CZovKVTCommBase* connection = CreateConnection();
    if (!connection) {
        RefusePendingConnection();
        return;
    }
    ISocketAsync* socket = connection->GetSocket();
    if (!socket || !m_listening || !m_listening->Accept(socket, nullptr, nullptr)) {
        // Saved first, because disposing of the connection closes its socket and may change the
        // last error.
        const int error = GetLastSocketError();
        DisposeConnection(connection);
        // Only a client refused for want of descriptors is logged (the listener closes it at
        // once); any other failed accept goes as it came, unlogged. A memory listener has no
        // descriptors to run out of: its WSAEMFILE says that no connect waits any more (the
        // client gave up before its accept), which refuses nobody.
        if (error == WSAEMFILE && !dynamic_cast<const CAsyncMemSocket*>(m_listening.get()))
            ReportRefusal("no descriptor left");
        return;
    }
    // The first refusal of a run already has its own log line, so five in a row leave the counter
    // at 5 and report 4 more; a single one adds nothing here.
    if (m_refusedInRow > 1)
        CZovKVTLog::Instance().fn_WriteLine(Utf8ToUtf16(
            "Port " + std::to_string(GetListeningPort()) + ": " + std::to_string(m_refusedInRow - 1) +
            " more connections refused."));
    m_refusedInRow = 0;
    connection->SetSocketStatus(KVTComProtocoll::eSocketAccepted);
    connection->SetConnectionManager(this);
    // Served by this thread, which serves every port, until its session start.
    if (NeedsSessionStart()) connection->SetReceiveSize(CZovKVTCommBase::kBeforeSessionReceiveSize);
    const int on = 1;
    const int bufferSize = kSocketBufferSize;
    // Sends small messages at once instead of holding them back to be merged with later ones.
    socket->SetSockOpt(TCP_NODELAY, &on, sizeof on, IPPROTO_TCP);
    socket->SetSockOpt(SO_SNDBUF, &bufferSize, sizeof bufferSize, SOL_SOCKET);
    socket->SetSockOpt(SO_RCVBUF, &bufferSize, sizeof bufferSize, SOL_SOCKET);
    unsigned long nonBlocking = 1;
    socket->IOCtl(long(FIONBIO), &nonBlocking);
    socket->AsyncSelect(FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
    {
        // The list entry and its timer are made under one lock, so a release from another thread
        // never finds the connection listed with its timer still to come.
        std::lock_guard guard(m_listLock);
        m_accepted.push_back(connection);
        if (NeedsSessionStart() && m_timerWindow) {
            const uint32_t id = m_nextTimerId++;
            m_startTimers[id] = connection;
            SetTimer(m_timerWindow->Handle(), id, ZovKVTRuntime::GetSessionStartTimeout());
        }
    }
    // Called with the lock released, so that it may use methods that take the lock.
    OnAccepted();
}

// The caller must hold m_listLock. Stopping at the first match is enough, since a connection has
// at most one entry: DeleteConnectionAfter removes the old one before adding its own.
void CZovKVTConnectionManager::KillSessionStartTimerLocked(CZovKVTCommBase* connection) {
    for (auto it = m_startTimers.begin(); it != m_startTimers.end(); ++it) {
        if (it->second != connection) continue;
        if (m_timerWindow) KillTimer(m_timerWindow->Handle(), it->first);
        m_startTimers.erase(it);
        return;
    }
}

// Serves both the session start limit and the pause of DeleteConnectionAfter. The timer is killed
// first because a window timer repeats until then. An id missing from the map belongs to a
// connection released after its timer message was queued, and is ignored.
void CZovKVTConnectionManager::OnSessionStartTimer(uint32_t timerId) {
    if (m_timerWindow) KillTimer(m_timerWindow->Handle(), timerId);
    CZovKVTCommBase* connection = nullptr;
    {
        std::lock_guard guard(m_listLock);
        const auto timer = m_startTimers.find(timerId);
        if (timer == m_startTimers.end()) return;
        connection = timer->second;
        m_startTimers.erase(timer);
        const auto it = std::find(m_accepted.begin(), m_accepted.end(), connection);
        if (it == m_accepted.end()) return;
        m_accepted.erase(it);
    }
    DisposeConnection(connection);
}

// Returns true only to the call that actually removed the connection; from then on neither a timer
// nor DestroyAccepted will dispose of it.
bool CZovKVTConnectionManager::ReleaseConnection(CZovKVTCommBase* connection) {
    std::lock_guard guard(m_listLock);
    const auto it = std::find(m_accepted.begin(), m_accepted.end(), connection);
    if (it == m_accepted.end()) return false;
    m_accepted.erase(it);
    KillSessionStartTimerLocked(connection);
    return true;
}

void CZovKVTConnectionManager::DeleteConnectionAfter(CZovKVTCommBase* connection, std::chrono::milliseconds pause) {
    {
        std::lock_guard guard(m_listLock);
        // Only the pointer value is compared, so a connection that has already left the list is
        // ignored without being touched.
        if (std::find(m_accepted.begin(), m_accepted.end(), connection) == m_accepted.end()) return;
        if (m_timerWindow) {
            // The pause replaces a pending session start timer. The connection stays listed
            // meanwhile, so DestroyAccepted still covers it if the service ends first.
            KillSessionStartTimerLocked(connection);
            const uint32_t id = m_nextTimerId++;
            m_startTimers[id] = connection;
            SetTimer(m_timerWindow->Handle(), id, pause);
            return;
        }
    }
    DeleteConnection(connection);
}

void CZovKVTConnectionManager::DeleteConnection(CZovKVTCommBase* connection) {
    // The result is not consulted: an unlisted connection is disposed of as well, so the pointer
    // must still be valid.
    ReleaseConnection(connection);
    DisposeConnection(connection);
}

void CZovKVTConnectionManager::DisposeConnection(CZovKVTCommBase* connection) { DestroyConnection(connection); }

void CZovKVTConnectionManager::DestroyConnection(CZovKVTCommBase* connection) {
    if (!connection) return;
    const auto thread = connection->GetServingThread();
    // A connection served by another running thread is handed to that thread, which may be in the
    // middle of using it. After a successful post the pointer must not be used here. With no
    // serving thread, on that thread itself, or when the post fails, it is deleted directly.
    if (thread && !thread->IsCurrentThread() &&
        thread->Post(CZovKVTThreadChannel::WM_DESTROY_CONNECTION, reinterpret_cast<WParam>(connection), 0))
        return;
    delete connection;
}

size_t CZovKVTConnectionManager::GetAcceptedCount() {
    std::lock_guard guard(m_listLock);
    return m_accepted.size();
}

void CZovKVTConnectionManager::DestroyAccepted() {
    std::list<CZovKVTCommBase*> accepted;
    {
        std::lock_guard guard(m_listLock);
        // Emptying the list under the lock makes this call the sole owner of its connections, and
        // disposal can then run without holding the lock. A timer message still in the queue finds
        // the cleared map and does nothing.
        accepted.swap(m_accepted);
        if (m_timerWindow)
            for (const auto& timer : m_startTimers) KillTimer(m_timerWindow->Handle(), timer.first);
        m_startTimers.clear();
    }
    for (CZovKVTCommBase* connection : accepted) DisposeConnection(connection);
}
