/*
 * Puts together the byte sequences that tests expect from an archive, and passes objects through
 * an in-memory archive. The small builders each return Bytes, Cat joins them into a record, and
 * StoreObject and LoadObject supply the real bytes or object to compare. Integers are laid out low
 * byte first. The including file must include gtest before this header, because LoadObject uses
 * EXPECT_EQ.
 */
#pragma once
// Builders of expected archive bytes for the record tests, and a store/load round trip.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <Zov/Platform/Archive.h>

namespace ConfigTest {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes I64(int64_t v) {
    Bytes b;
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    return b;
}
inline Bytes Count(uint16_t n) { return U16(n); }
// A short UTF-16 string with the Unicode marker.
inline Bytes Str(std::u16string_view s) {
    // The length counts UTF-16 units and has one byte, so s must be short. Str(u"P") gives FF FE
    // FF 01 50 00.
    Bytes b{0xFF, 0xFE, 0xFF, uint8_t(s.size())};
    for (char16_t c : s) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    return b;
}
inline Bytes Strings(std::initializer_list<std::u16string_view> list) {
    Bytes b = Count(uint16_t(list.size()));
    for (auto s : list) b = Cat({b, Str(s)});
    return b;
}
// New-class tag with schema 1.
inline Bytes NewClass(std::string_view name) {
    // The name follows its 16-bit length as single bytes, without a terminator.
    return Cat({{0xFF, 0xFF, 0x01, 0x00}, U16(uint16_t(name.size())), Bytes(name.begin(), name.end())});
}
// The high bit marks a reference to a class already named in the archive: KnownClass(5) gives 05
// 80.
inline Bytes KnownClass(uint16_t index) { return U16(uint16_t(0x8000 | index)); }
// The same bytes as Count(0), but where an object is expected they mean a null pointer.
inline const Bytes kNull{0x00, 0x00};

// Record of a parameter node's base part.
inline Bytes NodeRecord(int64_t id, std::u16string_view name, std::u16string_view visible) {
    return Cat({I64(id), Strings({name, visible})});
}

inline Bytes StoreWith(const std::function<void(Zov::Platform::Archive&)>& write) {
    Zov::Platform::Archive ar;
    write(ar);
    return ar.StoredBytes();
}

template <class T>
Bytes StoreObject(const T& object) {
    return StoreWith([&](Zov::Platform::Archive& ar) { ar.WriteObject(&object); });
}

template <class T>
std::unique_ptr<T> LoadObject(const Bytes& bytes) {
    Zov::Platform::Archive ar(bytes);
    auto object = ar.template ReadObjectOf<T>();
    // Bytes left over would mean that the loader read less than the record holds, even if the
    // object looks right.
    EXPECT_EQ(ar.Remaining(), 0u);
    return object;
}

}  // namespace ConfigTest
