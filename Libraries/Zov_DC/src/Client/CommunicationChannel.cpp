/*
 * Runs the client's half of a request and answer protocol over one socket. An exchange checks its
 * arguments with Require, then works inside Guarded: SendBytes puts the request on the wire and
 * the receiving methods take the answer out of a read-ahead buffer that ReceiveExact fills.
 * Failures leave as exceptions, and Guarded notes on the way whether the connection still stands
 * at the start of an answer, which StopRunsAfterFailure later relies on. A socket must come from
 * UseSocketFactory and be connected before exchanges can work. The exchanges share the buffer and
 * the failure flags, so they run one after another.
 */
#include <Zov_DC/Client/CommunicationChannel.h>

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/CommLayer/ResponseReader.h>
#include <Zov/KVT/CommLayer/WireCodec.h>
#include <Zov/Platform/ByteCodec.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace Zov::DC {
namespace {

namespace Wire = Zov::KVT::CommLayer;
namespace Id = Zov::KVT::CommLayer::MessageId;
// Requests go out big-endian while ReadLong takes answers as little-endian, so the two directions
// must not share one setting. The id 602 (0x025A) ends in the bytes 02 5A when sent, but an answer
// carrying it begins with 5A 02.
constexpr auto kOut = Wire::ByteOrder::BigEndian;

// The error of a 400 that arrives while a cyclic run is stopped is read with this time-out.
constexpr int kStopCyclicErrorTimeoutSeconds = 1;
// What one read takes from the connection at most.
constexpr size_t kReadAheadBytes = 16384;
// Once part of a read came, each further piece must follow within this many seconds.
constexpr int kNextPieceSeconds = 1;

using Clock = std::chrono::steady_clock;

// The end of a time-out in whole seconds (-1: none) that starts now.
Clock::time_point DeadlineAfter(int timeoutSeconds) {
    // A negative time-out counts as zero here. The resulting deadline is then already over, which
    // does no harm because SecondsLeft looks at the sign of the time-out before it looks at the
    // deadline.
    return Clock::now() + std::chrono::seconds(std::max(timeoutSeconds, 0));
}

// What a socket wait may still take of that time-out, rounded up to whole seconds as the sockets
// take them: -1 without a time-out, 0 once it has passed.
int SecondsLeft(int timeoutSeconds, Clock::time_point deadline) {
    if (timeoutSeconds < 0) return -1;
    // Rounding up keeps 0 for a deadline that has really passed: 0.2 s left gives 1, and 3.2 s
    // left of a 5 s time-out gives 4. Rounding down would end a wait up to a second early.
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<int64_t>(left, timeoutSeconds));
}

// Two bytes per UTF-16 unit and no terminator, so a three-unit text gives 6 bytes and an empty one
// gives none.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    CCommunicationChannel::WriteString(bytes.data(), 0, int64_t(bytes.size()), text);
    return bytes;
}

DataMessage ToWire(const CMessageData& d) {
    DataMessage m;
    m.value = d.id;
    m.bytes = Utf16Bytes(d.value);
    return m;
}

std::vector<DataMessage> ToWire(const std::vector<CMessageData>& data) {
    std::vector<DataMessage> out;
    out.reserve(data.size());
    for (const auto& d : data) out.push_back(ToWire(d));
    return out;
}

// The count is taken from the converted list, so the two cannot disagree. SendServiceEx uses this
// record for the head only and sends the data units afterwards from the client's own lists.
StdServiceExMessage ToWire(const CMessageStandardServiceEx& s) {
    StdServiceExMessage m;
    m.isEx = true;
    m.serviceId = s.serviceId;
    m.flags = s.flags;
    m.repeatCount = s.count;
    m.interval = s.cycleInterval;
    m.net = s.net;
    m.data = ToWire(s.data);
    m.dataCount = int64_t(m.data.size());
    m.priority = s.priority;
    m.cacheTime = s.cacheTime;
    m.options = ToWire(s.secondData);
    return m;
}

// A failed read of an answer's fields: the connection failed or timed out, or the answer can
// never be valid (the id it names is reported as the unexpected one).
template <class Source>
void ThrowOnFailure(const Source& in) {
    // To be called after a group of reads and before their values are used, since the source
    // reports a failure through its state and does not throw by itself.
    switch (in.Failed()) {
        case Source::Failure::None: return;
        case Source::Failure::Receive: throw CExceptionTimeout();
        case Source::Failure::Malformed: break;
    }
    throw CExceptionCommunicationProtocol(in.MalformedId());
}

