// The receive side of a protocol connection: the scan that cuts the stream into messages, and one
// reader per message the server receives.
#include "KVTComProtocollState.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Socket/SocketErrors.h>

#include <algorithm>
#include <new>
#include <span>

using namespace Zov::KVT::CommLayer;

namespace {

constexpr int64_t kLowestId = 100;
constexpr int64_t kHighestId = 900;
// Room for kept bytes that is each connection's own: a receive's and every ordinary message's.
// Beyond it the room counts in the process's bound on unfinished messages.
constexpr size_t kKeptAllowance = 2 * size_t(KVTComProtocoll::kReceiveSize);

size_t ChargedRoom(size_t room) { return room > kKeptAllowance ? room - kKeptAllowance : 0; }

// Valid reader arguments describe a message start inside a stream.
bool ValidArguments(const uint8_t* bytes, int64_t at, int64_t total) {
    return bytes != nullptr && total >= 0 && at >= 0 && at <= total;
}

}  // namespace

// The reading of one client message by its receive function: the decoder over the stream, and the
// outcome applied to the function's in/out offset. Each read answers true when the message is
// complete (the offset is past it; its handler is to be called) and false when it is not: the
// offset is then kIncompleteMessage (the stream length it needs is kept for the scan) or
// kMalformedMessage.
class KVTComProtocoll::MessageRead {
public:
    MessageRead(KVTComProtocoll& connection, const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset)
        : m_connection(connection), m_bytes(bytes), m_at(at), m_total(total), m_offset(offset) {}

    // A message with fields, read into `message`.
    template <class Message>
    bool Fields(Message& message) {
        return Apply([&](const MessageDecoder& decoder) { return decoder.Decode(size_t(m_at), message); });
    }
    // A message that is its id alone.
    bool IdAlone() {
        return Apply([&](const MessageDecoder& decoder) { return decoder.DecodeIdOnly(size_t(m_at)); });
    }
    // A message with a reader of its own (`read` of the decoder, filling `out`).
    template <class... Out>
    bool With(ReadResult (MessageDecoder::*read)(size_t, Out&...) const, Out&... out) {
        return Apply([&](const MessageDecoder& decoder) { return (decoder.*read)(size_t(m_at), out...); });
    }

private:
    template <class Decode>
    bool Apply(Decode decode) {
        if (!ValidArguments(m_bytes, m_at, m_total)) {
            m_offset = kMalformedMessage;
            return false;
        }
        const MessageDecoder decoder(std::span<const uint8_t>(m_bytes, size_t(m_total)), kClientToServer,
                                     m_connection.m_maxMessageSize);
        const ReadResult result = decode(decoder);
        if (result.status == ReadStatus::Incomplete) {
            m_offset = kIncompleteMessage;
            m_connection.m_incompleteNeeds = result.end;
            return false;
        }
        if (result.status == ReadStatus::Malformed) {
            m_offset = kMalformedMessage;
            return false;
        }
        m_offset = int64_t(result.end);
        return true;
    }

    KVTComProtocoll& m_connection;
    const uint8_t* m_bytes;
    int64_t m_at;
    int64_t m_total;
    int64_t& m_offset;
};

KVTComProtocoll::MessageRead KVTComProtocoll::ReadMessageAt(const uint8_t* bytes, int64_t at, int64_t total,
                                                            int64_t& offset) {
    return MessageRead(*this, bytes, at, total, offset);
}

void KVTComProtocoll::fn_receiveServiceCountMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    ServiceCountMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) fn_OnServiceCountMessage(std::move(message));
}

void KVTComProtocoll::fn_receiveChangePageMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    ChangePageMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) fn_OnChangePageMessage(message);
}

void KVTComProtocoll::fn_receiveStartDiagnosticSession(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    StartDiagMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) fn_OnStartDiagMessage(std::move(message));
}

