/*
 * Converts text between UTF-8, UTF-16, wide and Latin-1 strings, changes its case, compares and
 * trims it, parses numbers and expands printf-style formats. The Unicode converters decode one
 * code point at a time and encode it again; the Try forms stop at malformed input, the plain ones
 * put U+FFFD in its place. Strict parsers refuse text that is not wholly a number in range, while
 * lenient ones use the leading part and clamp integers. Formatting reads each directive into a
 * Spec, takes the next argument and renders it, working in UTF-16 even for 8-bit formats.
 */
#include "Zov/Platform/Text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <wctype.h>
#include <algorithm>
#include <limits>

namespace Zov::Platform {

// Expects a code point of at most 0x10FFFF; the callers replace or refuse malformed input first. A
// surrogate value passed here would be appended unchanged.
void AppendUtf16(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        // The 20 bits left after the subtraction are split into two tens. U+1F600 leaves 0xF600,
        // whose upper part 0x3D gives 0xD83D and whose lower part 0x200 gives 0xDE00.
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at in[i]; returns the code point or -1 when malformed, and the
// number of bytes consumed (at least 1) through `len`.
int32_t DecodeUtf8(std::string_view in, size_t i, size_t& len) {
    const auto b0 = uint8_t(in[i]);
    len = 1;
    if (b0 < 0x80) return b0;
    size_t need;
    uint32_t cp;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes
    // to 0, which is below 0x80, and is refused.
    uint32_t min;
    if ((b0 & 0xE0) == 0xC0) { need = 1; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { need = 2; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { need = 3; cp = b0 & 0x07; min = 0x10000; }
    else return -1;
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= in.size()) return -1;
        const auto b = uint8_t(in[i + k]);
        if ((b & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (b & 0x3F);
        // Grows only over continuation bytes that were accepted, so a broken sequence does not
        // swallow what follows it. For E2 82 41 the length is 2, and the caller goes on at 41, the
        // letter A.
        len = k + 1;
    }
    // Encoded surrogates and values beyond Unicode are refused as well, though their bytes are
    // well formed; `len` then covers the whole sequence.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return int32_t(cp);
}

// The shifts bind tighter than the masks and the ORs. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | cp >> 12));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | cp >> 18));
        out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Next code point of UTF-16 text, -1 for an unpaired surrogate.
int32_t DecodeUtf16(std::u16string_view in, size_t& i) {
    // Reads without a bounds check, so `i` must be inside the text. It always advances, which is
    // what ends the callers' loops.
    const char16_t c = in[i++];
    if (c < 0xD800 || c > 0xDFFF) return c;
    // The second unit is consumed only when it completes a pair. After an unpaired high surrogate
    // the next unit is decoded afresh and is not lost.
    if (c <= 0xDBFF && i < in.size() && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
        const char16_t lo = in[i++];
        return int32_t(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(lo) - 0xDC00));
    }
    return -1;
}

// Only these six ASCII characters count; a no-break space, for example, is not trimmed or skipped.
bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int DigitValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Larger than either base the strict parser accepts, so one test of `d >= base` rejects
    // letters beyond the base and non-digits alike.
    return 99;
}

// ASCII-only copy for the C library's number parsers; false if a unit is not ASCII.
bool ToAscii(std::u16string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c > 0x7F) return false;
        out.push_back(char(c));
    }
    return true;
}

}  // namespace

// On failure `out` keeps what was converted before the malformed sequence, so it is meaningful
// only when the result is true.
bool TryUtf8ToUtf16(std::string_view in, std::u16string& out) {
    out.clear();
    // Enough for the whole result: no UTF-8 sequence yields more UTF-16 units than it has bytes.
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        size_t len;
        const int32_t cp = DecodeUtf8(in, i, len);
        if (cp < 0) return false;
        AppendUtf16(out, uint32_t(cp));
        i += len;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        size_t len;
        const int32_t cp = DecodeUtf8(in, i, len);
        // One replacement stands for the whole `len` bytes of a malformed sequence, which may be
        // more than one byte.
        AppendUtf16(out, cp < 0 ? kReplacement : uint32_t(cp));
        i += len;
    }
    return out;
}

bool TryUtf16ToUtf8(std::u16string_view in, std::string& out) {
    out.clear();
    // Only a starting size, since a single UTF-16 unit can need up to three bytes.
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const int32_t cp = DecodeUtf16(in, i);
        if (cp < 0) return false;
        AppendUtf8(out, uint32_t(cp));
    }
    return true;
}

std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const int32_t cp = DecodeUtf16(in, i);
        AppendUtf8(out, cp < 0 ? kReplacement : uint32_t(cp));
    }
    return out;
}

