/*
 * Gives each socket object a process-unique number and routes its events to the thread it is
 * registered with. The static functions work on the calling thread's dispatch, so attaching,
 * looking up and detaching a handle must happen on the same thread. AsyncEvent and
 * KillAttachedSocket instead use the dispatch stored in the socket, read under m_dispatchLock, and
 * so reach the owning thread's dispatch from other threads too.
 */
#include <Zov/Socket/CAsyncSocketEx.h>

#include <Zov/Socket/SocketErrors.h>

#include "SocketDispatch.h"

#include <atomic>
#include <chrono>

namespace Zov::Socket {

namespace {

// How long a raised accept may wait for the listener's thread to take it.
constexpr std::chrono::milliseconds kAcceptDeliveryTimeout{15000};

unsigned int NextHandle() {
    static std::atomic<unsigned int> next{1};
    for (;;) {
        const unsigned int handle = next.fetch_add(1);
        // Zero can come up once the counter wraps, and the placeholder is the key under which
        // Accept registers its target for a while, so neither may belong to a socket.
        if (handle != 0 && handle != kAcceptPlaceholderHandle) return handle;
    }
}

}  // namespace

CAsyncSocketEx::CAsyncSocketEx() : m_handle(NextHandle()) {}

// A copy gets its own handle and starts without a dispatch; sharing the handle would mix up two
// sockets' notifications.
CAsyncSocketEx::CAsyncSocketEx(const CAsyncSocketEx&) : m_handle(NextHandle()) {}

CAsyncSocketEx& CAsyncSocketEx::operator=(const CAsyncSocketEx&) { return *this; }

CAsyncSocketEx::~CAsyncSocketEx() { KillAttachedSocket(); }

void CAsyncSocketEx::OnReceive(int) {}
void CAsyncSocketEx::OnSend(int) {}
void CAsyncSocketEx::OnOutOfBandData(int) {}
void CAsyncSocketEx::OnAccept(int) {}
void CAsyncSocketEx::OnConnect(int) {}
void CAsyncSocketEx::OnClose(int) {}

CAsyncSocketEx* CAsyncSocketEx::LookupHandle(unsigned int handle, int dead) {
    auto dispatch = Detail::SocketDispatch::ForThisThread();
    // The address 1 only means "yes" here and must not be dereferenced.
    if (dead) return dispatch->IsDead(handle) ? reinterpret_cast<CAsyncSocketEx*>(uintptr_t(1)) : nullptr;
    return dispatch->Lookup(handle);
}

void CAsyncSocketEx::AttachHandle(unsigned int handle, CAsyncSocketEx* socket, int dead) {
    auto dispatch = Detail::SocketDispatch::ForThisThread();
    if (dead)
        dispatch->AttachDead(handle);
    else
        dispatch->Attach(handle, socket);
}

void CAsyncSocketEx::DetachHandle(unsigned int handle, int dead) {
    auto dispatch = Detail::SocketDispatch::ForThisThread();
    if (dead)
        dispatch->DetachDead(handle);
    else
        dispatch->Detach(handle);
}

void CAsyncSocketEx::KillSocket(unsigned int handle, CAsyncSocketEx* socket) {
    Detail::SocketDispatch::ForThisThread()->Kill(handle, socket);
}

void CAsyncSocketEx::DoCallBack(unsigned int wParam, long lParam) {
    Detail::SocketDispatch::ForThisThread()->DoCallBack(wParam, lParam);
}

int CAsyncSocketEx::ProcessAuxQueue() { return Detail::SocketDispatch::ForThisThread()->ProcessQueue(); }

void CAsyncSocketEx::AuxQueueAdd(unsigned int message, unsigned int wParam, long lParam) {
    Detail::SocketDispatch::ForThisThread()->Add({message, wParam, lParam});
}

bool CAsyncSocketEx::IsAttachedToDispatch() const {
    std::lock_guard<std::mutex> guard(m_dispatchLock);
    return m_dispatch != nullptr;
}

Zov::Platform::WindowHandle CAsyncSocketEx::NotificationWindow() const {
    std::shared_ptr<Detail::SocketDispatch> dispatch;
    {
        // The copied pointer keeps the dispatch alive after the lock is released.
        std::lock_guard<std::mutex> guard(m_dispatchLock);
        dispatch = m_dispatch;
    }
    return dispatch ? dispatch->Window() : 0;
}

void CAsyncSocketEx::AsyncEvent(long event, int error) {
    const Zov::Platform::WindowHandle window = NotificationWindow();
    if (window == 0) return;
    // Event in the low 16 bits, error in the high ones: FD_CLOSE (32) with WSAECONNRESET (10054)
    // gives 0x27460020.
    const auto lParam = Zov::Platform::LParam(uint32_t(event & 0xFFFF) | uint32_t(error & 0xFFFF) << 16);
    // Only an accept waits for the receiving thread; other events are queued, so a pushing peer is
    // not held up.
    if (event == FD_ACCEPT)
        Zov::Platform::SendMessage(window, kSocketEventMessage, m_handle, lParam, kAcceptDeliveryTimeout);
    else
        Zov::Platform::PostMessage(window, kSocketEventMessage, m_handle, lParam);
}

void CAsyncSocketEx::KillAttachedSocket() {
    std::shared_ptr<Detail::SocketDispatch> dispatch;
    {
        std::lock_guard<std::mutex> guard(m_dispatchLock);
        dispatch = m_dispatch;
    }
    if (dispatch) dispatch->Kill(m_handle, this);
}

}  // namespace Zov::Socket
