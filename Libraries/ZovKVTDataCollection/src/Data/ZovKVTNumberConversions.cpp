/*
 * Converts doubles to 32-bit words and floats, and checks and reads number texts, with a defined
 * result where a plain cast would be undefined. Both integer conversions truncate first and then
 * share one reduction modulo 2^32. Texts take two steps: IsFloatSyntax accepts or refuses the
 * form, and ReadFloatText converts without checking again, so it must be given a text the first
 * one accepted.
 */
#include "Data/ZovKVTNumberConversions.h"

#include <cfloat>
#include <charconv>
#include <string>
#include <cmath>
#include <limits>

namespace ZovKVTData {
namespace {

uint32_t Low32OfInteger(double integral) {
    if (!std::isfinite(integral)) return 0;
    // fmod is exact, so this is the integer modulo 2^32 for every magnitude.
    double low = std::fmod(integral, 4294967296.0);
    // fmod keeps the sign of its argument, so a negative rest is moved up into 0 to 2^32 - 1: -1
    // becomes 4294967295, the two's complement word of -1.
    if (low < 0) low += 4294967296.0;
    return uint32_t(low);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Example: -2.5 becomes -3.0 and gives 4294967293, while 2.5 gives 3.
uint32_t RoundToLow32(double x) { return Low32OfInteger(std::trunc(x < 0 ? x - 0.5 : x + 0.5)); }

uint32_t TruncateToLow32(double x) { return Low32OfInteger(std::trunc(x)); }

float NarrowToFloat(double x) {
    // NaN needs its own test because it fails the comparison with FLT_MAX and would otherwise come
    // out as an infinity.
    if (std::isnan(x) || std::fabs(x) <= double(FLT_MAX)) return float(x);
    // Above FLT_MAX: rounds down to FLT_MAX up to half a unit beyond it, else to infinity.
    constexpr double kHalfwayToInfinity = 0x1.ffffffp127;
    // The comparison is strict: a value exactly halfway goes to infinity, as ties to even demand.
    const float magnitude = std::fabs(x) < kHalfwayToInfinity ? FLT_MAX : std::numeric_limits<float>::infinity();
    return x < 0 ? -magnitude : magnitude;
}

bool IsFloatSyntax(std::u16string_view text) {
    enum class State { Start, Integer, Fraction, ExponentSign, ExponentDigits };
    State state = State::Start;
    bool accepting = true;  // the empty text and blanks only are accepted
    for (char16_t c : text) {
        switch (state) {
            case State::Start:
                // Blanks are skipped only here, before the number starts; "1 " and "+ 1" are
                // refused.
                if (c == u' ' || c == u'\t') continue;
                if (c == u'+' || c == u'-') { state = State::Integer; accepting = false; }
                else if (IsDigit(c)) { state = State::Integer; accepting = true; }
                else if (c == u'.') { state = State::Fraction; accepting = false; }
                else if (c == u'E' || c == u'e') { state = State::ExponentSign; accepting = false; }
                else return false;
                break;
            case State::Integer:
                if (IsDigit(c)) accepting = true;
                else if (c == u'.') { state = State::Fraction; accepting = true; }
                else if (c == u'E' || c == u'e') { state = State::ExponentSign; accepting = false; }
                else return false;
                break;
            case State::Fraction:
                if (IsDigit(c)) accepting = true;
                else if (c == u'E' || c == u'e') { state = State::ExponentSign; accepting = false; }
                else return false;
                break;
            // An exponent needs a digit to be accepted: "1e" and "1e+" end in a non-accepting
            // state.
            case State::ExponentSign:
                if (c == u'+' || c == u'-') { state = State::ExponentDigits; accepting = false; }
                else if (IsDigit(c)) { state = State::ExponentDigits; accepting = true; }
                else return false;
                break;
            case State::ExponentDigits:
                if (IsDigit(c)) accepting = true;
                else return false;
                break;
        }
    }
    return accepting;
}

namespace {

// The power of ten of a number's leading digit, roughly: enough to tell a number too large
// for a double from one too small. `text` is sign-free mantissa and exponent.
long long DecimalOrder(std::string_view text) {
    // Example: "0.00012e-400" counts three zeros after the point, so the order is -3 - 400 = -403;
    // "1234e10" gives 4 + 10 = 14.
    long long order = 0;
    bool nonZeroSeen = false;
    bool inFraction = false;
    size_t i = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        const char c = text[i];
        if (c == '.') { inFraction = true; continue; }
        if (!inFraction && (nonZeroSeen || c != '0')) { nonZeroSeen = true; ++order; }
        else if (inFraction && !nonZeroSeen) {
            if (c == '0') --order;
            else nonZeroSeen = true;
        }
    }
    long long exponent = 0;
    bool negative = false;
    if (i < text.size()) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        // Stopping once the exponent reaches 1000000 keeps it from overflowing, however many
        // digits follow.
        for (; i < text.size() && exponent < 1000000; ++i) exponent = exponent * 10 + (text[i] - '0');
    }
    return order + (negative ? -exponent : exponent);
}

}  // namespace

double ReadFloatText(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text)
        if (c != u' ' && c != u'\t') ascii.push_back(char(c));
    std::string_view number = ascii;
    bool negative = false;
    // from_chars takes no leading plus, so the sign is cut off here and applied to the result at
    // the end; "-0" therefore reads as negative zero.
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // from_chars reports too large and too small alike and leaves value untouched, so the order
    // decides: "1e400" has 401 and becomes infinity, "1e-400" has -399 and becomes 0.
    if (ec == std::errc::result_out_of_range)
        value = DecimalOrder(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (ec != std::errc())
        value = 0;  // no digits: ".", "e5" and the like
    return negative ? -value : value;
}

}  // namespace ZovKVTData
