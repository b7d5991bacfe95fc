#include <Zov/Socket/CMemSocketConnect.h>

#include <Zov/Platform/SpinWait.h>

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace Zov::Socket {

namespace {

struct Links {
    std::mutex lock;
    std::condition_variable idle;  // an end's push count dropped to 0
    // Threads in WaitUntilNoPushes. A push ends without the lock (it would make the sender and
    // the receiving thread, which answers at once, queue on it), and takes it to wake a waiter
    // only when there is one.
    std::atomic<int> waiting{0};
};

Links& TheLinks() {
    static Links* links = new Links;  // outlives ends destroyed during exit
    return *links;
}

// How long a reader looks for the peer's answer before it sleeps on the buffer's event: about
// what the wake-up it may save costs (see kWakeUpCost), twice over, as a peer that answers at
// once (an echo, a runtime's acknowledgement) is mostly asleep itself and is woken by the message
// first. A peer with more work to do wakes the reader directly when it writes.
constexpr std::chrono::microseconds kSpinBeforeBlocking = 2 * Zov::Platform::kWakeUpCost;

}  // namespace

void CMemSocketConnect::EndInbound(CMemSocketConnect* end) {
    Links& links = TheLinks();
    // end may be destroyed as soon as its count reaches 0: not touched afterwards.
    if (end->m_inbound.fetch_sub(1) == 1 && links.waiting.load() > 0) {
        std::lock_guard<std::mutex> guard(links.lock);
        links.idle.notify_all();
    }
}

std::chrono::milliseconds CMemSocketConnect::WaitDuration(int timeoutSeconds) {
    if (timeoutSeconds < 0) return Zov::Platform::Event::kInfinite;
    return std::chrono::seconds(timeoutSeconds);
}

CMemSocketConnect::CMemSocketConnect() { m_disconnect.Set(); }

CMemSocketConnect::~CMemSocketConnect() { EndConnection(); }

bool CMemSocketConnect::IsConnected() const { return m_peer.load(std::memory_order_acquire) != nullptr; }

bool CMemSocketConnect::PeerGoneAndDrained() {
    // The peer first: what it sent before it went is buffered by then, so the look at the buffer
    // that follows sees it. The other order would report the end while its last bytes wait.
    return !IsConnected() && !m_buffer.GetCanRead();
}

bool CMemSocketConnect::ConnectTo(ISocketConnect* peer) {
    auto* other = dynamic_cast<CMemSocketConnect*>(peer);
    std::lock_guard<std::mutex> guard(TheLinks().lock);
    if (!other || other == this || m_peer) return false;
    if (other->m_peer && other->m_peer != this) return false;
    m_peer = other;
    other->m_peer = this;
    m_disconnect.Reset();
    other->m_disconnect.Reset();
    return true;
}

bool CMemSocketConnect::DisconnectFrom(ISocketConnect* peer) {
    Links& links = TheLinks();
    CMemSocketConnect* other = nullptr;
    {
        std::lock_guard<std::mutex> guard(links.lock);
        if (!peer || peer != m_peer) return false;
        other = m_peer;
        m_peer = nullptr;
        if (other->m_peer == this) other->m_peer = nullptr;
        ++other->m_inbound;  // keeps the peer alive while it is told
    }
    m_disconnect.Set();
    other->m_disconnect.Set();
    other->OnPeerDisconnected();
    EndInbound(other);
    return true;
}

bool CMemSocketConnect::Disconnect() {
    ISocketConnect* peer = nullptr;
    {
        std::lock_guard<std::mutex> guard(TheLinks().lock);
        peer = m_peer;
    }
    return peer ? DisconnectFrom(peer) : false;
}

bool CMemSocketConnect::SwitchConnection(ISocketConnect* oldPeer, ISocketConnect* newPeer) {
    {
        std::lock_guard<std::mutex> guard(TheLinks().lock);
        if (!oldPeer || oldPeer != m_peer) return false;
    }
    DisconnectFrom(oldPeer);
    ConnectTo(newPeer);
    return true;
}

bool CMemSocketConnect::HandOver(CMemSocketConnect* from, CMemSocketConnect* to) {
    if (!from || !to || from == to) return false;
    Links& links = TheLinks();
    {
        std::lock_guard<std::mutex> guard(links.lock);
        CMemSocketConnect* peer = from->m_peer;
        if (!peer || to->m_peer || peer == to) return false;
        peer->m_peer = to;
        to->m_peer = peer;
        from->m_peer = nullptr;
        to->m_disconnect.Reset();
        // Ends a push that waits for room in `from`; the sender then pushes into `to`.
        from->m_disconnect.Set();
    }
    from->WaitUntilNoPushes();
    return true;
}

int CMemSocketConnect::PushData(const void* data, int length, int timeout) {
    if (length < 0 || (length > 0 && !data)) return -1;
    if (length == 0) return 0;
    if (!IsConnected()) return -1;
    m_writerCpu.store(sched_getcpu(), std::memory_order_relaxed);
    if (timeout == 0) return m_buffer.Write(data, length);
    const auto limit = WaitDuration(timeout);
    const bool bounded = limit != Zov::Platform::Event::kInfinite;
    const auto deadline = std::chrono::steady_clock::now() + (bounded ? limit : std::chrono::milliseconds::zero());
    for (;;) {
        // A wake-up for room that another thread's bytes took meanwhile (the events can be a step
        // behind the buffer) is no room: only a write that stored bytes ends the wait. Room seen
        // just before can be gone at the write, too: an accept puts the bytes that came before it
        // in front of the ones pushed since, while the sender goes on pushing.
        if (m_buffer.GetCanWrite())
            if (const int written = m_buffer.Write(data, length); written > 0) return written;
        auto wait = limit;
        if (bounded)
            wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                            std::chrono::milliseconds::zero());
        const int woken = Zov::Platform::Event::WaitAny({m_buffer.GetWriteReadyEvent(), &m_disconnect}, wait);
        if (woken != 0) return -1;
        if (!IsConnected()) return -1;
    }
}

