#include <Zov/Socket/CAsyncMemSocket.h>

#include <Zov/Socket/CSocketManager.h>
#include <Zov/Socket/SocketErrors.h>

#include "MemSocketOptions.h"
#include "MemSocketTesting.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace Zov::Socket {

namespace {

// How long a connect waits for the listener's thread to take the accept notification, and then
// for the accept (tests shorten it).
std::atomic<int64_t> g_acceptWaitMs{15000};

std::chrono::milliseconds AcceptWait() { return std::chrono::milliseconds(g_acceptWaitMs.load()); }
// How long the accepting thread rests after each accept before it goes on.
constexpr std::chrono::milliseconds kAcceptRest{50};

int AsyncFail(int error) {
    SetLastSocketError(error);
    return 0;
}

int AsyncFailed(int error) {
    SetLastSocketError(error);
    return SOCKET_ERROR;
}

}  // namespace

CAsyncMemSocket::CAsyncMemSocket() = default;

CAsyncMemSocket::~CAsyncMemSocket() {
    m_handler = nullptr;
    Close();
    // Connects still waiting go with the listener: each is refused when its wait for the accept
    // ends, and an end made in advance leaves its client.
    std::deque<std::shared_ptr<PendingConnection>> pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pending.swap(m_pending);
    }
    for (const auto& entry : pending) {
        std::unique_ptr<CAsyncMemSocket> advance;
        {
            std::lock_guard<std::mutex> guard(entry->lock);
            advance = std::move(entry->advance);
            entry->connecting = nullptr;
        }
    }
    // No peer may still be pushing (and raising events) into this socket once it is gone.
    EndConnection();
}

void CAsyncMemSocket::SetEventHandler(ISocketEventHandler* handler) { m_handler = handler; }

int CAsyncMemSocket::Create(unsigned int port, int, long events, const char16_t*) {
    if (m_port != 0) return AsyncFail(WSAEINVAL);
    int result = 0;
    if (port == 0) {
        SetLastSocketError(WSAEINVAL);
    } else if (const int error = CSocketManager::Instance().BindSocket(port, this); error != 0) {
        SetLastSocketError(error);
    } else {
        m_port = port;
        result = 1;
    }
    AttachHandle(GetHandle(), this, 0);
    AsyncSelect(events);
    m_attached = true;
    return result;
}

void CAsyncMemSocket::Close() {
    Disconnect();
    if (m_attached) {
        KillAttachedSocket();
        m_attached = false;
    }
    if (m_port != 0) {
        fn_ZovSocket_RemoveSocketListen(this);
        m_port = 0;
    }
    // Connects already queued stay queued: an Accept still takes them.
    m_readPending = false;
    m_closePending = false;
}

int CAsyncMemSocket::Send(const void* data, int length, int) {
    if (!IsConnected()) return AsyncFailed(WSAENOTCONN);
    if (length < 0 || (length > 0 && !data)) return AsyncFailed(WSAEFAULT);
    bool notConnected = false;
    const int sent = SendToPeer(data, length, m_blocking ? -1 : 0, &notConnected);
    if (sent < 0) return AsyncFailed(notConnected ? WSAENOTCONN : WSAEINTR);
    return sent;
}

int CAsyncMemSocket::Receive(void* buffer, int length, int flags) {
    if (length < 0 || (length > 0 && !buffer)) return AsyncFailed(WSAEFAULT);
    CBuffer& received = ReceiveBuffer();
    if (!received.GetCanRead()) {
        if (PeerGoneAndDrained()) return AsyncFailed(WSAENOTCONN);
        // Blocking mode waits until bytes arrive or the connection ends.
        if (m_blocking && WaitForData(Zov::Platform::Event::kInfinite) == WaitResult::Disconnected)
            return AsyncFailed(WSAECONNRESET);
    }
    m_readPending = false;
    const bool peek = (flags & MSG_PEEK) != 0;
    const int count = received.Read(buffer, length, peek);
    if (!peek) RaiseReadIfDue();
    RaiseCloseIfDue();
    return count;
}

void CAsyncMemSocket::RaiseReadIfDue() {
    if (!(m_events & FD_READ) || !ReceiveBuffer().GetCanRead()) return;
    if (!m_readPending.exchange(true)) AsyncEvent(FD_READ);
}

