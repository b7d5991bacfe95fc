/*
 * Checks the arithmetic helpers behind the compu methods: choosing an arithmetic kind from two
 * data types, testing bounds, recognising integer coefficients and evaluating rational functions.
 * The same function is evaluated in double, unsigned and signed form, so truncation and 32-bit
 * wrap-around show up as different results. A divisor of zero surfaces in two ways: evaluation
 * throws, while the bare integer divisions return false.
 */
#include "Coding/ZovKVTCompuArithmetic.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <gtest/gtest.h>

#include <cstdint>

using namespace ZovKVTCoding;

namespace {

// Coefficients run from the constant term upwards, so R({10, 3}, {2}) is (10 + 3x) / 2; without a
// second list the divisor is 1.
Rational R(std::vector<double> numerators, std::vector<double> denominators = {1.0}) {
    Rational f;
    f.numerators = std::move(numerators);
    f.denominators = std::move(denominators);
    return f;
}

TEST(CompuArithmetic, KindFollowsTheWidestOfTheTwoDataTypes) {
    EXPECT_EQ(KindOf(DATATYPE_A_UINT32, DATATYPE_A_FLOAT64), ArithmeticKind::Floating);
    EXPECT_EQ(KindOf(DATATYPE_A_FLOAT32, DATATYPE_A_INT32), ArithmeticKind::Floating);
    // Signed and unsigned types of the same width meet as unsigned.
    EXPECT_EQ(KindOf(DATATYPE_A_INT32, DATATYPE_A_UINT32), ArithmeticKind::Unsigned);
    EXPECT_EQ(KindOf(DATATYPE_A_INT32, DATATYPE_A_INT32), ArithmeticKind::Signed);
    // A string type brings no kind of its own, so the numeric side decides.
    EXPECT_EQ(KindOf(DATATYPE_A_UNICODE2STRING, DATATYPE_A_INT32), ArithmeticKind::Signed);
}

TEST(CompuArithmetic, BoundsOfEveryIntervalType) {
    const Bound open{true, INTERVAL_OPEN, 10};
    const Bound closed{true, INTERVAL_CLOSED, 10};
    // The 10 stored here must not count: an infinite bound lets -1e300 and 1e300 pass just as an
    // absent one does.
    const Bound infinite{true, INTERVAL_INFINITE, 10};
    const Bound absent;
    EXPECT_FALSE(AboveLower(10, open));
    EXPECT_TRUE(AboveLower(10.5, open));
    EXPECT_TRUE(AboveLower(10, closed));
    EXPECT_FALSE(AboveLower(9.9, closed));
    EXPECT_TRUE(AboveLower(-1e300, infinite));
    EXPECT_TRUE(AboveLower(-1e300, absent));
    EXPECT_FALSE(BelowUpper(10, open));
    EXPECT_TRUE(BelowUpper(10, closed));
    EXPECT_FALSE(BelowUpper(10.1, closed));
    EXPECT_TRUE(BelowUpper(1e300, infinite));
    EXPECT_TRUE(BelowUpper(1e300, absent));
    EXPECT_TRUE(Inside(5, infinite, closed));
}

TEST(CompuArithmetic, IntegerCoefficientsAreThoseThirtyTwoBitsHold) {
    // The accepted range joins both 32-bit types, from the smallest signed value to the largest
    // unsigned one.
    EXPECT_TRUE(IsInteger32(-2147483648.0));
    EXPECT_TRUE(IsInteger32(4294967295.0));
    EXPECT_FALSE(IsInteger32(4294967296.0));
    EXPECT_FALSE(IsInteger32(0.5));
    EXPECT_FALSE(IsInteger32(-1e-9));
    EXPECT_TRUE(HasIntegerCoefficients(R({10, 2}, {3})));
    EXPECT_FALSE(HasIntegerCoefficients(R({10, 0.5})));
    EXPECT_FALSE(HasIntegerCoefficients(R({10, 2}, {0.25})));
}

TEST(CompuArithmetic, LinearFormInEveryKind) {
    const Rational f = R({10, 3}, {2});
    EXPECT_DOUBLE_EQ(EvaluateDouble(f, 5), 12.5);
    EXPECT_EQ(EvaluateUnsigned(f, 5), 12u);  // integer division truncates
    EXPECT_EQ(EvaluateSigned(f, -5), -2);    // (-15 + 10) / 2 toward zero
}

TEST(CompuArithmetic, IntegerKindsWrapAsThirtyTwoBitArithmetic) {
    EXPECT_EQ(EvaluateUnsigned(R({1, 2}), 0x80000000u), 1u);
    EXPECT_EQ(EvaluateUnsigned(R({-40, 1}), 50u), 10u);  // a negative offset wraps back
    // 2 * (2^31 - 1) is 2^32 - 2, which reads as -2 in signed 32 bits.
    EXPECT_EQ(EvaluateSigned(R({0, 2}), INT32_MAX), -2);
    // The true quotient 2^31 does not fit a signed 32-bit value; a plain C++ division would be
    // undefined here, so the wrapped result is pinned.
    EXPECT_EQ(EvaluateSigned(R({0, 1}, {-1}), INT32_MIN), INT32_MIN);
}

TEST(CompuArithmetic, PolynomialsOverPolynomials) {
    // (1 + 2x + 3x^2) / (1 + x) at x = 2: 17 / 3
    const Rational f = R({1, 2, 3}, {1, 1});
    EXPECT_DOUBLE_EQ(EvaluateDouble(f, 2), 17.0 / 3.0);
    EXPECT_EQ(EvaluateUnsigned(f, 2), 5u);
    EXPECT_EQ(EvaluateSigned(f, -2), -9);  // (1 - 4 + 12) / (1 - 2)
    EXPECT_DOUBLE_EQ(EvaluateDouble(R({4}), 3), 4.0);
}

TEST(CompuArithmetic, ADivisorOfZeroIsAnErrorInEveryKind) {
    auto expectDivisionError = [](auto&& f) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const CZovKVTErrorODX& e) {
            EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED);
        }
    };
    expectDivisionError([] { EvaluateDouble(R({1, 1}, {0}), 3); });
    expectDivisionError([] { EvaluateUnsigned(R({1, 1}, {0}), 3); });
    expectDivisionError([] { EvaluateSigned(R({1, 1}, {0}), 3); });
    expectDivisionError([] { EvaluateSigned(R({1, 1, 1}, {2, 1}), -2); });  // 2 + 1*(-2) = 0
    int32_t q = 0;
    EXPECT_FALSE(DivideSigned(5, 0, q));
    uint32_t u = 0;
    EXPECT_FALSE(DivideUnsigned(5, 0, u));
}

}  // namespace
