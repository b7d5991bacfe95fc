#pragma once
// The texts of decoded numbers, exactly as the printf conversions the values were defined with
// print them ("%lu", "%ld", "%f", "%02x"), written without a format string: every decoded
// parameter formats one or two numbers, so this is on the hot path of every response.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZovKVTData {

// text becomes the decimal digits of the value ("%lu" / "%ld" of a 32-bit long).
void AssignDecimal(std::u16string& text, uint32_t value);
void AssignDecimal(std::u16string& text, int32_t value);
// text becomes the value with six decimals, correctly rounded ("%f"); infinities and NaN as
// printf writes them.
void AssignFixed6(std::u16string& text, double value);
// The same texts as new strings: cheaper than filling a string that exists (the node texts of
// decoded values are new strings).
std::u16string DecimalText(uint32_t value);
std::u16string DecimalText(int32_t value);
std::u16string Fixed6Text(double value);
// The same texts written at the end of units, without a string: a node keeps a short text
// inside itself. Fixed6Units answers an empty text for the values only Fixed6Text writes
// (magnitudes of 2^64 millionths and more, infinities, NaN).
inline constexpr size_t kNumberUnits = 32;
std::u16string_view DecimalUnits(char16_t (&units)[kNumberUnits], uint32_t value);
std::u16string_view DecimalUnits(char16_t (&units)[kNumberUnits], int32_t value);
std::u16string_view Fixed6Units(char16_t (&units)[kNumberUnits], double value);
// Appends two lower-case hex digits ("%02x").
void AppendHexByte(std::u16string& text, uint8_t value);

}  // namespace ZovKVTData
