#include "Data/ZovKVTNumberText.h"

#include <Zov/Platform/Text.h>

#include <charconv>
#include <cmath>

namespace ZovKVTData {

namespace {

// Widens the digits unit by unit (assigning the char range converts through a slow generic path).
void AssignAscii(std::u16string& text, const char* first, const char* last) {
    const size_t count = size_t(last - first);
    text.resize(count);
    char16_t* out = text.data();
    for (size_t i = 0; i < count; ++i) out[i] = char16_t(first[i]);
}

}  // namespace

void AssignDecimal(std::u16string& text, uint32_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    AssignAscii(text, digits, result.ptr);
}

void AssignDecimal(std::u16string& text, int32_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    AssignAscii(text, digits, result.ptr);
}

void AssignFixed6(std::u16string& text, double value) {
    // printf spells infinities and NaN ("-nan" with the sign bit) its own way.
    if (!std::isfinite(value)) {
        text = Zov::Platform::Format(u"%f", value);
        return;
    }
    // The largest double has 309 integer digits; with sign, point and six decimals 317 chars.
    char digits[320];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    AssignAscii(text, digits, result.ptr);
}

void AppendHexByte(std::u16string& text, uint8_t value) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    text.push_back(kDigits[value >> 4]);
    text.push_back(kDigits[value & 0xF]);
}

}  // namespace ZovKVTData
