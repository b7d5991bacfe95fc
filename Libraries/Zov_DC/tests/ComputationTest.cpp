// Regions, coefficient collections, scales and computation methods.
#include <Zov_DC/Computation.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace Zov::DC;

namespace {

// Every ordered comparison with NaN is false, which makes it a probe for whether a region compares
// at all.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A missing limit is left unset together with its use flag. The flag is passed on exactly as
// given, so a test can use 1 where VARIANT_TRUE is -1.
ComPtr<CDataTypeRegion> Region(std::optional<double> lower, std::optional<double> upper, VARIANT_BOOL flag = VARIANT_TRUE) {
    auto region = ComPtr<CDataTypeRegion>::Attach(CreateDataTypeRegionObject());
    if (lower) {
        region->SetLimitLower(*lower);
        region->SetUseLimitLower(flag);
    }
    if (upper) {
        region->SetLimitUpper(*upper);
        region->SetUseLimitUpper(flag);
    }
    return region;
}

bool Valid(IDataTypeRegion* region, double value) {
    // Starts at 7, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that
    // returns S_OK without writing its output fails the check below.
    VARIANT_BOOL result = 7;
    EXPECT_EQ(region->IsValid(value, &result), S_OK);
    EXPECT_TRUE(result == VARIANT_TRUE || result == VARIANT_FALSE);
    return result == VARIANT_TRUE;
}

// Coefficients are listed by rising power: numerator {3, 2} means 3 + 2x.
struct RegionScale {
    std::optional<double> lower, upper;
    std::vector<double> numerator, denominator;
};

// Scales are added in the order given, which matters because the first matching one is used. The
// local pointer drops its reference after each round, so the method has to keep the scale alive
// itself.
ComPtr<CComputationMethod> Method(ECompuMethodCategory category, const std::vector<RegionScale>& scales) {
    auto method = ComPtr<CComputationMethod>::Attach(CreateComputationMethodObject());
    method->SetCategory(category);
    for (const RegionScale& spec : scales) {
        auto scale = ComPtr<CComputationScale>::Attach(CreateComputationScaleObject());
        // Each bound is a pair of use flag and value. A missing limit becomes {false, 0} and a
        // real limit of zero {true, 0}, so the flag alone tells them apart.
        scale->SetBounds({spec.lower.has_value(), spec.lower.value_or(0)}, {spec.upper.has_value(), spec.upper.value_or(0)});
        for (double v : spec.numerator) scale->AddNumerator(v);
        for (double v : spec.denominator) scale->AddDenominator(v);
        method->AddScale(scale.Get());
    }
    return method;
}

}  // namespace

TEST(Region, BoundsAreClosedAndAnyNonZeroFlagCounts) {
    struct Case {
        std::optional<double> lower, upper;
        VARIANT_BOOL flag;
        double value;
        bool valid;
    };
    // NaN is valid only while no limit is in use; one limit is enough to reject it. With limits 2
    // and 5 both ends count as inside and 5.000001 does not. Reversed limits 5 and 2 form an empty
    // region: 3 lies below the lower limit 5 and is refused.
    const Case cases[] = {
        {std::nullopt, std::nullopt, VARIANT_TRUE, 1e308, true},
        {std::nullopt, std::nullopt, VARIANT_TRUE, -1e308, true},
        {std::nullopt, std::nullopt, VARIANT_TRUE, kNaN, true},
        {2.0, std::nullopt, VARIANT_TRUE, kNaN, false},
        {std::nullopt, 5.0, VARIANT_TRUE, kNaN, false},
        {2.0, 5.0, VARIANT_TRUE, 2.0, true},
        {2.0, 5.0, VARIANT_TRUE, 5.0, true},
        {2.0, 5.0, VARIANT_TRUE, 5.000001, false},
        {2.0, 5.0, 1, 1.999, false},
        {2.0, 5.0, 1, 3.0, true},
        {5.0, 2.0, VARIANT_TRUE, 3.0, false},  // never reordered
        {std::nullopt, 5.0, VARIANT_TRUE, -1e300, true},
    };
    for (const Case& c : cases) {
        auto region = Region(c.lower, c.upper, c.flag);
        EXPECT_EQ(Valid(region.Get(), c.value), c.valid) << c.value;
    }
    // The getter returns the raw 1, although Valid insists that IsValid itself answers with a
    // proper VARIANT_BOOL.
    auto region = Region(2.0, std::nullopt, 1);
    VARIANT_BOOL flag = 0;
    region->GetUseLimitLower(&flag);
    EXPECT_EQ(flag, 1);  // stored as given
    EXPECT_EQ(region->IsValid(1.0, nullptr), E_POINTER);
    EXPECT_EQ(region->GetLimitLower(nullptr), E_POINTER);
}

