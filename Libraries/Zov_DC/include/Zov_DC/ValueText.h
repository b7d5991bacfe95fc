#pragma once
// Number texts of the data types, read in the C locale whatever the process runs in.

#include <optional>
#include <string_view>

namespace Zov::DC {

// The data types' syntax check: leading blanks, an optional sign ('-' only with `allowSigns`),
// digits with an optional fraction and exponent; in integer mode a leading '.' and a negative
// exponent are refused. An empty or all-blank text passes (the reading step refuses it).
bool CheckNumberSyntax(std::u16string_view text, bool allowSigns, bool integersOnly);

// Reads one floating-point number from the start of a text with the C library's "%lg" (leading
// white space skipped, the number's prefix taken, the rest ignored; hexadecimal forms, "inf" and
// "nan" read, an exponent out of range gives an infinity); nothing when no number starts there.
std::optional<double> ScanNumber(std::u16string_view text);

}  // namespace Zov::DC