// A value or unit text of a response unit. The runtime writes an empty text as a lone zero
// character (two zero bytes); that zero ends the text and is not part of it.
std::u16string ResponseUnitText(const std::vector<uint8_t>& bytes) {
    if (bytes.size() == 2 && bytes[0] == 0 && bytes[1] == 0) return {};
    return CCommunicationChannel::ReadString(bytes.data(), 0, int64_t(bytes.size()));
}

CMessageDataUnit ToClient(const DataMessageUnit& wire) {
    CMessageDataUnit unit;
    unit.id = wire.value;
    unit.value = ResponseUnitText(wire.bytes);
    unit.unitText = ResponseUnitText(wire.bytes2);
    return unit;
}

// Calls itself for each child, so the nesting of the result follows the nesting on the wire, and
// units and children keep their order.
void ToClient(const StdResponseMessage& wire, CMessageStdResponse& out) {
    out.responseId = wire.responseId;
    out.timeStamp = wire.timestamp;
    for (const DataMessageUnit& unit : wire.units) out.AddUnit(ToClient(unit));
    for (const StdResponseMessage& child : wire.children) {
        CMessageStdResponse nested;
        ToClient(child, nested);
        out.AddNested(nested);
    }
}

// Serves both the plain and the suggested structure, whose records have the same five fields.
// ReceiveOdxStructure maps the fields back by hand, so a change of the order here has to be made
// there too.
template <class Record>
Record StructureRecord(const CMessageOdxStructure& s) {
    Record r;
    r.value1 = s.entryType;
    r.value2 = s.parentId;
    r.value3 = s.id;
    r.text1 = s.name;
    r.text2 = s.secondText;
    return r;
}

}  // namespace

CCommunicationChannel::CCommunicationChannel() = default;
CCommunicationChannel::~CCommunicationChannel() = default;

// --- Byte helpers ---------------------------------------------------------------------------

int64_t CCommunicationChannel::ReadLong(const uint8_t* bytes, size_t offset) {
    // Reads 8 bytes from the offset without a bounds check; the caller's buffer must hold them.
    return int64_t(Zov::Platform::LoadLE64(bytes + offset));
}

// Not the inverse of ReadLong: this writes the request's big-endian order, so a value written here
// and read back there comes out with its bytes reversed.
void CCommunicationChannel::WriteLong(uint8_t* bytes, size_t offset, int64_t value) {
    Zov::Platform::StoreBE64(bytes + offset, uint64_t(value));
}

// The length is in bytes, two for each UTF-16 unit. Zero or a negative length gives an empty text
// without touching the buffer.
std::u16string CCommunicationChannel::ReadString(const uint8_t* bytes, size_t offset, int64_t byteCount) {
    if (byteCount <= 0) return {};
    return Zov::Platform::Utf16LEText({bytes + offset, size_t(byteCount)});
}

// Writes whole units only, as many as both the room and the text allow: 7 bytes of room and a text
// of five units give three units in 6 bytes. What remains of the room is left as it was.
void CCommunicationChannel::WriteString(uint8_t* bytes, size_t offset, int64_t byteCount, const std::u16string& text) {
    const size_t chars = byteCount <= 0 ? 0 : std::min(size_t(byteCount / 2), text.size());
    if (chars) Zov::Platform::StoreUtf16LE(bytes + offset, std::u16string_view(text).substr(0, chars));
}

// --- Socket and shared rules -------------------------------------------------------------------

void CCommunicationChannel::UseSocketFactory(ISocketFactory* factory, bool replace) {
    // Bytes read ahead are dropped in either case, also when an existing socket is kept. With a
    // null factory the channel has no socket afterwards, and the exchanges then throw
    // CExceptionTimeout.
    DropReadAhead();
    if (replace)
        socket_.reset();
    else if (socket_)
        return;
    socket_ = factory ? factory->CreateSocket() : nullptr;
}

template <class Exchange>
auto CCommunicationChannel::Guarded(Exchange&& exchange) -> decltype(exchange()) {
    // An exchange runs others (a response's units, a request's data): the outermost one counts.
    const bool outermost = depth_ == 0;
    // Only the outermost exchange clears the flags. If a nested one did, a time-out in the middle
    // of a service's data or of a structure list would look like one at a clean message boundary.
    if (outermost) {
        answerBegun_ = false;
        requestCut_ = false;
    }
    ++depth_;
    // The destructor lowers the depth on a normal return and on a throw alike; a depth left too
    // high would make later exchanges count as nested and go unrecorded.
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } const leave{depth_};
    try {
        return exchange();
    } catch (const CExceptionTimeout&) {
        // A time-out leaves the connection at the start of an answer only if the request went out
        // whole and no byte of the answer was taken. If 3 of an id's 8 bytes came, the next read
        // would begin inside that id. An unexpected message never qualifies, because its length is
        // unknown.
        if (outermost) AfterFailure(!answerBegun_ && !requestCut_);
        throw;
    } catch (const CExceptionCommunicationProtocol&) {
        if (outermost) AfterFailure(false);
        throw;
    }
}

