// Construction, socket ownership, sending and the byte helpers of a protocol connection.
#include "KVTComProtocollState.h"
#include "SizeSetting.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Socket/SocketErrors.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace Zov::Socket;

size_t Zov::KVT::CommLayer::MaxMessageSizeSetting() {
    // The default comes to 16 MiB + 1 MiB = 17,825,792 bytes.
    return Detail::SizeSetting("ZOV_KVT_MAX_MESSAGE_BYTES", 1024, size_t(1) << 30, kDefaultMaxMessageSize);
}

namespace {
// Attempts in a row that may place nothing before a blocking send gives up. With a sleep of 1 ms
// between them, that is at least 49 ms without progress; accepted bytes start the count again.
constexpr int kSendAttemptsPerChunk = 50;
constexpr int kSocketBufferSize = 8192;
}  // namespace

// The receive state exists before CreateSocket runs, because CreateSocket locks and clears it.
// Without a factory the object has no socket, and send returns 0 until CreateSocket supplies one.
KVTComProtocoll::KVTComProtocoll(Zov::KVT::Communication::ISocketFactory* factory)
    : m_receive(std::make_shared<ReceiveState>(Zov::KVT::CommLayer::MaxPendingBytesSetting())) {
    if (factory) CreateSocket(factory);
}

// A connection that fn_Disconnect or OnClose has ended already has the status eSocketNotConnected,
// so it is not flushed and closed again here.
KVTComProtocoll::~KVTComProtocoll() {
    if (m_status != eSocketNotConnected && m_pSocket) {
        SendHeldBeforeClose();
        m_pSocket->AsyncSelect(0);
        m_pSocket->Close();
    }
    m_status = eSocketNotConnected;
    {
        // The room goes back to the process's count now, not with a receive that still holds the
        // state.
        std::lock_guard<std::recursive_mutex> guard(m_receive->lock);
        m_receive->Clear();
    }
    // The block above has to end first: the mutex lives inside the state, and this may be its last
    // reference, so a guard still open would unlock a destroyed mutex.
    m_receive.reset();
    ReleaseSocket();
}

size_t KVTComProtocoll::GetKeptByteCount() const {
    std::lock_guard<std::recursive_mutex> guard(m_receive->lock);
    return m_receive->kept.size();
}

// The member is null before the delete runs, so code reached from the socket's destructor finds no
// socket instead of a half-destroyed one.
void KVTComProtocoll::ReleaseSocket() {
    ISocketAsync* socket = m_pSocket;
    m_pSocket = nullptr;
    delete socket;
}

// Ends the current connection before making a new socket: held messages go out while the old
// socket is still open, then its events are switched off and it is closed and deleted. A null
// factory stops after that, leaving the object without a socket.
void KVTComProtocoll::CreateSocket(Zov::KVT::Communication::ISocketFactory* factory) {
    if (m_status != eSocketNotConnected && m_pSocket) {
        SendHeldBeforeClose();
        m_pSocket->AsyncSelect(0);
        m_pSocket->Close();
    }
    m_status = eSocketNotConnected;
    ReleaseSocket();
    {
        // Messages held for the previous connection are not the new one's either.
        std::lock_guard<std::mutex> guard(m_outLock);
        // The flush above runs only for a connected socket; otherwise messages may still be held
        // here.
        m_held.clear();
    }
    {
        // Bytes of the previous connection's stream must not prefix the new one's.
        std::lock_guard<std::recursive_mutex> guard(m_receive->lock);
        m_receive->Clear();
    }
    if (!factory) return;
    m_pSocket = factory->CreateSocketAsync();
    if (!m_pSocket) return;
    m_receiveSize = kReceiveSize;
    const int noDelay = 1;
    const int bufferSize = kSocketBufferSize;
    // Turns off Nagle's algorithm, so a small message does not wait for the acknowledgement of the
    // one before it.
    m_pSocket->SetSockOpt(TCP_NODELAY, &noDelay, sizeof noDelay, IPPROTO_TCP);
    m_pSocket->SetSockOpt(SO_SNDBUF, &bufferSize, sizeof bufferSize, SOL_SOCKET);
    m_pSocket->SetSockOpt(SO_RCVBUF, &bufferSize, sizeof bufferSize, SOL_SOCKET);
    m_pSocket->SetEventHandler(this);
}