void KVTComProtocoll::fn_receiveStopDiagnosticSession(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    if (ReadMessageAt(bytes, at, total, offset).IdAlone()) fn_OnStopDiagMessage();
}

void KVTComProtocoll::fn_receiveStartProgramMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    StartProgramMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) fn_OnStartProgramMessage(std::move(message));
}

void KVTComProtocoll::ReceiveServiceStopCyclicMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    if (ReadMessageAt(bytes, at, total, offset).IdAlone()) OnServiceStopCyclicMessage(ServiceStopCyclicMessage{});
}

void KVTComProtocoll::ReceiveQueryECUVariantMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    QueryEcuVariantMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) OnQueryEcuVariant(message);
}

void KVTComProtocoll::ReceiveGenerateTexttableMappingMessage(const uint8_t* bytes, int64_t at, int64_t total,
                                                             int64_t& offset) {
    GenerateTexttableMappingMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) OnGenerateTexttableMapping(message);
}

void KVTComProtocoll::ReceiveStartDiagnosticSessionExMesssage(const uint8_t* bytes, int64_t at, int64_t total,
                                                              int64_t& offset) {
    StartDiagSessionExMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) OnStartDiagSessionExMessage(message);
}

void KVTComProtocoll::fn_receiveTraceMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    TraceMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) fn_OnTraceMessage(std::move(message));
}

void KVTComProtocoll::fn_receiveSocketCloseMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    if (ReadMessageAt(bytes, at, total, offset).IdAlone()) fn_OnSocketCloseMessage();
}

void KVTComProtocoll::ReceiveChannelStayOpenMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    if (ReadMessageAt(bytes, at, total, offset).IdAlone()) OnChannelStayOpen(ChannelStayOpenMessage{});
}

void KVTComProtocoll::ReceiveOdxStructureMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    OdxStructureMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) OnOdxStructureMessage(message);
}

void KVTComProtocoll::ReceiveRequestOdxStructureMessage(const uint8_t* bytes, int64_t at, int64_t total,
                                                        int64_t& offset) {
    RequestOdxStructureMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) OnRequestOdxStructureMessage(message);
}

void KVTComProtocoll::ReceiveOdxStructureCountMessage(const uint8_t* bytes, int64_t at, int64_t total,
                                                      int64_t& offset) {
    // Only the head is consumed; its 700 messages follow as messages of their own.
    int64_t count = 0;
    ReadMessageAt(bytes, at, total, offset).With(&MessageDecoder::DecodeOdxStructureCountHead, count);
}

void KVTComProtocoll::ReceiveSuggestOdxStruvtureMessage(const uint8_t* bytes, int64_t at, int64_t total,
                                                        int64_t& offset) {
    SuggestOdxStructureMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) OnSuggestOdxStructureMessage(message);
}

void KVTComProtocoll::ReceiveLoadFileMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    LoadFileMessage message;
    if (ReadMessageAt(bytes, at, total, offset).Fields(message)) OnLoadFileMessage(message);
}

void KVTComProtocoll::ReceiveRequestIdentityMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    if (ReadMessageAt(bytes, at, total, offset).IdAlone()) OnRequestIdentity(IdentityRequestMessage{});
}

void KVTComProtocoll::ReceivePingMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    if (ReadMessageAt(bytes, at, total, offset).IdAlone()) OnPing(PingMessage{});
}

// 600, 601 and 603 read alike: the session, with value 0.
bool KVTComProtocoll::fn_receiveSessionStartMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset) {
    SessionStartMessage message;
    if (!ReadMessageAt(bytes, at, total, offset).Fields(message)) return true;
    return OnSessionStart(message.session, 0);
}

bool KVTComProtocoll::fn_receiveErrorSessionStartMessage(const uint8_t* bytes, int64_t at, int64_t total,
                                                         int64_t& offset) {
    return fn_receiveSessionStartMessage(bytes, at, total, offset);
}