// Without closeOnFailure_ the connection and the bytes read ahead stay, so that
// StopRunsAfterFailure can carry on from there. With it the connection is closed and the
// start-of-answer mark is withdrawn, which makes that method refuse.
void CCommunicationChannel::AfterFailure(bool atAnswerStart) {
    failedSinceConnect_ = true;
    atAnswerStart_ = atAnswerStart;
    if (!closeOnFailure_) return;
    if (socket_) socket_->Close();
    DropReadAhead();
    atAnswerStart_ = false;
}

// Starts afresh: an earlier connection is closed, and its leftover bytes and failure marks are
// cleared so they cannot be taken for the new one's. The options go between Create and Connect
// because TCP takes the receive buffer size into account when it sets up the connection. A result
// of 0 means failure; other results go to the caller.
int CCommunicationChannel::Connect(const std::u16string& host, unsigned port) {
    if (!socket_) throw CExceptionTimeout();
    socket_->Close();
    DropReadAhead();
    failedSinceConnect_ = false;
    atAnswerStart_ = false;
    socket_->Create(0, SOCK_STREAM, nullptr);
    const int one = 1;
    const int buffer = 8192;
    socket_->SetSockOpt(TCP_NODELAY, &one, sizeof one, IPPROTO_TCP);
    socket_->SetSockOpt(SO_SNDBUF, &buffer, sizeof buffer, SOL_SOCKET);
    socket_->SetSockOpt(SO_RCVBUF, &buffer, sizeof buffer, SOL_SOCKET);
    const int result = socket_->Connect(host.c_str(), port, timeout_);
    if (result == 0) throw CExceptionTimeout();
    return result;
}

void CCommunicationChannel::Close() {
    if (!socket_) throw CExceptionTimeout();
    socket_->Close();
    DropReadAhead();
}

// Unlike Close, this returns quietly when there is no socket.
void CCommunicationChannel::Reset() {
    if (!socket_) return;
    // No lingering: the close sends a reset, whatever is still unsent or unread.
    const linger abort{1, 0};
    socket_->SetSockOpt(SO_LINGER, &abort, sizeof abort, SOL_SOCKET);
    socket_->Close();
    DropReadAhead();
}

// The public exchanges call this before Guarded, so a null message or an absent socket is reported
// with nothing sent and without marking the connection as failed.
void CCommunicationChannel::Require(const void* message) {
    if (message == nullptr) throw CExceptionNullPointer();
    if (!socket_) throw CExceptionTimeout();
}

void CCommunicationChannel::SendBytes(const std::vector<uint8_t>& bytes) {
    // A send may store only part of a message (the memory socket takes what fits into the peer's
    // buffer once it has room): the rest follows, within the one time-out of the whole message.
    // A failed send, or the time-out passing with bytes left, leaves the peer mid-message.
    const Clock::time_point deadline = DeadlineAfter(timeout_);
    size_t sent = 0;
    int wait = timeout_;
    for (;;) {
        // Send takes its length as an int, so a longer message is cut into pieces of at most
        // INT_MAX bytes.
        const size_t piece = std::min(bytes.size() - sent, size_t(INT_MAX));
        const int n = socket_->Send(bytes.data() + sent, int(piece), 0, wait);
        // A result of 0 is a failure only when there was something to send; an empty message falls
        // through and returns below.
        if (n <= 0 && piece > 0) {
            requestCut_ = true;
            throw CExceptionTimeout();
        }
        sent += size_t(std::max(n, 0));
        if (sent >= bytes.size()) return;
        // The next piece gets only what is left of the time-out. With 10 s for 10000 bytes, a
        // first send that stores 8192 after 4 s leaves 6 s for the other 1808. Without a time-out
        // this stays -1, so the check for 0 does not end the loop.
        wait = SecondsLeft(timeout_, deadline);
        if (wait == 0) {
            requestCut_ = true;
            throw CExceptionTimeout();
        }
    }
}

