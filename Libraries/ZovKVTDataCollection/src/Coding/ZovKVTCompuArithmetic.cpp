/*
 * Tests numbers against limits and evaluates rational functions in double, unsigned or signed
 * 32-bit arithmetic. The evaluators do not check that the coefficients suit an integer kind; the
 * caller asks HasIntegerCoefficients first. The Rational evaluators pass a function with two
 * numerators and one denominator to their Linear overloads and sum powers of x for other shapes. A
 * zero divisor raises one common error in the evaluators, while DivideUnsigned and DivideSigned
 * only report it, so that a caller can supply another value instead.
 */
#include "Coding/ZovKVTCompuArithmetic.h"

#include "Data/ZovKVTNumberConversions.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <cmath>

namespace ZovKVTCoding {

// With a limit of 5, x = 5 passes when CLOSED and fails when OPEN. NaN fails against a limit that
// bounds, as its comparisons are false.
bool AboveLower(double x, const Bound& lower) {
    if (!lower.Bounds()) return true;
    return lower.type == INTERVAL_OPEN ? x > lower.value : x >= lower.value;
}

bool BelowUpper(double x, const Bound& upper) {
    if (!upper.Bounds()) return true;
    return upper.type == INTERVAL_OPEN ? x < upper.value : x <= upper.value;
}

bool IsInteger32(double value) {
    // The range joins the signed and unsigned ones, so one test serves both kinds; 4294967295 is
    // accepted and becomes -1 when taken as signed.
    return std::isfinite(value) && std::trunc(value) == value && value >= -2147483648.0 && value <= 4294967295.0;
}

bool HasIntegerCoefficients(const Rational& f) {
    for (double c : f.numerators)
        if (!IsInteger32(c)) return false;
    for (double c : f.denominators)
        if (!IsInteger32(c)) return false;
    return true;
}

bool HasIntegerCoefficients(const Linear& f) { return IsInteger32(f.n0) && IsInteger32(f.n1) && IsInteger32(f.d0); }

uint32_t CoefficientUnsigned(double c) { return ZovKVTData::TruncateToLow32(c); }
int32_t CoefficientSigned(double c) { return WrapSigned(ZovKVTData::TruncateToLow32(c)); }

void ThrowDivisionByZero() {
    throw CZovKVTErrorODX(DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED, u"Division by zero");
}

bool DivideUnsigned(uint32_t a, uint32_t b, uint32_t& quotient) {
    // On a zero divisor the quotient is left as the caller set it.
    if (b == 0) return false;
    quotient = a / b;
    return true;
}

bool DivideSigned(int32_t a, int32_t b, int32_t& quotient) {
    if (b == 0) return false;
    // INT32_MIN / -1 is undefined in C++, as 2147483648 does not fit, so the wrapped result is
    // given directly.
    quotient = (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
    return true;
}

namespace {

bool IsLinearForm(const Rational& f) { return f.numerators.size() == 2 && f.denominators.size() == 1; }
// Reads fixed indices, so it may be called only after IsLinearForm has answered true.
Linear LinearOf(const Rational& f) { return Linear{f.numerators[0], f.numerators[1], f.denominators[0]}; }

}  // namespace

double EvaluateDouble(const Linear& f, double x) {
    if (f.d0 == 0.0) ThrowDivisionByZero();
    return (x * f.n1 + f.n0) / f.d0;
}

uint32_t EvaluateUnsigned(const Linear& f, uint32_t x) {
    uint32_t result = 0;
    // Negative coefficients work through wrapping: n1 = -1, n0 = 10, d0 = 2 at x = 2 gives
    // 0xFFFFFFFE + 10 = 8, then 4.
    if (!DivideUnsigned(x * CoefficientUnsigned(f.n1) + CoefficientUnsigned(f.n0), CoefficientUnsigned(f.d0), result))
        ThrowDivisionByZero();
    return result;
}

int32_t EvaluateSigned(const Linear& f, int32_t x) {
    int32_t result = 0;
    if (!DivideSigned(AddSigned(MulSigned(x, CoefficientSigned(f.n1)), CoefficientSigned(f.n0)),
                      CoefficientSigned(f.d0), result))
        ThrowDivisionByZero();
    return result;
}

double EvaluateDouble(const Rational& f, double x) {
    if (IsLinearForm(f)) return EvaluateDouble(LinearOf(f), x);
    double numerator = 0.0;
    double denominator = 0.0;
    double power = 1.0;
    // The lists may differ in length, so the loop runs to the longer one. Numerators 1, 2, 3 over
    // denominators 1, 1 at x = 2 give 17 / 3. An empty denominator list sums to 0 and raises the
    // error.
    for (size_t i = 0; i < f.numerators.size() || i < f.denominators.size(); ++i) {
        if (i < f.numerators.size()) numerator += f.numerators[i] * power;
        if (i < f.denominators.size()) denominator += f.denominators[i] * power;
        power *= x;
    }
    if (denominator == 0.0) ThrowDivisionByZero();
    return numerator / denominator;
}

namespace {

// x^i as the integer kinds take it: computed in floating point, truncated, low 32 bits.
uint32_t IntegerPower(double x, size_t i) {
    // Power 0 is 1, also for x = 0. Beyond 2^53 a double is rounded, so the low bits can differ
    // from those of a wrapping integer product.
    double power = 1.0;
    for (size_t k = 0; k < i; ++k) power *= x;
    return ZovKVTData::TruncateToLow32(power);
}

}  // namespace

uint32_t EvaluateUnsigned(const Rational& f, uint32_t x) {
    if (IsLinearForm(f)) return EvaluateUnsigned(LinearOf(f), x);
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    for (size_t i = 0; i < f.numerators.size() || i < f.denominators.size(); ++i) {
        const uint32_t power = IntegerPower(double(x), i);
        if (i < f.numerators.size()) numerator += CoefficientUnsigned(f.numerators[i]) * power;
        if (i < f.denominators.size()) denominator += CoefficientUnsigned(f.denominators[i]) * power;
    }
    uint32_t result = 0;
    // The wrapped sum is what counts: a lone d2 = 1 at x = 65536 gives 2^32, whose low 32 bits are
    // 0, and raises the error.
    if (!DivideUnsigned(numerator, denominator, result)) ThrowDivisionByZero();
    return result;
}

int32_t EvaluateSigned(const Rational& f, int32_t x) {
    if (IsLinearForm(f)) return EvaluateSigned(LinearOf(f), x);
    int32_t numerator = 0;
    int32_t denominator = 0;
    for (size_t i = 0; i < f.numerators.size() || i < f.denominators.size(); ++i) {
        // The sign survives the detour through unsigned bits: x = -3 cubed is -27, kept as
        // 0xFFFFFFE5 and read back as -27.
        const int32_t power = WrapSigned(IntegerPower(double(x), i));
        if (i < f.numerators.size())
            numerator = AddSigned(numerator, MulSigned(CoefficientSigned(f.numerators[i]), power));
        if (i < f.denominators.size())
            denominator = AddSigned(denominator, MulSigned(CoefficientSigned(f.denominators[i]), power));
    }
    int32_t result = 0;
    if (!DivideSigned(numerator, denominator, result)) ThrowDivisionByZero();
    return result;
}

}  // namespace ZovKVTCoding
