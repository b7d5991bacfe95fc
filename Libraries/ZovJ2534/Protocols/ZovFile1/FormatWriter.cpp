/*
 * Builds an output text from a format and a block of binary values. FormatValues moves through
 * both at once: `pending` marks the literal not yet written, `data` the byte offset of the next
 * value. Each conversion turns its value into a piece, which Pad brings to its width, and
 * AppendLiteral writes the literal before it. Escapes are replaced last, over the finished text.
 */
#include "FormatWriter.h"

#include "Conversion.h"

#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace Zov::File1 {
namespace {

using Zov::Platform::LoadLE16;
using Zov::Platform::LoadLE32;
using Zov::Platform::LoadLE64;

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// The width is a minimum; longer text is not cut. Zeros go behind the sign, so -5 at width 4
// becomes "-005", while characters and texts get blanks even when the conversion asks for zeros.
std::u16string Pad(std::u16string text, const Conversion& c, bool numeric) {
    if (text.size() >= c.width) return text;
    const size_t fill = c.width - text.size();
    if (c.zeroPad && numeric) {
        const size_t signs = (!text.empty() && (text[0] == u'-' || text[0] == u'+')) ? 1 : 0;
        text.insert(signs, fill, u'0');
    } else {
        text.insert(0, fill, u' ');
    }
    return text;
}

// For a 32-bit value the upper half of `bits` is dropped before formatting. The letter then
// decides the sign: 0xFFFFFFFF gives 4294967295 with u and -1 with d.
std::u16string Integer(uint64_t bits, bool is64, char16_t letter) {
    char buffer[32];
    std::to_chars_result r{};
    switch (letter) {
        case u'x': case u'X':
            r = std::to_chars(buffer, buffer + sizeof buffer, is64 ? bits : uint32_t(bits), 16);
            break;
        case u'u':
            r = std::to_chars(buffer, buffer + sizeof buffer, is64 ? bits : uint32_t(bits));
            break;
        default:
            r = is64 ? std::to_chars(buffer, buffer + sizeof buffer, int64_t(bits))
                     : std::to_chars(buffer, buffer + sizeof buffer, int32_t(uint32_t(bits)));
    }
    std::u16string text = Ascii({buffer, size_t(r.ptr - buffer)});
    // to_chars writes hexadecimal digits in lower case.
    if (letter == u'X')
        for (char16_t& ch : text)
            if (ch >= u'a' && ch <= u'f') ch = char16_t(ch - u'a' + u'A');
    return text;
}

// As the C formatting of %f, %e, %g with the default precision 6, without its locale.
std::u16string Floating(double v, char16_t letter) {
    // Large enough for the longest fixed form: a double has up to 309 digits before the point, and
    // sign, point and six decimals bring that to 317.
    char buffer[512];
    std::chars_format form = std::chars_format::general;
    if (letter == u'f') form = std::chars_format::fixed;
    if (letter == u'e' || letter == u'E') form = std::chars_format::scientific;
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, form, 6);
    std::u16string text = r.ec == std::errc() ? Ascii({buffer, size_t(r.ptr - buffer)}) : u"0";
    // Covers the whole alphabet and not just the exponent letter, so "inf" and "nan" change case
    // too.
    if (letter == u'E' || letter == u'G')
        for (char16_t& ch : text)
            if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - u'a' + u'A');
    return text;
}

// The text value: UTF-16 up to its zero; nullopt when it has none.
std::optional<std::u16string> TextValue(std::span<const uint8_t> values, size_t at) {
    Zov::Platform::Utf16Field field = Zov::Platform::ReadUtf16Field(values, at, values.size());
    if (!field.terminated) return std::nullopt;
    return std::move(field.text);
}

