#pragma once
// How the hash tables hash and compare their keys. A numeric key or an object address is its
// own hash; a wide string hashes as h = h * 33 + unit over its UTF-16 units up to the first 0
// unit (unsigned 32-bit, from 0). Bucket = hash modulo bucket count. The stored formats write
// maps in bucket order, so these rules are part of the file formats.

#include "Zov/Platform/Text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace Zov::Collection {

// Hash of a wide-string key: the units before the first 0 unit, as a terminated string hashes.
inline uint32_t HashWideKey(std::u16string_view s) {
    // One pass; the same value as HashWide over the units before the first 0.
    uint32_t h = 0;
    for (char16_t c : s) {
        if (c == u'\0') break;
        h = Zov::Platform::HashWideStep(h, c);
    }
    return h;
}

// A key that refers to a string owned by someone else (an element's own ID or short name). The
// string must outlive the table entry; temporaries are refused at compile time.
class CWideStringRef {
public:
    CWideStringRef() noexcept : m_text(&Empty()) {}
    explicit CWideStringRef(const std::u16string& text) noexcept : m_text(&text) {}
    explicit CWideStringRef(const std::u16string&&) = delete;

    const std::u16string& Get() const noexcept { return *m_text; }
    operator std::u16string_view() const noexcept { return *m_text; }

private:
    static const std::u16string& Empty() noexcept {
        static const std::u16string empty;
        return empty;
    }
    const std::u16string* m_text;
};

template <class K>
struct CHashKeyTraits;

template <class K>
    requires std::is_integral_v<K> || std::is_enum_v<K>
struct CHashKeyTraits<K> {
    static uint64_t Hash(K key) noexcept {
        if constexpr (std::is_enum_v<K>) return uint64_t(std::make_unsigned_t<std::underlying_type_t<K>>(key));
        else return uint64_t(std::make_unsigned_t<K>(key));
    }
    static bool Equal(K a, K b) noexcept { return a == b; }
};

template <class P>
struct CHashKeyTraits<P*> {
    static uint64_t Hash(const P* key) noexcept { return uint64_t(reinterpret_cast<uintptr_t>(key)); }
    static bool Equal(const P* a, const P* b) noexcept { return a == b; }
};

template <>
struct CHashKeyTraits<CWideStringRef> {
    static uint64_t Hash(std::u16string_view key) noexcept { return HashWideKey(key); }
    static bool Equal(const CWideStringRef& a, std::u16string_view b) noexcept { return a.Get() == b; }
};

template <>
struct CHashKeyTraits<std::u16string> {
    static uint64_t Hash(std::u16string_view key) noexcept { return HashWideKey(key); }
    static bool Equal(const std::u16string& a, std::u16string_view b) noexcept { return a == b; }
};

}  // namespace Zov::Collection
