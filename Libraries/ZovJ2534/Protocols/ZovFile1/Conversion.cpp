/*
 * Parses one conversion of a format text into flags, width, letter and kind, and tells how much
 * value data a kind takes. ParseConversion tests the length before it reads a character, so a
 * format that breaks off inside a conversion gives nullopt. Outside the "I" form the kind follows
 * from the letter, and an unknown letter is still parsed, as Other.
 */
#include "Conversion.h"

namespace Zov::File1 {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

ConversionKind KindOf(char16_t letter) {
    switch (letter) {
        case u'c': case u'C': return ConversionKind::Character;
        case u'e': case u'E': case u'f': case u'g': case u'G': return ConversionKind::Floating;
        case u's': case u'S': return ConversionKind::Text;
        case u'd': case u'u': case u'x': case u'X': return ConversionKind::Integer32;
        default: return ConversionKind::Other;
    }
}

}  // namespace

std::optional<Conversion> ParseConversion(std::u16string_view f, size_t at) {
    Conversion c;
    c.begin = at;
    size_t i = at + 1;
    if (i < f.size() && f[i] == u'&') {
        c.skipStore = true;
        ++i;
    }
    if (i >= f.size()) return std::nullopt;
    if (f[i] == u'l') {
        if (i + 1 >= f.size()) return std::nullopt;
        c.letter = f[i + 1];
        c.kind = KindOf(c.letter);
        c.end = i + 2;
    } else if (f[i] == u'I') {
        // The two characters after "I" are passed over unchecked: in "I64d" the letter is at i +
        // 3.
        if (i + 3 >= f.size()) return std::nullopt;
        c.letter = f[i + 3];
        c.kind = ConversionKind::Integer64;
        c.end = i + 4;
    } else if (IsDigit(f[i])) {
        c.zeroPad = f[i] == u'0';
        // "%08X" gives zeroPad, width 8 and letter X. The cap inside the loop also keeps a long
        // run of digits from overflowing the width.
        while (i < f.size() && IsDigit(f[i])) {
            c.width = c.width * 10 + size_t(f[i] - u'0');
            if (c.width > 4096) c.width = 4096;  // no width makes a text longer than any answer
            ++i;
        }
        if (i >= f.size()) return std::nullopt;
        c.letter = f[i];
        c.kind = KindOf(c.letter);
        c.end = i + 1;
    } else {
        c.letter = f[i];
        c.kind = KindOf(c.letter);
        c.end = i + 1;
    }
    return c;
}

size_t ValueBytes(ConversionKind kind) {
    switch (kind) {
        case ConversionKind::Character: return 2;
        case ConversionKind::Floating: return 8;
        case ConversionKind::Integer64: return 8;
        case ConversionKind::Text: return 256;
        case ConversionKind::Integer32: return 4;
        case ConversionKind::Other: return 0;
    }
    return 0;
}

}  // namespace Zov::File1
