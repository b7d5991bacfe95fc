#pragma once
// Text helpers. Framework strings are UTF-16 (`std::u16string`, code units as on the original
// platform, so hashes, lengths and wire bytes stay exact); library names, pass-through data
// and trace lines are 8-bit `std::string`.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace Zov::Platform {

using WString = std::u16string;
using WStringView = std::u16string_view;

// --- Encodings ---------------------------------------------------------------------------
// Strict conversions: false (and `out` unspecified) on malformed input: bad or overlong UTF-8
// sequences, surrogates encoded in UTF-8, unpaired UTF-16 surrogates.
bool TryUtf8ToUtf16(std::string_view in, std::u16string& out);
bool TryUtf16ToUtf8(std::u16string_view in, std::string& out);
// Lenient conversions: each malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view in);
std::string Utf16ToUtf8(std::u16string_view in);
// Appends code point `cp` (at most U+10FFFF) as one unit or a surrogate pair.
void AppendUtf16(std::u16string& out, uint32_t cp);
// Wide strings (`wchar_t` is 32-bit here: one code point per unit) <-> UTF-16. A surrogate
// pair becomes one code point and back; unpaired surrogates, surrogate code points and values
// above U+10FFFF become U+FFFD.
std::wstring Utf16ToWide(std::u16string_view in);
std::u16string WideToUtf16(std::wstring_view in);
// 8-bit text of the original platform's code page (Latin-1 here) <-> UTF-16.
// Narrowing replaces units above 0xFF by '?'.
std::u16string Widen(std::string_view latin1);
std::string Narrow(std::u16string_view text);

// --- Case (ASCII folding, as "case-insensitive" means in this system) --------------------
char16_t ToUpperAscii(char16_t c);
char16_t ToLowerAscii(char16_t c);
std::u16string ToUpperAscii(std::u16string_view s);
std::u16string ToLowerAscii(std::u16string_view s);
std::string ToLowerAscii(std::string_view s);
// Lower case as the text means it: the Unicode simple lower-case mapping of every character (a
// surrogate pair is one character), whatever locale the process runs in. Unpaired surrogates
// stay as they are.
std::u16string ToLower(std::u16string_view s);
int CompareNoCase(std::u16string_view a, std::u16string_view b);  // <0, 0, >0
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

// --- Hash of the wide-string hash tables: h = h * 33 + unit, from 0, unsigned 32-bit -----
inline constexpr uint32_t HashWideStep(uint32_t h, char16_t unit) { return h * 33u + uint32_t(unit); }
inline uint32_t HashWide(std::u16string_view s) {
    uint32_t h = 0;
    for (char16_t c : s) h = HashWideStep(h, c);
    return h;
}

// --- Trimming and splitting ------------------------------------------------------------------
std::u16string_view TrimBlanks(std::u16string_view s);  // spaces, tabs, CR, LF
std::string_view TrimBlanks(std::string_view s);

// --- Numbers: locale-independent -------------------------------------------------------------
// Strict: the whole text must be an optional sign ('-' only when `allowNegative`, '+'
// never) and digits of `base` (10 or 16; no "0x" prefix), within the type's range.
std::optional<int64_t> ParseInt64Strict(std::u16string_view s, int base = 10, bool allowNegative = true);
std::optional<uint64_t> ParseUInt64Strict(std::u16string_view s, int base = 10);
// Strict decimal floating point ("1.5", "-2e3", "inf" and "nan" refused).
std::optional<double> ParseDoubleStrict(std::u16string_view s);
// Lenient, like the C run time's wcstol family: leading blanks, optional sign, as many
// digits as follow; no digits -> 0; saturates at the limits of the result type.
int64_t ParseInt64Lenient(std::u16string_view s, int base = 10);
int32_t ParseInt32Lenient(std::u16string_view s, int base = 10);  // saturates to the int32 range
// Like the C run time's wcstod over decimal text: leading blanks, then the longest prefix that is
// a decimal number (sign, digits, point, exponent; no "inf", "nan" or hexadecimal), else 0.0;
// beyond the range of a double the value is +-HUGE_VAL.
double ParseDoubleLenient(std::u16string_view s);
// Shortest text that reads back as the same double ("%.17g" trimmed), no locale.
std::u16string FormatDouble(double v);

// --- printf-style formatting of the system's own texts -------------------------------------
// Conversions: %s (UTF-16 or 8-bit text), %c, %d %i %u %x %X %o with the size prefixes
// l, ll, h, I64, I32 and I; %f %e %g %E %G; %p; %%. Flags '-', '0', '+', ' ', '#', width and
// precision (also '*'). Arguments are converted by value, so a mismatch never reads stray
// memory: a number given for %s prints as a number, a text for %d prints 0.
class FormatArg {
public:
    FormatArg(int v) : v_(int64_t(v)) {}
    FormatArg(long v) : v_(int64_t(v)) {}
    FormatArg(long long v) : v_(int64_t(v)) {}
    FormatArg(unsigned v) : v_(uint64_t(v)) {}
    FormatArg(unsigned long v) : v_(uint64_t(v)) {}
    FormatArg(unsigned long long v) : v_(uint64_t(v)) {}
    FormatArg(short v) : v_(int64_t(v)) {}
    FormatArg(unsigned short v) : v_(uint64_t(v)) {}
    FormatArg(signed char v) : v_(int64_t(v)) {}
    FormatArg(unsigned char v) : v_(uint64_t(v)) {}
    FormatArg(char v) : v_(std::string_view(&storage8_, 1)), storage8_(v) {}
    FormatArg(char16_t v) : v_(std::u16string_view(&storage16_, 1)), storage16_(v) {}
    FormatArg(bool v) : v_(int64_t(v)) {}
    FormatArg(double v) : v_(v) {}
    FormatArg(float v) : v_(double(v)) {}
    FormatArg(const char16_t* s) : v_(s ? std::u16string_view(s) : std::u16string_view(u"(null)")) {}
    FormatArg(const std::u16string& s) : v_(std::u16string_view(s)) {}
    FormatArg(std::u16string_view s) : v_(s) {}
    FormatArg(const char* s) : v_(s ? std::string_view(s) : std::string_view("(null)")) {}
    FormatArg(const std::string& s) : v_(std::string_view(s)) {}
    FormatArg(std::string_view s) : v_(s) {}
    FormatArg(const void* p) : v_(uint64_t(reinterpret_cast<uintptr_t>(p))) {}
    FormatArg(const FormatArg& o) : v_(o.v_), storage8_(o.storage8_), storage16_(o.storage16_) { Rebind(o); }
    FormatArg& operator=(const FormatArg&) = delete;

    using Value = std::variant<int64_t, uint64_t, double, std::u16string_view, std::string_view>;
    const Value& Get() const { return v_; }

private:
    void Rebind(const FormatArg& o) {
        if (auto* s = std::get_if<std::string_view>(&o.v_); s && s->data() == &o.storage8_)
            v_ = std::string_view(&storage8_, 1);
        if (auto* s = std::get_if<std::u16string_view>(&o.v_); s && s->data() == &o.storage16_)
            v_ = std::u16string_view(&storage16_, 1);
    }
    Value v_;
    char storage8_ = 0;
    char16_t storage16_ = 0;
};

std::u16string FormatList(std::u16string_view format, std::initializer_list<FormatArg> args);
std::string FormatList8(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::u16string Format(std::u16string_view format, const Args&... args) {
    return FormatList(format, {FormatArg(args)...});
}
template <class... Args>
std::string Format8(std::string_view format, const Args&... args) {
    return FormatList8(format, {FormatArg(args)...});
}

}  // namespace Zov::Platform
