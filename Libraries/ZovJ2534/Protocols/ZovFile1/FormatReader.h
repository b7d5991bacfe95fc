#pragma once
// Formatted reading (services 3, 16, 17, 19, 20): the format's conversions, each with the
// literal text before it, are matched against the start of the remaining text; the values go
// into the answer in the widths of the conversion table.
//
// Matching follows the platform's formatted input: a blank in the literal matches any run of
// blanks (also none), other characters match themselves; conversions but %c skip leading
// blanks; %d and %u take an optional sign and decimal digits, %x hexadecimal digits (an
// optional "0x"), %e %f %g a decimal number, %s a run of non-blanks, %c one character; a width
// limits the characters taken. Beyond the table: "%$" and a character reads the text up to
// that character (consumed, not stored; at the format's end "%$" reads to the text's end less
// its last character), "%@" reads the rest of the line (a backslash and r, a port's carriage
// return, end it and are consumed with a backslash and n behind them; a line feed ends it and
// stays); both store a UTF-16 text with its zero.

#include "Zov/Platform/ByteCodec.h"

#include <string_view>

namespace Zov::File1 {

void ParseValues(std::u16string_view format, std::u16string_view text, Zov::Platform::ByteWriter& answer);

}  // namespace Zov::File1
