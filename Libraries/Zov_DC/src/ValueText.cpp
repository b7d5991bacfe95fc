/*
 * Two independent ways of looking at a number in UTF-16 text. One is a hand-written state machine
 * that judges only the spelling and computes no value; the other lets the C library compute the
 * value and ignores whatever follows the number. They can disagree: "0x10" fails the syntax check
 * at the x but scans as 16, and "12 " fails for its trailing blank but scans as 12.
 */
#include <Zov_DC/ValueText.h>

#include <clocale>
#include <cstdio>
#include <string>

#include <locale.h>

namespace Zov::DC {

// A single pass in which state is the position (0 before the number, 1 integer part, 2 fraction, 3
// just after the e, 4 exponent) and result says whether the text may end here. "1e3" goes
// Complete, Incomplete, Complete, while "1e" ends Incomplete and is refused. Empty or all-blank
// text passes, since result starts as Complete.
bool CheckNumberSyntax(std::u16string_view text, bool allowSigns, bool integersOnly) {
    enum class Result { Complete, Incomplete, Invalid };
    int state = 0;
    Result result = Result::Complete;
    auto digit = [](char16_t c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    while (i < text.size() && result != Result::Invalid) {
        const char16_t c = text[i];
        switch (state) {
            case 0:
                if (c == '\t' || c == ' ') ++i;
                else if (c == '+') { ++i; state = 1; result = Result::Incomplete; }
                else if (c == '-') {
                    // This break leaves only the switch; the loop then ends because result is
                    // Invalid.
                    if (!allowSigns) { result = Result::Invalid; break; }
                    ++i; state = 1; result = Result::Incomplete;
                } else if (c == '.') {
                    if (integersOnly) { result = Result::Invalid; break; }
                    // A leading point needs a digit after it: ".5" passes, "." does not.
                    ++i; state = 2; result = Result::Incomplete;
                } else if (digit(c)) state = 1;
                else if (c == 'e' || c == 'E') { ++i; state = 3; result = Result::Incomplete; }
                else result = Result::Invalid;
                break;
            case 1:
                if (digit(c)) { ++i; result = Result::Complete; }
                else if (c == '.') { ++i; state = 2; result = Result::Complete; }
                else if (c == 'e' || c == 'E') { ++i; state = 3; result = Result::Incomplete; }
                else result = Result::Invalid;
                break;
            case 2:
                if (digit(c)) { ++i; result = Result::Complete; }
                else if (c == 'e' || c == 'E') { ++i; state = 3; result = Result::Incomplete; }
                else result = Result::Invalid;
                break;
            case 3:
                if (c == '+') { ++i; state = 4; result = Result::Incomplete; }
                else if (c == '-') {
                    if (integersOnly) { result = Result::Invalid; break; }
                    // The exponent's sign still needs a digit, so "1e-" stays Incomplete.
                    ++i; state = 4; result = Result::Incomplete;
                } else if (digit(c)) state = 4;
                else result = Result::Invalid;
                break;
            default:
                // State 4 takes digits only, so a second sign, point or e is refused.
                if (digit(c)) { ++i; result = Result::Complete; }
                else result = Result::Invalid;
                break;
        }
    }
    return result == Result::Complete;
}

std::optional<double> ScanNumber(std::u16string_view text) {
    // The C library reads the number: hexadecimal forms, infinities and NaN included, and an
    // exponent past the range gives an infinity, never 0. A character outside ASCII ends the
    // text, as none can belong to a number or to the blanks before it.
    std::string narrow;
    for (const char16_t c : text) {
        if (c == 0 || c >= 0x80) break;
        narrow += static_cast<char>(c);
    }
    // In the C locale whatever locale the process runs in: the decimal point is '.'.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    // uselocale switches the calling thread alone, so other threads keep their locale during the
    // scan.
    const locale_t previous = cLocale ? ::uselocale(cLocale) : locale_t(0);
    double value = 0.0;
    const int read = std::sscanf(narrow.c_str(), "%lg", &value);
    if (cLocale) ::uselocale(previous);
    // sscanf gives 0 when nothing matches and EOF for empty text; both mean no number.
    if (read != 1) return std::nullopt;
    return value;
}

}  // namespace Zov::DC