// The source calls back into this channel, so it must not outlive it, and each pull gets the full
// time-out anew. The return type is deduced, so this definition has to stand above the methods
// that call it.
auto CCommunicationChannel::AnswerFields() {
    return Wire::PullSource([this](uint8_t* out, size_t n) { return ReceiveExact(out, n, timeout_); },
                            Wire::kServerToClient, Wire::MaxMessageSizeSetting());
}

// Checks a length from the wire before memory is reserved for it: a negative count or one above
// the message size setting is a protocol error, and one equal to the setting passes.
int64_t CCommunicationChannel::CheckedCount(int64_t count, int64_t messageId) const {
    if (count < 0 || uint64_t(count) > Wire::MaxMessageSizeSetting()) throw CExceptionCommunicationProtocol(messageId);
    return count;
}

// Equal position and size mean an empty buffer, which is what ReceiveExact tests, so both are
// reset together.
void CCommunicationChannel::DropReadAhead() {
    readAhead_.clear();
    readPos_ = 0;
}

// Delivers exactly the count asked for, or false. One socket read may bring more than is wanted:
// if 40 bytes arrive for a 16-byte head, the other 24 wait in the buffer and serve the next calls
// without touching the socket. After a failure the bytes already copied out are gone from the
// stream.
bool CCommunicationChannel::ReceiveExact(uint8_t* out, size_t count, int timeoutSeconds) {
    const Clock::time_point deadline = DeadlineAfter(timeoutSeconds);
    bool pieceCame = false;
    while (count > 0) {
        if (readPos_ == readAhead_.size()) {
            int wait = SecondsLeft(timeoutSeconds, deadline);
            // Once part of the data is there, the rest gets at most a second per piece, even if
            // the time-out is 30 s or there is none. A peer that stops in mid-message is thus
            // noticed early.
            if (pieceCame) wait = wait < 0 ? kNextPieceSeconds : std::min(wait, kNextPieceSeconds);
            readAhead_.resize(kReadAheadBytes);
            readPos_ = 0;
            const int n = socket_->Receive(readAhead_.data(), int(readAhead_.size()), 0, wait);
            if (n <= 0) {
                // The buffer was just enlarged to its full size for the read. Left like that, its
                // 16384 bytes would pass for received data on the next call.
                DropReadAhead();
                return false;
            }
            readAhead_.resize(size_t(n));
        }
        const size_t take = std::min(count, readAhead_.size() - readPos_);
        // Set when bytes are handed out, not when they arrive, so an answer that merely sits in
        // the buffer does not count as begun.
        answerBegun_ = true;
        std::memcpy(out, readAhead_.data() + readPos_, take);
        readPos_ += take;
        out += take;
        count -= take;
        pieceCame = true;
    }
    return true;
}

void CCommunicationChannel::Receive(uint8_t* out, size_t count) {
    if (!ReceiveExact(out, count, timeout_)) throw CExceptionTimeout();
}

std::vector<uint8_t> CCommunicationChannel::ReceiveBytes(int64_t count, int64_t messageId) {
    // The check has to come before the allocation, as the count is whatever the peer sent.
    CheckedCount(count, messageId);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    Receive(bytes.data(), bytes.size());
    return bytes;
}

int64_t CCommunicationChannel::ReceiveLong() {
    uint8_t bytes[8];
    Receive(bytes, sizeof bytes);
    return ReadLong(bytes, 0);
}

void CCommunicationChannel::ExpectId(int64_t id) { CheckId(ReceiveLong(), id); }

// The exception carries the id that came, not the one expected.
void CCommunicationChannel::CheckId(int64_t got, int64_t id) {
    if (got != id) throw CExceptionCommunicationProtocol(got);
}

std::u16string CCommunicationChannel::ReceiveText(int64_t count, int64_t messageId) {
    const auto bytes = ReceiveBytes(count, messageId);
    return ReadString(bytes.data(), 0, int64_t(bytes.size()));
}

// --- Exchanges ------------------------------------------------------------------------------

std::unique_ptr<CMessageSessionStart> CCommunicationChannel::ReceiveSessionStart() {
    if (!socket_) throw CExceptionTimeout();
    return Guarded([&] {
        uint8_t start[16];
        Receive(start, sizeof start);
        CheckId(ReadLong(start, 0), Id::SessionStart);
        auto m = std::make_unique<CMessageSessionStart>();
        m->session = ReadLong(start, 8);
        // Its value is not checked, but it has to be taken off the stream, or the first exchange
        // would read it as the id of its own answer.
        ReceiveLong();  // the bare 602 a new connection gets
        return m;
    });
}