// The held messages go first and outside the guard, since SendHeldBeforeClose takes the
// non-recursive m_outLock itself. Closing under that lock waits for a send running on another
// thread. The socket object stays until ReleaseSocket.
int KVTComProtocoll::fn_Disconnect() {
    SendHeldBeforeClose();
    {
        std::lock_guard<std::mutex> guard(m_outLock);
        if (m_pSocket) {
            m_pSocket->AsyncSelect(0);
            m_pSocket->Close();
        }
    }
    m_status = eSocketNotConnected;
    return 0;
}

// Unlike fn_Disconnect, this leaves the status and the event selection as they are; OnClose sets
// the status itself.
void KVTComProtocoll::CloseSocket() {
    SendHeldBeforeClose();
    std::lock_guard<std::mutex> guard(m_outLock);
    if (m_pSocket) m_pSocket->Close();
}

// OnSendAbandoned is called only after m_outLock is released, so that an override can call methods
// such as CloseSocket or GetSendBacklog, which lock it again.
void KVTComProtocoll::SendHeldBeforeClose() {
    size_t abandoned = 0;
    {
        std::lock_guard<std::mutex> guard(m_outLock);
        FlushHeldLocked(0, abandoned);
    }
    if (abandoned > 0) OnSendAbandoned(abandoned);
}

void KVTComProtocoll::OnClose(int) {
    CloseSocket();
    m_status = eSocketNotConnected;
    // The stream has ended, so the rest of a partly received message cannot arrive.
    DropIncompleteMessage();
}

void KVTComProtocoll::DropIncompleteMessage() {
    std::lock_guard<std::recursive_mutex> guard(m_receive->lock);
    m_receive->Clear();
}

// Selects how SendLocked works: 0 makes it retry in the calling thread, a larger value makes it
// queue what the socket does not take. Bytes already queued are measured against a new limit only
// when a later send has to queue more.
void KVTComProtocoll::SetSendBacklogLimit(size_t bytes) {
    std::lock_guard<std::mutex> guard(m_outLock);
    m_backlogLimit = bytes;
}

// While holding, send only collects. Releasing sends everything collected as one block: messages
// of 48, 24 and 8 bytes leave as a single send of 80.
void KVTComProtocoll::HoldSends(bool hold) {
    size_t abandoned = 0;
    {
        std::lock_guard<std::mutex> guard(m_outLock);
        m_holdSends = hold;
        if (!hold) FlushHeldLocked(0, abandoned);
    }
    if (abandoned > 0) OnSendAbandoned(abandoned);
}

// The sent part stays at the front of m_backlog until it is trimmed, so it is subtracted: 1000
// bytes stored with 400 sent gives 600. Messages kept by HoldSends are not counted.
size_t KVTComProtocoll::GetSendBacklog() const {
    std::lock_guard<std::mutex> guard(m_outLock);
    return m_backlog.size() - m_backlogSent;
}

// A blocking send that fails before its first byte does not set this, because the stream is still
// in frame.
bool KVTComProtocoll::HasSendFailed() const {
    std::lock_guard<std::mutex> guard(m_outLock);
    return m_sendAbandoned;
}

void KVTComProtocoll::OnSendAbandoned(size_t) {}

// True means that everything was written or the socket is full for now; false means that it
// failed. `written` is valid either way: if the socket takes 60 of 100 bytes and then would block,
// the result is true with 60. The caller holds m_outLock.
bool KVTComProtocoll::WriteSomeLocked(const uint8_t* bytes, size_t length, size_t& written, int flags) {
    written = 0;
    while (written < length) {
        const size_t chunk = std::min(length - written, size_t(INT32_MAX));
        const int result = m_pSocket->Send(bytes + written, int(chunk), flags);
        if (result > 0) {
            written += size_t(result);
            continue;
        }
        return result == 0 || (result == SOCKET_ERROR && GetLastSocketError() == WSAEWOULDBLOCK);
    }
    return true;
}

// Returns the number of queued bytes it drops, counted before the buffer is cleared. The flag
// makes every later send return -1, so nothing follows the cut in the stream.
size_t KVTComProtocoll::AbandonLocked() {
    const size_t waiting = m_backlog.size() - m_backlogSent;
    m_sendAbandoned = true;
    m_backlog.clear();
    m_backlog.shrink_to_fit();
    m_backlogSent = 0;
    // The peer must see the end rather than wait for the rest of a message. A socket that cannot
    // shut down is left to the owner (OnSendAbandoned): another thread may be receiving on it.
    if (m_pSocket) m_pSocket->ShutDown();
    return waiting;
}

