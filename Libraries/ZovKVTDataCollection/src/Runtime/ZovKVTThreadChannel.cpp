#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadChannel.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadStart.h>

#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Platform/Text.h>
#include <Zov/Platform/ThreadHelpers.h>
#include <Zov/Socket/SocketErrors.h>

#include <atomic>
#include <memory>
#include <system_error>

using namespace Zov::Platform;

namespace {

// Heartbeat timer ids: one per channel, unique in the process (the timer table is keyed by them).
std::atomic<uint32_t> g_nextTimerId{0x1000};

}  // namespace

CZovKVTThreadChannel::CZovKVTThreadChannel(Zov::KVT::Communication::ISocketFactory* factory)
    : CZovKVTCommBase(factory), m_timerId(g_nextTimerId.fetch_add(1)) {}

CZovKVTThreadChannel::~CZovKVTThreadChannel() = default;

std::shared_ptr<CZovKVTChannelThreadState> CZovKVTThreadChannel::StartThread() {
    auto state = std::make_shared<CZovKVTChannelThreadState>();
    m_thread = state;
    try {
        state->SetThread(ZovKVTThreadStart::Start([this, state] { ThreadMain(this, state); }));
    } catch (const std::system_error&) {
        m_thread.reset();
        return nullptr;
    }
    return state;
}

bool CZovKVTThreadChannel::WaitForStartup() {
    const auto state = m_thread;
    return state && state->WaitStarted(kStartupTimeout);
}

void CZovKVTThreadChannel::ThreadMain(CZovKVTThreadChannel* self, std::shared_ptr<CZovKVTChannelThreadState> state) {
    SetCurrentThreadName("kvt-channel");
    {
        MessageLoop loop;
        loop.OnMessage(WM_SOCKET_ATTACH, [self](const Message& m) {
            self->OnSocketAttach(reinterpret_cast<CZovKVTCommBase*>(m.wParam), static_cast<unsigned int>(m.lParam));
            return LResult(0);
        });
        loop.OnMessage(WM_SOCKET_STARTUP, [](const Message&) { return LResult(0); });
        loop.OnMessage(WM_DESTROY_CONNECTION, [](const Message& m) {
            delete reinterpret_cast<CZovKVTCommBase*>(m.wParam);
            return LResult(0);
        });
        // Connections are destroyed on this thread only while it serves, so one that exists here
        // stays while its handler runs.
        loop.OnMessage(WM_POKE_CONNECTION, [](const Message& m) {
            const std::unique_ptr<std::weak_ptr<CZovKVTCommBase*>> target(
                reinterpret_cast<std::weak_ptr<CZovKVTCommBase*>*>(m.wParam));
            if (const std::shared_ptr<CZovKVTCommBase*> connection = target->lock()) (*connection)->OnServingThreadPoke();
            return LResult(0);
        });
        auto window = std::make_unique<MessageWindow>("KVT channel");
        window->OnMessage(kWmTimer, [self](const Message& m) {
            self->OnWindowTimer(static_cast<uint32_t>(m.wParam));
            return LResult(0);
        });
        self->m_channelWindow.store(window->Handle());
        self->OnThreadStart();
        state->MarkStarted(loop.Id());
        loop.Run();
        state->FinishServing(loop);
        self->OnThreadEnd();
        self->m_channelWindow.store(0);
        self->m_socketWindow.store(0);
        delete self;
        window.reset();
    }
    state->MarkEnded();
}

bool CZovKVTThreadChannel::OnSessionStart(int64_t, int64_t) { return true; }

void CZovKVTThreadChannel::OnClose(int error) { KVTComProtocoll::OnClose(error); }