// Takes backslash-0 (the zero marker) out of a literal piece and halves double backslashes.
void AppendLiteral(std::u16string& out, std::u16string_view piece, bool& appendZero) {
    // Pairs are taken from left to right: two backslashes and a 0 give one backslash and a plain
    // 0, not the zero marker. Other backslashes pass unchanged, which leaves sequences such as
    // backslash-n for Escaped.
    for (size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == u'\\' && i + 1 < piece.size() && piece[i + 1] == u'0') {
            appendZero = true;
            ++i;
        } else if (piece[i] == u'\\' && i + 1 < piece.size() && piece[i + 1] == u'\\') {
            out.push_back(u'\\');
            ++i;
        } else {
            out.push_back(piece[i]);
        }
    }
}

std::u16string Escaped(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash before another character, or at the end, is kept as it stands.
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const char16_t next = text[i + 1];
            if (next == u'n' || next == u't' || next == u'r') {
                out.push_back(next == u'n' ? u'\n' : next == u't' ? u'\t' : u'\r');
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::optional<FormattedText> FormatValues(std::u16string_view format, std::span<const uint8_t> values, bool escapes,
                                          size_t textBytes) {
    FormattedText result;
    std::u16string out;
    size_t pending = 0;
    size_t data = 0;
    for (size_t i = 0; i < format.size();) {
        if (format[i] != u'%') {
            ++i;
            continue;
        }
        const std::optional<Conversion> c = ParseConversion(format, i);
        // `pending` still points at the literal before this conversion, so the append behind the
        // loop writes both.
        if (!c) break;  // the format ends inside it: the rest stays literal
        const size_t size = ValueBytes(c->kind);
        // A text ends at its zero (a text without one is empty); every other value must be there.
        const size_t left = values.size() - std::min(values.size(), data);
        // A text moves `data` without this check, so the offset can lie behind the end; the clamp
        // above then gives 0 instead of a wrapped difference.
        if (c->kind != ConversionKind::Text && left < size) return std::nullopt;
        std::u16string piece;
        bool numeric = true;
        bool dropped = false;  // the piece, the text since the last conversion with it, goes
        const uint8_t* v = values.data() + data;
        switch (c->kind) {
            case ConversionKind::Character:
                // Takes the low byte of a 16-bit value: 0x0141 prints as "A".
                piece = std::u16string(1, char16_t(uint8_t(LoadLE16(v))));
                numeric = false;
                break;
            case ConversionKind::Floating: {
                double d;
                // The value is an 8-byte double, unlike the 4-byte float that formatted reading
                // answers with. Copying it avoids any demand on the alignment of the value data.
                std::memcpy(&d, v, 8);
                piece = Floating(d, c->letter);
                break;
            }
            case ConversionKind::Integer64: piece = Integer(LoadLE64(v), true, c->letter); break;
            case ConversionKind::Integer32: piece = Integer(LoadLE32(v), false, c->letter); break;
            case ConversionKind::Text: {
                // Both clamps are needed, as `first` and `subspan` require an argument within the
                // span. An offset behind the limit gives an empty span, hence a text without a
                // zero.
                const std::span<const uint8_t> texts = values.first(std::min(values.size(), textBytes));
                std::optional<std::u16string> text = TextValue(texts.subspan(std::min(texts.size(), data)), 0);
                // A text without its zero where it must end formats to nothing: the piece is empty,
                // the text before the conversion included.
                dropped = !text;
                piece = std::move(text).value_or(std::u16string());
                numeric = false;
                break;
            }
            case ConversionKind::Other: dropped = true; break;
        }
        // With 5 and a text lacking its zero, "x=%d y=%s!" gives "x=5!": " y=" goes with the text.
        // A zero marker in a dropped literal is not noticed either.
        if (!dropped) {
            AppendLiteral(out, format.substr(pending, c->begin - pending), result.appendZero);
            out += Pad(std::move(piece), *c, numeric);
        }
        // A text too advances by ValueBytes of its kind, not by its own length.
        data += size;
        pending = i = c->end;
    }
    AppendLiteral(out, format.substr(std::min(pending, format.size())), result.appendZero);
    // Runs over the values as well as the literals, so a backslash and n inside a text value also
    // becomes a line feed.
    result.text = escapes ? Escaped(out) : std::move(out);
    return result;
}

}  // namespace Zov::File1