// Returns 0 when there is nothing to send or no socket, -1 on failure, otherwise `length`. That
// value means accepted, not transmitted: the bytes may still be held or queued.
int KVTComProtocoll::send(const void* data, int length, int flags) {
    if (!m_pSocket || !data || length < 1) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t abandoned = 0;
    int result = length;
    {
        std::lock_guard<std::mutex> guard(m_outLock);
        if (m_sendAbandoned || !m_pSocket) return -1;
        if (m_holdSends || !m_held.empty()) {
            // Kept in order behind the held messages; the socket sees them all in one send.
            m_held.insert(m_held.end(), bytes, bytes + length);
            if (m_holdSends) return length;
            // All held bytes go out with the flags of this call; those of the earlier calls were
            // not kept.
            if (FlushHeldLocked(flags, abandoned) < 0) result = -1;
        } else {
            result = SendLocked(bytes, size_t(length), flags, abandoned);
        }
    }
    if (abandoned > 0) OnSendAbandoned(abandoned);
    return result;
}

int KVTComProtocoll::FlushHeldLocked(int flags, size_t& abandoned) {
    if (m_held.empty()) return 0;
    std::vector<uint8_t> held;
    // The swap empties m_held whatever happens next, so a failed flush is not repeated with the
    // same bytes.
    held.swap(m_held);
    if (m_sendAbandoned || !m_pSocket) return -1;
    return SendLocked(held.data(), held.size(), flags, abandoned);
}

