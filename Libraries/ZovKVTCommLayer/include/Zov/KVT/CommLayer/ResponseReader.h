#pragma once
// The one reader of the runtime's responses (a 200 message, its data units of forms 1000 and 1001,
// and its children, each a complete 200 message of its own) and of the structure entries (700)
// announced among them. It reads through a byte source: the message codec reads out of a stream
// held in memory whose bytes may not all be there yet (MessageDecoder), the protocol client piece
// by piece from its socket, blocking within its time-out (PullSource).
//
// A byte source offers:
//   int64_t Int64();        the next integer; 0 once the source has failed
//   void Bytes(int64_t length, std::vector<uint8_t>& out, int64_t id);   the next `length` bytes
//   void Text(int64_t length, std::u16string& out, int64_t id);   the next `length` bytes as
//                           UTF-16LE (length / 2 units)
//   bool Length(int64_t length, int64_t id);   judges a byte length about to size a read
//   bool Announced(int64_t length, int64_t id);   judges a byte length sent ahead of the bytes it
//                           sizes (a unit's length travels in the head or at the end of the unit
//                           before it)
//   bool Count(int64_t count, size_t minItemSize, int64_t id);   judges a count of items
//   void Piece(int64_t size, int64_t id);   the next `size` bytes are one piece of the message
//   void Malformed(int64_t id);   message `id` (as read) can never be valid
//   bool Ok() const;
// Bytes and Text judge their length as Length does before they size anything by it; Length,
// Announced and Count return false when the value is refused or the source had failed before. A
// source that has failed stays failed and reads nothing more; the message id a failure names is
// what a client reports as the unexpected id.
//
// The two sources judge differently where the stream and the connection differ. The message codec
// must know at once whether its stream can still become a message: it refuses a length or count no
// message can hold where it is read, and it looks at each field as soon as it is there. A client
// reads an answer in the pieces the runtime's protocol gives it (a response's head with its id,
// each unit up to the length after its text, a unit's second text with the length after it, a
// structure's head with its id, its name with the length after it, its second text): it receives a
// piece whole, within its connection's rule for one read, before it looks at any field of it. It
// sizes nothing by a count or an announced length before the bytes arrive: it reads items as they
// come (a count below 1 announces none) and judges a length where it reads by it, so a length no
// unit uses is no fault.

#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/CommLayer/MessageRecords.h>
#include <Zov/KVT/CommLayer/WireCodec.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// A structure entry's id, three integers and its name's byte count.
inline constexpr size_t kStructureHeadSize = 40;

// One data unit whose bytes are `length` long; `length` becomes the next unit's length. False when
// the source failed.
template <class Source>
bool ReadResponseUnit(Source& in, int64_t& length, DataMessageUnit& out) {
    // The length sizes the unit's first piece: its form, its id, the text and the length after it.
    if (!in.Length(length, MessageId::DataUnit)) return false;
    in.Piece(length + int64_t(kDataUnitMinSize), MessageId::DataUnit);
    const int64_t id = in.Int64();
    if (id != MessageId::DataUnit && id != MessageId::DataUnitWithSecondBytes) {
        in.Malformed(id);
        return false;
    }
    out.value = in.Int64();
    in.Bytes(length, out.bytes, id);
    if (id == MessageId::DataUnitWithSecondBytes) {
        // The second text and the length after it are a piece of their own.
        const int64_t secondLength = in.Int64();
        if (!in.Length(secondLength, id)) return false;
        in.Piece(secondLength + 8, id);
        in.Bytes(secondLength, out.bytes2, id);
    }
    length = in.Int64();
    return in.Announced(length, id);
}

