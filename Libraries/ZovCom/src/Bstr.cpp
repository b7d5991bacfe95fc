/*
 * Allocates and frees length-prefixed UTF-16 strings. A BSTR points at its characters, with the
 * byte length stored just before them, so length queries and freeing step back through Header. The
 * SysAllocString overloads and SysReAllocString all end in SysAllocStringLen, the one place that
 * builds a block.
 */
#include <Zov/Com/Bstr.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace Zov::Com {

namespace {
// The allocation: 4 bytes of length (in bytes), the characters, a NUL character.
uint32_t* Header(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
    // Keeps the byte length written to the 32-bit header from wrapping.
    constexpr uint32_t maxLength = (std::numeric_limits<uint32_t>::max() - 2 * sizeof(uint32_t)) / sizeof(OLECHAR);
    if (length > maxLength) return nullptr;
    // For 3 characters this is 4 + (3 + 1) * 2 = 12 bytes, while the header stores 6, leaving out
    // the terminator.
    const size_t bytes = sizeof(uint32_t) + (size_t(length) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<uint32_t*>(std::malloc(bytes));
    if (!block) return nullptr;
    block[0] = length * uint32_t(sizeof(OLECHAR));
    auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
    if (text) std::memcpy(chars, text, length * sizeof(OLECHAR));
    else std::memset(chars, 0, length * sizeof(OLECHAR));
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return SysAllocString(std::u16string_view(text));
}

BSTR SysAllocString(std::u16string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
    return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

void SysFreeString(BSTR text) {
    if (text) std::free(Header(text));
}

uint32_t SysStringByteLen(BSTR text) { return text ? *Header(text) : 0; }
uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

bool SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (!target) return false;
    // Copied before the old string is freed, so text may point into *target, and a failed
    // allocation leaves *target untouched.
    BSTR copy = SysAllocString(text);
    if (text && !copy) return false;
    SysFreeString(*target);
    *target = copy;
    return true;
}

}  // namespace Zov::Com
