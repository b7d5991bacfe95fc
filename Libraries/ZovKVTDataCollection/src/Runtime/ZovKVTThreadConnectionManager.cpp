/*
 * Runs each session on a channel with its own thread and ends the session when its heartbeat timer
 * runs out. CreateConnection returns a channel once its thread has started; OnAccepted announces a
 * session id, hands the channel its own socket and files it in m_sessions, where AttachToSession
 * finds it for further connections. A channel whose thread runs is never deleted here: the code
 * asks the thread to quit, and the thread deletes the channel. Heartbeat timers of all managers
 * share one table, whose g_timerLock comes before m_sessionLock.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadConnectionManager.h>

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadChannel.h>

#include <Zov/Platform/ProcessExit.h>
#include <Zov/Platform/Text.h>

#include <algorithm>
#include <exception>
#include <list>
#include <utility>

using namespace Zov::Platform;

namespace {

// The heartbeat timers of every thread connection manager, by timer id.
struct TimerData {
    // Not owned: RemoveTimerEntries must drop the entry before the manager goes.
    CZovKVTThreadConnectionManager* manager;
    int64_t session;
    // Kept here because RemoveSession has already unfiled the channel when its timer is killed.
    WindowHandle window;
};

// Taken before a manager's session lock, and by no thread that holds a lock of a request's
// chain beyond a connection's receive lock (ZovKVTLockOrder.h).
std::mutex g_timerLock;
// Used by channel threads, which may still run while the process exits: left as it is then.
Zov::Platform::ProcessObject<std::map<uint32_t, TimerData>> g_timers;
std::map<uint32_t, TimerData>& Timers() { return *g_timers; }

}  // namespace

CZovKVTThreadConnectionManager::~CZovKVTThreadConnectionManager() { Shutdown(); }

CZovKVTCommBase* CZovKVTThreadConnectionManager::CreateConnection() {
    CZovKVTThreadChannel* channel = nullptr;
    try {
        // A channel may start threads of its own as it is made (the control channel's cache purge).
        channel = NewChannel();
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!channel) return nullptr;
    auto thread = channel->StartThread();
    if (!thread) {
        // No thread runs that could delete the channel, so it is deleted here.
        delete channel;
        return nullptr;
    }
    // Kept before the wait, so that Shutdown also waits for a thread that starts too late.
    KeepThread(thread);
    if (!channel->WaitForStartup()) {
        // The thread, late, ends as soon as it runs and takes the channel with it.
        thread->Quit();
        return nullptr;
    }
    return channel;
}

void CZovKVTThreadConnectionManager::KeepThread(std::shared_ptr<CZovKVTChannelThreadState> thread) {
    std::lock_guard guard(m_threadLock);
    // Threads that have ended are let go here, so a long-running runtime keeps no trace of them.
    std::erase_if(m_threads, [](const auto& kept) { return kept->HasEnded(); });
    m_threads.push_back(std::move(thread));
}

// A channel is only told to stop, without waiting, because its thread may still be using it; other
// connections go to the base class.
void CZovKVTThreadConnectionManager::DisposeConnection(CZovKVTCommBase* connection) {
    if (auto* channel = dynamic_cast<CZovKVTThreadChannel*>(connection)) {
        channel->Stop(false);  // the thread destroys the channel as it ends
        return;
    }
    CZovKVTConnectionManager::DisposeConnection(connection);
}

void CZovKVTThreadConnectionManager::OnAccepted() {
    std::list<CZovKVTThreadChannel*> refused;
    {
        std::lock_guard listGuard(m_listLock);
        // Held until the channel is filed: a client that answers the announcement at once, with a
        // ping or a second connection, waits here instead of finding its session unknown.
        std::lock_guard sessionGuard(m_sessionLock);
        for (CZovKVTCommBase* connection : m_accepted) {
            auto* channel = static_cast<CZovKVTThreadChannel*>(connection);
            int64_t session = ZovKVTRuntime::NewSessionId();
            while (m_sessions.count(session)) session = ZovKVTRuntime::NewSessionId();
            // Sent before Attach, which takes the socket away from this thread.
            channel->SendSessionStartMessage(session);
            channel->SetSessionId(session);
            if (channel->Attach(channel))
                m_sessions[session] = channel;
            else
                refused.push_back(channel);
        }
        m_accepted.clear();
    }
    // Refused channels were never filed under a session, so stopping their threads is all that is
    // left to do.
    for (CZovKVTThreadChannel* channel : refused) channel->Stop(false);
}

CZovKVTCommBase* CZovKVTThreadConnectionManager::FindConnection(int64_t session) {
    std::lock_guard guard(m_sessionLock);
    const auto it = m_sessions.find(session);
    return it == m_sessions.end() ? nullptr : it->second;
}

// Returns false for an unknown session, leaving extended untouched, and also when the channel
// refuses the connection. The setting is copied before Attach, since the channel's thread may use
// the connection as soon as it is posted.
bool CZovKVTThreadConnectionManager::AttachToSession(int64_t session, CZovKVTCommBase* connection, bool& extended) {
    std::lock_guard guard(m_sessionLock);
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end()) return false;
    extended = it->second->GetExtendedSession();
    connection->SetExtendedSession(extended);
    return it->second->Attach(connection);
}

bool CZovKVTThreadConnectionManager::IsSessionAlive(int64_t session) {
    std::lock_guard guard(m_sessionLock);
    const auto it = m_sessions.find(session);
    // A session that is still filed but whose thread no longer serves counts as not alive.
    return it != m_sessions.end() && it->second->GetIsThreadAlive();
}

bool CZovKVTThreadConnectionManager::RemoveSession(int64_t session) {
    std::shared_ptr<CZovKVTChannelThreadState> thread;
    {
        std::lock_guard guard(m_sessionLock);
        const auto it = m_sessions.find(session);
        if (it == m_sessions.end()) return false;
        // The shared thread state outlives the channel, so it can still be told to quit after the
        // lock is released.
        thread = it->second->GetThreadState();
        m_sessions.erase(it);
    }
    // Called without the session lock, because it takes g_timerLock, which comes first in the lock
    // order.
    StopHeartbeatTimer(session);
    if (thread) thread->Quit();  // the channel is destroyed as its thread ends
    OnSessionRemoved();
    return true;
}

int CZovKVTThreadConnectionManager::GetSessionCount() {
    std::lock_guard guard(m_sessionLock);
    return int(m_sessions.size());
}

void CZovKVTThreadConnectionManager::StartHeartbeatTimer(int64_t session) {
    // Held over SetTimer and the table entry: a timer that fires at once waits in OnTimerFired
    // until its entry exists.
    std::lock_guard timerGuard(g_timerLock);
    WindowHandle window = 0;
    uint32_t timerId = 0;
    {
        std::lock_guard guard(m_sessionLock);
        const auto it = m_sessions.find(session);
        if (it == m_sessions.end()) return;
        window = it->second->GetSocketWindow();
        timerId = it->second->GetTimerId();
    }
    if (window == 0) return;
    if (!SetTimer(window, timerId, ZovKVTRuntime::GetHeartbeatInterval())) return;
    Timers()[timerId] = TimerData{this, session, window};
}

// Returns true only if a timer was pending. The table is keyed by timer id and shared by all
// managers, so it is searched for both manager and session.
bool CZovKVTThreadConnectionManager::StopHeartbeatTimer(int64_t session) {
    std::lock_guard timerGuard(g_timerLock);
    auto& timers = Timers();
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->second.manager != this || it->second.session != session) continue;
        KillTimer(it->second.window, it->first);
        timers.erase(it);
        return true;
    }
    return false;
}

void CZovKVTThreadConnectionManager::OnTimerFired(WindowHandle window, uint32_t timerId) {
    std::unique_lock timerGuard(g_timerLock);
    KillTimer(window, timerId);  // every heartbeat timer fires once
    auto& timers = Timers();
    const auto it = timers.find(timerId);
    // The timer was stopped after its message had been queued: nothing is left to end.
    if (it == timers.end()) return;
    const TimerData data = it->second;
    timers.erase(it);
    // Released before the callback, as ending a session may lead back to StopHeartbeatTimer and
    // this mutex is not recursive.
    timerGuard.unlock();
    data.manager->OnHeartbeatTimeout(data.session);
}

void CZovKVTThreadConnectionManager::OnHeartbeatTimeout(int64_t session) {
    CZovKVTThreadChannel* channel = nullptr;
    {
        // Covers the lookup only, so that RemoveSession can take the lock while the application is
        // being removed.
        std::lock_guard guard(m_sessionLock);
        const auto it = m_sessions.find(session);
        if (it == m_sessions.end()) return;
        channel = it->second;
    }
    // The timer fires on the channel's own thread, which alone ends the channel: it is alive here.
    channel->RemoveApplication();
}

// The timers themselves are not killed; one that still fires finds no entry and does nothing.
void CZovKVTThreadConnectionManager::RemoveTimerEntries() {
    std::lock_guard timerGuard(g_timerLock);
    std::erase_if(Timers(), [this](const auto& entry) { return entry.second.manager == this; });
}

void CZovKVTThreadConnectionManager::Shutdown() {
    // The destructor calls this again after EndService; the second call returns here.
    if (m_shutDown) return;
    m_shutDown = true;
    DestroyAccepted();
    // Sessions are unfiled one by one and waited for without the lock, which a channel's thread
    // may need in order to end.
    for (;;) {
        std::shared_ptr<CZovKVTChannelThreadState> thread;
        {
            std::lock_guard guard(m_sessionLock);
            if (m_sessions.empty()) break;
            thread = m_sessions.begin()->second->GetThreadState();
            m_sessions.erase(m_sessions.begin());
        }
        if (thread) {
            thread->Quit();
            thread->WaitEnded(ZovKVTRuntime::GetChannelStopTimeout());
        }
    }
    RemoveTimerEntries();
    std::vector<std::shared_ptr<CZovKVTChannelThreadState>> threads;
    {
        std::lock_guard guard(m_threadLock);
        // Also holds threads without a session, such as late starters or those of removed
        // sessions. A session thread that overran its wait above is waited for once more, so it
        // can cost twice the timeout.
        threads.swap(m_threads);
    }
    for (const auto& thread : threads) {
        thread->Quit();
        if (thread->WaitEnded(ZovKVTRuntime::GetChannelStopTimeout())) continue;
        CZovKVTLog::Instance().fn_WriteLine(u"A channel thread did not end in time.");
        std::lock_guard guard(m_threadLock);
        // Handed on through TakeLingeringThreads, so that a caller can still follow the thread.
        m_lingering.push_back(thread);
    }
}

void CZovKVTThreadConnectionManager::EndService() {
    Shutdown();
    CZovKVTConnectionManager::EndService();
}

std::vector<std::shared_ptr<CZovKVTChannelThreadState>> CZovKVTThreadConnectionManager::TakeLingeringThreads() {
    std::lock_guard guard(m_threadLock);
    // Leaves the list empty, so each thread is handed out once.
    return std::exchange(m_lingering, {});
}