std::unique_ptr<CMessagePageLoad> CCommunicationChannel::StartDiagSessionEx(const CMessageStartDiagSessionEx* m) {
    Require(m);
    return Guarded([&] {
        SendBytes(Wire::EncodeIdValue(kOut, Id::StartDiagSessionEx, m->customerCode));
        ExpectId(CMessagePageLoad::GetId());
        return std::make_unique<CMessagePageLoad>();
    });
}

std::unique_ptr<CMessageStartDataSession> CCommunicationChannel::StartDataSessionEx(const CMessageStartDataSessionEx* m) {
    Require(m);
    return Guarded([&] {
        SendBytes(Wire::EncodeIdValue(kOut, Id::DataSessionStartEx, m->session));
        ExpectId(Id::DataSessionStart);
        return std::make_unique<CMessageStartDataSession>();
    });
}

// Differs from StartDataSessionEx in the request's id alone; both are confirmed with the same
// DataSessionStart.
std::unique_ptr<CMessageStartDataSession> CCommunicationChannel::StartErrorSession(const CMessageStartDataSessionEx* m) {
    Require(m);
    return Guarded([&] {
        SendBytes(Wire::EncodeIdValue(kOut, Id::ErrorSessionStart, m->session));
        ExpectId(Id::DataSessionStart);
        return std::make_unique<CMessageStartDataSession>();
    });
}

// Only the protocol's goodbye: the socket itself stays open until Close or Reset.
std::unique_ptr<CMessageSocketClose> CCommunicationChannel::SocketClose(const CMessageSocketClose* m) {
    Require(m);
    return Guarded([&] {
        SendBytes(Wire::EncodeIdOnly(kOut, Id::SocketClose));
        ExpectId(Id::SocketClose);
        return std::make_unique<CMessageSocketClose>();
    });
}

std::unique_ptr<CMessageStopSession> CCommunicationChannel::StopDiagSession(const CMessageStopDiagSession* m) {
    Require(m);
    return Guarded([&] {
        SendBytes(Wire::EncodeIdOnly(kOut, Id::StopDiag));
        ExpectId(Id::SessionStop);
        return std::make_unique<CMessageStopSession>();
    });
}

void CCommunicationChannel::SendOdxStructureCount(const CMessageOdxStructureCount* m) {
    Require(m);
    Guarded([&] {
        // The head announces how many structures follow, and each then goes out as a message of
        // its own. No answer is read here.
        SendBytes(Wire::EncodeOdxStructureCountHead(kOut, int64_t(int32_t(m->structures.size()))));
        for (const auto& s : m->structures) SendOdxStructure(&s);
    });
}

void CCommunicationChannel::SendOdxStructure(const CMessageOdxStructure* m) {
    Require(m);
    Guarded([&] { SendBytes(Wire::Encode(kOut, StructureRecord<OdxStructureMessage>(*m))); });
}

std::unique_ptr<CMessageOdxStructureCount> CCommunicationChannel::RequestOdxStructure(const CMessageRequestOdxStructure* m) {
    Require(m);
    return Guarded([&] {
        SendBytes(Wire::EncodeIdValue(kOut, Id::RequestOdxStructure, m->id));
        return ReceiveOdxStructureCount(false);
    });
}

std::unique_ptr<CMessageOdxStructureCount> CCommunicationChannel::ReceiveOdxStructureCount(bool idRead) {
    if (!socket_) throw CExceptionTimeout();
    return Guarded([&] {
        uint8_t head[16];
        // The count lies at offset 8 either way. If the caller has read the id, only the last 8
        // bytes are received and the first half of the buffer stays unset and unread.
        const size_t skip = idRead ? 8 : 0;  // the id when it is read here
        Receive(head + skip, sizeof head - skip);
        if (!idRead) CheckId(ReadLong(head, 0), Id::OdxStructureCount);
        // A count below 1 announces no structure.
        const int64_t count = ReadLong(head, 8);
        auto m = std::make_unique<CMessageOdxStructureCount>();
        // The list grows only as structures really arrive, so a huge announced count reserves
        // nothing in advance.
        for (int64_t i = 0; i < count; ++i) m->structures.push_back(*ReceiveOdxStructure());
        return m;
    });
}