// A 200 message after its id, with its children. `depth` is the level of this response (0 at the
// top). Every count and length is judged before anything is sized by it. A head is one piece
// with the id before it: whoever reads the top response's id says where that piece begins.
template <class Source>
void ReadStdResponse(Source& in, StdResponseMessage& out, int depth = 0) {
    out = StdResponseMessage{};
    out.hasChildren = true;
    out.responseId = in.Int64();
    out.timestamp = in.Int64();
    out.unitCount = in.Int64();
    if (!in.Count(out.unitCount, kDataUnitMinSize, MessageId::StdResponse)) return;
    int64_t length = in.Int64();
    if (!in.Announced(length, MessageId::StdResponse)) return;
    const int64_t childCount = in.Int64();
    if (!in.Count(childCount, kResponseHeadSize, MessageId::StdResponse)) return;
    for (int64_t i = 0; i < out.unitCount; ++i)
        if (!ReadResponseUnit(in, length, out.units.emplace_back())) return;
    for (int64_t i = 0; i < childCount; ++i) {
        if (depth >= kMaxResponseNesting) {
            in.Malformed(MessageId::StdResponse);
            return;
        }
        in.Piece(int64_t(kResponseHeadSize), MessageId::StdResponse);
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
// its byte count. `id` names the message in a failure. The head (kStructureHeadSize) is one piece
// with the id before it, as a response's is.
template <class Source, class Structure>
void ReadOdxStructure(Source& in, Structure& out, int64_t id) {
    out = Structure{};
    out.value1 = in.Int64();
    out.value2 = in.Int64();
    out.value3 = in.Int64();
    const int64_t nameLength = in.Int64();
    if (!in.Length(nameLength, id)) return;
    in.Piece(nameLength + 8, id);
    in.Text(nameLength, out.text1, id);
    // The second text's byte count counts its bytes: none are sent for a count below 1.
    const int64_t secondLength = in.Int64();
    if (!in.Count(secondLength, 1, id) || secondLength <= 0) return;
    in.Piece(secondLength, id);
    in.Text(secondLength, out.text2, id);
}

// A byte source over a blocking connection. `receive` (bool(uint8_t* out, size_t n)) delivers
// exactly n bytes, or false when the connection failed, was closed or the wait timed out; it owns
// the time-outs and any cancelling. A piece is one such read; fields read outside any piece are one
// read each. No length or piece may exceed `maxField` bytes (a client takes the message limit,
// MaxMessageSizeSetting()): larger ones are malformed and nothing is sized by them. Counts size
// nothing here: their items are read as they come, and a count below 1 announces none.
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
        if (!Take(bytes, sizeof bytes)) return 0;
        return LoadInt64(bytes, order_);
    }
    void Bytes(int64_t length, std::vector<uint8_t>& out, int64_t id) {
        if (!Length(length, id)) return;
        out.resize(size_t(length));
        Take(out.data(), out.size());
    }
    void Text(int64_t length, std::u16string& out, int64_t id) {
        Bytes(length, scratch_, id);
        if (!Ok()) return;
        out = Platform::Utf16LEText(scratch_);
    }
    bool Count(int64_t, size_t, int64_t) { return Ok(); }
    bool Length(int64_t length, int64_t id) {
        if (!Ok()) return false;
        if (length < 0 || uint64_t(length) > max_) {
            Malformed(id);
            return false;
        }
        return true;
    }
    // Judged where the bytes it announces are read (Length).
    bool Announced(int64_t, int64_t) { return Ok(); }
    void Piece(int64_t size, int64_t id) {
        if (!Length(size, id)) return;
        piece_.resize(size_t(size));
        piecePos_ = 0;
        if (size > 0 && !receive_(piece_.data(), piece_.size())) Fail();
    }
    void Malformed(int64_t id) {
        if (!Ok()) return;
        failure_ = Failure::Malformed;
        malformedId_ = id;
    }

private:
    // The next n bytes: what is left of the piece first, then from the connection.
    bool Take(uint8_t* out, size_t n) {
        if (!Ok()) return false;
        const size_t fromPiece = std::min(n, piece_.size() - piecePos_);
        if (fromPiece) std::memcpy(out, piece_.data() + piecePos_, fromPiece);
        piecePos_ += fromPiece;
        if (n > fromPiece && !receive_(out + fromPiece, n - fromPiece)) return Fail();
        return true;
    }
    bool Fail() {
        failure_ = Failure::Receive;
        piece_.clear();
        piecePos_ = 0;
        return false;
    }

    Receiver receive_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> piece_;
    size_t piecePos_ = 0;
    size_t max_;
    int64_t malformedId_ = 0;
    ByteOrder order_;
    Failure failure_ = Failure::None;
};

}  // namespace Zov::KVT::CommLayer