bool KVTComProtocoll::fn_receiveTraceSessionStartMessage(const uint8_t* bytes, int64_t at, int64_t total,
                                                         int64_t& offset) {
    return fn_receiveSessionStartMessage(bytes, at, total, offset);
}

bool KVTComProtocoll::fn_receiveDataSessionStartMessage(const uint8_t* bytes, int64_t at, int64_t total,
                                                        int64_t& offset) {
    int64_t session = 0;
    int64_t value = 0;
    if (!ReadMessageAt(bytes, at, total, offset).With(&MessageDecoder::DecodeDataSessionStart, session, value)) return true;
    return OnSessionStart(session, value);
}

bool KVTComProtocoll::ReceiveDataSessionStartExMessage(const uint8_t* bytes, int64_t at, int64_t total,
                                                       int64_t& offset) {
    DataSessionStartExMessage message;
    if (!ReadMessageAt(bytes, at, total, offset).Fields(message)) return true;
    return OnDataSessionStartExMessage(message);
}

bool KVTComProtocoll::Dispatch(int64_t id, const uint8_t* bytes, int64_t p, int64_t total, int64_t& offset) {
    switch (id) {
    case MessageId::ServiceCount: fn_receiveServiceCountMessage(bytes, p, total, offset); return true;
    case MessageId::ChangePage: fn_receiveChangePageMessage(bytes, p, total, offset); return true;
    case MessageId::StartDiag: fn_receiveStartDiagnosticSession(bytes, p, total, offset); return true;
    case MessageId::StopDiag: fn_receiveStopDiagnosticSession(bytes, p, total, offset); return true;
    case MessageId::StartProgram: fn_receiveStartProgramMessage(bytes, p, total, offset); return true;
    case MessageId::ServiceStopCyclic: ReceiveServiceStopCyclicMessage(bytes, p, total, offset); return true;
    case MessageId::QueryEcuVariant: ReceiveQueryECUVariantMessage(bytes, p, total, offset); return true;
    case MessageId::GenerateTexttableMapping:
        ReceiveGenerateTexttableMappingMessage(bytes, p, total, offset);
        return true;
    case MessageId::StartDiagSessionEx: ReceiveStartDiagnosticSessionExMesssage(bytes, p, total, offset); return true;
    case MessageId::Trace: fn_receiveTraceMessage(bytes, p, total, offset); return true;
    case MessageId::SessionStart: return fn_receiveSessionStartMessage(bytes, p, total, offset);
    case MessageId::ErrorSessionStart: return fn_receiveErrorSessionStartMessage(bytes, p, total, offset);
    case MessageId::DataSessionStart: return fn_receiveDataSessionStartMessage(bytes, p, total, offset);
    case MessageId::TraceSessionStart: return fn_receiveTraceSessionStartMessage(bytes, p, total, offset);
    case MessageId::DataSessionStartEx: return ReceiveDataSessionStartExMessage(bytes, p, total, offset);
    case MessageId::ChannelStayOpen: ReceiveChannelStayOpenMessage(bytes, p, total, offset); return true;
    case MessageId::OdxStructure: ReceiveOdxStructureMessage(bytes, p, total, offset); return true;
    case MessageId::RequestOdxStructure: ReceiveRequestOdxStructureMessage(bytes, p, total, offset); return true;
    case MessageId::OdxStructureCount: ReceiveOdxStructureCountMessage(bytes, p, total, offset); return true;
    case MessageId::SuggestOdxStructure: ReceiveSuggestOdxStruvtureMessage(bytes, p, total, offset); return true;
    case MessageId::LoadFile: ReceiveLoadFileMessage(bytes, p, total, offset); return true;
    case MessageId::IdentityRequest: ReceiveRequestIdentityMessage(bytes, p, total, offset); return true;
    case MessageId::Ping: ReceivePingMessage(bytes, p, total, offset); return true;
    default: return true;  // no reader: the offset stays and the scan skips the id
    }
}