std::wstring Utf16ToWide(std::u16string_view in) {
    // A code point above 0xFFFF is stored in one wchar_t below, which a 16-bit type could not
    // hold.
    static_assert(sizeof(wchar_t) == 4, "wide strings hold whole code points");
    std::wstring out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const int32_t cp = DecodeUtf16(in, i);
        out.push_back(cp < 0 ? L'\uFFFD' : wchar_t(cp));
    }
    return out;
}

std::u16string WideToUtf16(std::wstring_view in) {
    std::u16string out;
    out.reserve(in.size());
    for (const wchar_t w : in) {
        // The unsigned cast turns a negative wchar_t into a value above 0x10FFFF, so the range
        // test below catches it too. Surrogate values are replaced one by one, even when two of
        // them would form a pair.
        const auto cp = uint32_t(w);
        AppendUtf16(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? uint32_t(kReplacement) : cp);
    }
    return out;
}

// Each byte becomes the unit of the same value, with no UTF-8 decoding. The cast through uint8_t
// keeps byte 0xE9 as 0x00E9 where a signed char would give 0xFFE9.
std::u16string Widen(std::string_view latin1) {
    std::u16string out(latin1.size(), u'\0');
    for (size_t i = 0; i < latin1.size(); ++i) out[i] = char16_t(uint8_t(latin1[i]));
    return out;
}

// Undoes Widen exactly for units up to 0xFF. The length in units is kept, so a surrogate pair
// turns into two question marks.
std::string Narrow(std::u16string_view text) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) out[i] = text[i] <= 0xFF ? char(uint8_t(text[i])) : '?';
    return out;
}

char16_t ToUpperAscii(char16_t c) { return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c; }
char16_t ToLowerAscii(char16_t c) { return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c; }

std::u16string ToUpperAscii(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = ToUpperAscii(c);
    return out;
}

std::u16string ToLowerAscii(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = ToLowerAscii(c);
    return out;
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

namespace {

// The character classes of Unicode, independent of the process's locale.
locale_t UnicodeCharacterClasses() {
    // Made once, on first use, and kept for the life of the process. The names are tried in order
    // because a system may lack some of them.
    static const locale_t unicode = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, locale_t(nullptr))) return l;
        return locale_t(nullptr);
    }();
    return unicode;
}

uint32_t LowerCodePoint(uint32_t cp) {
    // ASCII is lowered without the locale, so it works even when none of the named locales could
    // be made; other characters then stay as they are.
    if (cp < 0x80) return ToLowerAscii(char16_t(cp));
    const locale_t unicode = UnicodeCharacterClasses();
    return unicode ? uint32_t(towlower_l(wint_t(cp), unicode)) : cp;
}

}  // namespace

std::u16string ToLower(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // Decoding moves `i` on, so the position of the unit is remembered for the unpaired case.
        const size_t at = i;
        const int32_t cp = DecodeUtf16(s, i);
        if (cp < 0)
            out.push_back(s[at]);  // an unpaired surrogate is kept as it is
        else
            AppendUtf16(out, LowerCodePoint(uint32_t(cp)));
    }
    return out;
}

// Folds ASCII letters only and orders by UTF-16 unit, not by language rules. When one text is a
// prefix of the other the shorter comes first: "ab" against "ABC" gives -1.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = ToLowerAscii(a[i]);
        const char16_t y = ToLowerAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// Only ASCII letters are folded; bytes from 0x80 up must be identical, so accented letters in
// UTF-8 match only in the same case.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToLowerAscii(char16_t(uint8_t(a[i]))) != ToLowerAscii(char16_t(uint8_t(b[i])))) return false;
    return true;
}

// The result is a view into the caller's text and lives no longer than that text. Text made of
// blanks alone gives an empty view.
std::u16string_view TrimBlanks(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(char32_t(uint8_t(s.front())))) s.remove_prefix(1);
    while (!s.empty() && IsBlank(char32_t(uint8_t(s.back())))) s.remove_suffix(1);
    return s;
}

// Digits only: a sign, a blank or a 0x prefix makes the whole text invalid, because none of them
// is a digit of the base.
std::optional<uint64_t> ParseUInt64Strict(std::u16string_view s, int base) {
    if (s.empty() || (base != 10 && base != 16)) return std::nullopt;
    uint64_t v = 0;
    for (char16_t c : s) {
        const int d = DigitValue(c);
        if (d >= base) return std::nullopt;
        // Tests before multiplying, since the product could wrap. With v = 1844674407370955161 in
        // base 10, a next digit 5 gives exactly the largest value and passes, while 6 lowers the
        // limit to ...160 and is refused.
        if (v > (std::numeric_limits<uint64_t>::max() - uint64_t(d)) / uint64_t(base)) return std::nullopt;
        v = v * uint64_t(base) + uint64_t(d);
    }
    return v;
}

