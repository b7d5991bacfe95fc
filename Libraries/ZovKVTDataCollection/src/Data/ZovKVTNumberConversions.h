#pragma once
// Number conversions with the semantics of the 32-bit platform the values were defined on
// (`long` is 32 bits there), written so that no input is undefined behaviour here.

#include <cstdint>
#include <string_view>

namespace ZovKVTData {

// Round half away from zero (x - 0.5 below zero, x + 0.5 otherwise), truncate toward zero and
// keep the low 32 bits. NaN and infinities give 0.
uint32_t RoundToLow32(double x);
// Truncate toward zero and keep the low 32 bits. NaN and infinities give 0.
uint32_t TruncateToLow32(double x);
// Narrow a double to a float, overflowing to an infinity as IEEE rounding does.
float NarrowToFloat(double x);

// The float number syntax: optional blanks and tabs, sign, digits, point, digits, exponent.
// The empty text and a text of blanks only are accepted.
bool IsFloatSyntax(std::u16string_view text);
// Reads a text of that syntax as a double, locale-independent. Texts without digits read as
// 0; a number beyond the double's range reads as an infinity, one too small for it as 0.
double ReadFloatText(std::u16string_view text);

}  // namespace ZovKVTData