// Every conversion succeeds: a value outside every scale leaves the output as it was (callers
// ask IsValid first), a zero divisor gives 0.0, and so does a rational function without
// denominator.
TEST(ComputationMethod, ConvertsByTheFirstMatchingScale) {
    // Serves both as the start value of the output and as the expected result of rows where
    // nothing may be written, so no real conversion in the table may yield it.
    constexpr double kUntouched = -12345.0;
    struct Case {
        const char* what;
        ECompuMethodCategory category;
        std::vector<RegionScale> scales;
        double x;
        double expected;
    };
    // Linear rows compute (offset + factor * x) / divisor: (3 + 2 * 10) / 4 = 5.75. A missing
    // factor counts as 1, so {7} turns 1 into 8. Rational rows use whole polynomials: (1 + 0 * 3 +
    // 1 * 9) / 2 = 5, while the denominator 1 - x is zero at x = 1 and gives 0. In the overlap row
    // 7 fits both scales, and 14 instead of 21 shows that the first one was taken. The expected
    // values are exact in binary, which allows comparison without a tolerance.
    const std::vector<Case> cases = {
        {"linear", E_LINEAR, {{std::nullopt, std::nullopt, {3, 2}, {}}}, 10, 23},
        {"linear with divisor", E_LINEAR, {{std::nullopt, std::nullopt, {3, 2}, {4}}}, 10, 5.75},
        {"linear, zero divisor", E_LINEAR, {{std::nullopt, std::nullopt, {3, 2}, {0}}}, 10, 0},
        {"offset only", E_SCALE_LINEAR, {{std::nullopt, std::nullopt, {7}, {}}}, 1, 8},
        {"no coefficients", E_LINEAR, {{std::nullopt, std::nullopt, {}, {}}}, 4, 4},
        {"extra coefficients ignored", E_LINEAR, {{std::nullopt, std::nullopt, {1, 2, 99}, {2, 99}}}, 3, 3.5},
        {"rational", E_RAT_FUNC, {{std::nullopt, std::nullopt, {1, 0, 1}, {2}}}, 3, 5},
        {"rational without denominator", E_RAT_FUNC, {{std::nullopt, std::nullopt, {1, 0, 1}, {}}}, 3, 0},
        {"rational, zero denominator", E_SCALE_RAT_FUNC, {{std::nullopt, std::nullopt, {1}, {1, -1}}}, 1, 0},
        {"text table", E_TEXTTABLE, {{0, 10, {5}, {}}}, 4, 4},
        {"identical ignores scales", E_IDENTICAL, {{0, 1, {5, 5}, {}}}, 50, 50},
        {"outside every scale", E_LINEAR, {{0, 10, {0, 2}, {}}}, 50, kUntouched},
        {"no scales", E_LINEAR, {}, 1, kUntouched},
        {"overlap: first wins", E_SCALE_LINEAR, {{0, 10, {0, 2}, {}}, {5, 20, {0, 3}, {}}}, 7, 14},
        {"second scale", E_SCALE_LINEAR, {{0, 10, {0, 2}, {}}, {11, 20, {0, 3}, {}}}, 12, 36},
    };
    for (const Case& c : cases) {
        auto method = Method(c.category, c.scales);
        // Reset for every row, so that a value left by an earlier conversion cannot pass for an
        // untouched output.
        double result = kUntouched;
        EXPECT_EQ(method->CalculatePhysicalValue(c.x, &result), S_OK) << c.what;
        EXPECT_EQ(result, c.expected) << c.what;
        VARIANT_BOOL valid = 0;
        EXPECT_EQ(method->IsValid(c.x, &valid), S_OK);
        // Validity needs no column of its own: a row is valid exactly when it expects a written
        // result. Rows with a zero divisor therefore still count as valid.
        EXPECT_EQ(valid == VARIANT_TRUE, c.expected != kUntouched) << c.what;
    }
}