void CAsyncMemSocket::RaiseCloseIfDue() {
    if (ReceiveBuffer().GetCanRead()) return;
    if (m_closePending.exchange(false) && (m_events & FD_CLOSE)) AsyncEvent(FD_CLOSE);
}

void CAsyncMemSocket::OnPeerDisconnected() {
    m_closePending = true;
    RaiseCloseIfDue();
}

int CAsyncMemSocket::AsyncSelect(long events) {
    m_events = events;
    return 1;
}

int CAsyncMemSocket::PushData(const void* data, int length, int timeout) {
    const int pushed = CMemSocketConnect::PushData(data, length, timeout);
    if (pushed > 0) RaiseReadIfDue();
    return pushed;
}

std::shared_ptr<CAsyncMemSocket::Offer> CAsyncMemSocket::OfferConnection(ISocketConnect* connecting) {
    auto* client = dynamic_cast<CMemSocketConnect*>(connecting);
    if (!client) return nullptr;
    auto offer = std::make_shared<Offer>();
    offer->entry = std::make_shared<PendingConnection>();
    PendingConnection& entry = *offer->entry;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_port == 0) return nullptr;
        // No more connects wait than the backlog allows (none with a backlog of 0).
        if (int(m_pending.size()) >= m_backlog) return nullptr;
        if (!m_conditionalAccept) {
            // The client is connected at once; what it sends collects until the accept.
            entry.advance = std::make_unique<CAsyncMemSocket>();
            if (!entry.advance->ConnectTo(client)) return nullptr;
            entry.completed = true;
            entry.done.Set();
        } else {
            entry.connecting = client;
        }
        m_pending.push_back(offer->entry);
    }
    if (m_events & FD_ACCEPT) {
        offer->acceptWindow = NotificationWindow();
        offer->acceptHandle = GetHandle();
    }
    return offer;
}

bool CAsyncMemSocket::CompleteConnection(const Offer& offer) {
    if (offer.acceptWindow != 0) {
        // Handled on the listener's thread before this returns; a listener closed meanwhile has
        // its handle dropped by the dispatch.
        Zov::Platform::SendMessage(offer.acceptWindow, kSocketEventMessage, offer.acceptHandle,
                                   Zov::Platform::LParam(FD_ACCEPT), AcceptWait());
    }
    PendingConnection& entry = *offer.entry;
    entry.done.Wait(AcceptWait());
    std::lock_guard<std::mutex> guard(entry.lock);
    if (!entry.completed) {
        entry.abandoned = true;
        entry.connecting = nullptr;
        return false;
    }
    return true;
}

bool CAsyncMemSocket::AddConnection(ISocketConnect* connecting) {
    const auto offer = OfferConnection(connecting);
    return offer && CompleteConnection(*offer);
}

int CAsyncMemSocket::Accept(ISocketAsync* target, sockaddr*, int*) {
    if (!target) return AsyncFail(WSAENOTSOCK);
    auto* targetEnd = dynamic_cast<CMemSocketConnect*>(target);
    auto* targetSocket = dynamic_cast<CAsyncSocketEx*>(target);
    if (!targetEnd || targetEnd == this) return AsyncFail(WSAENOTSOCK);
    if (targetEnd->IsConnected()) return AsyncFail(WSAEISCONN);

    std::shared_ptr<PendingConnection> entry;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Connects whose thread stopped waiting are gone.
        while (!m_pending.empty()) {
            auto& front = m_pending.front();
            bool abandoned;
            {
                std::lock_guard<std::mutex> entryGuard(front->lock);
                abandoned = front->abandoned;
            }
            if (!abandoned) break;
            m_pending.pop_front();
        }
        if (m_pending.empty()) return AsyncFail(WSAEMFILE);
        entry = m_pending.front();
        m_pending.pop_front();
    }
    if (targetSocket) {
        AttachHandle(kAcceptPlaceholderHandle, targetSocket, 0);
        if (!LookupHandle(kAcceptPlaceholderHandle, 0)) return 0;
    }

    std::unique_ptr<CAsyncMemSocket> advance;
    {
        std::lock_guard<std::mutex> guard(entry->lock);
        if (entry->advance) {
            advance = std::move(entry->advance);
            // The client now talks to the target; what it sent before comes first.
            if (CMemSocketConnect::HandOver(advance.get(), targetEnd)) {
                int early = 0;
                advance->GetRawData(nullptr, early);
                if (early > 0) {
                    std::vector<char> bytes(static_cast<size_t>(early));
                    advance->GetRawData(bytes.data(), early);
                    targetEnd->MergeRawData(bytes.data(), early);
                }
            }
        } else if (entry->connecting && !entry->abandoned) {
            targetEnd->ConnectTo(entry->connecting);
            entry->connecting = nullptr;
        }
        entry->completed = true;
    }
    entry->done.Set();
    advance.reset();

    if (targetSocket && LookupHandle(kAcceptPlaceholderHandle, 0) == targetSocket) {
        DetachHandle(kAcceptPlaceholderHandle, 0);
        AttachHandle(targetSocket->GetHandle(), targetSocket, 0);
    }
    if (auto* accepted = dynamic_cast<CAsyncMemSocket*>(target)) {
        accepted->m_attached = targetSocket != nullptr;
        accepted->AsyncSelect(m_events);
        // Bytes that came before the accept, or while the socket changed its registration (their
        // notification had nowhere to go), and a client that has already gone, are announced.
        accepted->m_readPending = false;
        accepted->RaiseReadIfDue();
        if (!accepted->IsConnected()) accepted->OnPeerDisconnected();
    }
    std::this_thread::sleep_for(kAcceptRest);
    return 1;
}