std::unique_ptr<CMessageOdxStructure> CCommunicationChannel::ReceiveOdxStructure() {
    if (!socket_) throw CExceptionTimeout();
    return Guarded([&] {
        auto in = AnswerFields();
        in.Piece(int64_t(Wire::kStructureHeadSize), Id::OdxStructure);
        const int64_t id = in.Int64();
        // Asked before the id is compared, since after a failed read the id means nothing and a
        // time-out would be reported as an unexpected message.
        ThrowOnFailure(in);
        CheckId(id, Id::OdxStructure);
        OdxStructureMessage structure;
        Wire::ReadOdxStructure(in, structure, Id::OdxStructure);
        ThrowOnFailure(in);
        auto m = std::make_unique<CMessageOdxStructure>();
        m->entryType = structure.value1;
        m->parentId = structure.value2;
        m->id = structure.value3;
        m->name = std::move(structure.text1);
        m->secondText = std::move(structure.text2);
        return m;
    });
}

void CCommunicationChannel::SendServiceEx(const CMessageStandardServiceEx* m) {
    Require(m);
    Guarded([&] {
        SendBytes(Wire::EncodeStdServiceHead(kOut, ToWire(*m)));
        // Within a list each unit carries the value length of the unit after it, and the last
        // carries 0. Of three units the first names the second's length, the second the third's,
        // the third 0. The chain does not cross lists: the last unit of data carries 0 even when
        // secondData follows.
        for (const std::vector<CMessageData>* list : {&m->data, &m->secondData}) {
            for (size_t i = 0; i < list->size(); ++i)
                SendData(&(*list)[i], i + 1 < list->size() ? GetByteLength((*list)[i + 1].value) : 0);
        }
    });
}

void CCommunicationChannel::SendData(const CMessageData* d, int64_t next) {
    Require(d);
    Guarded([&] { SendBytes(Wire::EncodeDataUnit(kOut, ToWire(*d), next)); });
}

// Sends the count and all services first and only then reads answers, until an end or an error
// message comes. If no service has one of the two flag bits tested below, nothing is read and the
// result is null; callers must expect that.
std::unique_ptr<CMessageEndResponse> CCommunicationChannel::SendServiceCount(const CMessageServiceCount* m,
                                                                             IStructureCollector* collector) {
    Require(m);
    if (collector == nullptr) throw CExceptionNullPointer();
    return Guarded([&]() -> std::unique_ptr<CMessageEndResponse> {
        SendBytes(Wire::EncodeIdValue(kOut, Id::ServiceCount, int64_t(int32_t(m->services.size()))));
        bool awaitsAnswers = false;
        for (const auto& s : m->services) {
            SendServiceEx(&s);
            if (s.flags & (0x04 | 0x10)) awaitsAnswers = true;
        }
        if (!awaitsAnswers) return nullptr;
        auto end = std::make_unique<CMessageEndResponse>();
        // Messages may come in any order and number. Clearing the mark on each round means that
        // silence after two complete responses still counts as a stop at the start of an answer,
        // which StopRunsAfterFailure can recover from.
        for (;;) {
            answerBegun_ = false;  // each message of the answer whole so far
            const int64_t id = ReceiveLong();
            if (id == Id::OdxStructureCount) {
                const auto structures = ReceiveOdxStructureCount(true);
                // The entries live only until this branch ends, so a collector that wants to keep
                // one has to copy it.
                for (const auto& s : structures->structures) collector->AddEntry(&s);
            } else if (id == Id::StdResponse) {
                end->responses.push_back(*ReceiveStdResponse(true));
            } else if (id == Id::EndResponse) {
                // Only the lowest bit counts: 3 means finished, 2 does not.
                end->finished = (ReceiveLong() & 1) != 0;
                return end;
            } else if (id == Id::Error) {
                const auto error = ReceiveError(true);
                // The responses gathered so far are discarded with the exception. The error
                // message has been read whole by then, so the stream stands at the next message.
                throw CExceptionDCError(error->errorType, error->errorCode);
            } else {
                throw CExceptionCommunicationProtocol(id);
            }
        }
    });
}

std::unique_ptr<CMessageStdResponse> CCommunicationChannel::ReceiveStdResponse(bool idRead) {
    if (!socket_) throw CExceptionTimeout();
    return Guarded([&] {
        // The head is one piece, with the id unless that was read already.
        auto in = AnswerFields();
        in.Piece(int64_t(Wire::kResponseHeadSize) - (idRead ? 8 : 0), Id::StdResponse);
        if (!idRead) {
            const int64_t id = in.Int64();
            ThrowOnFailure(in);
            CheckId(id, Id::StdResponse);
        }
        StdResponseMessage response;
        Wire::ReadStdResponse(in, response);
        ThrowOnFailure(in);
        auto m = std::make_unique<CMessageStdResponse>();
        ToClient(response, *m);
        return m;
    });
}

