#pragma once
// One thread's socket dispatch (see CAsyncSocketEx.h). Shared so that sockets closed on another
// thread, or after the thread has ended, can still take themselves out of it; every member is
// guarded by its own lock. Handlers are always called without that lock held.

#include <Zov/Platform/ThreadMessage.h>
#include <Zov/Socket/CAsyncSocketEx.h>
#include <Zov/Socket/CSocketWndEx.h>

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Zov::Socket::Detail {

class SocketDispatch : public std::enable_shared_from_this<SocketDispatch> {
public:
    struct Notification {
        Zov::Platform::MessageId message;
        unsigned int wParam;
        long lParam;
    };

    // The calling thread's dispatch, made on first use.
    static std::shared_ptr<SocketDispatch> ForThisThread();

    CAsyncSocketEx* Lookup(unsigned int handle);
    bool IsDead(unsigned int handle);
    void Attach(unsigned int handle, CAsyncSocketEx* socket);
    void AttachDead(unsigned int handle);
    void Detach(unsigned int handle);
    void DetachDead(unsigned int handle);
    void Kill(unsigned int handle, CAsyncSocketEx* socket);
    void DoCallBack(unsigned int handle, long lParam);
    int ProcessQueue();
    void Add(const Notification& notification);
    Zov::Platform::WindowHandle Window();

private:
    void DropWindowLocked();

    std::mutex m_lock;
    std::unordered_map<unsigned int, CAsyncSocketEx*> m_sockets;
    std::unordered_map<unsigned int, int> m_dead;
    std::deque<Notification> m_queue;
    std::unique_ptr<CSocketWndEx> m_window;
};

}  // namespace Zov::Socket::Detail
