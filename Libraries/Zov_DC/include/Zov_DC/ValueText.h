#pragma once
// Number texts of the data types, read without regard to the C locale.

#include <optional>
#include <string_view>

namespace Zov::DC {

// The data types' syntax check: leading blanks, an optional sign ('-' only with `allowSigns`),
// digits with an optional fraction and exponent; in integer mode a leading '.' and a negative
// exponent are refused. An empty or all-blank text passes (the reading step refuses it).
bool CheckNumberSyntax(std::u16string_view text, bool allowSigns, bool integersOnly);

// Reads one floating-point number from the start of a text as the C library's "%lg" does
// (leading white space skipped, the longest number prefix taken, the rest ignored); nothing
// when no number starts there.
std::optional<double> ScanNumber(std::u16string_view text);

}  // namespace Zov::DC