bool CZovKVTThreadChannel::Attach(CZovKVTCommBase* connection) {
    if (!connection || !m_accepting.load()) return false;
    const auto state = m_thread;
    if (!state) return false;
    Zov::Socket::ISocketAsync* socket = connection->GetSocket();
    if (!socket) return false;
    // The session is announced (600) before this thread has taken its socket, and its client may
    // ping at once: the heartbeat timer that ping arms needs the window now, or the session would
    // have no timer and never end by heartbeat. Heartbeat timers exist for TCP sessions only (the
    // in-process runtime has none).
    const bool ownTcpSocket = connection == this && dynamic_cast<Zov::KVT::Communication::CSocketMfcImpl*>(socket);
    if (ownTcpSocket) m_socketWindow.store(m_channelWindow.load());
    connection->OnDetachSocket();
    connection->SetServingThread(state);
    const unsigned int handle = socket->Detach();
    if (state->Post(WM_SOCKET_ATTACH, reinterpret_cast<WParam>(connection), LParam(handle))) return true;
    // The thread has ended: the socket goes back to this thread only to be closed.
    if (ownTcpSocket) m_socketWindow.store(0);
    connection->SetServingThread(nullptr);
    if (handle != Zov::Socket::INVALID_SOCKET) socket->Attach(handle, 0);
    connection->fn_Disconnect();
    return false;
}

void CZovKVTThreadChannel::OnSocketAttach(CZovKVTCommBase* connection, unsigned int handle) {
    // The connection is this thread's from here on; another port's connection is in no manager's
    // list until it is filed below, so nothing else can destroy it meanwhile.
    Zov::Socket::ISocketAsync* socket = connection->GetSocket();
    bool watched = true;
    if (socket && handle != Zov::Socket::INVALID_SOCKET) watched = socket->Attach(handle, Zov::Socket::FD_ALL_EVENTS) != 0;
    // A connection whose client ended it before this thread took it joins its session all the
    // same; the close then takes it out again (below).
    const auto* tcp = dynamic_cast<const Zov::KVT::Communication::CSocketMfcImpl*>(socket);
    const bool clientEnded = connection != this && tcp && tcp->HasPeerClosed();
    if (!socket || !watched || !m_accepting.load()) {
        // The session has ended meanwhile, this thread cannot watch the socket or the client has
        // gone: the client learns it from the close.
        if (connection == this) {
            connection->fn_Disconnect();
            // The session is over before it began: it ends as a close of its client ends it, and
            // this thread with it (a session kept without its socket would hold its threads forever).
            if (m_accepting.load()) OnClose(watched ? Zov::Socket::WSAECONNABORTED : Zov::Socket::WSAEMFILE);
        } else {
            connection->SetServingThread(nullptr);
            delete connection;
        }
        return;
    }
    if (connection != this) {
        CZovKVTConnectionManager* manager = connection->GetConnectionManager();
        if (manager) manager->RegisterConnection(connection->GetSessionId(), connection);
    }
    socket->AsyncSelect(Zov::Socket::FD_ALL_EVENTS);
    connection->Attach();
    connection->SendDataSessionStartMessage();
    if (clientEnded && tcp->HasPeerReset()) {
        // The client had closed altogether, not only its sending side (it reset the connection,
        // or answered the 602 with a reset): nothing it asked could reach it. Its requests are
        // not read.
        connection->OnClose(Zov::Socket::WSAECONNRESET);
        return;
    }
    if (connection == this) {
        OnOwnSocketAttached();
    } else {
        connection->OnSessionJoined();
    }
    // Bytes that came while the socket changed threads raise no notification of their own, and
    // those that came behind the session start were read by the accepting thread: both are read
    // and served now, before any later notification (a close among them).
    connection->OnReceive(0);
}

bool CZovKVTThreadChannel::Stop(bool wait) {
    const auto state = m_thread;
    if (!state) return true;
    state->Quit();
    if (!wait) return true;
    return state->WaitEnded(ZovKVTRuntime::GetChannelStopTimeout());
}

bool CZovKVTThreadChannel::GetIsThreadAlive() const {
    const auto state = m_thread;
    return state && state->IsServing();
}

bool CZovKVTThreadChannel::SetChannelTimer(uint32_t timerId, std::chrono::milliseconds interval) {
    const WindowHandle window = m_channelWindow.load();
    return window != 0 && SetTimer(window, timerId, interval);
}

bool CZovKVTThreadChannel::KillChannelTimer(uint32_t timerId) {
    const WindowHandle window = m_channelWindow.load();
    return window != 0 && KillTimer(window, timerId);
}

void CZovKVTThreadChannel::OnWindowTimer(uint32_t timerId) {
    if (timerId == m_timerId) {
        CZovKVTThreadConnectionManager::OnTimerFired(m_channelWindow.load(), timerId);
        return;
    }
    KillChannelTimer(timerId);
    OnChannelTimer(timerId);
}
