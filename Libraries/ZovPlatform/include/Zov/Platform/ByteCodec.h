#pragma once
// Fixed-width little- and big-endian codecs over byte buffers. Every read is bounds-checked:
// reading past the end throws TruncatedData and never touches memory outside the buffer.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Zov::Platform {

class TruncatedData : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// --- Raw loads and stores at a pointer (caller guarantees the bytes exist) -----------------
inline uint16_t LoadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLE64(const uint8_t* p) { return uint64_t(LoadLE32(p)) | uint64_t(LoadLE32(p + 4)) << 32; }
inline uint16_t LoadBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t LoadBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t LoadBE64(const uint8_t* p) { return uint64_t(LoadBE32(p)) << 32 | uint64_t(LoadBE32(p + 4)); }

inline void StoreLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void StoreLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void StoreBE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void StoreBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
inline void StoreBE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (56 - 8 * i));
}
// The text's UTF-16LE units, as they are (2 bytes each).
inline void StoreUtf16LE(uint8_t* p, std::u16string_view text) {
    for (char16_t c : text) {
        StoreLE16(p, uint16_t(c));
        p += 2;
    }
}

// --- Bounds-checked sequential reader ------------------------------------------------------
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

    size_t Size() const { return size_; }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    bool AtEnd() const { return pos_ == size_; }
    void Seek(size_t pos) {
        if (pos > size_) throw TruncatedData("seek past the end of the data");
        pos_ = pos;
    }
    void Skip(size_t n) { Take(n); }

    uint8_t U8() { return *Take(1); }
    uint16_t U16() { return LoadLE16(Take(2)); }
    uint32_t U32() { return LoadLE32(Take(4)); }
    uint64_t U64() { return LoadLE64(Take(8)); }
    int8_t I8() { return int8_t(U8()); }
    int16_t I16() { return int16_t(U16()); }
    int32_t I32() { return int32_t(U32()); }
    int64_t I64() { return int64_t(U64()); }
    float F32() { return std::bit_cast<float>(U32()); }
    double F64() { return std::bit_cast<double>(U64()); }

    uint16_t U16BE() { return LoadBE16(Take(2)); }
    uint32_t U32BE() { return LoadBE32(Take(4)); }
    uint64_t U64BE() { return LoadBE64(Take(8)); }

    // The next n bytes, without copying; throws when fewer remain.
    std::span<const uint8_t> Bytes(size_t n) { return {Take(n), n}; }
    // n UTF-16LE code units.
    std::u16string Utf16LE(size_t units);

private:
    const uint8_t* Take(size_t n) {
        if (n > size_ - pos_) throw TruncatedData("read past the end of the data");
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
};

// --- Appending writer ----------------------------------------------------------------------
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(size_t reserve) { bytes_.reserve(reserve); }

    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { StoreLE16(Grow(2), v); }
    void U32(uint32_t v) { StoreLE32(Grow(4), v); }
    void U64(uint64_t v) { StoreLE64(Grow(8), v); }
    void I8(int8_t v) { U8(uint8_t(v)); }
    void I16(int16_t v) { U16(uint16_t(v)); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void I64(int64_t v) { U64(uint64_t(v)); }
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void F64(double v) { U64(std::bit_cast<uint64_t>(v)); }
    void U16BE(uint16_t v) { StoreBE16(Grow(2), v); }
    void U32BE(uint32_t v) { StoreBE32(Grow(4), v); }
    void U64BE(uint64_t v) { StoreBE64(Grow(8), v); }
    void Bytes(const void* data, size_t n) {
        if (n) std::memcpy(Grow(n), data, n);
    }
    void Bytes(std::span<const uint8_t> b) { Bytes(b.data(), b.size()); }
    void Utf16LE(std::u16string_view text) { StoreUtf16LE(Grow(text.size() * 2), text); }
    // Overwrites 4 bytes already written (for sizes known only afterwards).
    void PatchU32(size_t offset, uint32_t v) {
        if (offset > bytes_.size() || bytes_.size() - offset < 4) throw TruncatedData("patch outside the data");
        StoreLE32(bytes_.data() + offset, v);
    }

    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Data() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }
    void Clear() { bytes_.clear(); }

private:
    uint8_t* Grow(size_t n) {
        bytes_.resize(bytes_.size() + n);
        return bytes_.data() + bytes_.size() - n;
    }
    std::vector<uint8_t> bytes_;
};

// --- Fixed text fields ---------------------------------------------------------------------
// A zero-terminated UTF-16LE text in a fixed field of a request or record: the `fieldBytes`
// bytes from `offset`, clipped to the data (a field that runs past the end holds only what is
// there; an odd last byte is no unit). The text ends at the first zero unit; `terminated` tells
// whether one lay within the field. Units are kept as sent, surrogates included: a pair that
// the field's end cuts keeps its first half.
struct Utf16Field {
    std::u16string text;
    bool terminated = false;
};

inline Utf16Field ReadUtf16Field(std::span<const uint8_t> data, size_t offset, size_t fieldBytes) {
    Utf16Field field;
    if (offset >= data.size()) return field;
    const uint8_t* p = data.data() + offset;
    const size_t units = std::min(fieldBytes, data.size() - offset) / 2;
    size_t length = 0;
    while (length < units && LoadLE16(p + 2 * length) != 0) ++length;
    field.terminated = length < units;
    field.text.resize(length);  // one allocation: no stray copies of secrets (passwords) left behind
    for (size_t i = 0; i < length; ++i) field.text[i] = char16_t(LoadLE16(p + 2 * i));
    return field;
}

inline std::u16string ByteReader::Utf16LE(size_t units) {
    if (units > Remaining() / 2) throw TruncatedData("text runs past the end of the data");
    const uint8_t* p = Take(units * 2);
    std::u16string s(units, u'\0');
    for (size_t i = 0; i < units; ++i) s[i] = char16_t(LoadLE16(p + 2 * i));
    return s;
}

// Every whole UTF-16LE unit of `bytes`, kept as sent; an odd last byte is no unit.
inline std::u16string Utf16LEText(std::span<const uint8_t> bytes) {
    return ByteReader(bytes).Utf16LE(bytes.size() / 2);
}

}  // namespace Zov::Platform