bool KVTComProtocoll::ReceiveState::Reserve(size_t size) {
    if (size <= kept.capacity()) return true;
    // Grows by doubling, never beyond what the incomplete message is known to need.
    size_t room = std::max(size, kept.capacity() * 2);
    const bool needKnown = needed >= size;
    if (needKnown) room = std::min(room, needed);
    if (!share.Resize(ChargedRoom(room))) {
        // A message known to need at least that much would pass the bound. Otherwise, near the
        // bound, the least that lets this receive go on.
        room = size;
        if (needKnown || !share.Resize(ChargedRoom(room))) return false;
    }
    try {
        kept.reserve(room);
    } catch (...) {
        share.Settle(ChargedRoom(kept.capacity()));
        throw;
    }
    share.Settle(ChargedRoom(kept.capacity()));
    return true;
}

void KVTComProtocoll::ReceiveState::Clear() {
    kept.clear();
    kept.shrink_to_fit();
    needed = 0;
    share.Settle(ChargedRoom(kept.capacity()));
}

void KVTComProtocoll::ReceiveState::Trim() {
    if (kept.capacity() <= kKeptAllowance || kept.size() > kept.capacity() / 4) return;
    kept.shrink_to_fit();
    share.Settle(ChargedRoom(kept.capacity()));
}

size_t KVTComProtocoll::GetMaxPendingBytes() const { return m_receive->share.Limit(); }

void KVTComProtocoll::OnReceiveRefused(e_ReceiveRefusal) {}

KVTComProtocoll::ReceiveOutcome KVTComProtocoll::ReceiveMore(ReceiveState& state) {
    // Without a socket there is nothing new; bytes kept are still served.
    if (!m_pSocket) return ReceiveOutcome::eNothingNew;
    std::vector<uint8_t>& buffer = state.kept;
    const size_t keptLength = buffer.size();
    size_t room = size_t(m_receiveSize);
    // A long message whose room is there already reads into that room: the rest of what it needs
    // takes no further room (what follows it comes with the next receive).
    if (buffer.capacity() > kKeptAllowance && state.needed > keptLength && state.needed <= buffer.capacity())
        room = std::min(room, buffer.capacity() - keptLength);
    if (!state.Reserve(keptLength + room)) return ReceiveOutcome::eRefused;
    buffer.resize(keptLength + room);  // within the room reserved: allocates nothing
    const int received = m_pSocket->Receive(buffer.data() + keptLength, int(room), 0);
    buffer.resize(keptLength + size_t(std::max(received, 0)));
    if (received >= 0) return ReceiveOutcome::eReceived;
    return Zov::Socket::GetLastSocketError() == Zov::Socket::WSAEWOULDBLOCK ? ReceiveOutcome::eNothingNew
                                                                              : ReceiveOutcome::eFailed;
}

void KVTComProtocoll::OnReceive(int) {
    // A local reference keeps the lock and the kept bytes alive should a handler destroy this
    // connection; after such a handler nothing of the object is touched.
    const std::shared_ptr<ReceiveState> state = m_receive;
    std::unique_lock<std::recursive_mutex> lock(state->lock);
    if (state->scanning) {
        // A receive nested in a handler of this scan leaves its bytes to the scan, which also
        // gives the stream up when they cannot be kept (a failed allocation reaches it unwinding
        // the handler).
        if (ReceiveMore(*state) == ReceiveOutcome::eRefused) state->refused = true;
        return;
    }
    ScanEnd end = ScanEnd::eKept;
    bool noMemory = false;
    try {
        end = ReceiveAndScan(*state);
    } catch (const std::bad_alloc&) {
        // What failed was this connection's (its message or what a handler did with it): the
        // connection ends, the process and every other connection go on.
        end = ScanEnd::eRefused;
        noMemory = true;
    }
    switch (end) {
    case ScanEnd::eKept:
    case ScanEnd::eLetGo: return;
    case ScanEnd::eSocketClose: {
        // The handler may destroy the connection: everything is released first, and nothing after
        // the message is read.
        lock.unlock();
        uint8_t message[8];
        Zov::Platform::StoreBE64(message, uint64_t(MessageId::SocketClose));
        int64_t offset = 0;
        fn_receiveSocketCloseMessage(message, 0, sizeof message, offset);
        return;
    }
    case ScanEnd::eMalformed:
        // A length beyond any message this connection keeps, or a negative one: the stream cannot
        // be trusted any further. Reported as an aborted connection.
        state->Clear();
        state->scanning = false;
        lock.unlock();
        fn_Disconnect();
        OnClose(Zov::Socket::WSAECONNABORTED);
        return;
    case ScanEnd::eRefused:
        // The kept bytes go first: their memory is what is short.
        state->Clear();
        state->scanning = false;
        state->refused = false;
        lock.unlock();
        RefuseStream(noMemory ? e_ReceiveRefusal::eNoMemory : e_ReceiveRefusal::ePendingBytesLimit);
        return;
    }
}

