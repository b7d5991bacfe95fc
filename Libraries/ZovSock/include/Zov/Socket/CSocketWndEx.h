#pragma once
// The hidden window of a thread's socket dispatch (see CAsyncSocketEx.h): its two messages queue
// the notification and then deliver the thread's queued notifications.

#include <Zov/Platform/ThreadMessage.h>

#include <memory>

namespace Zov::Socket {

namespace Detail {
class SocketDispatch;
}

class CSocketWndEx {
public:
    // Made on the thread it serves; throws std::logic_error when that thread has no message loop.
    explicit CSocketWndEx(std::weak_ptr<Detail::SocketDispatch> dispatch);
    CSocketWndEx(const CSocketWndEx&) = delete;
    CSocketWndEx& operator=(const CSocketWndEx&) = delete;

    Zov::Platform::WindowHandle Handle() const { return m_window.Handle(); }
    Zov::Platform::ThreadId Thread() const { return m_window.Thread(); }

private:
    Zov::Platform::MessageWindow m_window;
};

}  // namespace Zov::Socket