int KVTComProtocoll::SendLocked(const uint8_t* bytes, size_t length, int flags, size_t& abandoned) {
    if (m_backlogLimit > 0) {
        size_t written = 0;
        // Writes directly only when nothing is queued; otherwise the new bytes would overtake
        // older ones. With a queue, `written` stays 0 and the whole message joins its end.
        if (m_backlog.size() == m_backlogSent && !WriteSomeLocked(bytes, length, written, flags)) {
            // The socket failed: the peer is gone and its close is on its way.
            m_sendAbandoned = true;
            return -1;
        }
        if (written < length) {
            // With 1000 bytes stored, 400 of them sent, and a new message of 500, 1100 would wait.
            // Under a limit of 1024 the connection is given up, and `abandoned` grows by 600 +
            // 500.
            const size_t waiting = m_backlog.size() - m_backlogSent + length - written;
            if (waiting > m_backlogLimit) {
                abandoned += AbandonLocked() + length - written;
                return -1;
            }
            // Trimming only once the sent part is at least half means that no more bytes are moved
            // than are removed, which keeps the cost low over many sends.
            if (m_backlogSent > 0 && m_backlogSent >= m_backlog.size() / 2) {
                m_backlog.erase(m_backlog.begin(), m_backlog.begin() + std::ptrdiff_t(m_backlogSent));
                m_backlogSent = 0;
            }
            m_backlog.insert(m_backlog.end(), bytes + written, bytes + length);
        }
        return int(std::min(length, size_t(INT32_MAX)));
    }
    size_t sent = 0;
    bool failed = false;
    while (sent < length && !failed) {
        int fruitless = 0;
        for (;;) {
            const int chunk = int(std::min(length - sent, size_t(INT32_MAX)));
            const int r = m_pSocket->Send(bytes + sent, chunk, flags);
            if (r > 0) {
                sent += size_t(r);
                break;
            }
            const bool full = r == 0 || (r == SOCKET_ERROR && GetLastSocketError() == WSAEWOULDBLOCK);
            // A peer that takes nothing for this long is not reading; give up rather than
            // stall the sending thread (the caller learns it from -1).
            if (!full || ++fruitless >= kSendAttemptsPerChunk) {
                failed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A message cut off would put the next one out of frame: the stream ends here.
    if (failed && sent > 0) abandoned += AbandonLocked() + (length - sent);
    return failed ? -1 : int(std::min(length, size_t(INT32_MAX)));
}

// Continues the backlog from where the last write stopped; a partial write leaves the rest for the
// next call. A failure here only sets the flag and drops the queue, without calling
// OnSendAbandoned.
void KVTComProtocoll::OnSend(int) {
    std::lock_guard<std::mutex> guard(m_outLock);
    if (m_sendAbandoned || !m_pSocket || m_backlog.size() == m_backlogSent) return;
    size_t written = 0;
    const bool alive = WriteSomeLocked(m_backlog.data() + m_backlogSent, m_backlog.size() - m_backlogSent, written, 0);
    m_backlogSent += written;
    if (!alive) m_sendAbandoned = true;
    if (!alive || m_backlogSent == m_backlog.size()) {
        m_backlog.clear();
        m_backlog.shrink_to_fit();
        m_backlogSent = 0;
    }
}

// Reads the client's big-endian order; the caller must ensure 8 bytes from `offset`.
int64_t KVTComProtocoll::fn_getLongFromByteArray(const uint8_t* bytes, int64_t offset) {
    return int64_t(Zov::Platform::LoadBE64(bytes + offset));
}

// Writes the server's little-endian order, so it is not the inverse of fn_getLongFromByteArray: a
// 1 stored here would be read there as 2 to the power of 56.
void KVTComProtocoll::SetByteArrayFromLong(uint8_t* buffer, int64_t offset, int64_t value) {
    Zov::Platform::StoreLE64(buffer + offset, uint64_t(value));
}

// Writes two bytes per unit, with no terminator and no byte count; the caller provides the room
// and the count field.
void KVTComProtocoll::SetByteArrayFromString(uint8_t* buffer, int64_t offset, const std::u16string& text) {
    uint8_t* p = buffer + offset;
    for (char16_t unit : text) {
        Zov::Platform::StoreLE16(p, uint16_t(unit));
        p += 2;
    }
}

std::u16string KVTComProtocoll::fn_readUTF16StringFromBuffer(const uint8_t* bytes, int64_t offset, int64_t byteCount) {
    if (byteCount <= 0) return {};
    // An odd count loses its last byte: 5 bytes give 2 units.
    std::u16string text(size_t(byteCount / 2), u'\0');
    const uint8_t* p = bytes + offset;
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(Zov::Platform::LoadLE16(p + 2 * i));
    return text;
}

void KVTComProtocoll::SetByteArrayFromArray(uint8_t* buffer, int64_t offset, const std::vector<uint8_t>& bytes) {
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!bytes.empty()) std::memcpy(buffer + offset, bytes.data(), bytes.size());
}

void KVTComProtocoll::fn_readByteArrayFromBuffer(const uint8_t* bytes, int64_t offset, int64_t length,
                                                 std::vector<uint8_t>& array) {
    if (length <= 0) {
        array.clear();
        return;
    }
    array.assign(bytes + offset, bytes + offset + length);
}

// Handlers: nothing by default; the runtime's connections override what they serve.
void KVTComProtocoll::fn_OnServiceCountMessage(ServiceCountMessage) {}
void KVTComProtocoll::fn_OnChangePageMessage(ChangePageMessage) {}
void KVTComProtocoll::fn_OnStartDiagMessage(StartDiagMessage) {}
void KVTComProtocoll::fn_OnStopDiagMessage() {}
void KVTComProtocoll::fn_OnStartProgramMessage(StartProgramMessage) {}
void KVTComProtocoll::fn_OnTraceMessage(TraceMessage) {}
void KVTComProtocoll::fn_OnSocketCloseMessage() {}
bool KVTComProtocoll::OnSessionStart(int64_t, int64_t) { return true; }
void KVTComProtocoll::OnStartDiagSessionExMessage(const StartDiagSessionExMessage&) {}
bool KVTComProtocoll::OnDataSessionStartExMessage(const DataSessionStartExMessage&) { return true; }
void KVTComProtocoll::OnOdxStructureMessage(const OdxStructureMessage&) {}
void KVTComProtocoll::OnRequestOdxStructureMessage(const RequestOdxStructureMessage&) {}
void KVTComProtocoll::OnServiceStopCyclicMessage(const ServiceStopCyclicMessage&) {}
// The reference is not const, so an override's changes reach the caller's message.
void KVTComProtocoll::OnSuggestOdxStructureMessage(SuggestOdxStructureMessage&) {}
void KVTComProtocoll::OnLoadFileMessage(const LoadFileMessage&) {}
void KVTComProtocoll::OnRequestIdentity(const IdentityRequestMessage&) {}
void KVTComProtocoll::OnPing(const PingMessage&) {}
void KVTComProtocoll::OnChannelStayOpen(const ChannelStayOpenMessage&) {}
void KVTComProtocoll::OnQueryEcuVariant(const QueryEcuVariantMessage&) {}
void KVTComProtocoll::OnGenerateTexttableMapping(const GenerateTexttableMappingMessage&) {}
