// The heartbeat channel: connection on the ping port, its thread and the fail handlers.
#include <Zov_DC/HeartBeatChannel.h>

#include <Zov_DC/Client/ErrorFromException.h>

#include <Zov/Platform/Registry.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Zov::DC {

using namespace Zov::DC;

// What the thread and the object share. It keeps the module loaded while it lives, since the
// thread may still be on its way out after the object went.
struct IHeartBeatChannelImpl::State {
    State() { DcModule().Lock(); }
    ~State() { DcModule().Unlock(); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Fail handlers; notifications run under this lock, so a removed handler is not called again.
    std::recursive_mutex handlerLock;
    std::vector<ComPtr<IHeartBeatFailHandler>> handlers;

    // Connect, disconnect, start and stop take turns here; never held while joining the thread.
    std::mutex controlLock;
    bool connected = false;
    std::shared_ptr<Run> run;
    std::thread thread;

    // The connection: one exchange at a time.
    std::mutex channelLock;
    CTcpSocketFactory tcp;
    ISocketFactory* factory = &tcp;
    CCommunicationChannel channel;
    int pingTimeoutSeconds = kPingTimeoutSeconds;

    std::atomic<int64_t> intervalMs{kPingInterval.count()};
    std::atomic<uint64_t> rounds{0};
    std::atomic<uint64_t> answered{0};
};

// One thread's stop request: a thread started later has its own, so a thread that was told to
// stop never runs on because a new one started.
struct IHeartBeatChannelImpl::Run {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

namespace {

bool HeartbeatDisabled() {
    Zov::Platform::RegistryKey key;
    uint32_t value = 0;
    return key.Open(std::string_view(IHeartBeatChannelImpl::kHeartbeatKey)) == Zov::Platform::RegistryStatus::Success &&
           key.QueryDword(std::string_view(IHeartBeatChannelImpl::kDisableHeartbeatValue), value) ==
               Zov::Platform::RegistryStatus::Success &&
           value == 1;
}

void CloseChannelQuietly(CCommunicationChannel& channel) {
    try {
        channel.Close();
    } catch (const CExceptionGeneric&) {
    }
}

}  // namespace

CHeartBeatChannel::~CHeartBeatChannel() = default;

CHeartBeatChannel* CreateHeartBeatChannelObject() { return ComObject<CHeartBeatChannel>::CreatePlain(); }

IHeartBeatChannelImpl::IHeartBeatChannelImpl() : m_state(std::make_shared<State>()) {}

IHeartBeatChannelImpl::~IHeartBeatChannelImpl() {
    Disconnect();
    Stop();
    std::vector<ComPtr<IHeartBeatFailHandler>> released;
    {
        std::lock_guard guard(m_state->handlerLock);
        released.swap(m_state->handlers);
    }
}

void IHeartBeatChannelImpl::UseSocketFactory(ISocketFactory* factory) {
    std::lock_guard guard(m_state->channelLock);
    m_state->factory = factory ? factory : &m_state->tcp;
}

void IHeartBeatChannelImpl::SetTimings(std::chrono::milliseconds interval, int pingTimeoutSeconds) {
    m_state->intervalMs.store(std::max<int64_t>(interval.count(), 1));
    std::lock_guard guard(m_state->channelLock);
    m_state->pingTimeoutSeconds = std::max(pingTimeoutSeconds, 1);
}

bool IHeartBeatChannelImpl::IsConnected() const {
    std::lock_guard guard(m_state->controlLock);
    return m_state->connected;
}

bool IHeartBeatChannelImpl::IsRunning() const {
    std::lock_guard guard(m_state->controlLock);
    return m_state->run != nullptr;
}

uint64_t IHeartBeatChannelImpl::GetRoundCount() const { return m_state->rounds.load(); }
uint64_t IHeartBeatChannelImpl::GetAnsweredPingCount() const { return m_state->answered.load(); }

HRESULT IHeartBeatChannelImpl::ConnectToRuntime(const std::u16string& host, unsigned port, int64_t session,
                                                IError** ppError) {
    if (!ppError) return E_POINTER;
    *ppError = nullptr;
    Disconnect();
    {
        std::lock_guard control(m_state->controlLock);
        std::lock_guard channelGuard(m_state->channelLock);
        CCommunicationChannel& channel = m_state->channel;
        // A fresh socket for every connection: nothing of an earlier one can be read on it.
        channel.UseSocketFactory(m_state->factory, true);
        // A ping that failed leaves the connection as it is: a late pong read by the next ping
        // means no more than its own would.
        channel.SetCloseOnFailure(false);
        // The time-out also bounds the connect itself.
        channel.SetTimeout(m_state->pingTimeoutSeconds);
        try {
            channel.Connect(host, port);
        } catch (const CExceptionGeneric& e) {
            RaiseErrorFromException(ppError, e, u"Connect", 0);
            return S_OK;
        }
        std::u16string label = u"SessionStart";
        uint32_t code = 600;
        try {
            channel.ReceiveSessionStart();
            code = 606;
            CMessageStartDataSessionEx join;
            join.session = session;
            channel.StartDataSessionEx(&join);
        } catch (const CExceptionGeneric& e) {
            CloseChannelQuietly(channel);
            RaiseErrorFromException(ppError, e, label, code);
            return S_OK;
        }
        m_state->connected = true;
    }
    return Start();
}

HRESULT IHeartBeatChannelImpl::Disconnect() {
    // The thread goes first: it must not ping on the connection while it closes.
    Stop();
    std::lock_guard control(m_state->controlLock);
    DisconnectLocked();
    return S_OK;
}

void IHeartBeatChannelImpl::DisconnectLocked() {
    if (!m_state->connected) return;
    std::lock_guard channelGuard(m_state->channelLock);
    try {
        CMessageSocketClose close;
        m_state->channel.SocketClose(&close);
    } catch (const CExceptionGeneric&) {
    }
    CloseChannelQuietly(m_state->channel);
    m_state->connected = false;
}

HRESULT IHeartBeatChannelImpl::Start() {
    std::lock_guard control(m_state->controlLock);
    if (m_state->run) return S_OK;
    // A thread told to stop from inside its own notification was left to end by itself.
    if (m_state->thread.joinable()) m_state->thread.detach();
    auto run = std::make_shared<Run>();
    m_state->thread = std::thread(&IHeartBeatChannelImpl::HeartBeatLoop, m_state, run);
    m_state->run = std::move(run);
    return S_OK;
}

HRESULT IHeartBeatChannelImpl::Stop() {
    std::thread thread;
    {
        std::lock_guard control(m_state->controlLock);
        StopLocked();
        thread = std::move(m_state->thread);
    }
    if (!thread.joinable()) return S_OK;
    // A handler that stops the heartbeat runs on its thread: that thread ends when it returns.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
    return S_OK;
}

void IHeartBeatChannelImpl::StopLocked() {
    std::shared_ptr<Run> run = std::move(m_state->run);
    if (!run) return;
    {
        std::lock_guard guard(run->lock);
        run->stop = true;
    }
    run->wake.notify_all();
}

void IHeartBeatChannelImpl::SyncNotification(bool) { std::lock_guard guard(m_state->handlerLock); }

void IHeartBeatChannelImpl::AddFailHandler(IHeartBeatFailHandler* handler) {
    if (!handler) return;
    std::lock_guard guard(m_state->handlerLock);
    auto& handlers = m_state->handlers;
    if (std::none_of(handlers.begin(), handlers.end(), [&](const auto& h) { return h.Get() == handler; }))
        handlers.emplace_back(handler);
}

void IHeartBeatChannelImpl::RemoveFailHandler(IHeartBeatFailHandler* handler) {
    ComPtr<IHeartBeatFailHandler> removed;  // released after the lock
    std::lock_guard guard(m_state->handlerLock);
    auto& handlers = m_state->handlers;
    const auto it = std::find_if(handlers.begin(), handlers.end(), [&](const auto& h) { return h.Get() == handler; });
    if (it == handlers.end()) return;
    removed = std::move(*it);
    handlers.erase(it);
}

void IHeartBeatChannelImpl::HeartBeatLoop(std::shared_ptr<State> state, std::shared_ptr<Run> run) {
    const auto stopping = [&] {
        std::lock_guard guard(run->lock);
        return run->stop;
    };
    while (!stopping()) {
        state->rounds.fetch_add(1);
        bool failed = false;
        if (!HeartbeatDisabled()) {
            std::lock_guard channelGuard(state->channelLock);
            try {
                CMessagePing ping;
                state->channel.Ping(&ping);
                state->answered.fetch_add(1);
            } catch (const CExceptionTimeout&) {
                failed = true;
            } catch (const CExceptionGeneric&) {
                // An unexpected answer is no sign of a dead runtime: the next round pings on.
            }
        }
        if (failed && !stopping()) {
            std::lock_guard guard(state->handlerLock);
            // A copy, since a handler may add or remove handlers; each is checked before its call.
            const std::vector<ComPtr<IHeartBeatFailHandler>> handlers = state->handlers;
            for (const auto& handler : handlers) {
                const auto& live = state->handlers;
                if (std::any_of(live.begin(), live.end(), [&](const auto& h) { return h.Get() == handler.Get(); }))
                    handler->OnHeartBeatFail();
            }
        }
        // Every round waits, a failed one too: a dead connection fails at once and must not spin.
        std::unique_lock guard(run->lock);
        if (run->wake.wait_for(guard, std::chrono::milliseconds(state->intervalMs.load()), [&] { return run->stop; }))
            return;
    }
}

}  // namespace Zov::DC
