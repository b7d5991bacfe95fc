/*
 * Runs CZovKVTConversion in both directions for the compu method categories and checks values,
 * validity marks and errors. Decode and Encode store a number in the source type, convert it into
 * a fresh value of the target type and return that, while EncodeText does the same for text input.
 * The compu methods and constraints come from the builders in CodingModel. Constraints look at the
 * coded side: decoding converts and marks the result, whereas encoding of numbers throws when the
 * coded result is not accepted.
 */
#include "Coding/CodingModel.h"
#include "Data/ValueTestSupport.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTConversion.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataByteField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUnicodeString.h>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace CodingModel;
using KVTTest::ExpectOdxError;
using KVTTest::MakeValue;

namespace {

// A double holds 32-bit integers exactly, so integer results can be compared through it without
// loss.
double D(const CZovKVTDataValue& value) {
    double x = 0;
    value.fn_GetDouble(&x);
    return x;
}
std::u16string S(const CZovKVTDataValue& value) {
    std::u16string text;
    value.fn_GetString(text);
    return text;
}

// Decodes a coded value given as a double in the coded data type into a physical value.
std::unique_ptr<CZovKVTDataValue> Decode(double coded, int codedType, int physicalType, CZovODXCompuMethod* method,
                                         CZovODXInternalConstr* constraint = nullptr) {
    // The number is stored in the coded type first, so the conversion sees what that type keeps:
    // 0.1 given as F32 arrives as 0.1f.
    auto in = MakeValue(codedType);
    in->fn_SetDouble(coded);
    auto out = MakeValue(physicalType);
    CZovKVTConversion().fn_CodedToPhysical(*in, method, *out, constraint);
    return out;
}
// Mirror of Decode. The two data types matter as much as the method, since together they decide
// between integer and floating arithmetic. A refused value leaves as an exception, so the caller
// gets no result object.
std::unique_ptr<CZovKVTDataValue> Encode(double physical, int physicalType, int codedType,
                                         CZovODXCompuMethod* method, CZovODXInternalConstr* constraint = nullptr) {
    auto in = MakeValue(physicalType);
    in->fn_SetDouble(physical);
    auto out = MakeValue(codedType);
    CZovKVTConversion().fn_PhysicalToCoded(*in, method, *out, constraint);
    return out;
}
// Encode can feed numbers only, so text has its own path here, without a constraint.
std::unique_ptr<CZovKVTDataValue> EncodeText(const std::u16string& physical, int codedType,
                                             CZovODXCompuMethod* method) {
    CZovKVTDataUnicodeString in;
    in.fn_SetString(physical);
    auto out = MakeValue(codedType);
    CZovKVTConversion().fn_PhysicalToCoded(in, method, *out, nullptr);
    return out;
}

constexpr int F64 = DATATYPE_A_FLOAT64;
constexpr int F32 = DATATYPE_A_FLOAT32;
constexpr int U32 = DATATYPE_A_UINT32;
constexpr int I32 = DATATYPE_A_INT32;
constexpr int TEXT = DATATYPE_A_UNICODE2STRING;

// Both scales have a lower limit only and so stand for a single point: 0 is OFF, 1 is ON, and 2
// matches neither, which leaves it to the default text.
CPtrOwn<CZovODXCompuMethod> OnOffTable(const std::optional<std::u16string>& defaultText = std::nullopt) {
    Scale off;
    off.lower = L{0};
    off.text = u"OFF";
    Scale on;
    on.lower = L{1};
    on.text = u"ON";
    return MakeMethod(COMPU_TEXTTABLE, {off, on}, defaultText);
}

// --- IDENTICAL ---

TEST(Conversion, IdenticalCopiesWithinOneClassAndConvertsAcrossClasses) {
    auto method = MakeMethod(COMPU_IDENTICAL, {});
    EXPECT_EQ(D(*Decode(42, U32, U32, method.Get())), 42);
    EXPECT_EQ(D(*Decode(7, U32, F64, method.Get())), 7);   // numbers convert across classes
    EXPECT_EQ(D(*Decode(2.5, F64, I32, method.Get())), 3);  // rounded half away from zero
    // A negative number keeps its 32-bit pattern in the unsigned type: 2^32 - 3 = 4294967293.
    EXPECT_EQ(D(*Encode(-3, I32, U32, method.Get())), 4294967293.0);

    CZovKVTDataUInt32 coded;
    coded.fn_SetUnsigned(65);
    CZovKVTDataUnicodeString physical;  // other classes meet through the value text
    CZovKVTConversion().fn_CodedToPhysical(coded, method.Get(), physical, nullptr);
    EXPECT_EQ(S(physical), u"65");
}

// --- LINEAR ---

TEST(Conversion, LinearInFloatingPoint) {
    // Physical = 10 + 0.5 * coded, so 4 gives 12, and encoding solves back (12 - 10) / 0.5 = 4.
    auto method = MakeLinear({10, 0.5});
    EXPECT_DOUBLE_EQ(D(*Decode(4, F64, F64, method.Get())), 12);
    EXPECT_DOUBLE_EQ(D(*Encode(12, F64, F64, method.Get())), 4);
    // (1 + 3 * 5) / 4 = 4, and back (4 * 4 - 1) / 3 = 5.
    auto withDenominator = MakeLinear({1, 3}, {4});
    EXPECT_DOUBLE_EQ(D(*Decode(5, F32, F64, withDenominator.Get())), 4);
    EXPECT_DOUBLE_EQ(D(*Encode(4, F64, F64, withDenominator.Get())), 5);
}

TEST(Conversion, LinearIntegerPathKeepsIntegerArithmeticForIntegerCoefficients) {
    auto method = MakeLinear({10, 3}, {2});
    EXPECT_EQ(D(*Decode(5, U32, U32, method.Get())), 12);  // 25 / 2 truncated
    EXPECT_EQ(D(*Decode(-5, I32, I32, method.Get())), -2);
    EXPECT_EQ(D(*Encode(12, U32, U32, method.Get())), 4);  // (24 - 10) / 3 truncated
    // (-4 - 10) / 3 = -4.67 is cut toward zero to -4. Since -5 decoded to -2 above, a round trip
    // through integer types need not return the starting value.
    EXPECT_EQ(D(*Encode(-2, I32, I32, method.Get())), -4);
    auto offset = MakeLinear({-40, 1});  // a negative offset with unsigned values wraps back
    EXPECT_EQ(D(*Decode(50, U32, U32, offset.Get())), 10);
    EXPECT_EQ(D(*Encode(10, U32, U32, offset.Get())), 50);
}

TEST(Conversion, LinearFractionalCoefficientsAreNotTruncatedInIntegerKinds) {
    // Cut to an integer, the slope 0.5 would become 0 and 4 would decode to 10. A fractional
    // coefficient therefore moves the computation to floating point even between integer types,
    // and just the result is stored as an integer.
    auto method = MakeLinear({10, 0.5});
    EXPECT_EQ(D(*Decode(4, U32, U32, method.Get())), 12);
    EXPECT_EQ(D(*Decode(4, I32, I32, method.Get())), 12);
    EXPECT_EQ(D(*Encode(12, U32, U32, method.Get())), 4);
    EXPECT_EQ(D(*Encode(12, I32, I32, method.Get())), 4);
    // A divisor between 0 and 1 no longer truncates to a division by zero.
    auto smallDenominator = MakeLinear({0, 1}, {0.25});
    // 3 / 0.25 = 12, and back 12 * 0.25 = 3.
    EXPECT_EQ(D(*Decode(3, U32, U32, smallDenominator.Get())), 12);
    EXPECT_EQ(D(*Encode(12, I32, I32, smallDenominator.Get())), 3);
}

TEST(Conversion, LinearDivisorOfZeroIsAnErrorNotACrash) {
    auto method = MakeLinear({1, 1}, {0});
    // One type for each arithmetic kind. Unchecked, the integer division would be undefined
    // behaviour, while the floating one would quietly give infinity.
    for (int type : {U32, I32, F64})
        ExpectOdxError([&] { Decode(3, type, type, method.Get()); }, DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED,
                       u"Division by zero");
}

TEST(Conversion, LinearEncodingWithoutSlopeGivesTheInverseValue) {
    // With slope 0 every coded value decodes to 5, so there is nothing to solve for: the 99 is
    // ignored and the inverse value 7 is taken.
    auto method = MakeLinear({5, 0}, {}, 7.0);
    EXPECT_EQ(D(*Encode(99, U32, U32, method.Get())), 7);
    EXPECT_EQ(D(*Encode(99, F64, F64, method.Get())), 7);
    // Without an inverse value the result is 0 and no error is raised.
    auto noInverse = MakeLinear({5, 0});
    EXPECT_EQ(D(*Encode(99, I32, I32, noInverse.Get())), 0);
}

TEST(Conversion, LinearMissingPartsNameWhatIsMissing) {
    struct Case {
        CPtrOwn<CZovODXCompuMethod> method;
        std::u16string text;
    };
    // A scale whose coefficients were never set is not the same as MakeLinear({}), which has
    // coefficients but an empty numerator list: the first is reported as a missing Rational Coeff,
    // the second as a missing Numerator 0.
    Scale noCoefficients;
    const Case cases[] = {
        {MakeMethod(COMPU_LINEAR, {}), u"Linear Conversion - Compu Scale"},
        {MakeMethod(COMPU_LINEAR, {}, std::nullopt, false), u"Linear Conversion - Compu Scale"},
        {MakeMethod(COMPU_LINEAR, {noCoefficients}), u"Linear Conversion - Rational Coeff"},
        {MakeLinear({}), u"Linear Conversion - Numerator 0"},
        {MakeLinear({3}), u"Linear Conversion - Numerator 1"},
    };
    // Both directions must name the same missing part. The input 1 plays no role, because the
    // method is found incomplete whatever the value.
    for (const Case& c : cases) {
        ExpectOdxError([&] { Decode(1, F64, F64, c.method.Get()); }, DATA_DATA_MISSING_ODX_COMPONENT, c.text);
        ExpectOdxError([&] { Encode(1, F64, F64, c.method.Get()); }, DATA_DATA_MISSING_ODX_COMPONENT, c.text);
    }
}

TEST(Conversion, LinearUsesTheFirstTwoNumeratorsAndTheFirstDenominatorOnly) {
    auto method = MakeLinear({1, 2, 100}, {4, 100});  // (2x + 1) / 4, the rest ignored
    // (2 * 6 + 1) / 4 = 3.25. Were the third numerator used, 100 * 36 would swamp the result.
    EXPECT_EQ(D(*Decode(6, F64, F64, method.Get())), 3.25);
    EXPECT_EQ(D(*Decode(6, U32, U32, method.Get())), 3);
    // (-12 + 1) / 4 = -2.75, cut toward zero to -2.
    EXPECT_EQ(D(*Decode(-6, I32, I32, method.Get())), -2);
    // A floating physical type is enough to keep the fraction, although the coded side is an
    // unsigned integer.
    EXPECT_EQ(D(*Decode(6, U32, F64, method.Get())), 3.25);
    EXPECT_EQ(D(*Encode(3.25, F64, F64, method.Get())), 6);
    EXPECT_EQ(D(*Encode(3, U32, U32, method.Get())), 5);  // (12 - 1) / 2 truncated
}

TEST(Conversion, LinearCoefficientsBeyond32BitsComputeInFloatingPoint) {
    // An integer coefficient that 32 bits do not hold must not be cut to its low bits.
    auto method = MakeLinear({0, 5e9});
    EXPECT_EQ(D(*Decode(1, F64, F64, method.Get())), 5e9);
    // 5000000000 - 4294967296 = 705032704: the product is exact in double and loses its high bits
    // only when stored.
    EXPECT_EQ(D(*Decode(1, U32, U32, method.Get())), 705032704);  // 5e9 stored in 32 bits
    auto offset = MakeLinear({-3e9, 1});
    EXPECT_EQ(D(*Decode(1, I32, I32, offset.Get())), 1294967297);  // -2999999999 in 32 bits
    // Integer coefficients within 32 bits wrap as the platform's 32-bit arithmetic did.
    auto large = MakeLinear({1, 4294967295.0});
    EXPECT_EQ(D(*Decode(2, U32, U32, large.Get())), 4294967295.0);  // 2 * 0xFFFFFFFF + 1 wrapped
}

TEST(Conversion, DecodingSetsTheValidityOfEveryCategory) {
    // Values from 0 to 300 are within the limits, but 200 to 255 is carved out with a validity of
    // its own. So 250 takes the mark of the inner range, 301 fails the outer limits and 5 is plain
    // valid.
    auto constraint = MakeConstraint(L{0}, L{300}, {{L{200}, L{255}, VALIDITY_NOT_AVAILABLE}});
    auto linear = MakeLinear({-40, 1});
    auto table = OnOffTable(u"UNKNOWN");
    for (CZovODXCompuMethod* method : {linear.Get(), table.Get()}) {
        // The table needs a text to write into, the linear method a number.
        const int physicalType = method == table.Get() ? TEXT : F64;
        auto in = MakeValue(U32);
        // One output object serves the whole loop, and 5 comes after the marked codes on purpose
        // of order: it must clear the NOT_VALID that 301 left behind.
        auto out = MakeValue(physicalType);
        for (auto [coded, validity] : {std::pair{250.0, VALIDITY_NOT_AVAILABLE}, {301.0, VALIDITY_NOT_VALID},
                                       {5.0, VALIDITY_VALID}}) {
            in->fn_SetDouble(coded);
            CZovKVTConversion().fn_CodedToPhysical(*in, method, *out, constraint.Get());
            EXPECT_EQ(out->fn_GetValidity(), validity) << coded;
        }
        // Without a constraint a value that was marked before is valid again.
        CZovKVTConversion().fn_CodedToPhysical(*in, method, *out, nullptr);
        EXPECT_EQ(out->fn_GetValidity(), VALIDITY_VALID);
    }
    // A mark does not suppress the conversion: 250 matches no scale and gives the default text,
    // and the linear method still gives 250 - 40 = 210.
    EXPECT_EQ(S(*Decode(250, U32, TEXT, table.Get(), constraint.Get())), u"UNKNOWN");
    EXPECT_EQ(D(*Decode(250, U32, F64, linear.Get(), constraint.Get())), 210);
}

TEST(Conversion, IdenticalCopiesEveryClassExactly) {
    auto method = MakeMethod(COMPU_IDENTICAL, {});
    // The largest unsigned value would not survive a detour through a signed 32-bit or
    // single-precision number, nor would the double 0.1 below survive single precision.
    EXPECT_EQ(D(*Decode(4294967295.0, U32, U32, method.Get())), 4294967295.0);
    EXPECT_EQ(D(*Decode(-2147483648.0, I32, I32, method.Get())), -2147483648.0);
    EXPECT_EQ(D(*Decode(0.1, F64, F64, method.Get())), 0.1);
    EXPECT_EQ(D(*Decode(0.1, F32, F32, method.Get())), double(0.1f));
    const double negativeZero = D(*Decode(-0.0, F64, F64, method.Get()));
    // -0.0 compares equal to 0.0, so the sign bit has to be tested separately.
    EXPECT_TRUE(negativeZero == 0.0 && std::signbit(negativeZero));

    CZovKVTDataUnicodeString text;
    text.fn_SetString(u"Eco");
    CZovKVTDataUnicodeString copy;
    CZovKVTConversion().fn_CodedToPhysical(text, method.Get(), copy, nullptr);
    EXPECT_EQ(S(copy), u"Eco");
}

// --- SCALE-LINEAR, RAT-FUNC, SCALE-RAT-FUNC ---

CPtrOwn<CZovODXCompuMethod> TwoLinearScales(enumCompuCategory category = COMPU_SCALE_LINEAR) {
    // The low scale maps 0 up to, but not including, 10 onto itself; the high scale maps 10 to 20
    // onto 100 + 2x, that is 120 to 140. The open limit leaves 10 to the high scale alone.
    // Physical values from 10 to below 120 belong to neither scale.
    Scale low;
    low.lower = L{0};
    low.upper = L{10, INTERVAL_OPEN};
    low.numerators = std::vector<double>{0, 1};
    Scale high;
    high.lower = L{10};
    high.upper = L{20};
    high.numerators = std::vector<double>{100, 2};
    return MakeMethod(category, {low, high});
}

TEST(Conversion, ScaleLinearPicksTheScaleOfTheValue) {
    auto method = TwoLinearScales();
    EXPECT_EQ(D(*Decode(5, U32, U32, method.Get())), 5);
    // 10 is excluded from the low scale by its open limit, so the high one gives 100 + 2 * 10.
    EXPECT_EQ(D(*Decode(10, U32, U32, method.Get())), 120);
    EXPECT_EQ(D(*Decode(20, F64, F64, method.Get())), 140);
    ExpectOdxError([&] { Decode(25, U32, U32, method.Get()); }, DATA_DATA_MISSING_ODX_COMPONENT,
                   u"Scale Linear Conversion - Scale");
    // Only the high scale can produce 120: (120 - 100) / 2 = 10. Through the low scale it would be
    // 120 itself, far outside 0 to 10.
    EXPECT_EQ(D(*Encode(120, U32, U32, method.Get())), 10);
    EXPECT_EQ(D(*Encode(5, F64, F64, method.Get())), 5);
    // 150 would need the coded value 25 in the high scale or 150 in the low one, and both lie
    // outside their ranges.
    ExpectOdxError([&] { Encode(150, F64, F64, method.Get()); }, DATA_DATA_MISSING_ODX_COMPONENT,
                   u"Scale Linear Conversion - Scale");
    // A method without scales ends in the same error as a value that no scale holds.
    ExpectOdxError([&] { Decode(1, F64, F64, MakeMethod(COMPU_SCALE_LINEAR, {}).Get()); },
                   DATA_DATA_MISSING_ODX_COMPONENT, u"Scale Linear Conversion - Scale");
}

TEST(Conversion, ScaleLimitsOfTypeInfiniteBoundNothing) {
    // Together the two scales form the absolute value: below 0 the slope is -1, from 0 on it is 1.
    // The 0 stored in each infinite limit must be ignored, otherwise neither -7 nor 7 would lie in
    // its scale.
    Scale below;
    below.lower = L{0, INTERVAL_INFINITE};
    below.upper = L{0, INTERVAL_OPEN};
    below.numerators = std::vector<double>{0, -1};
    Scale above;
    above.lower = L{0};
    above.upper = L{0, INTERVAL_INFINITE};
    above.numerators = std::vector<double>{0, 1};
    auto method = MakeMethod(COMPU_SCALE_LINEAR, {below, above});
    EXPECT_EQ(D(*Decode(-7, I32, I32, method.Get())), 7);
    EXPECT_EQ(D(*Decode(7, I32, I32, method.Get())), 7);
    // Both -7 and 7 decode to 7, so the way back is ambiguous; the result expected is the
    // non-negative one, though its scale is listed second.
    EXPECT_EQ(D(*Encode(7, F64, F64, method.Get())), 7);
}

TEST(Conversion, RationalFunctionsOfHigherDegreeDecode) {
    Scale quadratic;  // (1 + 2x + 3x^2) / (1 + x)
    quadratic.numerators = std::vector<double>{1, 2, 3};
    quadratic.denominators = {1, 1};
    auto method = MakeMethod(COMPU_RAT_FUNC, {quadratic});
    EXPECT_DOUBLE_EQ(D(*Decode(2, F64, F64, method.Get())), 17.0 / 3.0);
    // The same 17 / 3 in integer arithmetic, cut to 5.
    EXPECT_EQ(D(*Decode(2, U32, U32, method.Get())), 5);
    // On decoding, the coded value picks the scale as in the scale-linear category, so 10 again
    // falls to the high one.
    auto scaled = TwoLinearScales(COMPU_SCALE_RAT_FUNC);
    EXPECT_EQ(D(*Decode(10, I32, I32, scaled.Get())), 120);
}

TEST(Conversion, RatFuncEncodingInvertsFunctionsOfDegreeOne) {
    Scale s;  // x = (2 + 3c) / (1 + 1c) -> c = (2 - x) / (x - 3)
    s.numerators = std::vector<double>{2, 3};
    s.denominators = {1, 1};
    s.inverse = 99;
    auto method = MakeMethod(COMPU_RAT_FUNC, {s});
    EXPECT_DOUBLE_EQ(D(*Encode(2.5, F64, F64, method.Get())), 1);  // c = -0.5 / -0.5
    EXPECT_EQ(D(*Encode(1, I32, I32, method.Get())), 0);           // (2-1)/(1-3) truncated
    // No coded value decodes to 3, the ratio of the two slopes 3 / 1 that the function only
    // approaches. Encoding answers this zero divisor with the inverse value, where decoding would
    // raise an error.
    EXPECT_EQ(D(*Encode(3, I32, I32, method.Get())), 99);          // divisor 0: the inverse value
    EXPECT_EQ(D(*Encode(3, F64, F64, method.Get())), 99);
    EXPECT_EQ(D(*Decode(1, F64, F64, method.Get())), 2.5);
}

TEST(Conversion, ConversionsTheEngineCannotDoAreErrorsNotUnsetValues) {
    // x + x^2 is of degree two, which is already more than encoding can invert, although such
    // functions decode.
    Scale cubic;
    cubic.numerators = std::vector<double>{0, 1, 1};
    ExpectOdxError([&] { Encode(3, F64, F64, MakeMethod(COMPU_RAT_FUNC, {cubic}).Get()); },
                   DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED, u"RAT-FUNC");
    // Both scales here are of degree one, yet encoding is refused for the whole category; the same
    // scales do encode as scale-linear.
    ExpectOdxError([&] { Encode(3, F64, F64, TwoLinearScales(COMPU_SCALE_RAT_FUNC).Get()); },
                   DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED, u"SCALE-RAT-FUNC");
    // The message for one category differs between decoding and encoding, so both texts are pinned
    // separately.
    ExpectOdxError([&] { Decode(3, F64, F64, MakeMethod(COMPU_COMPUCODE, {}).Get()); },
                   DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED, u"CompuMethod: CompuCode");
    ExpectOdxError([&] { Encode(3, F64, F64, MakeMethod(COMPU_COMPUCODE, {}).Get()); },
                   DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED, u"COMPUCODE");
    ExpectOdxError([&] { Decode(3, F64, F64, MakeMethod(COMPU_TAB_INTP, {}).Get()); },
                   DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED, u"CompuMethod: Tap IntP");
    ExpectOdxError([&] { Encode(3, F64, F64, MakeMethod(COMPU_TAB_INTP, {}).Get()); },
                   DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED, u"TAB_INTP");
    // A category number the conversion has no case for must raise an error in both directions
    // instead of leaving the output untouched.
    auto unknown = MakeMethod(enumCompuCategory(8), {});
    ExpectOdxError([&] { Decode(3, F64, F64, unknown.Get()); }, DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED,
                   u"CompuMethod: Category");
    ExpectOdxError([&] { Encode(3, F64, F64, unknown.Get()); }, DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED,
                   u"CompuMethod: Category");
    // No method at all counts as a missing component, not as an unsupported calculation.
    ExpectOdxError([&] { Decode(3, F64, F64, nullptr); }, DATA_DATA_MISSING_ODX_COMPONENT, u"CompuMethod");
}

// --- TEXTTABLE ---

CPtrOwn<CZovODXCompuMethod> OnOff(const std::optional<std::u16string>& defaultText = std::nullopt) {
    return OnOffTable(defaultText);
}

TEST(Conversion, TextTableDecodesPointsRangesAndTheDefault) {
    // The table and the returned value are temporaries that live until the end of the full
    // expression, so the raw pointer and the dereferenced result hold for as long as they are
    // used.
    EXPECT_EQ(S(*Decode(1, U32, TEXT, OnOff().Get())), u"ON");
    EXPECT_EQ(S(*Decode(0, U32, TEXT, OnOff().Get())), u"OFF");
    EXPECT_EQ(S(*Decode(2, U32, TEXT, OnOff(u"UNKNOWN").Get())), u"UNKNOWN");

    Scale range;
    // Open at 10 and closed at 20: the upper limit itself still decodes to MID, as does the
    // fraction 10.5 just above the lower one.
    range.lower = L{10, INTERVAL_OPEN};
    range.upper = L{20};
    range.text = u"MID";
    auto method = MakeMethod(COMPU_TEXTTABLE, {range});
    EXPECT_EQ(S(*Decode(20, U32, TEXT, method.Get())), u"MID");
    EXPECT_EQ(S(*Decode(10.5, F64, TEXT, method.Get())), u"MID");
}

TEST(Conversion, TextTableValueWithoutTextLeavesThePhysicalValueEmpty) {
    // A code that no scale holds is no error even when there is no default text; the caller sees
    // an empty string.
    EXPECT_EQ(S(*Decode(2, U32, TEXT, OnOff().Get())), u"");
}

TEST(Conversion, TextTableEncodesByExactText) {
    EXPECT_EQ(D(*EncodeText(u"ON", U32, OnOff().Get())), 1);
    EXPECT_EQ(D(*EncodeText(u"OFF", U32, OnOff().Get())), 0);
    // The comparison is case-sensitive, and a text the table does not list counts as an invalid
    // value rather than as a missing component.
    ExpectOdxError([&] { EncodeText(u"on", U32, OnOff().Get()); }, KVT_DC_ODX_INVALID_CONFIG_PARAM, u"Invalid Value");

    Scale withInverse;
    withInverse.lower = L{10};
    withInverse.upper = L{20};
    // A range has no single code for its text, so the inverse value 15 takes precedence over the
    // lower limit 10.
    withInverse.inverse = 15;
    withInverse.text = u"MID";
    EXPECT_EQ(D(*EncodeText(u"MID", U32, MakeMethod(COMPU_TEXTTABLE, {withInverse}).Get())), 15);
    Scale noLower;
    noLower.text = u"X";
    ExpectOdxError([&] { EncodeText(u"X", U32, MakeMethod(COMPU_TEXTTABLE, {noLower}).Get()); },
                   DATA_DATA_MISSING_ODX_COMPONENT, u"Texttable Conversion - Lower Limit");
    // Every scale reached needs its lower limit, one with an inverse value or another text too.
    noLower.inverse = 7;
    ExpectOdxError([&] { EncodeText(u"X", U32, MakeMethod(COMPU_TEXTTABLE, {noLower}).Get()); },
                   DATA_DATA_MISSING_ODX_COMPONENT, u"Texttable Conversion - Lower Limit");
    Scale on;
    on.lower = L{1};
    on.text = u"ON";
    ExpectOdxError([&] { EncodeText(u"ON", U32, MakeMethod(COMPU_TEXTTABLE, {noLower, on}).Get()); },
                   DATA_DATA_MISSING_ODX_COMPONENT, u"Texttable Conversion - Lower Limit");
    // With the order swapped the first scale matches and ends the search, so the one without a
    // lower limit is not reached. The order of the scales thus decides whether an incomplete table
    // raises an error.
    EXPECT_EQ(D(*EncodeText(u"ON", U32, MakeMethod(COMPU_TEXTTABLE, {on, noLower}).Get())), 1);
}

TEST(Conversion, TextTableConstantsMustBeTexts) {
    Scale numeric;
    numeric.lower = L{5};
    // The scale carries a number where a text is expected. Its lower limit is 5, so neither the
    // decoded 1 nor the text A matches it, and still the error comes first.
    numeric.numericConst = 3;
    auto method = MakeMethod(COMPU_TEXTTABLE, {numeric});
    // Checked for every scale reached, even one whose range does not hold the value.
    ExpectOdxError([&] { Decode(1, U32, TEXT, method.Get()); }, DATA_DATA_MISSING_ODX_COMPONENT,
                   u"Texttable Conversion - Compu Const");
    ExpectOdxError([&] { EncodeText(u"A", U32, method.Get()); }, DATA_DATA_MISSING_ODX_COMPONENT,
                   u"Texttable Conversion - Compu Const");
    // An empty table is reported as lacking its scales, unlike a filled one that merely has no
    // match.
    ExpectOdxError([&] { Decode(1, U32, TEXT, MakeMethod(COMPU_TEXTTABLE, {}).Get()); },
                   DATA_DATA_MISSING_ODX_COMPONENT, u"Texttable Conversion - Compu Scale");
}

// --- internal constraints ---

TEST(Conversion, ConstraintLimitsMarkAndRefuse) {
    auto identical = MakeMethod(COMPU_IDENTICAL, {});
    // The open upper limit puts 100 just outside and leaves 99 as the last accepted integer.
    auto constraint = MakeConstraint(L{0}, L{100, INTERVAL_OPEN});
    auto decoded = Decode(100, U32, U32, identical.Get(), constraint.Get());
    EXPECT_EQ(decoded->fn_GetValidity(), VALIDITY_NOT_VALID);
    EXPECT_EQ(D(*decoded), 100);  // still converted
    EXPECT_EQ(Decode(99, U32, U32, identical.Get(), constraint.Get())->fn_GetValidity(), VALIDITY_VALID);
    EXPECT_EQ(Decode(-1, I32, I32, identical.Get(), constraint.Get())->fn_GetValidity(), VALIDITY_NOT_VALID);
    // The same 100 that decoding merely marked is refused when it is to be sent.
    ExpectOdxError([&] { Encode(100, U32, U32, identical.Get(), constraint.Get()); }, KVT_DC_ODX_INVALID_CONFIG_PARAM,
                   u"Invalid Value");
    EXPECT_EQ(D(*Encode(99, U32, U32, identical.Get(), constraint.Get())), 99);
    // The check applies to the coded value after the conversion.
    auto linear = MakeLinear({0, 2});
    // 200 / 2 = 100 is outside the limits, while 198 / 2 = 99 below is inside. A check of the
    // physical value would have refused 198 as well.
    ExpectOdxError([&] { Encode(200, U32, U32, linear.Get(), constraint.Get()); }, KVT_DC_ODX_INVALID_CONFIG_PARAM,
                   u"Invalid Value");
    EXPECT_EQ(D(*Encode(198, U32, U32, linear.Get(), constraint.Get())), 99);
}

TEST(Conversion, ScaleConstraintsGiveTheirValidity) {
    auto identical = MakeMethod(COMPU_IDENTICAL, {});
    // With no outer limits, the inner range alone decides: 200 to 255 is not available, and values
    // outside it stay valid.
    auto constraint = MakeConstraint(std::nullopt, std::nullopt, {{L{200}, L{255}, VALIDITY_NOT_AVAILABLE}});
    EXPECT_EQ(Decode(250, U32, U32, identical.Get(), constraint.Get())->fn_GetValidity(), VALIDITY_NOT_AVAILABLE);
    EXPECT_EQ(Decode(199, U32, U32, identical.Get(), constraint.Get())->fn_GetValidity(), VALIDITY_VALID);
    // Encoding refuses a code whose validity is anything but valid, not just one beyond the outer
    // limits.
    ExpectOdxError([&] { Encode(250, U32, U32, identical.Get(), constraint.Get()); }, KVT_DC_ODX_INVALID_CONFIG_PARAM,
                   u"Invalid Value");
    EXPECT_EQ(D(*Encode(199, U32, U32, identical.Get(), constraint.Get())), 199);
}

TEST(Conversion, ScaleConstraintWithInfiniteLowerLimitContainsValues) {
    auto identical = MakeMethod(COMPU_IDENTICAL, {});
    // If the 0 of the infinite limit counted, -50 would lie below the range and pass as valid. The
    // open upper limit keeps 10 out of it.
    auto constraint =
        MakeConstraint(std::nullopt, std::nullopt, {{L{0, INTERVAL_INFINITE}, L{10, INTERVAL_OPEN}, VALIDITY_NOT_DEFINED}});
    EXPECT_EQ(Decode(-50, I32, I32, identical.Get(), constraint.Get())->fn_GetValidity(), VALIDITY_NOT_DEFINED);
    EXPECT_EQ(Decode(10, I32, I32, identical.Get(), constraint.Get())->fn_GetValidity(), VALIDITY_VALID);
    ExpectOdxError([&] { Encode(-50, I32, I32, identical.Get(), constraint.Get()); }, KVT_DC_ODX_INVALID_CONFIG_PARAM,
                   u"Invalid Value");
    // An absent limit bounds nothing on its side either, in both directions.
    auto openEnded = MakeConstraint(std::nullopt, std::nullopt, {{L{200}, std::nullopt, VALIDITY_NOT_AVAILABLE}});
    EXPECT_EQ(Decode(300, U32, U32, identical.Get(), openEnded.Get())->fn_GetValidity(), VALIDITY_NOT_AVAILABLE);
    ExpectOdxError([&] { Encode(300, U32, U32, identical.Get(), openEnded.Get()); }, KVT_DC_ODX_INVALID_CONFIG_PARAM,
                   u"Invalid Value");
    auto openBelow = MakeConstraint(std::nullopt, std::nullopt, {{std::nullopt, L{10}, VALIDITY_NOT_VALID}});
    EXPECT_EQ(Decode(5, U32, U32, identical.Get(), openBelow.Get())->fn_GetValidity(), VALIDITY_NOT_VALID);
    ExpectOdxError([&] { Encode(5, U32, U32, identical.Get(), openBelow.Get()); }, KVT_DC_ODX_INVALID_CONFIG_PARAM,
                   u"Invalid Value");
}

TEST(Conversion, ValidScaleConstraintsListTheValuesOfAnUnboundedConstraint) {
    // Two ranges marked valid, with a gap from 10 to 19. Without outer limits they act as a list
    // of what is allowed, so 15 in the gap is refused.
    const std::vector<ScaleConstraint> valid{{L{0}, L{9}, VALIDITY_VALID}, {L{20}, L{29}, VALIDITY_VALID}};
    auto unbounded = MakeConstraint(std::nullopt, std::nullopt, valid);
    EXPECT_TRUE(CZovKVTConversion::fn_IsAccepted(5, unbounded.Get()));
    EXPECT_TRUE(CZovKVTConversion::fn_IsAccepted(29, unbounded.Get()));
    EXPECT_FALSE(CZovKVTConversion::fn_IsAccepted(15, unbounded.Get()));
    // Within a bounded constraint they list nothing: its limits decide.
    auto bounded = MakeConstraint(L{0}, L{100}, valid);
    EXPECT_TRUE(CZovKVTConversion::fn_IsAccepted(15, bounded.Get()));
    // An infinite limit does not make a constraint bounded, so the list still applies and 15 is
    // refused again.
    auto infiniteOnly = MakeConstraint(L{0, INTERVAL_INFINITE}, std::nullopt, valid);
    EXPECT_FALSE(CZovKVTConversion::fn_IsAccepted(15, infiniteOnly.Get()));
    // Without a constraint any number is accepted and valid.
    EXPECT_TRUE(CZovKVTConversion::fn_IsAccepted(12345, nullptr));
    EXPECT_EQ(CZovKVTConversion::fn_GetValidity(12345, nullptr), VALIDITY_VALID);
}

// The limits of a constraint bound numbers: a coded byte field or string has no number to
// refuse, and is not taken for 0.
TEST(Conversion, ConstraintsBoundCodedNumbersOnly) {
    auto identical = MakeMethod(COMPU_IDENTICAL, {});
    // Zero lies below this lower limit, so a byte field read as 0 would be refused and the
    // encoding below would throw.
    auto constraint = MakeConstraint(L{1}, L{100});
    CZovKVTDataByteField physical;
    physical.fn_SetValueFromString(u"0a0b");
    CZovKVTDataByteField coded;
    CZovKVTConversion().fn_PhysicalToCoded(physical, identical.Get(), coded, constraint.Get());
    KVTByteArray bytes;
    coded.fn_GetBytes(bytes);
    EXPECT_EQ(bytes, (KVTByteArray{0x0A, 0x0B}));
}

TEST(Conversion, TextTableEncodingSkipsTheAcceptanceCheck) {
    // OFF encodes to 0, which is below the limit of 5. A number would be refused here, but a code
    // taken from the text table is let through.
    auto constraint = MakeConstraint(L{5}, std::nullopt);
    CZovKVTDataUnicodeString in;
    in.fn_SetString(u"OFF");
    CZovKVTDataUInt32 out;
    CZovKVTConversion().fn_PhysicalToCoded(in, OnOff().Get(), out, constraint.Get());
    EXPECT_EQ(D(out), 0);
}

}  // namespace
