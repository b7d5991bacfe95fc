#include <Zov_DC/ValueText.h>

#include <charconv>
#include <string>

namespace Zov::DC {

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
                    if (!allowSigns) { result = Result::Invalid; break; }
                    ++i; state = 1; result = Result::Incomplete;
                } else if (c == '.') {
                    if (integersOnly) { result = Result::Invalid; break; }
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
                    ++i; state = 4; result = Result::Incomplete;
                } else if (digit(c)) state = 4;
                else result = Result::Invalid;
                break;
            default:
                if (digit(c)) { ++i; result = Result::Complete; }
                else result = Result::Invalid;
                break;
        }
    }
    return result == Result::Complete;
}

std::optional<double> ScanNumber(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    std::string narrow;
    for (; i < text.size() && text[i] < 0x80; ++i) narrow += static_cast<char>(text[i]);
    bool negative = false;
    size_t start = 0;
    if (!narrow.empty() && (narrow[0] == '+' || narrow[0] == '-')) {
        negative = narrow[0] == '-';
        start = 1;
    }
    if (start < narrow.size() && (narrow[start] == '+' || narrow[start] == '-')) return std::nullopt;  // one sign only
    double value = 0.0;
    const auto [end, ec] = std::from_chars(narrow.data() + start, narrow.data() + narrow.size(), value);
    if (end == narrow.data() + start) return std::nullopt;
    if (ec == std::errc::invalid_argument) return std::nullopt;
    // Out of range: from_chars leaves the value; "%lg" gives the infinities or zero.
    return negative ? -value : value;
}

}  // namespace Zov::DC
