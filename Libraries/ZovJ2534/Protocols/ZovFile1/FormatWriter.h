#pragma once
// Formatted writing (services 4, 7, 8 and the sending services): the format's conversions take
// their values, in order, from the value data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Zov::File1 {

struct FormattedText {
    std::u16string text;
    bool appendZero = false;  // the format held the marker backslash-0
};

// nullopt when the value data end before a conversion's value. A conversion with a letter
// outside the list (a second '%' too) drops its piece of the format: the text since the last
// conversion and the conversion itself. So does a text value whose zero does not come within the
// first `textBytes` bytes of the value data. With `escapes`, a backslash followed by n, t or r in
// the output becomes a line feed, tab or carriage return.
std::optional<FormattedText> FormatValues(std::u16string_view format, std::span<const uint8_t> values, bool escapes,
                                          size_t textBytes = SIZE_MAX);

}  // namespace Zov::File1
