// Writers of every message: each computes the exact size first and fills one buffer.
#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>

namespace Zov::KVT::CommLayer {

namespace {

constexpr size_t kEncodedUnitHead = 24;            // id, value, next length
// The extra 8 bytes are the length of the second bytes, which stands between the two byte runs.
constexpr size_t kUnitWithSecondHead = 32;  // id, value, second length, next length

// Bytes the units take on the wire, without the head that announces them. Two units of 3 and 5
// bytes need 27 + 29 = 56.
size_t DataListSize(const std::vector<DataMessage>& list) {
    size_t size = 0;
    for (const DataMessage& unit : list) size += kEncodedUnitHead + unit.bytes.size();
    return size;
}

// A unit does not carry its own length, so the head must announce that of the first one. An empty
// list announces 0, as front() may not be called on it.
int64_t FirstLength(const std::vector<DataMessage>& list) {
    return list.empty() ? 0 : int64_t(list.front().bytes.size());
}

// next is the byte length of the unit that follows, 0 after the last one. unit.nextLength is not
// written, so a stale value left there by a decoded message does no harm.
void WriteDataUnit(WireWriter& w, const DataMessage& unit, int64_t next) {
    w.Int64(MessageId::DataUnit);
    w.Int64(unit.value);
    w.Bytes(unit.bytes);
    w.Int64(next);
}

// The units of a request data list; each ends with the byte length of the next unit's bytes.
void WriteDataList(WireWriter& w, const std::vector<DataMessage>& list) {
    // Byte sizes 3, 5 and 2 give the trailing lengths 5, 2 and 0; the 3 has already gone out in
    // the head through FirstLength.
    for (size_t i = 0; i < list.size(); ++i)
        WriteDataUnit(w, list[i], i + 1 < list.size() ? int64_t(list[i + 1].bytes.size()) : 0);
}

// Seven 8-byte fields for the plain form, and five more for the extended one. A field added to
// WriteStdServiceHead must be counted here too.
size_t StdServiceHeadSize(const StdServiceExMessage& m) { return m.isEx ? 96 : 56; }

// Options exist on the wire in the extended form only; in a plain message they are neither counted
// here nor written by WriteStdService.
size_t StdServiceSize(const StdServiceExMessage& m) {
    return StdServiceHeadSize(m) + DataListSize(m.data) + (m.isEx ? DataListSize(m.options) : 0);
}

void WriteStdServiceHead(WireWriter& w, const StdServiceExMessage& m) {
    w.Int64(m.isEx ? MessageId::StdServiceEx : MessageId::StdService);
    w.Int64(m.serviceId);
    w.Int64(m.flags);
    w.Int64(m.repeatCount);
    w.Int64(m.interval);
    // The count comes from the list itself and not from m.dataCount, so the head cannot disagree
    // with the units that WriteStdService puts after it.
    w.Int64(int64_t(m.data.size()));
    w.Int64(FirstLength(m.data));
    if (m.isEx) {
        w.Int64(m.priority);
        w.Int64(m.cacheTime);
        w.Int64(int64_t(m.options.size()));
        w.Int64(FirstLength(m.options));
        // net follows the option count and length, the order in which ReadStdService takes the
        // fields.
        w.Int64(m.net);
    }
}

// The head holds the counts and first lengths of both lists, so the options can follow the data
// with no separator. The reader finds where the options start only by walking through all data
// units.
void WriteStdService(WireWriter& w, const StdServiceExMessage& m) {
    WriteStdServiceHead(w, m);
    WriteDataList(w, m.data);
    if (m.isEx) WriteDataList(w, m.options);
}

// Serves message types that have a value and a data list. The 32 bytes are the id, the value, the
// unit count and the first length; the count is the real list size, whatever m.count says.
template <class Diag>
std::vector<uint8_t> EncodeValueCountList(ByteOrder order, int64_t id, const Diag& m) {
    WireWriter w(order, 32 + DataListSize(m.data));
    w.Int64(id);
    w.Int64(m.value);
    w.Int64(int64_t(m.data.size()));
    w.Int64(FirstLength(m.data));
    WriteDataList(w, m.data);
    return w.Finish();
}

// The size pass and the write pass of a response both ask this, so they agree on each unit's form.
// A unit without second bytes keeps the short form even when second bytes are wanted.
bool WritesSecondBytes(const DataMessageUnit& unit, bool secondBytes) {
    return secondBytes && !unit.bytes2.empty();
}

// Six 8-byte fields make the 48: the id, three values and one length for each text. Each text
// stands directly behind its own length, so the second length has no fixed offset.
template <class Structure>
std::vector<uint8_t> EncodeStructure(ByteOrder order, int64_t id, const Structure& m) {
    WireWriter w(order, 48 + m.text1.size() * 2 + m.text2.size() * 2);
    w.Int64(id);
    w.Int64(m.value1);
    w.Int64(m.value2);
    w.Int64(m.value3);
    w.Int64(TextByteCount(m.text1));
    w.Text(m.text1);
    w.Int64(TextByteCount(m.text2));
    w.Text(m.text2);
    return w.Finish();
}

// A UTF-16 unit takes two bytes: a text of 24 units gives 16 + 48 = 64 bytes.
std::vector<uint8_t> EncodeIdText(ByteOrder order, int64_t id, std::u16string_view text) {
    WireWriter w(order, 16 + text.size() * 2);
    w.Int64(id);
    w.Int64(TextByteCount(text));
    w.Text(text);
    return w.Finish();
}

// Same as EncodeIdText with one value between id and length, hence 24 bytes before the text.
std::vector<uint8_t> EncodeIdValueText(ByteOrder order, int64_t id, int64_t value, std::u16string_view text) {
    WireWriter w(order, 24 + text.size() * 2);
    w.Int64(id);
    w.Int64(value);
    w.Int64(TextByteCount(text));
    w.Text(text);
    return w.Finish();
}

}  // namespace

// The whole message is its 8-byte id.
std::vector<uint8_t> EncodeIdOnly(ByteOrder order, int64_t id) {
    WireWriter w(order, 8);
    w.Int64(id);
    return w.Finish();
}

std::vector<uint8_t> EncodeIdValue(ByteOrder order, int64_t id, int64_t value) {
    WireWriter w(order, 16);
    w.Int64(id);
    w.Int64(value);
    return w.Finish();
}

// Writes the number of items present, not m.count. A decoded message may carry a much larger count
// than the items it ended with, and encoding it again then gives a different count.
std::vector<uint8_t> Encode(ByteOrder order, const ServiceCountMessage& m) {
    size_t size = 16;
    for (const StdServiceExMessage& item : m.items) size += StdServiceSize(item);
    WireWriter w(order, size);
    w.Int64(MessageId::ServiceCount);
    w.Int64(int64_t(m.items.size()));
    for (const StdServiceExMessage& item : m.items) WriteStdService(w, item);
    return w.Finish();
}

std::vector<uint8_t> Encode(ByteOrder order, const StdServiceExMessage& m) {
    WireWriter w(order, StdServiceSize(m));
    WriteStdService(w, m);
    return w.Finish();
}

// The head still announces the counts and first lengths of m's lists, but no unit follows it in
// this buffer. The units have to be sent after it, data before options.
std::vector<uint8_t> EncodeStdServiceHead(ByteOrder order, const StdServiceExMessage& m) {
    WireWriter w(order, StdServiceHeadSize(m));
    WriteStdServiceHead(w, m);
    return w.Finish();
}

// One unit on its own. The caller must know the size of the following unit already, since next is
// written at the end of this one.
std::vector<uint8_t> EncodeDataUnit(ByteOrder order, const DataMessage& unit, int64_t next) {
    WireWriter w(order, kEncodedUnitHead + unit.bytes.size());
    WriteDataUnit(w, unit, next);
    return w.Finish();
}

std::vector<uint8_t> Encode(ByteOrder order, const ChangePageMessage& m) {
    return EncodeIdValue(order, MessageId::ChangePage, m.page);
}

std::vector<uint8_t> Encode(ByteOrder order, const StartDiagMessage& m) {
    return EncodeValueCountList(order, MessageId::StartDiag, m);
}

std::vector<uint8_t> Encode(ByteOrder order, const StartProgramMessage& m) {
    return EncodeValueCountList(order, MessageId::StartProgram, m);
}

// The service item is always written, even when it is empty, so the result has at least 16 + 56 =
// 72 bytes. The reader also accepts the message without an item.
std::vector<uint8_t> Encode(ByteOrder order, const QueryEcuVariantMessage& m) {
    WireWriter w(order, 16 + StdServiceSize(m.service));
    w.Int64(MessageId::QueryEcuVariant);
    w.Int64(m.value);
    WriteStdService(w, m.service);
    return w.Finish();
}

std::vector<uint8_t> Encode(ByteOrder order, const QueryEcuVariantMessageResponse& m) {
    return EncodeIdValueText(order, MessageId::QueryEcuVariantResponse, m.value, m.text);
}

std::vector<uint8_t> Encode(ByteOrder order, const GenerateTexttableMappingMessage& m) {
    return EncodeIdValue(order, MessageId::GenerateTexttableMapping, m.flag ? 1 : 0);
}

// Writes this response's head and units only. Children are just counted in the head; each must be
// encoded by its own call and appended after its parent. The unit count is taken from m.unitCount,
// so a head can announce units that are not in m.units.
std::vector<uint8_t> Encode(ByteOrder order, const StdResponseMessage& m, bool secondBytes) {
    size_t size = 48;
    for (const DataMessageUnit& unit : m.units) {
        // With 4 bytes and 6 second bytes a unit takes 32 + 10 = 42 bytes in the long form, or 24
        // + 4 = 28 in the short one.
        size += WritesSecondBytes(unit, secondBytes) ? kUnitWithSecondHead + unit.bytes.size() + unit.bytes2.size()
                                                     : kEncodedUnitHead + unit.bytes.size();
    }
    WireWriter w(order, size);
    w.Int64(MessageId::StdResponse);
    w.Int64(m.responseId);
    w.Int64(m.timestamp);
    w.Int64(m.unitCount);
    w.Int64(m.units.empty() ? 0 : int64_t(m.units.front().bytes.size()));
    w.Int64(int64_t(m.children.size()));
    for (size_t i = 0; i < m.units.size(); ++i) {
        const DataMessageUnit& unit = m.units[i];
        const bool second = WritesSecondBytes(unit, secondBytes);
        // The form is chosen unit by unit, so one response may mix both. The id tells the reader
        // whether a second length follows the first bytes.
        w.Int64(second ? MessageId::DataUnitWithSecondBytes : MessageId::DataUnit);
        w.Int64(unit.value);
        w.Bytes(unit.bytes);
        if (second) {
            w.Int64(int64_t(unit.bytes2.size()));
            w.Bytes(unit.bytes2);
        }
        // Announces only the first bytes of the next unit; its second bytes have a length of their
        // own inside that unit.
        w.Int64(i + 1 < m.units.size() ? int64_t(m.units[i + 1].bytes.size()) : 0);
    }
    return w.Finish();
}

std::vector<uint8_t> EncodeEndResponse(ByteOrder order, bool last) {
    return EncodeIdValue(order, MessageId::EndResponse, last ? 1 : 0);
}

std::vector<uint8_t> Encode(ByteOrder order, const StartDiagSessionExMessage& m) {
    return EncodeIdValue(order, MessageId::StartDiagSessionEx, m.value);
}

std::vector<uint8_t> Encode(ByteOrder order, const ErrorMessage& m) {
    WireWriter w(order, 24);
    w.Int64(MessageId::Error);
    w.Int64(m.errorType);
    w.Int64(m.errorCode);
    return w.Finish();
}

std::vector<uint8_t> Encode(ByteOrder order, const TraceMessage& m) {
    return EncodeIdText(order, MessageId::Trace, m.text);
}

// The caller passes the id, so the same layout can go out under different ids.
std::vector<uint8_t> EncodeSessionStart(ByteOrder order, int64_t id, const SessionStartMessage& m) {
    return EncodeIdValue(order, id, m.session);
}

std::vector<uint8_t> EncodeDataSessionStart(ByteOrder order, int64_t session, int64_t value) {
    WireWriter w(order, 24);
    w.Int64(MessageId::DataSessionStart);
    w.Int64(session);
    w.Int64(value);
    return w.Finish();
}

std::vector<uint8_t> Encode(ByteOrder order, const DataSessionStartExMessage& m) {
    return EncodeIdValue(order, MessageId::DataSessionStartEx, m.session);
}

std::vector<uint8_t> Encode(ByteOrder order, const OdxStructureMessage& m) {
    return EncodeStructure(order, MessageId::OdxStructure, m);
}

std::vector<uint8_t> Encode(ByteOrder order, const SuggestOdxStructureMessage& m) {
    return EncodeStructure(order, MessageId::SuggestOdxStructure, m);
}

std::vector<uint8_t> Encode(ByteOrder order, const RequestOdxStructureMessage& m) {
    return EncodeIdValue(order, MessageId::RequestOdxStructure, m.value);
}

std::vector<uint8_t> Encode(ByteOrder order, const UseOdxStructureMessage& m) {
    return EncodeIdValue(order, MessageId::UseOdxStructure, m.value);
}

// Only the id and the count; the structures themselves are not part of this buffer.
std::vector<uint8_t> EncodeOdxStructureCountHead(ByteOrder order, int64_t count) {
    return EncodeIdValue(order, MessageId::OdxStructureCount, count);
}

std::vector<uint8_t> Encode(ByteOrder order, const LoadFileMessage& m) {
    return EncodeIdText(order, MessageId::LoadFile, m.fileName);
}

std::vector<uint8_t> Encode(ByteOrder order, const RequestKVT_DCMessage& m) {
    return EncodeIdValueText(order, MessageId::RequestKVT_DC, m.customerNumber, m.version);
}

std::vector<uint8_t> Encode(ByteOrder order, const ResponseKVT_DCMessage& m) {
    return EncodeIdValue(order, MessageId::ResponseKVT_DC, m.port);
}

std::vector<uint8_t> Encode(ByteOrder order, const IdentityResponseMessage& m) {
    return EncodeIdValueText(order, MessageId::IdentityResponse, m.customerId, m.version);
}

}  // namespace Zov::KVT::CommLayer
