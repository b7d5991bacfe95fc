/*
 * Tracks a channel's thread from start to end and lets other threads post to it or stop it. The
 * id, the serving flag and the early quit request share one lock, so a message is accepted only
 * between MarkStarted and the end of FinishServing. The thread itself calls these two, around its
 * message loop, while others use Post, Quit and WaitEnded.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelThreadState.h>

using namespace Zov::Platform;

CZovKVTChannelThreadState::~CZovKVTChannelThreadState() {
    if (!m_thread.joinable()) return;
    // A thread cannot join itself, and joining one that has not ended could block the destructor.
    if (m_thread.get_id() == std::this_thread::get_id() || !m_ended.IsSet())
        m_thread.detach();
    else
        m_thread.join();  // it has set its end event: only its return is left
}

bool CZovKVTChannelThreadState::WaitEnded(std::chrono::milliseconds timeout) {
    if (!m_ended.Wait(timeout)) return false;
    std::thread ended;
    {
        std::lock_guard guard(m_lock);
        // Moved out under the lock so that one caller alone joins, and the join runs without the
        // lock, which the ending thread may still need.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) ended = std::move(m_thread);
    }
    // Only the thread's return is left: its closure, which may still hold this object (the
    // caller's reference keeps it alive meanwhile).
    if (ended.joinable()) ended.join();
    return true;
}

ThreadId CZovKVTChannelThreadState::Id() const {
    std::lock_guard guard(m_lock);
    return m_id;
}

bool CZovKVTChannelThreadState::IsCurrentThread() const {
    const ThreadId id = Id();
    return id != 0 && id == CurrentThreadId();
}

bool CZovKVTChannelThreadState::IsServing() const {
    std::lock_guard guard(m_lock);
    return m_serving;
}

bool CZovKVTChannelThreadState::Post(MessageId message, WParam wParam, LParam lParam) {
    std::lock_guard guard(m_lock);
    // Posted under the lock, so serving cannot end between the check and the post.
    return m_serving && PostThreadMessage(m_id, message, wParam, lParam);
}

bool CZovKVTChannelThreadState::Quit() {
    std::lock_guard guard(m_lock);
    if (m_id == 0) {
        // Not running yet: it leaves its loop as soon as it enters it.
        m_quitOnStart = true;
        return true;
    }
    return m_serving && PostQuitMessage(m_id, 0);
}

void CZovKVTChannelThreadState::KeepAlive(std::shared_ptr<void> owner) {
    std::lock_guard guard(m_lock);
    m_keptAlive.push_back(std::move(owner));
}

void CZovKVTChannelThreadState::SetThread(std::thread thread) {
    std::lock_guard guard(m_lock);
    m_thread = std::move(thread);
}

void CZovKVTChannelThreadState::MarkStarted(ThreadId id) {
    {
        std::lock_guard guard(m_lock);
        m_id = id;
        m_serving = true;
        // Makes up for a Quit that came before there was an id to post to.
        if (m_quitOnStart) PostQuitMessage(id, 0);
    }
    m_started.Set();
}

void CZovKVTChannelThreadState::FinishServing(MessageLoop& loop) {
    for (;;) {
        std::unique_lock guard(m_lock);
        Message message;
        const auto result = loop.GetMessage(message, std::chrono::milliseconds(0));
        if (result == MessageLoop::WaitResult::TimedOut) {
            // The queue was found empty under the same lock that Post takes, so no accepted
            // message is left behind.
            m_serving = false;
            return;
        }
        // Released before dispatching, since a handler may call Post or Quit, which take this
        // lock.
        guard.unlock();
        if (result == MessageLoop::WaitResult::Message) loop.Dispatch(message);
    }
}