// The count is the unit's length on entry and the length the reader hands back on return. It is
// written only after a successful read, so a failure leaves the caller's value alone.
std::unique_ptr<CMessageDataUnit> CCommunicationChannel::ReceiveDataUnit(int64_t& count) {
    if (!socket_) throw CExceptionTimeout();
    return Guarded([&] {
        auto in = AnswerFields();
        DataMessageUnit unit;
        int64_t length = count;
        Wire::ReadResponseUnit(in, length, unit);
        ThrowOnFailure(in);
        count = length;
        return std::make_unique<CMessageDataUnit>(ToClient(unit));
    });
}

std::unique_ptr<CMessageError> CCommunicationChannel::ReceiveError(bool idRead) {
    if (!socket_) throw CExceptionTimeout();
    return Guarded([&] {
        uint8_t error[24];
        const size_t skip = idRead ? 8 : 0;
        // Type and code keep their offsets 8 and 16 whether 24 bytes are received or, with the id
        // already read, the last 16.
        Receive(error + skip, sizeof error - skip);
        if (!idRead) CheckId(ReadLong(error, 0), Id::Error);
        auto m = std::make_unique<CMessageError>();
        m->errorType = ReadLong(error, 8);
        m->errorCode = ReadLong(error, 16);
        return m;
    });
}

std::unique_ptr<CMessageServiceStopCyclic> CCommunicationChannel::ServiceStopCyclic(const CMessageServiceStopCyclic* m) {
    Require(m);
    return Guarded([&] {
        SendBytes(Wire::EncodeIdOnly(kOut, Id::ServiceStopCyclic));
        // Errors of the stopped run may precede the echo, so they are read past until it comes.
        // Any other message is a protocol error here, whereas StopRunsAfterFailure skips whole
        // answers.
        for (;;) {
            answerBegun_ = false;
            const int64_t id = ReceiveLong();
            if (id == Id::ServiceStopCyclic) return std::make_unique<CMessageServiceStopCyclic>();
            if (id != Id::Error) throw CExceptionCommunicationProtocol(id);
            // An error of the run that was stopped: dropped, read with a short time-out of its own.
            uint8_t error[16];
            if (!ReceiveExact(error, 16, kStopCyclicErrorTimeoutSeconds)) throw CExceptionTimeout();
        }
    });
}

bool CCommunicationChannel::StopRunsAfterFailure() {
    // Needs a failure that left the stream at the start of an answer; elsewhere the next 8 bytes
    // would not be an id. If this attempt fails too, Guarded sets the mark anew, so another try is
    // possible only when again no byte was taken and the connection was kept.
    if (!socket_ || !atAnswerStart_) return false;
    try {
        return Guarded([&] {
            SendBytes(Wire::EncodeIdOnly(kOut, Id::ServiceStopCyclic));
            // The answers owed to earlier requests come first, each whole; the echo follows the
            // runtime's end of the connection's runs. Each answer's id, and the echo, must begin
            // within one time-out from the stop; an answer begun is read as any answer is.
            const Clock::time_point deadline = DeadlineAfter(timeout_);
            for (;;) {
                // The wait shrinks with each skipped answer: with a time-out of 10 s and 4 s
                // spent, the next id must begin within 6 s.
                const int wait = SecondsLeft(timeout_, deadline);
                uint8_t id[8];
                if (wait == 0 || !ReceiveExact(id, sizeof id, wait)) throw CExceptionTimeout();
                const int64_t answer = ReadLong(id, 0);
                if (answer == Id::ServiceStopCyclic) return true;
                SkipAnswer(answer);
            }
        });
    } catch (const CExceptionGeneric&) {
        return false;
    }
}

// Takes what follows an id already read and discards it, leaving the stream at the next id. An id
// not listed here cannot be skipped, as nothing tells how many bytes belong to it.
void CCommunicationChannel::SkipAnswer(int64_t id) {
    switch (id) {
        case Id::StdResponse: ReceiveStdResponse(true); return;
        case Id::OdxStructureCount: ReceiveOdxStructureCount(true); return;
        case Id::Error: ReceiveError(true); return;
        case Id::EndResponse:
        case Id::UseOdxStructure:
        case Id::GenerateTexttableMapping: ReceiveLong(); return;
        // The layout matches what QueryECUVariant reads: 8 bytes of layer kind, 8 of text length,
        // then the text if that length is above 0.
        case Id::QueryEcuVariantResponse: {
            uint8_t layer[16];
            Receive(layer, sizeof layer);
            const int64_t count = ReadLong(layer, 8);
            if (count > 0) ReceiveBytes(count, id);
            return;
        }
        case Id::SocketClose: return;
        default: throw CExceptionCommunicationProtocol(id);
    }
}

