#pragma once
// The arithmetic of the value conversion over plain numbers: interval tests against ODX limits
// and rational functions evaluated in the arithmetic kind that the two values' data types
// select. Integer kinds compute as the 32-bit platform did (wrapping, division truncating
// toward zero); they are used only where every coefficient is an integer that 32 bits hold,
// since truncating a coefficient such as 0.5 would change the result.

#include <ZovKVTOdxReader/ZovODXEnums.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZovKVTCoding {

// How a conversion computes: floating point when either value is a float, otherwise unsigned
// when either is an unsigned integer, otherwise signed.
enum class ArithmeticKind { Floating, Unsigned, Signed };
inline ArithmeticKind KindOf(int dataTypeA, int dataTypeB) {
    auto isFloat = [](int t) { return t == DATATYPE_A_FLOAT32 || t == DATATYPE_A_FLOAT64; };
    if (isFloat(dataTypeA) || isFloat(dataTypeB)) return ArithmeticKind::Floating;
    if (dataTypeA == DATATYPE_A_UINT32 || dataTypeB == DATATYPE_A_UINT32) return ArithmeticKind::Unsigned;
    return ArithmeticKind::Signed;
}
inline bool IsNumericDataType(int dataType) { return dataType >= DATATYPE_A_INT32 && dataType <= DATATYPE_A_FLOAT64; }

// One side of an interval: absent and INFINITE bound nothing.
struct Bound {
    bool present = false;
    enumIntervalType type = INTERVAL_CLOSED;
    double value = 0.0;

    bool Bounds() const { return present && type != INTERVAL_INFINITE; }
};
// x lies above a lower bound (x > limit OPEN, x >= limit CLOSED) or below an upper one.
bool AboveLower(double x, const Bound& lower);
bool BelowUpper(double x, const Bound& upper);
inline bool Inside(double x, const Bound& lower, const Bound& upper) { return AboveLower(x, lower) && BelowUpper(x, upper); }

// The coefficients of one side of a rational function. Nearly every method has two numerators
// and one denominator, and every linear conversion reads them afresh, so a few are kept inline
// and only longer lists go to the heap.
class Coefficients {
public:
    Coefficients() = default;
    // From a list of coefficients, n0 first; implicit, so that a list can be assigned.
    Coefficients(const std::vector<double>& values) {
        reserve(values.size());
        for (double c : values) push_back(c);
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    double operator[](size_t i) const { return Data()[i]; }
    const double* begin() const { return Data(); }
    const double* end() const { return Data() + m_size; }

    void reserve(size_t n) {
        if (n > kInline) m_heap.reserve(n);
    }
    void push_back(double c) {
        if (m_heap.empty() && m_size < kInline) {
            m_inline[m_size++] = c;
            return;
        }
        MoveToHeap();
        m_heap.push_back(c);
        ++m_size;
    }
    // Shortens the list, or lengthens it with zeros.
    void resize(size_t n) {
        if (m_heap.empty() && n <= kInline) {
            for (size_t i = m_size; i < n; ++i) m_inline[i] = 0.0;
        } else {
            MoveToHeap();
            m_heap.resize(n, 0.0);
        }
        m_size = n;
    }
    void assign(size_t n, double c) {
        m_heap.clear();
        m_size = 0;
        resize(n);
        for (size_t i = 0; i < n; ++i) (m_heap.empty() ? m_inline[i] : m_heap[i]) = c;
    }

private:
    static constexpr size_t kInline = 4;
    const double* Data() const { return m_heap.empty() ? m_inline : m_heap.data(); }
    void MoveToHeap() {
        if (m_heap.empty()) m_heap.assign(m_inline, m_inline + m_size);
    }

    double m_inline[kInline] = {};
    std::vector<double> m_heap;  // all coefficients once there are more than fit inline
    size_t m_size = 0;
};

// A rational function: numerators n0, n1, ... over denominators d0, d1, ... (a function read
// without denominators is given the single denominator 1).
struct Rational {
    Coefficients numerators;
    Coefficients denominators;
};

// The function of degree one that LINEAR and nearly every scale use: (n1*x + n0) / d0. Read
// into three numbers, it needs no coefficient lists.
struct Linear {
    double n0 = 0.0;
    double n1 = 0.0;
    double d0 = 1.0;
};

// True when every coefficient is an integer in the range 32 bits hold (signed or unsigned), so
// integer arithmetic gives what the coefficients say.
bool HasIntegerCoefficients(const Rational& f);
bool HasIntegerCoefficients(const Linear& f);
bool IsInteger32(double value);

// Evaluates f at x: (x*n1 + n0) / d0 for two numerators and one denominator, otherwise
// (sum ni*x^i) / (sum di*x^i). A divisor of 0 raises CZovKVTErrorODX
// DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED in every kind.
double EvaluateDouble(const Rational& f, double x);
uint32_t EvaluateUnsigned(const Rational& f, uint32_t x);
int32_t EvaluateSigned(const Rational& f, int32_t x);
double EvaluateDouble(const Linear& f, double x);
uint32_t EvaluateUnsigned(const Linear& f, uint32_t x);
int32_t EvaluateSigned(const Linear& f, int32_t x);

// 32-bit integer arithmetic of the platform, free of undefined behaviour: wrapping products and
// sums, division truncating toward zero (the most negative number divided by -1 wraps). A zero
// divisor answers false.
bool DivideUnsigned(uint32_t a, uint32_t b, uint32_t& quotient);
bool DivideSigned(int32_t a, int32_t b, int32_t& quotient);
inline int32_t WrapSigned(uint32_t bits) { return int32_t(bits); }
inline int32_t AddSigned(int32_t a, int32_t b) { return WrapSigned(uint32_t(a) + uint32_t(b)); }
inline int32_t SubSigned(int32_t a, int32_t b) { return WrapSigned(uint32_t(a) - uint32_t(b)); }
inline int32_t MulSigned(int32_t a, int32_t b) { return WrapSigned(uint32_t(a) * uint32_t(b)); }

// A coefficient as the integer kinds use it: truncated toward zero, low 32 bits.
uint32_t CoefficientUnsigned(double c);
int32_t CoefficientSigned(double c);

[[noreturn]] void ThrowDivisionByZero();

}  // namespace ZovKVTCoding