int CMemSocketConnect::SendToPeer(const void* data, int length, int timeout, bool* notConnected) {
    Links& links = TheLinks();
    for (;;) {
        CMemSocketConnect* peer = nullptr;
        {
            std::lock_guard<std::mutex> guard(links.lock);
            peer = m_peer;
            if (!peer) {
                if (notConnected) *notConnected = true;
                return -1;
            }
            ++peer->m_inbound;
        }
        const int pushed = peer->PushData(data, length, timeout);
        EndInbound(peer);
        CMemSocketConnect* const now = m_peer.load();
        const bool handedOver = pushed < 0 && now && now != peer;
        if (!handedOver) return pushed;
    }
}

CMemSocketConnect::WaitResult CMemSocketConnect::WaitForData(std::chrono::milliseconds timeout) {
    if (m_buffer.GetCanRead()) return WaitResult::Ready;
    if (PeerGoneAndDrained()) return WaitResult::Disconnected;
    if (timeout > std::chrono::milliseconds::zero() &&
        m_writerCpu.load(std::memory_order_relaxed) != sched_getcpu() &&
        Zov::Platform::SpinWhile([this] { return !m_buffer.GetCanRead() && IsConnected(); }, kSpinBeforeBlocking) &&
        m_buffer.GetCanRead())
        return WaitResult::Ready;
    const bool bounded = timeout != Zov::Platform::Event::kInfinite;
    const auto deadline = std::chrono::steady_clock::now() + (bounded ? timeout : std::chrono::milliseconds::zero());
    for (auto wait = timeout;;) {
        switch (Zov::Platform::Event::WaitAny({m_buffer.GetReadReadyEvent(), &m_disconnect}, wait)) {
        case 0:
            // The event can be a step behind the buffer when another thread took the bytes.
            if (m_buffer.GetCanRead()) return WaitResult::Ready;
            break;
        case 1: return m_buffer.GetCanRead() ? WaitResult::Ready : WaitResult::Disconnected;
        default: return WaitResult::TimedOut;
        }
        if (bounded)
            wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                            std::chrono::milliseconds::zero());
    }
}

void CMemSocketConnect::WaitUntilNoPushes() {
    Links& links = TheLinks();
    std::unique_lock<std::mutex> guard(links.lock);
    ++links.waiting;
    links.idle.wait(guard, [this] { return m_inbound.load() == 0; });
    --links.waiting;
}

void CMemSocketConnect::EndConnection() {
    Disconnect();
    // A push still waiting for room in this end ends at the disconnect event.
    m_disconnect.Set();
    WaitUntilNoPushes();
}

bool CMemSocketConnect::GetRawData(char* buffer, int& length) {
    if (buffer) {
        length = m_buffer.Read(buffer, length, true);
    } else {
        length = int(m_buffer.GetUsed());
    }
    return true;
}

int CMemSocketConnect::MergeRawData(char* data, int length) { return m_buffer.Merge(data, length, true); }

}  // namespace Zov::Socket
