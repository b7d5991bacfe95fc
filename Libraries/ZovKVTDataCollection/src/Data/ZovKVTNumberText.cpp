#include "Data/ZovKVTNumberText.h"

#include "Coding/ZovKVTHotPath.h"

#include <Zov/Platform/Text.h>

#include <bit>
#include <charconv>
#include <cmath>

namespace ZovKVTData {

namespace {

// "00" to "99": two digits per division halve the divisions of a number.
struct DigitPairs {
    char16_t units[200];
    constexpr DigitPairs() : units() {
        for (int i = 0; i < 100; ++i) {
            units[2 * i] = char16_t(u'0' + i / 10);
            units[2 * i + 1] = char16_t(u'0' + i % 10);
        }
    }
};
constexpr DigitPairs kPairs;

void PutPair(char16_t* at, unsigned pair) {
    at[0] = kPairs.units[2 * pair];
    at[1] = kPairs.units[2 * pair + 1];
}

// Writes the decimal digits of value so that they end just before end; answers the first.
template <class Unsigned>
ZOV_KVT_HOT_PATH
char16_t* DigitsBefore(char16_t* end, Unsigned value) {
    while (value >= 100) {
        end -= 2;
        PutPair(end, unsigned(value % 100));
        value /= 100;
    }
    if (value >= 10) {
        end -= 2;
        PutPair(end, unsigned(value));
    } else {
        *--end = char16_t(u'0' + value);
    }
    return end;
}

// The text becomes the units from first to end, in the text's own buffer where it has room.
void AssignUnits(std::u16string& text, const char16_t* first, const char16_t* end) {
    text.assign(first, size_t(end - first));
}

// Widens the digits unit by unit (assigning the char range converts through a slow generic path).
void AssignAscii(std::u16string& text, const char* first, const char* last) {
    const size_t count = size_t(last - first);
    text.resize(count);
    char16_t* out = text.data();
    for (size_t i = 0; i < count; ++i) out[i] = char16_t(first[i]);
}

// Room for every text the writers below make: a sign, 20 integer digits, point, six decimals.
constexpr size_t kUnits = kNumberUnits;

// Each writer puts its text at the end of units and answers where it starts.
char16_t* WriteDecimal(char16_t (&units)[kUnits], uint32_t value) { return DigitsBefore(units + kUnits, value); }

char16_t* WriteDecimal(char16_t (&units)[kUnits], int32_t value) {
    // The magnitude as unsigned: INT32_MIN has no positive counterpart.
    char16_t* first = DigitsBefore(units + kUnits, value < 0 ? uint32_t(0) - uint32_t(value) : uint32_t(value));
    if (value < 0) *--first = u'-';
    return first;
}

}  // namespace

void AssignDecimal(std::u16string& text, uint32_t value) {
    char16_t units[kUnits];
    AssignUnits(text, WriteDecimal(units, value), units + kUnits);
}

void AssignDecimal(std::u16string& text, int32_t value) {
    char16_t units[kUnits];
    AssignUnits(text, WriteDecimal(units, value), units + kUnits);
}

std::u16string DecimalText(uint32_t value) {
    char16_t units[kUnits];
    const char16_t* first = WriteDecimal(units, value);
    return std::u16string(first, size_t(units + kUnits - first));
}

std::u16string DecimalText(int32_t value) {
    char16_t units[kUnits];
    const char16_t* first = WriteDecimal(units, value);
    return std::u16string(first, size_t(units + kUnits - first));
}

namespace {

// The value in millionths, rounded half to even as printf rounds, when that count is below
// 2^64; false otherwise. The double is mantissa * 2^exponent exactly, so the count is
// computed exactly in 128-bit integers.
bool Millionths(double value, uint64_t& count) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int biased = int((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= uint64_t(1) << 52;
        exponent = biased - 1075;
    }
    const unsigned __int128 scaled = (unsigned __int128)mantissa * 1000000u;  // below 2^73
    if (exponent < 0 && exponent > -64) {
        // The usual magnitudes (about 2^-11 to 2^52): the shifted-out rest fits 64 bits, so the
        // same rounding takes a few 64-bit operations.
        const int shift = -exponent;
        const uint64_t low = uint64_t(scaled);
        const uint64_t high = uint64_t(scaled >> 64);
        if ((high >> shift) != 0) return false;
        uint64_t quotient = (low >> shift) | (high << (64 - shift));
        const uint64_t rest = low & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        if ((rest > half || (rest == half && (quotient & 1) != 0)) && ++quotient == 0) return false;
        count = quotient;
        return true;
    }
    unsigned __int128 rounded = 0;
    if (exponent >= 0) {
        if (exponent > 63 || (scaled >> (64 - exponent)) != 0) return false;
        rounded = scaled << exponent;
    } else if (-exponent < 127) {
        const int shift = -exponent;
        const unsigned __int128 one = 1;
        rounded = scaled >> shift;
        const unsigned __int128 rest = scaled & ((one << shift) - 1);
        const unsigned __int128 half = one << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
    }  // else: below half a millionth, 0
    if ((rounded >> 64) != 0) return false;
    count = uint64_t(rounded);
    return true;
}

// The "%f" text of a finite value whose count of millionths is below 2^64 (see Millionths);
// null for any other value.
ZOV_KVT_HOT_PATH
char16_t* WriteFixed6(char16_t (&units)[kUnits], double value) {
    uint64_t count = 0;
    if (!std::isfinite(value) || !Millionths(value, count)) return nullptr;
    // Sign (printf keeps it on values that round to zero), whole part, six decimals; written
    // backwards from the last decimal.
    char16_t* const end = units + kUnits;
    unsigned fraction = unsigned(count % 1000000);
    PutPair(end - 2, fraction % 100);
    fraction /= 100;
    PutPair(end - 4, fraction % 100);
    PutPair(end - 6, fraction / 100);
    end[-7] = u'.';
    char16_t* first = DigitsBefore(end - 7, count / 1000000);  // below 2^64 / 10^6: 14 digits at most
    if (std::signbit(value)) *--first = u'-';
    return first;
}

// The values WriteFixed6 does not write: huge ones, infinities and NaN.
void AssignRareFixed6(std::u16string& text, double value) {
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

}  // namespace

void AssignFixed6(std::u16string& text, double value) {
    char16_t units[kUnits];
    if (const char16_t* first = WriteFixed6(units, value)) AssignUnits(text, first, units + kUnits);
    else AssignRareFixed6(text, value);
}

std::u16string_view DecimalUnits(char16_t (&units)[kNumberUnits], uint32_t value) {
    const char16_t* first = WriteDecimal(units, value);
    return {first, size_t(units + kUnits - first)};
}

std::u16string_view DecimalUnits(char16_t (&units)[kNumberUnits], int32_t value) {
    const char16_t* first = WriteDecimal(units, value);
    return {first, size_t(units + kUnits - first)};
}

std::u16string_view Fixed6Units(char16_t (&units)[kNumberUnits], double value) {
    if (const char16_t* first = WriteFixed6(units, value)) return {first, size_t(units + kUnits - first)};
    return {};
}

std::u16string Fixed6Text(double value) {
    char16_t units[kUnits];
    if (const char16_t* first = WriteFixed6(units, value)) return std::u16string(first, size_t(units + kUnits - first));
    std::u16string text;
    AssignRareFixed6(text, value);
    return text;
}

void AppendHexByte(std::u16string& text, uint8_t value) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    text.push_back(kDigits[value >> 4]);
    text.push_back(kDigits[value & 0xF]);
}

}  // namespace ZovKVTData