TEST(ComputationMethod, IndexesBeyondTheEndAreRefused) {
    auto method = Method(E_LINEAR, {{0, 10, {1, 2}, {}}});
    // A non-null dummy that is never dereferenced. It shows that the refused call resets the
    // output pointer to null.
    IComputationScale* scale = reinterpret_cast<IComputationScale*>(0x10);
    EXPECT_EQ(method->GetComputationScaleByIndex(1, &scale), E_INVALIDARG);
    EXPECT_EQ(scale, nullptr);
    // ASSERT instead of EXPECT, because the next lines call through the pointer.
    ASSERT_EQ(method->GetComputationScaleByIndex(0, &scale), S_OK);
    ComPtr<IRationalCoefficientCollection> numerator;
    ASSERT_EQ(scale->GetNumerator(numerator.Out()), S_OK);
    ULONG count = 0;
    numerator->GetCoefficientCount(&count);
    EXPECT_EQ(count, 2u);
    double v = -1;
    EXPECT_EQ(numerator->GetCoefficientByIndex(2, &v), E_INVALIDARG);
    // Unlike the scale pointer above, the number keeps its old value when the index is refused.
    EXPECT_EQ(v, -1);
    EXPECT_EQ(numerator->GetCoefficientByIndex(1, &v), S_OK);
    EXPECT_EQ(v, 2);
    // The scale came back through a raw pointer with a reference of its own, so it is released by
    // hand; the numerator is held by a ComPtr.
    scale->Release();
    ECompuMethodCategory category{};
    method->GetComputationCategory(&category);
    EXPECT_EQ(category, E_LINEAR);
    EXPECT_EQ(method->CalculatePhysicalValue(1, nullptr), E_POINTER);
}

TEST(ComputationMethod, ScalesAnswerThroughDispatchWithTheRegionsPlainOutArgument) {
    auto scale = ComPtr<CComputationScale>::Attach(CreateComputationScaleObject());
    scale->SetBounds({true, 1.0}, {true, 2.0});
    VARIANT_BOOL ok = VARIANT_FALSE;
    VARIANT args[2];
    // Dispatch arguments are stored last to first: args[1] is the first parameter, the value 1.5,
    // and args[0] the second, the output flag.
    args[1].vt = VT_R8;
    args[1].dblVal = 1.5;
    // VT_BYREF makes the callee write through pboolVal straight into ok. Since ok starts as
    // VARIANT_FALSE, only the call can turn it true.
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &ok;
    DISPPARAMS params{args, nullptr, 2, 0};
    IDispatch* disp = scale.Get();
    ASSERT_EQ(disp->Invoke(9, IUnknown::iid, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    Variant numerator;
    DISPPARAMS none;
    // Here the answer travels in the result variant rather than in a by-reference argument, and
    // the collection arrives as a dispatch pointer.
    ASSERT_EQ(disp->Invoke(1001, IUnknown::iid, 0, DISPATCH_METHOD, &none, &numerator, nullptr, nullptr), S_OK);
    EXPECT_EQ(numerator.vt, VT_DISPATCH);
    EXPECT_NE(numerator.pdispVal, nullptr);
}