int CAsyncMemSocket::Listen(int backlog) {
    if (m_port == 0) return AsyncFail(WSAEINVAL);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_backlog = backlog;
    }
    if (const int error = fn_ZovSocket_AddSocketListen(this); error != 0) return AsyncFail(error);
    return 1;
}

int CAsyncMemSocket::Attach(unsigned int, long events) {
    m_attached = true;
    AttachHandle(GetHandle(), this, 0);
    AsyncSelect(events);
    // What came while the socket belonged to no thread raised nothing (bytes, a client that has
    // gone): it is announced to the thread that takes it now, as after an accept.
    m_readPending = false;
    RaiseReadIfDue();
    if (!IsConnected()) OnPeerDisconnected();
    return 1;
}

unsigned int CAsyncMemSocket::Detach() {
    AsyncSelect(0);
    KillAttachedSocket();
    m_attached = false;
    return GetHandle();
}

int CAsyncMemSocket::SetSockOpt(int option, const void* value, int length, int level) {
    Detail::MemSocketOptions options{m_sendBufferOption, m_noDelayOption, 0, true};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        options.conditionalAccept = m_conditionalAccept;
    }
    const int result = Detail::SetMemSocketOption(ReceiveBuffer(), options, option, value, length, level);
    m_sendBufferOption = options.sendBuffer;
    m_noDelayOption = options.noDelay;
    std::lock_guard<std::mutex> guard(m_lock);
    m_conditionalAccept = options.conditionalAccept;
    return result;
}

int CAsyncMemSocket::IOCtl(long command, unsigned long* argument) {
    if (command != long(FIONBIO)) return AsyncFail(WSAEINVAL);
    if (!argument) return AsyncFail(WSAEFAULT);
    if (*argument != 0) {
        m_blocking = false;
        return 1;
    }
    // Blocking mode and notifications exclude each other.
    if (m_events != 0) return AsyncFail(WSAEINVAL);
    m_blocking = true;
    return 1;
}

uint32_t CAsyncMemSocket::GetPort() { return m_port; }

void CAsyncMemSocket::OnReceive(int error) {
    if (m_handler) m_handler->OnReceive(error);
}
void CAsyncMemSocket::OnSend(int error) {
    if (m_handler) m_handler->OnSend(error);
}
void CAsyncMemSocket::OnOutOfBandData(int error) {
    if (m_handler) m_handler->OnOutOfBandData(error);
}
void CAsyncMemSocket::OnAccept(int error) {
    if (m_handler) m_handler->OnAccept(error);
}
void CAsyncMemSocket::OnConnect(int error) {
    if (m_handler) m_handler->OnConnect(error);
}
void CAsyncMemSocket::OnClose(int error) {
    if (m_handler) m_handler->OnClose(error);
}

namespace Testing {

void SetAcceptWait(std::chrono::milliseconds wait) { g_acceptWaitMs = wait.count(); }

}  // namespace Testing

}  // namespace Zov::Socket