std::unique_ptr<CMessageUseOdxStructure> CCommunicationChannel::SuggestOdxStructure(const CMessageSuggestOdxStructure* m) {
    Require(m);
    return Guarded([&] {
        SendBytes(Wire::Encode(kOut, StructureRecord<SuggestOdxStructureMessage>(*m)));
        uint8_t answer[16];
        Receive(answer, sizeof answer);
        CheckId(ReadLong(answer, 0), Id::UseOdxStructure);
        auto use = std::make_unique<CMessageUseOdxStructure>();
        use->id = ReadLong(answer, 8);
        return use;
    });
}

std::unique_ptr<CMessageLoadFile> CCommunicationChannel::LoadFile(const CMessageLoadFile* m) {
    Require(m);
    return Guarded([&] {
        LoadFileMessage request;
        request.fileName = m->text;
        SendBytes(Wire::Encode(kOut, request));
        ExpectId(Id::LoadFile);
        // A length in bytes: 10 announces a text of five UTF-16 units.
        const int64_t count = ReceiveLong();
        auto answer = std::make_unique<CMessageLoadFile>();
        // The runtime answers a count of 0 or less without text.
        if (count > 0) answer->text = ReceiveText(count, Id::LoadFile);
        return answer;
    });
}

std::unique_ptr<CMessageResponseKVT_DC> CCommunicationChannel::RequestKVT_DC(const CMessageRequestKVT_DC* m) {
    Require(m);
    return Guarded([&] {
        RequestKVT_DCMessage request;
        request.customerNumber = m->customerCode;
        request.version = m->version;
        SendBytes(Wire::Encode(kOut, request));
        uint8_t bytes[16];
        Receive(bytes, sizeof bytes);
        CheckId(ReadLong(bytes, 0), Id::ResponseKVT_DC);
        auto answer = std::make_unique<CMessageResponseKVT_DC>();
        // The port is only handed back; this channel stays on its present connection.
        answer->port = ReadLong(bytes, 8);
        return answer;
    });
}

std::unique_ptr<CMessagePong> CCommunicationChannel::Ping(const CMessagePing* m) {
    Require(m);
    return Guarded([&] {
        SendBytes(Wire::EncodeIdOnly(kOut, Id::Ping));
        ExpectId(Id::Pong);
        return std::make_unique<CMessagePong>();
    });
}

std::unique_ptr<CMessageQueryECUVariantResponse> CCommunicationChannel::QueryECUVariant(const CMessageQueryECUVariant* m) {
    Require(m);
    return Guarded([&] {
        SendBytes(Wire::EncodeIdValue(kOut, Id::QueryEcuVariant, int64_t(m->forceDetection)));
        // The query's head is followed by a complete service message, and a single answer covers
        // both.
        SendServiceEx(&m->service);
        const int64_t id = ReceiveLong();
        if (id == Id::Error) {
            const auto error = ReceiveError(true);
            throw CExceptionDCError(error->errorType, error->errorCode);
        }
        if (id != Id::QueryEcuVariantResponse) throw CExceptionCommunicationProtocol(id);
        uint8_t layer[16];
        Receive(layer, sizeof layer);
        auto answer = std::make_unique<CMessageQueryECUVariantResponse>();
        answer->layerKind = ReadLong(layer, 0);
        const int64_t count = ReadLong(layer, 8);
        if (count > 0) answer->layerName = ReceiveText(count, Id::QueryEcuVariantResponse);
        return answer;
    });
}

std::unique_ptr<CMessageGenerateTexttableMapping> CCommunicationChannel::GenerateTexttableMapping(
    const CMessageGenerateTexttableMapping* m) {
    Require(m);
    return Guarded([&] {
        GenerateTexttableMappingMessage request;
        request.flag = m->flag;
        SendBytes(Wire::Encode(kOut, request));
        ExpectId(Id::GenerateTexttableMapping);
        auto answer = std::make_unique<CMessageGenerateTexttableMapping>();
        // Any value but 0 counts as true, unlike the end message of a service run, where only the
        // lowest bit is looked at.
        answer->flag = ReceiveLong() != 0;
        return answer;
    });
}

}  // namespace Zov::DC