std::optional<int64_t> ParseInt64Strict(std::u16string_view s, int base, bool allowNegative) {
    bool negative = false;
    if (!s.empty() && s.front() == u'-') {
        if (!allowNegative) return std::nullopt;
        negative = true;
        s.remove_prefix(1);
    }
    // The remainder must be plain digits, so "-" alone, "--5" and "+5" all fail here.
    const auto magnitude = ParseUInt64Strict(s, base);
    if (!magnitude) return std::nullopt;
    // The magnitude of the smallest int64_t, 2^63, is one more than the largest positive value. It
    // is returned directly below because it cannot be negated as an int64_t.
    constexpr uint64_t kMaxNegative = uint64_t(std::numeric_limits<int64_t>::max()) + 1;
    if (negative) {
        if (*magnitude > kMaxNegative) return std::nullopt;
        return *magnitude == kMaxNegative ? std::numeric_limits<int64_t>::min() : -int64_t(*magnitude);
    }
    if (*magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(*magnitude);
}

std::optional<double> ParseDoubleStrict(std::u16string_view s) {
    std::string ascii;
    if (s.empty() || !ToAscii(s, ascii)) return std::nullopt;
    // Keeps out the words and forms that from_chars would otherwise take, such as "inf" and "nan".
    for (char c : ascii)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // The whole text must be consumed and the value must fit: "1.5e" and "1e999" both fail. A
    // leading plus fails too, as from_chars does not accept one, though "1e+5" is fine.
    if (ec != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return v;
}

// Never fails: text without a leading number gives 0, trailing characters are ignored ("12abc"
// gives 12), and values out of range are clamped.
int64_t ParseInt64Lenient(std::u16string_view s, int base) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    if (base == 16 && i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) i += 2;
    uint64_t v = 0;
    bool overflow = false;
    for (; i < s.size(); ++i) {
        const int d = DigitValue(s[i]);
        if (d >= base) break;
        // Allows magnitudes up to 2^63, so that the smallest negative value is read exactly; the
        // positive case is clamped at the end. Once overflow is set, v no longer changes and the
        // remaining digits are merely passed over.
        if (v > (uint64_t(std::numeric_limits<int64_t>::max()) + 1 - uint64_t(d)) / uint64_t(base)) overflow = true;
        if (!overflow) v = v * uint64_t(base) + uint64_t(d);
    }
    if (overflow) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (negative) return v >= uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                              : -int64_t(v);
    return v > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(v);
}

// Clamps a second time after the 64-bit clamp, so that 99999999999 gives 2147483647 and not its
// low 32 bits.
int32_t ParseInt32Lenient(std::u16string_view s, int base) {
    const int64_t v = ParseInt64Lenient(s, base);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

double ParseDoubleLenient(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    // The longest prefix of the form [sign] (digits [. digits] | . digits) [e [sign] digits].
    std::string prefix;
    // Copies a run of digits into `prefix`, moves `i` past it and returns how many there were,
    // which tells an empty run from a zero.
    const auto digits = [&] {
        size_t n = 0;
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++n) prefix.push_back(char(s[i]));
        return n;
    };
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) prefix.push_back(char(s[i++]));
    size_t mantissa = digits();
    if (i < s.size() && s[i] == u'.') {
        prefix.push_back('.');
        ++i;
        mantissa += digits();
    }
    // Digits on either side of the point are enough: "5." and ".5" are numbers, while "." or a
    // lone sign gives 0.
    if (mantissa == 0) return 0.0;
    // Needs one unit after the e, which also keeps the look at the sign below inside the text. For
    // "1e+" no exponent digits follow, so the prefix goes back to "1".
    if (i + 1 < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        const size_t mark = i;
        const size_t kept = prefix.size();
        prefix.push_back('e');
        ++i;
        if (s[i] == u'+' || s[i] == u'-') prefix.push_back(char(s[i++]));
        if (digits() == 0) {  // no exponent after all
            i = mark;
            prefix.resize(kept);
        }
    }
    // The C run time's conversion of that text, whatever locale the process runs in: beyond the
    // range of a double the value is infinite, below it zero.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(prefix.c_str(), nullptr, c);
}

// With no precision given, to_chars writes the shortest text that reads back as the same double,
// with a point in every locale: 0.1 gives "0.1".
std::u16string FormatDouble(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? Widen(std::string_view(buf, size_t(end - buf))) : u"nan";
}

