/*
 * Takes the event and dead messages arriving at a thread's notification window, adds each to that
 * thread's dispatch and drains the queue at once, ignoring messages whose dispatch, held only
 * weakly, is gone.
 */
#include <Zov/Socket/CSocketWndEx.h>

#include <Zov/Socket/CAsyncSocketEx.h>

#include "SocketDispatch.h"

namespace Zov::Socket {

CSocketWndEx::CSocketWndEx(std::weak_ptr<Detail::SocketDispatch> dispatch) : m_window(kNotificationWindowName) {
    auto handler = [dispatch](const Zov::Platform::Message& message) -> Zov::Platform::LResult {
        if (auto d = dispatch.lock()) {
            d->Add({message.message, unsigned(message.wParam), long(message.lParam)});
            d->ProcessQueue();
        }
        return 0;
    };
    m_window.OnMessage(kSocketEventMessage, handler);
    m_window.OnMessage(kSocketDeadMessage, handler);
}

}  // namespace Zov::Socket
