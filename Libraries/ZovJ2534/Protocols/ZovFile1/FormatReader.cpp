/*
 * Walks the format from one percent sign to the next and answers with the values it reads from the
 * text. ParseValues keeps two positions: `pending`, where the literal before the next conversion
 * starts, and `rest`, the text not yet taken. For a table conversion MatchLiteral takes the
 * literal, MatchValue the value behind it, and Store writes the result; "%$" and "%@" are handled
 * in ParseValues itself. A failed match does not end the walk but stores a zero value, while a
 * conversion outside the table ends it.
 */
#include "FormatReader.h"

#include "Conversion.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

namespace Zov::File1 {
namespace {

bool IsFormatBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}
bool IsFormatDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHex(char16_t c) { return IsFormatDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Matches the literal at the start of `text`; the position behind it, or nullopt.
std::optional<size_t> MatchLiteral(std::u16string_view literal, std::u16string_view text) {
    // The literal "a b" on "a   b7" gives 5, as its one blank takes all three. An empty literal
    // gives 0, which is a match and not a failure.
    size_t t = 0;
    for (size_t i = 0; i < literal.size(); ++i) {
        if (IsFormatBlank(literal[i])) {
            while (t < text.size() && IsFormatBlank(text[t])) ++t;
            continue;
        }
        if (t >= text.size() || text[t] != literal[i]) return std::nullopt;
        ++t;
    }
    return t;
}

// The callers pass decimal or hexadecimal digits, signs, a point and an exponent letter, so the
// question mark does not turn up in the numbers given to from_chars.
std::string Narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// MatchValue fills `length` and the one value member that belongs to the conversion's kind; Store
// picks its member by the same kind.
struct Matched {
    size_t length = 0;  // characters taken from the text, leading blanks included
    uint64_t integer = 0;
    float floating = 0;
    std::u16string text;
};

std::optional<Matched> MatchValue(const Conversion& c, std::u16string_view text) {
    Matched m;
    size_t t = 0;
    if (c.kind != ConversionKind::Character)
        while (t < text.size() && IsFormatBlank(text[t])) ++t;
    // Width 0 means no limit. The width counts from behind the skipped blanks: width 3 on "
    // 12345" gives t = 2 and limit = 5, so 123 is taken and `length` becomes 5.
    const size_t limit = c.width ? std::min(text.size(), t + c.width) : text.size();
    const size_t start = t;
    switch (c.kind) {
        case ConversionKind::Character:
            // Neither blanks are skipped nor the width used here: one character is taken, a blank
            // or line feed included.
            if (t >= text.size()) return std::nullopt;
            m.integer = text[t];
            m.length = t + 1;
            return m;
        case ConversionKind::Text:
            while (t < limit && !IsFormatBlank(text[t])) ++t;
            if (t == start) return std::nullopt;
            m.text = std::u16string(text.substr(start, t - start));
            m.length = t;
            return m;
        case ConversionKind::Integer32:
        case ConversionKind::Integer64: {
            const bool hex = c.letter == u'x' || c.letter == u'X';
            bool negative = false;
            if (t < limit && (text[t] == u'-' || text[t] == u'+')) negative = text[t++] == u'-';
            // The prefix is taken only when a hexadecimal digit follows it within the width. "0xg"
            // therefore reads as 0 and leaves "xg" in the text, instead of failing with no digits.
            if (hex && t + 1 < limit && text[t] == u'0' && (text[t + 1] == u'x' || text[t + 1] == u'X') &&
                t + 2 < limit && IsHex(text[t + 2]))
                t += 2;
            const size_t digits = t;
            while (t < limit && (hex ? IsHex(text[t]) : IsFormatDigit(text[t]))) ++t;
            if (t == digits) return std::nullopt;
            uint64_t value = 0;
            const std::string number = Narrow(text.substr(digits, t - digits));
            const auto r = std::from_chars(number.data(), number.data() + number.size(), value, hex ? 16 : 10);
            // On overflow from_chars reports the error and leaves `value` at its 0, so the limit
            // has to be set here.
            if (r.ec == std::errc::result_out_of_range) value = UINT64_MAX;  // saturates
            m.integer = negative ? uint64_t(0) - value : value;
            m.length = t;
            return m;
        }
        case ConversionKind::Floating: {
            if (t < limit && (text[t] == u'-' || text[t] == u'+')) ++t;
            // Counts the digits on both sides of the point together, so "5." and ".5" are numbers
            // while "." or a sign alone is not.
            size_t digits = 0;
            while (t < limit && IsFormatDigit(text[t])) ++t, ++digits;
            if (t < limit && text[t] == u'.') {
                ++t;
                while (t < limit && IsFormatDigit(text[t])) ++t, ++digits;
            }
            if (digits == 0) return std::nullopt;
            if (t < limit && (text[t] == u'e' || text[t] == u'E')) {
                size_t e = t + 1;
                if (e < limit && (text[e] == u'-' || text[e] == u'+')) ++e;
                // The exponent is taken only with at least one digit: "2e+" reads as 2 and leaves
                // "e+" for what follows in the format.
                if (e < limit && IsFormatDigit(text[e])) {
                    while (e < limit && IsFormatDigit(text[e])) ++e;
                    t = e;
                }
            }
            std::string number = Narrow(text.substr(start, t - start));
            // from_chars accepts a leading minus but no plus.
            if (!number.empty() && number[0] == '+') number.erase(0, 1);
            float value = 0;
            std::from_chars(number.data(), number.data() + number.size(), value);
            m.floating = value;
            m.length = t;
            return m;
        }
        case ConversionKind::Other: break;
    }
    return std::nullopt;
}

// Without a match a zero of the same width is written, or for a text just its closing zero, so the
// values behind it keep their place in the answer. A conversion with `skipStore` writes nothing,
// matched or not.
void Store(const Conversion& c, const std::optional<Matched>& m, Zov::Platform::ByteWriter& answer) {
    if (c.skipStore) return;
    switch (c.kind) {
        case ConversionKind::Character: answer.U16(m ? uint16_t(m->integer) : 0); break;
        case ConversionKind::Floating: answer.F32(m ? m->floating : 0.0f); break;
        case ConversionKind::Integer64: answer.U64(m ? m->integer : 0); break;
        // Keeps the low 32 bits: "-1" was matched as 64 one bits and is stored as 0xFFFFFFFF.
        case ConversionKind::Integer32: answer.U32(m ? uint32_t(m->integer) : 0); break;
        case ConversionKind::Text:
            if (m) answer.Utf16LE(m->text);
            answer.U16(0);
            break;
        case ConversionKind::Other: break;
    }
}

void StoreText(bool skip, std::u16string_view text, Zov::Platform::ByteWriter& answer) {
    if (skip) return;
    answer.Utf16LE(text);
    answer.U16(0);
}

// What remains behind a match, cut behind its first line feed.
std::u16string_view CutAtLineFeed(std::u16string_view rest) {
    // Keeps later conversions on the current line: "12\n34" read with "%d%d" leaves just the line
    // feed after 12, so the second value is 0 and not 34.
    const size_t lf = rest.find(u'\n');
    return lf == std::u16string_view::npos ? rest : rest.substr(0, lf + 1);
}

}  // namespace

void ParseValues(std::u16string_view format, std::u16string_view text, Zov::Platform::ByteWriter& answer) {
    std::u16string_view rest = text;
    // The literal from here on is matched only once a conversion follows it; literal text behind
    // the last conversion is not compared with anything.
    size_t pending = 0;
    for (size_t i = 0; i < format.size();) {
        if (format[i] != u'%') {
            ++i;
            continue;
        }
        const std::u16string_view literal = format.substr(pending, i - pending);
        size_t at = i + 1;
        const bool skip = at < format.size() && format[at] == u'&';
        if (skip) ++at;
        if (at < format.size() && (format[at] == u'$' || format[at] == u'@')) {
            // If the literal does not match, `after` is empty: an empty text is stored and `rest`
            // ends up empty as well.
            const std::optional<size_t> behind = MatchLiteral(literal, rest);
            const std::u16string_view after = behind ? rest.substr(*behind) : std::u16string_view();
            if (format[at] == u'$') {
                if (at + 1 >= format.size()) {  // at the end: the text to its end less its last character
                    StoreText(skip, after.empty() ? after : after.substr(0, after.size() - 1), answer);
                    return;
                }
                // With "%$;%d" the text "ab;7" stores "ab", drops the semicolon and leaves "7" for
                // the number. If the stop character is missing, the whole remainder is stored and
                // nothing is left.
                const size_t stop = after.find(format[at + 1]);
                StoreText(skip, after.substr(0, stop), answer);
                rest = stop == std::u16string_view::npos ? std::u16string_view() : after.substr(stop + 1);
                pending = i = at + 2;
            } else {
                // The rest of the line: up to the escaped carriage return of a port's answer
                // (consumed with the escaped line feed behind it), or up to a line feed (kept).
                size_t end = 0;
                while (end < after.size() && after[end] != u'\n' && after.substr(end, 2) != u"\\r") ++end;
                StoreText(skip, after.substr(0, end), answer);
                // The comparisons look for two characters, a backslash and a letter, not for a
                // control character. After a line feed `next` stays at `end`, so the line feed
                // remains in `rest` for the next literal or skipped blanks.
                size_t next = end;
                if (after.substr(next, 2) == u"\\r") {
                    next += 2;
                    if (after.substr(next, 2) == u"\\n") next += 2;
                }
                rest = after.substr(next);
                pending = i = at + 1;
            }
            continue;
        }
        const std::optional<Conversion> c = ParseConversion(format, i);
        // Values already stored stay in the answer; no zeros are written for the conversions not
        // reached.
        if (!c || c->kind == ConversionKind::Other) return;  // reading stops
        const std::optional<size_t> behind = MatchLiteral(literal, rest);
        std::optional<Matched> m;
        if (behind) m = MatchValue(*c, rest.substr(*behind));
        Store(*c, m, answer);
        // Three outcomes: a match moves behind the value; a literal without a value moves behind
        // the literal only, so "%d%s" on "abc" stores 0 and then "abc"; a failed literal empties
        // `rest`, so the later conversions store zeros or empty texts.
        if (m)
            rest = CutAtLineFeed(rest.substr(*behind + m->length));
        else
            rest = behind ? rest.substr(*behind) : std::u16string_view();
        pending = i = c->end;
    }
}

}  // namespace Zov::File1