namespace {

// One parsed directive. A width or precision of -1 means that none was given, which differs from a
// precision of 0.
struct Spec {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = -1;
    int precision = -1;
    int size = 32;  // integer width in bits: 8, 16, 32 or 64
    char conv = 0;
};

// Lets an integer conversion take any kind of argument. Text counts only when it is one unit long
// and then gives its code, so "A" under %d prints 65; other text, infinities and NaN give 0.
int64_t AsSigned(const FormatArg::Value& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* u = std::get_if<uint64_t>(&v)) return int64_t(*u);
    if (auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? int64_t(*d) : 0;
    if (auto* s = std::get_if<std::string_view>(&v); s && s->size() == 1) return uint8_t((*s)[0]);
    if (auto* w = std::get_if<std::u16string_view>(&v); w && w->size() == 1) return (*w)[0];
    return 0;
}

double AsDouble(const FormatArg::Value& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
    if (auto* u = std::get_if<uint64_t>(&v)) return double(*u);
    return 0;
}

std::u16string AsText(const FormatArg::Value& v) {
    if (auto* w = std::get_if<std::u16string_view>(&v)) return std::u16string(*w);
    // Bytes are widened one to one, so they come out of FormatList8 unchanged.
    if (auto* s = std::get_if<std::string_view>(&v)) return Widen(*s);
    if (auto* d = std::get_if<double>(&v)) return FormatDouble(*d);
    if (auto* u = std::get_if<uint64_t>(&v)) return Widen(std::to_string(*u));
    return Widen(std::to_string(std::get<int64_t>(v)));
}

// Rebuilds the directive for snprintf. Integers always get "ll", whatever size was asked for,
// because FormatOne has already cut the value to that size and passes it as a long long.
std::string BuildCFormat(const Spec& sp, bool integer) {
    std::string f = "%";
    if (sp.left) f += '-';
    if (sp.zero) f += '0';
    if (sp.plus) f += '+';
    if (sp.space) f += ' ';
    if (sp.alt) f += '#';
    if (sp.width >= 0) f += std::to_string(sp.width);
    if (sp.precision >= 0) {
        f += '.';
        f += std::to_string(sp.precision);
    }
    if (integer) f += "ll";
    f += sp.conv;
    return f;
}

std::u16string FormatOne(const Spec& sp, const FormatArg::Value& v) {
    char buf[512];
    switch (sp.conv) {
        case 'd':
        case 'i': {
            int64_t x = AsSigned(v);
            // Cuts the value to the requested size and sign-extends it again: 4294967295 under %d
            // prints -1, and 300 under %hhd prints 44.
            if (sp.size == 32) x = int32_t(x);
            else if (sp.size == 16) x = int16_t(x);
            else if (sp.size == 8) x = int8_t(x);
            std::snprintf(buf, sizeof buf, BuildCFormat(sp, true).c_str(), (long long)x);
            return Widen(buf);
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint64_t x = uint64_t(AsSigned(v));
            // Drops the sign extension above the requested size, so -1 under %x prints ffffffff
            // and not sixteen digits.
            if (sp.size == 32) x = uint32_t(x);
            else if (sp.size == 16) x = uint16_t(x);
            else if (sp.size == 8) x = uint8_t(x);
            std::snprintf(buf, sizeof buf, BuildCFormat(sp, true).c_str(), (unsigned long long)x);
            return Widen(buf);
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            Spec s = sp;
            // Keeps the digits within `buf`: the largest double has 309 digits before the point,
            // and with a sign, the point and 100 decimals that makes 411 characters.
            if (s.precision > 100) s.precision = 100;
            std::snprintf(buf, sizeof buf, BuildCFormat(s, false).c_str(), AsDouble(v));
            return Widen(buf);
        }
        case 'p': {
            // Always sixteen uppercase hex digits; flags, width and precision have no effect.
            std::snprintf(buf, sizeof buf, "%016llX", (unsigned long long)AsSigned(v));
            return Widen(buf);
        }
        case 'c':
        case 's':
        default: {
            std::u16string text = AsText(v);
            if (sp.conv == 'c') text = text.substr(0, 1);
            // The precision cuts the text before the width pads it, so "%5.2s" of "abc" gives
            // three spaces and "ab". Padding is always with spaces, even under the 0 flag.
            if (sp.precision >= 0 && size_t(sp.precision) < text.size()) text.resize(size_t(sp.precision));
            if (sp.width > 0 && size_t(sp.width) > text.size()) {
                const std::u16string pad(size_t(sp.width) - text.size(), u' ');
                text = sp.left ? text + pad : pad + text;
            }
            return text;
        }
    }
}

template <class Char>
std::u16string FormatImpl(std::basic_string_view<Char> f, std::initializer_list<FormatArg> list) {
    std::u16string out;
    out.reserve(f.size() + 16 * list.size());
    const FormatArg* args = list.begin();
    const size_t argc = list.size();
    size_t next = 0;
    // Hands out the arguments in order, for '*' as well as for conversions, and gives null once
    // they run out.
    auto take = [&]() -> const FormatArg::Value* { return next < argc ? &args[next++].Get() : nullptr; };
    for (size_t i = 0; i < f.size();) {
        // Goes through the unsigned type so that a byte from 0x80 up is not sign-extended; Narrow
        // can then restore it.
        const auto c = char16_t(std::make_unsigned_t<Char>(f[i]));
        if (c != u'%') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Remembers where the directive began, so that one that cannot be used can be copied out
        // as written.
        const size_t start = i++;
        if (i < f.size() && f[i] == '%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        Spec sp;
        // Flags may come in any order and repeat. A leading 0 is taken here, so "%05d" has the
        // zero flag and width 5.
        for (; i < f.size(); ++i) {
            if (f[i] == '-') sp.left = true;
            else if (f[i] == '0') sp.zero = true;
            else if (f[i] == '+') sp.plus = true;
            else if (f[i] == ' ') sp.space = true;
            else if (f[i] == '#') sp.alt = true;
            else break;
        }
        auto readNumber = [&](int& target) {
            if (i < f.size() && f[i] == '*') {
                ++i;
                const auto* v = take();
                // A negative or missing argument leaves the number unset, and the upper bound
                // limits how much padding an argument can ask for.
                target = v ? int(std::clamp<int64_t>(AsSigned(*v), -1, 4096)) : -1;
                return;
            }
            int n = 0;
            bool any = false;
            while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
                // Capped at each digit, so a long run of digits cannot overflow the int.
                n = std::min(n * 10 + int(f[i] - '0'), 4096);
                any = true;
                ++i;
            }
            if (any) target = n;
        };
        readNumber(sp.width);
        if (i < f.size() && f[i] == '.') {
            ++i;
            // A point with no number after it means precision 0, as in "%.f".
            sp.precision = 0;
            readNumber(sp.precision);
        }
        // Size prefixes: h, hh, l, ll, I, I32, I64 (I alone is pointer-sized: 64-bit here).
        while (i < f.size()) {
            // A second h halves the size again: "%hd" is 16 bits, "%hhd" is 8.
            if (f[i] == 'h') { sp.size = sp.size == 16 ? 8 : 16; ++i; }
            else if (f[i] == 'l') { sp.size = (i + 1 < f.size() && f[i + 1] == 'l') ? 64 : 32; i += sp.size == 64 ? 2 : 1; }
            else if (f[i] == 'I') {
                ++i;
                if (i + 1 < f.size() && f[i] == '6' && f[i + 1] == '4') { sp.size = 64; i += 2; }
                else if (i + 1 < f.size() && f[i] == '3' && f[i + 1] == '2') { sp.size = 32; i += 2; }
                else sp.size = 64;
            } else break;
        }
        if (i >= f.size()) {  // dangling '%': keep the text as it stands
            for (size_t k = start; k < f.size(); ++k) out.push_back(char16_t(std::make_unsigned_t<Char>(f[k])));
            break;
        }
        sp.conv = char(f[i++]);
        if (sp.conv == 'S') sp.conv = 's';
        if (sp.conv == 'C') sp.conv = 'c';
        static constexpr std::string_view kKnown = "diuxXofFeEgGpcs";
        // An unknown conversion is printed as written and takes no argument of its own, so later
        // directives keep theirs.
        if (kKnown.find(sp.conv) == std::string_view::npos) {
            for (size_t k = start; k < i; ++k) out.push_back(char16_t(std::make_unsigned_t<Char>(f[k])));
            continue;
        }
        const auto* v = take();
        if (!v) continue;  // missing argument: nothing is printed for it
        out += FormatOne(sp, *v);
    }
    return out;
}

}  // namespace

std::u16string FormatList(std::u16string_view format, std::initializer_list<FormatArg> args) {
    return FormatImpl(format, args);
}

// Units above 0xFF, which UTF-16 arguments can bring in, become '?'.
std::string FormatList8(std::string_view format, std::initializer_list<FormatArg> args) {
    return Narrow(FormatImpl(format, args));  // 8-bit in, the same bytes out
}

}  // namespace Zov::Platform
