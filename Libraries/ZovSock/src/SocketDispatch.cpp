/*
 * Routes socket notifications to the sockets attached to a thread. Messages from the window enter
 * through Add, ProcessQueue takes them out in order, and DoCallBack finds the socket by its handle
 * and calls the handler for the event. Kill removes a socket and posts a dead message behind the
 * events already posted for it; until that marker arrives, events for the handle are dropped. The
 * last socket to leave takes the window, the dead counts and the queue with it.
 */
#include "SocketDispatch.h"

#include <Zov/Socket/SocketErrors.h>

namespace Zov::Socket::Detail {

std::shared_ptr<SocketDispatch> SocketDispatch::ForThisThread() {
    thread_local std::shared_ptr<SocketDispatch> dispatch = std::make_shared<SocketDispatch>();
    return dispatch;
}

CAsyncSocketEx* SocketDispatch::Lookup(unsigned int handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_sockets.find(handle);
    return it == m_sockets.end() ? nullptr : it->second;
}

bool SocketDispatch::IsDead(unsigned int handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dead.count(handle) != 0;
}

void SocketDispatch::Attach(unsigned int handle, CAsyncSocketEx* socket) {
    if (!socket) return;
    {
        // A socket moves to this thread: it leaves the dispatch it was attached to.
        std::shared_ptr<SocketDispatch> previous;
        {
            std::lock_guard<std::mutex> guard(socket->m_dispatchLock);
            previous = socket->m_dispatch;
        }
        // Runs before m_lock is taken, because two sockets moving in opposite directions could
        // otherwise deadlock on the two dispatches. The socket's own lock is free again too, since
        // Detach takes it.
        if (previous && previous.get() != this) previous->Detach(socket->GetHandle());
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // The window belongs to the thread's current message loop; a loop that has ended took the
    // old window's messages with it.
    const Zov::Platform::ThreadId loop = Zov::Platform::CurrentThreadId();
    if (m_window && m_window->Thread() != loop) m_window.reset();
    if (!m_window && loop != 0) m_window = std::make_unique<CSocketWndEx>(weak_from_this());
    m_sockets[handle] = socket;
    // The dispatch lock comes before the socket's lock, the same order as in Detach.
    std::lock_guard<std::mutex> socketGuard(socket->m_dispatchLock);
    socket->m_dispatch = shared_from_this();
}

void SocketDispatch::AttachDead(unsigned int handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_dead[handle];
}

void SocketDispatch::DropWindowLocked() {
    // The caller holds m_lock. Without the window no marker would arrive to lower the dead counts,
    // and a reused handle would stay blocked, so they are cleared as well.
    m_window.reset();
    m_dead.clear();
    m_queue.clear();
}

void SocketDispatch::Detach(unsigned int handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_sockets.find(handle);
    if (it == m_sockets.end()) return;
    {
        std::lock_guard<std::mutex> socketGuard(it->second->m_dispatchLock);
        if (it->second->m_dispatch.get() == this) it->second->m_dispatch.reset();
    }
    m_sockets.erase(it);
    if (m_sockets.empty()) DropWindowLocked();
}

void SocketDispatch::DetachDead(unsigned int handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_dead.find(handle);
    if (it == m_dead.end()) return;
    // A handle killed twice before its markers arrive has count 2; the first marker lowers it to
    // 1, and only the second lets events through again.
    if (it->second <= 1)
        m_dead.erase(it);
    else
        --it->second;
}

void SocketDispatch::Kill(unsigned int handle, CAsyncSocketEx* socket) {
    Detach(handle);
    std::lock_guard<std::mutex> guard(m_lock);
    // If Detach removed the last socket, the window went with it and no marker is posted.
    if (!m_window || !socket) return;
    // Counted only when the post succeeds, since the marker's arrival is what lowers the count.
    // m_lock keeps DetachDead from handling the marker before it is counted.
    if (Zov::Platform::PostMessage(m_window->Handle(), kSocketDeadMessage, handle, 0)) ++m_dead[handle];
}

Zov::Platform::WindowHandle SocketDispatch::Window() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_window ? m_window->Handle() : 0;
}

void SocketDispatch::DoCallBack(unsigned int handle, long lParam) {
    CAsyncSocketEx* socket = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (handle == 0 && lParam == 0) return;
        if (m_dead.count(handle)) return;
        const auto it = m_sockets.find(handle);
        if (it != m_sockets.end()) {
            socket = it->second;
        } else {
            // A socket being accepted takes the first event for an unknown handle as its own.
            const auto placeholder = m_sockets.find(kAcceptPlaceholderHandle);
            if (placeholder == m_sockets.end()) return;
            socket = placeholder->second;
            m_sockets.erase(placeholder);
            // Filed under its real handle, the socket is found directly by later events.
            m_sockets[handle] = socket;
        }
    }
    const int error = int((unsigned long)(lParam) >> 16 & 0xFFFF);
    switch (lParam & 0xFFFF) {
    case FD_READ: socket->OnReceive(error); break;
    case FD_WRITE: socket->OnSend(error); break;
    case FD_OOB: socket->OnOutOfBandData(error); break;
    case FD_ACCEPT: socket->OnAccept(error); break;
    case FD_CONNECT: socket->OnConnect(error); break;
    case FD_CLOSE: socket->OnClose(error); break;
    default: break;
    }
}

void SocketDispatch::Add(const Notification& notification) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(notification);
}

int SocketDispatch::ProcessQueue() {
    // Keeps this dispatch alive should a handler close the thread's last socket.
    const std::shared_ptr<SocketDispatch> self = shared_from_this();
    int processed = 0;
    // The lock is taken anew for each entry and released before the handler runs, so a handler may
    // add notifications or drain the queue itself without deadlock.
    for (;;) {
        Notification next;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_queue.empty()) break;
            next = m_queue.front();
            m_queue.pop_front();
        }
        ++processed;
        if (next.message == kSocketEventMessage)
            DoCallBack(next.wParam, next.lParam);
        else if (next.message == kSocketDeadMessage)
            DetachDead(next.wParam);
    }
    return processed;
}

}  // namespace Zov::Socket::Detail