void KVTComProtocoll::RefuseStream(e_ReceiveRefusal why) {
    try {
        OnReceiveRefused(why);
    } catch (const std::bad_alloc&) {
        // Not even its report could be made: the connection still ends.
    }
    fn_Disconnect();
    OnClose(Zov::Socket::WSAENOBUFS);
}

KVTComProtocoll::ScanEnd KVTComProtocoll::ReceiveAndScan(ReceiveState& state) {
    std::vector<uint8_t>& buffer = state.kept;
    state.refused = false;
    switch (ReceiveMore(state)) {
    case ReceiveOutcome::eRefused: return ScanEnd::eRefused;
    // Nothing new, but bytes that a session start's hand-over left unread are still served: they
    // may be whole requests, and the client may send nothing more. A failed connection serves
    // nothing (its close follows).
    case ReceiveOutcome::eFailed: return ScanEnd::eKept;
    case ReceiveOutcome::eReceived:
    case ReceiveOutcome::eNothingNew: break;
    }
    // A long incomplete message is not read again before it can be complete (kept bytes short of
    // `needed` are the start of such a message; bytes left by a hand-over have nothing needed and
    // are read).
    if (buffer.empty() || buffer.size() < state.needed) return ScanEnd::eKept;
    state.scanning = true;
    state.needed = 0;

    size_t p = 0;
    bool incomplete = false;
    for (;;) {
        const size_t total = buffer.size();
        if (total - p < 8) {
            incomplete = p < total;
            if (incomplete) state.needed = p + 8;
            break;
        }
        const int64_t id = int64_t(Zov::Platform::LoadBE64(buffer.data() + p));
        if (id < kLowestId || id > kHighestId) {
            p += 8;
            continue;
        }
        if (id == MessageId::SocketClose) {
            state.Clear();
            state.scanning = false;
            return ScanEnd::eSocketClose;
        }
        int64_t offset = int64_t(p);
        if (!Dispatch(id, buffer.data(), int64_t(p), int64_t(total), offset)) {
            // This thread has let go of the connection (destroyed, or handed to the thread that
            // serves it from now on): only the shared receive state is touched. The bytes after
            // the session start stay for that thread's next receive.
            const size_t end = offset > int64_t(p) ? size_t(offset) : p + 8;
            buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(std::min(end, buffer.size())));
            state.needed = 0;
            state.scanning = false;
            return ScanEnd::eLetGo;
        }
        if (state.refused) return ScanEnd::eRefused;
        if (offset == kIncompleteMessage) {
            incomplete = true;
            state.needed = m_incompleteNeeds;
            break;
        }
        if (offset == kMalformedMessage) return ScanEnd::eMalformed;
        p = size_t(offset) > p ? size_t(offset) : p + 8;
    }

    buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(p));
    state.needed = incomplete && state.needed > p ? state.needed - p : 0;
    state.Trim();
    state.scanning = false;
    return ScanEnd::eKept;
}
