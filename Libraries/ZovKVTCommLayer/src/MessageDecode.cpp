// Readers of every message. A reader either consumes the whole message or reports how far the
// stream must grow (incomplete) or that the message can never be valid (malformed); it never reads
// outside the stream and never sizes a container from a count before the bytes are there.
#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/CommLayer/ResponseReader.h>

namespace Zov::KVT::CommLayer {

namespace {

constexpr size_t kStdServiceMinSize = 56;

// The shared readers' source (ResponseReader.h) over a stream held in memory: a field beyond the
// received bytes makes the message incomplete, a count or length no message can hold malformed.
class CursorSource {
public:
    explicit CursorSource(WireCursor& cursor) : c_(cursor) {}
    bool Ok() const { return c_.Ok(); }
    int64_t Int64() { return c_.Int64(); }
    void Bytes(int64_t length, std::vector<uint8_t>& out, int64_t) { c_.Bytes(length, out); }
    void Text(int64_t length, std::u16string& out, int64_t) { c_.Text(length, out); }
    bool Count(int64_t count, size_t minItemSize, int64_t) {
        if (count < 0) c_.MarkMalformed();
        return c_.CheckCount(count, minItemSize);
    }
    bool Length(int64_t length, int64_t) { return c_.CheckLength(length); }
    bool Announced(int64_t length, int64_t) { return c_.CheckLength(length); }
    void Piece(int64_t, int64_t) {}  // a stream in memory looks at each field as it is there
    void Malformed(int64_t) { c_.MarkMalformed(); }

private:
    WireCursor& c_;
};

// count units of form 1000, the first with firstLength bytes, each announcing the next one's length.
void ReadDataList(WireCursor& c, int64_t count, int64_t firstLength, std::vector<DataMessage>& out) {
    out.clear();
    if (count <= 0 || !c.CheckCount(count, kDataUnitMinSize) || !c.CheckLength(firstLength)) return;
    int64_t length = firstLength;
    for (int64_t i = 0; i < count; ++i) {
        DataMessage unit;
        c.Int64();  // the unit's id (1000) is not checked
        unit.value = c.Int64();
        c.Bytes(length, unit.bytes);
        unit.nextLength = c.Int64();
        // Judge the next unit's length now rather than after its head has arrived.
        if (i + 1 < count) c.CheckLength(unit.nextLength);
        if (!c.Ok()) return;
        length = unit.nextLength;
        out.push_back(std::move(unit));
    }
}

void ReadStdService(WireCursor& c, StdServiceExMessage& out) {
    out = StdServiceExMessage{};
    const int64_t id = c.Int64();
    if (!c.Ok()) return;
    if (id != MessageId::StdService && id != MessageId::StdServiceEx) {
        c.MarkMalformed();
        return;
    }
    out.isEx = id == MessageId::StdServiceEx;
    out.serviceId = c.Int64();
    out.flags = c.Int64();
    out.repeatCount = c.Int64();
    out.interval = c.Int64();
    out.dataCount = c.Int64();
    const int64_t firstLength = c.Int64();
    if (!out.isEx) {
        ReadDataList(c, out.dataCount, firstLength, out.data);
        return;
    }
    out.priority = c.Int64();
    out.cacheTime = c.Int64();
    const int64_t optionCount = c.Int64();
    const int64_t firstOptionLength = c.Int64();
    out.net = c.Int64();
    ReadDataList(c, out.dataCount, firstLength, out.data);
    ReadDataList(c, optionCount, firstOptionLength, out.options);
}

bool IsStdServiceId(int64_t id) { return id == MessageId::StdService || id == MessageId::StdServiceEx; }

template <class Diag>
ReadResult ReadValueCountList(WireCursor c, Diag& out) {
    out = Diag{};
    c.Int64();
    out.value = c.Int64();
    out.count = c.Int64();
    const int64_t firstLength = c.Int64();
    ReadDataList(c, out.count, firstLength, out.data);
    return c.Result();
}

template <class Structure>
ReadResult ReadStructure(WireCursor c, Structure& out, int64_t id) {
    c.Int64();
    CursorSource in(c);
    ReadOdxStructure(in, out, id);
    return c.Result();
}

ReadResult ReadIdText(WireCursor c, std::u16string& text) {
    text.clear();
    c.Int64();
    c.Text(c.Int64(), text);
    return c.Result();
}

ReadResult ReadIdValueText(WireCursor c, int64_t& value, std::u16string& text) {
    text.clear();
    c.Int64();
    value = c.Int64();
    c.Text(c.Int64(), text);
    return c.Result();
}

}  // namespace

ReadResult MessageDecoder::DecodeIdOnly(size_t at) const {
    WireCursor c = Cursor(at);
    c.Skip(8);
    return c.Result();
}

ReadResult MessageDecoder::DecodeIdValue(size_t at, int64_t& value) const {
    WireCursor c = Cursor(at);
    c.Int64();
    value = c.Int64();
    return c.Result();
}

ReadResult MessageDecoder::Decode(size_t at, ServiceCountMessage& out) const {
    out = ServiceCountMessage{};
    WireCursor c = Cursor(at);
    c.Int64();
    out.count = c.Int64();
    // The message is complete once the first item's id is there, also when no item is counted:
    // the bytes after the head decide where the scan goes on.
    if (out.count <= 0) c.PeekInt64();
    for (int64_t i = 0; i < out.count && c.Ok(); ++i) {
        // An item that is neither 101 nor 109 ends the list; the scan goes on at its id.
        if (!IsStdServiceId(c.PeekInt64())) break;
        StdServiceExMessage item;
        ReadStdService(c, item);
        if (c.Ok()) out.items.push_back(std::move(item));
    }
    return c.Result();
}

ReadResult MessageDecoder::Decode(size_t at, StdServiceExMessage& out) const {
    WireCursor c = Cursor(at);
    ReadStdService(c, out);
    return c.Result();
}

ReadResult MessageDecoder::Decode(size_t at, ChangePageMessage& out) const {
    return DecodeIdValue(at, out.page);
}

ReadResult MessageDecoder::Decode(size_t at, StartDiagMessage& out) const {
    return ReadValueCountList(Cursor(at), out);
}

ReadResult MessageDecoder::Decode(size_t at, StartProgramMessage& out) const {
    return ReadValueCountList(Cursor(at), out);
}

ReadResult MessageDecoder::Decode(size_t at, QueryEcuVariantMessage& out) const {
    out = QueryEcuVariantMessage{};
    WireCursor c = Cursor(at);
    c.Int64();
    out.value = c.Int64();
    // Without a service item the message ends after the value; the scan goes on at the item's id.
    if (IsStdServiceId(c.PeekInt64())) ReadStdService(c, out.service);
    return c.Result();
}

ReadResult MessageDecoder::Decode(size_t at, QueryEcuVariantMessageResponse& out) const {
    return ReadIdValueText(Cursor(at), out.value, out.text);
}

ReadResult MessageDecoder::Decode(size_t at, GenerateTexttableMappingMessage& out) const {
    int64_t value = 0;
    const ReadResult r = DecodeIdValue(at, value);
    out.flag = value != 0;
    return r;
}

ReadResult MessageDecoder::Decode(size_t at, StdResponseMessage& out) const {
    WireCursor c = Cursor(at);
    c.Int64();
    CursorSource in(c);
    ReadStdResponse(in, out);
    return c.Result();
}

ReadResult MessageDecoder::DecodeEndResponse(size_t at, bool& last) const {
    int64_t value = 0;
    const ReadResult r = DecodeIdValue(at, value);
    last = value != 0;
    return r;
}

ReadResult MessageDecoder::Decode(size_t at, StartDiagSessionExMessage& out) const {
    return DecodeIdValue(at, out.value);
}

ReadResult MessageDecoder::Decode(size_t at, ErrorMessage& out) const {
    WireCursor c = Cursor(at);
    c.Int64();
    out.errorType = c.Int64();
    out.errorCode = c.Int64();
    return c.Result();
}

ReadResult MessageDecoder::Decode(size_t at, TraceMessage& out) const {
    return ReadIdText(Cursor(at), out.text);
}

ReadResult MessageDecoder::Decode(size_t at, SessionStartMessage& out) const {
    return DecodeIdValue(at, out.session);
}

ReadResult MessageDecoder::DecodeDataSessionStart(size_t at, int64_t& session, int64_t& value) const {
    WireCursor c = Cursor(at);
    c.Int64();
    session = c.Int64();
    value = c.Int64();
    return c.Result();
}

ReadResult MessageDecoder::Decode(size_t at, DataSessionStartExMessage& out) const {
    return DecodeIdValue(at, out.session);
}

ReadResult MessageDecoder::Decode(size_t at, OdxStructureMessage& out) const {
    return ReadStructure(Cursor(at), out, MessageId::OdxStructure);
}

ReadResult MessageDecoder::Decode(size_t at, SuggestOdxStructureMessage& out) const {
    return ReadStructure(Cursor(at), out, MessageId::SuggestOdxStructure);
}

ReadResult MessageDecoder::Decode(size_t at, RequestOdxStructureMessage& out) const {
    return DecodeIdValue(at, out.value);
}

ReadResult MessageDecoder::Decode(size_t at, UseOdxStructureMessage& out) const {
    return DecodeIdValue(at, out.value);
}

ReadResult MessageDecoder::DecodeOdxStructureCountHead(size_t at, int64_t& count) const {
    return DecodeIdValue(at, count);
}

ReadResult MessageDecoder::Decode(size_t at, LoadFileMessage& out) const {
    return ReadIdText(Cursor(at), out.fileName);
}

ReadResult MessageDecoder::Decode(size_t at, RequestKVT_DCMessage& out) const {
    return ReadIdValueText(Cursor(at), out.customerNumber, out.version);
}

ReadResult MessageDecoder::Decode(size_t at, ResponseKVT_DCMessage& out) const {
    return DecodeIdValue(at, out.port);
}

ReadResult MessageDecoder::Decode(size_t at, IdentityResponseMessage& out) const {
    return ReadIdValueText(Cursor(at), out.customerId, out.version);
}

}  // namespace Zov::KVT::CommLayer
