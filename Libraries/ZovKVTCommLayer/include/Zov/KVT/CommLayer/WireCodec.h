#pragma once
// Field codecs of the message protocol. Integers are 64 bits wide in the byte order of the
// direction (big-endian from a client, little-endian from a server); texts are UTF-16LE whose byte
// count travels in a field before them; byte fields are raw.
//
// WireCursor reads one message out of a stream that may end anywhere: every field is checked
// against the bytes received (too few: the message is incomplete) and against the largest message
// the reader is prepared to keep (more: the message is malformed), so no length from the wire is
// trusted before it is checked.

#include <Zov/Platform/ByteCodec.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Zov::KVT::CommLayer {

enum class ByteOrder : uint8_t { BigEndian, LittleEndian };
inline constexpr ByteOrder kClientToServer = ByteOrder::BigEndian;
inline constexpr ByteOrder kServerToClient = ByteOrder::LittleEndian;

// The largest request PDU the diagnostic engine takes (a write or a download block of that size
// must reach it), and room for everything else a request message carries: its header, the
// service fields, each data unit's own fields, the options.
inline constexpr size_t kLargestRequestPdu = 16u * 1024u * 1024u;
inline constexpr size_t kMessageOverheadAllowance = 1024u * 1024u;
// The longest message a reader keeps waiting for; a message announcing more is malformed.
// Connections take theirs from ZOV_KVT_MAX_MESSAGE_BYTES when set (MaxMessageSizeSetting).
inline constexpr size_t kDefaultMaxMessageSize = kLargestRequestPdu + kMessageOverheadAllowance;
// ZOV_KVT_MAX_MESSAGE_BYTES (decimal bytes, 1 KiB to 1 GiB), else kDefaultMaxMessageSize.
size_t MaxMessageSizeSetting();

enum class ReadStatus : uint8_t { Complete, Incomplete, Malformed };

struct ReadResult {
    ReadStatus status = ReadStatus::Complete;
    // Complete: the offset just past the message. Incomplete: the stream length the message needs
    // at least (reading again before that many bytes are there cannot succeed). Malformed: the
    // offset of the message.
    size_t end = 0;
};

inline int64_t LoadInt64(const uint8_t* p, ByteOrder order) {
    return int64_t(order == ByteOrder::BigEndian ? Platform::LoadBE64(p) : Platform::LoadLE64(p));
}
inline void StoreInt64(uint8_t* p, int64_t v, ByteOrder order) {
    if (order == ByteOrder::BigEndian)
        Platform::StoreBE64(p, uint64_t(v));
    else
        Platform::StoreLE64(p, uint64_t(v));
}

class WireCursor {
public:
    WireCursor(const uint8_t* stream, size_t size, size_t start, ByteOrder order, size_t maxMessageSize)
        : data_(stream), size_(stream ? size : 0), start_(start), pos_(start), max_(maxMessageSize),
          order_(order) {
        if (start_ > size_) {
            status_ = ReadStatus::Malformed;
            start_ = pos_ = size_;
        }
    }

    bool Ok() const { return status_ == ReadStatus::Complete; }
    ReadStatus Status() const { return status_; }
    size_t Start() const { return start_; }
    size_t Position() const { return pos_; }
    // Bytes of the message read so far.
    size_t Used() const { return pos_ - start_; }
    size_t RoomLeft() const { return max_ - Used(); }
    ByteOrder Order() const { return order_; }

    ReadResult Result() const {
        switch (status_) {
        case ReadStatus::Complete: return {ReadStatus::Complete, pos_};
        case ReadStatus::Incomplete: return {ReadStatus::Incomplete, needed_};
        case ReadStatus::Malformed: break;
        }
        return {ReadStatus::Malformed, start_};
    }

    void MarkMalformed() {
        if (status_ == ReadStatus::Complete) status_ = ReadStatus::Malformed;
    }

    // True when n more bytes are there; otherwise records why not and stays failed.
    bool Need(size_t n) {
        if (status_ != ReadStatus::Complete) return false;
        if (n > RoomLeft()) {
            status_ = ReadStatus::Malformed;
            return false;
        }
        if (n > size_ - pos_) {
            status_ = ReadStatus::Incomplete;
            needed_ = pos_ + n;
            return false;
        }
        return true;
    }

    int64_t Int64() {
        if (!Need(8)) return 0;
        const int64_t v = LoadInt64(data_ + pos_, order_);
        pos_ += 8;
        return v;
    }
    int64_t PeekInt64() {
        if (!Need(8)) return 0;
        return LoadInt64(data_ + pos_, order_);
    }
    void Skip(size_t n) {
        if (Need(n)) pos_ += n;
    }

    // A byte field whose length came from the wire: negative or larger than any message is
    // malformed.
    void Bytes(int64_t length, std::vector<uint8_t>& out) {
        if (!CheckLength(length)) return;
        const size_t n = size_t(length);
        if (!Need(n)) return;
        out.assign(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
    }

    // A text of byteCount bytes of UTF-16LE; an odd count yields byteCount / 2 units and consumes
    // every byte.
    void Text(int64_t byteCount, std::u16string& out) {
        if (!CheckLength(byteCount)) return;
        const size_t n = size_t(byteCount);
        if (!Need(n)) return;
        out = Platform::Utf16LEText({data_ + pos_, n});
        pos_ += n;
    }

    // A list of count items of at least minItemSize bytes each cannot fit when count exceeds the
    // room left; such a message is malformed.
    bool CheckCount(int64_t count, size_t minItemSize) {
        if (status_ != ReadStatus::Complete) return false;
        if (count > 0 && uint64_t(count) > RoomLeft() / minItemSize) {
            status_ = ReadStatus::Malformed;
            return false;
        }
        return true;
    }

    // A length from the wire that no message can have (negative or beyond the limit) makes the
    // message malformed.
    bool CheckLength(int64_t length) {
        if (status_ != ReadStatus::Complete) return false;
        if (length < 0 || uint64_t(length) > max_) {
            status_ = ReadStatus::Malformed;
            return false;
        }
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t start_;
    size_t pos_;
    size_t max_;
    size_t needed_ = 0;
    ByteOrder order_;
    ReadStatus status_ = ReadStatus::Complete;
};

// Fills a message buffer of a size computed in advance.
class WireWriter {
public:
    WireWriter(ByteOrder order, size_t size) : order_(order), bytes_(size) {}

    void Int64(int64_t v) {
        StoreInt64(Take(8), v, order_);
    }
    void Bytes(const std::vector<uint8_t>& b) {
        if (!b.empty()) std::memcpy(Take(b.size()), b.data(), b.size());
    }
    void Text(std::u16string_view text) {
        uint8_t* p = Take(text.size() * 2);
        for (char16_t c : text) {
            Platform::StoreLE16(p, uint16_t(c));
            p += 2;
        }
    }
    // The finished message; throws std::logic_error when the size computed in advance was wrong.
    std::vector<uint8_t> Finish() {
        if (pos_ != bytes_.size()) throw std::logic_error("message size computed wrongly");
        return std::move(bytes_);
    }

private:
    uint8_t* Take(size_t n) {
        if (n > bytes_.size() - pos_) throw std::logic_error("message size computed wrongly");
        uint8_t* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }

    ByteOrder order_;
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// Byte count of a text on the wire.
inline int64_t TextByteCount(std::u16string_view text) { return int64_t(text.size() * 2); }

}  // namespace Zov::KVT::CommLayer
