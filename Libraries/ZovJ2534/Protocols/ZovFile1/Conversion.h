#pragma once
// One conversion of a client's format text. The library formats and parses the conversions it
// lists itself: a client's format text never reaches the C library's printf or scanf.
//
// A conversion is "%", an optional "&" (read: match but do not store), then one of: "l" and a
// letter; "I", two characters and a letter; digits (a width) and a letter; a letter. The
// kind follows from the letter (or from "I"):
//   c C          a character: 2 bytes of value data / of answer
//   e E f g G    a double of 8 bytes to write; read into a float of 4 bytes
//   I (I64d)     a 64-bit integer: 8 bytes
//   s S          a UTF-16 text: 256 bytes of value data; read with its terminating zero
//   d u x X      a 32-bit integer: 4 bytes
// Any other letter is not a conversion of this library (see the writer and the reader).

#include <cstddef>
#include <optional>
#include <string_view>

namespace Zov::File1 {

enum class ConversionKind { Character, Floating, Integer64, Text, Integer32, Other };

struct Conversion {
    size_t begin = 0;  // index of '%'
    size_t end = 0;    // index behind the letter
    bool skipStore = false;
    size_t width = 0;  // 0: none
    bool zeroPad = false;
    char16_t letter = 0;  // the final letter
    ConversionKind kind = ConversionKind::Other;
};

// The conversion that starts at format[at] == '%'; nullopt when the format ends inside it.
std::optional<Conversion> ParseConversion(std::u16string_view format, size_t at);

// Bytes a conversion takes from the value data when writing.
size_t ValueBytes(ConversionKind kind);

}  // namespace Zov::File1
