#pragma once
// The message codec's reader of the runtime's responses (a 200 message, its data units of forms
// 1000 and 1001, and its children, each a complete 200 message of its own) and of the structure
// entries (700) announced among them. It reads through a byte source: the message codec reads out
// of a stream held in memory whose bytes may not all be there yet (MessageDecoder), a client field
// by field from its socket, blocking within its time-out (PullSource).
//
// A byte source offers:
//   int64_t Int64();        the next integer; 0 once the source has failed
//   void Bytes(int64_t length, std::vector<uint8_t>& out, int64_t id);   the next `length` bytes
//   void Text(int64_t length, std::u16string& out, int64_t id);   the next `length` bytes as
//                           UTF-16LE (length / 2 units)
//   bool Length(int64_t length, int64_t id);   judges a byte length read for message `id`
//   bool Count(int64_t count, size_t minItemSize, int64_t id);   judges a count of items
//   void Malformed(int64_t id);   message `id` (as read) can never be valid
//   bool Ok() const;
// Bytes and Text judge their length as Length does before they size anything by it; Length and
// Count return false when the value is refused or the source had failed before. A source that has
// failed stays failed and reads nothing more; the message id a failure names is what a client
// reports as the unexpected id.

#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/CommLayer/MessageRecords.h>
#include <Zov/KVT/CommLayer/WireCodec.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Zov::KVT::CommLayer {

// Levels of children below the top response that a reader accepts; a child one level deeper makes
// the response malformed. The runtime nests its responses as deep as the data it decoded: its
// decoder refuses structures nested deeper than 100, each level of them can take two levels of
// responses (a field and its item), and the deepest two more (a trouble-code description and its
// DTC): at most 202. 256 takes every response the runtime writes, and the readers, which recurse
// once per level with a few hundred bytes of stack, stay far from the end of any thread's stack.
inline constexpr int kMaxResponseNesting = 256;

// Smallest wire size of a data unit and of a response head, for judging counts of them.
inline constexpr size_t kDataUnitMinSize = 24;
inline constexpr size_t kResponseHeadSize = 48;

// One data unit whose bytes are `length` long; `length` becomes the next unit's length. False when
// the source failed.
template <class Source>
bool ReadResponseUnit(Source& in, int64_t& length, DataMessageUnit& out) {
    const int64_t id = in.Int64();
    if (id != MessageId::DataUnit && id != MessageId::DataUnitWithSecondBytes) {
        in.Malformed(id);
        return false;
    }
    out.value = in.Int64();
    in.Bytes(length, out.bytes, id);
    if (id == MessageId::DataUnitWithSecondBytes) in.Bytes(in.Int64(), out.bytes2, id);
    length = in.Int64();
    return in.Length(length, id);
}

// A 200 message after its id, with its children. `depth` is the level of this response (0 at the
// top). Every count and length is judged as soon as it is read, before anything is sized by it.
template <class Source>
void ReadStdResponse(Source& in, StdResponseMessage& out, int depth = 0) {
    out = StdResponseMessage{};
    out.hasChildren = true;
    out.responseId = in.Int64();
    out.timestamp = in.Int64();
    out.unitCount = in.Int64();
    if (!in.Count(out.unitCount, kDataUnitMinSize, MessageId::StdResponse)) return;
    int64_t length = in.Int64();
    if (!in.Length(length, MessageId::StdResponse)) return;
    const int64_t childCount = in.Int64();
    if (!in.Count(childCount, kResponseHeadSize, MessageId::StdResponse)) return;
    for (int64_t i = 0; i < out.unitCount; ++i)
        if (!ReadResponseUnit(in, length, out.units.emplace_back())) return;
    for (int64_t i = 0; i < childCount; ++i) {
        if (depth >= kMaxResponseNesting) {
            in.Malformed(MessageId::StdResponse);
            return;
        }
        const int64_t id = in.Int64();
        if (id != MessageId::StdResponse) {
            in.Malformed(id);
            return;
        }
        ReadStdResponse(in, out.children.emplace_back(), depth + 1);
        if (!in.Ok()) return;
    }
}

// A structure entry (700, and 703 alike) after its id: three integers and two texts, each after
// its byte count. `id` names the message in a failure.
template <class Source, class Structure>
void ReadOdxStructure(Source& in, Structure& out, int64_t id) {
    out = Structure{};
    out.value1 = in.Int64();
    out.value2 = in.Int64();
    out.value3 = in.Int64();
    in.Text(in.Int64(), out.text1, id);
    in.Text(in.Int64(), out.text2, id);
}

// A byte source over a blocking connection. `receive` (bool(uint8_t* out, size_t n)) delivers
// exactly n bytes, or false when the connection failed, was closed or the wait timed out; it owns
// the time-outs and any cancelling. No field may announce more than `maxField` bytes or items (a
// client takes the message limit, MaxMessageSizeSetting()): larger ones are malformed and nothing
// is sized by them.
template <class Receiver>
class PullSource {
public:
    enum class Failure : uint8_t { None, Receive, Malformed };

    PullSource(Receiver receive, ByteOrder order, size_t maxField)
        : receive_(std::move(receive)), max_(maxField), order_(order) {}

    bool Ok() const { return failure_ == Failure::None; }
    Failure Failed() const { return failure_; }
    // The message id a Malformed failure names.
    int64_t MalformedId() const { return malformedId_; }

    int64_t Int64() {
        uint8_t bytes[8];
        if (!Ok()) return 0;
        if (!receive_(bytes, sizeof bytes)) {
            failure_ = Failure::Receive;
            return 0;
        }
        return LoadInt64(bytes, order_);
    }
    void Bytes(int64_t length, std::vector<uint8_t>& out, int64_t id) {
        if (!Length(length, id)) return;
        out.resize(size_t(length));
        if (length > 0 && !receive_(out.data(), size_t(length))) failure_ = Failure::Receive;
    }
    void Text(int64_t length, std::u16string& out, int64_t id) {
        Bytes(length, scratch_, id);
        if (!Ok()) return;
        out = Platform::Utf16LEText(scratch_);
    }
    // Each item takes at least one byte, so the field limit bounds counts too.
    bool Count(int64_t count, size_t, int64_t id) { return Length(count, id); }
    bool Length(int64_t length, int64_t id) {
        if (!Ok()) return false;
        if (length < 0 || uint64_t(length) > max_) {
            Malformed(id);
            return false;
        }
        return true;
    }
    void Malformed(int64_t id) {
        if (!Ok()) return;
        failure_ = Failure::Malformed;
        malformedId_ = id;
    }

private:
    Receiver receive_;
    std::vector<uint8_t> scratch_;
    size_t max_;
    int64_t malformedId_ = 0;
    ByteOrder order_;
    Failure failure_ = Failure::None;
};

}  // namespace Zov::KVT::CommLayer
