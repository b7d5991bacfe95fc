// Typed values as the conversion and the coders use them: texts, numeric accessors,
// equality and assignment.

#include "Data/ValueTestSupport.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataByteField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUnicodeString.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KVTTest;

namespace {

// --- Texts ------------------------------------------------------------------------------------

struct TextCase {
    // The type code decides which value class MakeValue creates for the case.
    int dataType;
    std::u16string text;
    // This is the text after parsing and formatting, which differs from the input wherever the
    // value normalises it, as -0042 becomes -42.
    std::u16string formatted;
};

// GoogleTest finds this overload through the namespace of TextCase and uses it to describe the
// parameter. Without it the report would show the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << "type " << c.dataType << " " << Printable(c.text);
}

class ValueTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueTextTest, ParsesAndFormats) {
    const TextCase& c = GetParam();
    auto value = MakeValue(c.dataType);
    // The result is 0 for each case in the table, also for an empty text, a lone sign or a number
    // out of range, so it does not tell whether the text was a proper number.
    EXPECT_EQ(value->fn_SetValueFromString(c.text), 0);
    EXPECT_EQ(Narrow(Formatted(*value)), Narrow(c.formatted));
}

// Number texts are read leniently: an empty one or a lone minus gives 0, and leading blanks and a
// plus sign are accepted. Floats come back with six decimals, so 123456789.123456789 is rounded to
// 123456789.123457, and 1e-999 underflows to 0. Strings keep their blanks. A byte field with an
// odd number of digits gets a leading zero, so abc becomes 0abc.
INSTANTIATE_TEST_SUITE_P(
    All, ValueTextTest,
    ::testing::Values(
        TextCase{DATATYPE_A_INT32, u"-", u"0"},
        TextCase{DATATYPE_A_INT32, u"", u"0"},
        TextCase{DATATYPE_A_INT32, u"-0042", u"-42"},
        // Read as a 32-bit long: out-of-range texts saturate.
        TextCase{DATATYPE_A_INT32, u"99999999999", u"2147483647"},
        TextCase{DATATYPE_A_INT32, u"-99999999999", u"-2147483648"},
        TextCase{DATATYPE_A_UINT32, u"4294967295", u"4294967295"},
        TextCase{DATATYPE_A_UINT32, u"4294967296", u"4294967295"},
        TextCase{DATATYPE_A_UINT32, u"123456789012345678901234567890", u"4294967295"},
        TextCase{DATATYPE_A_UINT32, u"", u"0"},
        TextCase{DATATYPE_A_FLOAT32, u"1.5e3", u"1500.000000"},
        TextCase{DATATYPE_A_FLOAT32, u".5", u"0.500000"},
        TextCase{DATATYPE_A_FLOAT32, u"5.", u"5.000000"},
        TextCase{DATATYPE_A_FLOAT32, u"-2E-3", u"-0.002000"},
        TextCase{DATATYPE_A_FLOAT32, u"", u"0.000000"},
        TextCase{DATATYPE_A_FLOAT32, u" \t ", u"0.000000"},
        TextCase{DATATYPE_A_FLOAT32, u"  +7", u"7.000000"},
        TextCase{DATATYPE_A_FLOAT32, u"0.1", u"0.100000"},
        TextCase{DATATYPE_A_FLOAT64, u"1e-999", u"0.000000"},
        TextCase{DATATYPE_A_FLOAT64, u"123456789.123456789", u"123456789.123457"},
        TextCase{DATATYPE_A_FLOAT64, u"-1E+2", u"-100.000000"},
        TextCase{DATATYPE_A_ASCIISTRING, u" any text ", u" any text "},
        TextCase{DATATYPE_A_UNICODE2STRING, u"\u00C4\u20AC", u"\u00C4\u20AC"},
        TextCase{DATATYPE_A_BYTEFIELD, u"abc", u"0abc"},
        TextCase{DATATYPE_A_BYTEFIELD, u"0AFF", u"0aff"},
        TextCase{DATATYPE_A_BYTEFIELD, u"", u""}));

TEST(ValueTextTest, ByteFieldTextGivesItsBytes) {
    CZovKVTDataByteField field;
    field.fn_SetValueFromString(u"abc");
    // The array starts longer than the result and with other bytes, so fn_GetBytes has to set its
    // size as well as its content.
    KVTByteArray bytes{9, 9, 9};
    field.fn_GetBytes(bytes);
    EXPECT_EQ(bytes, (KVTByteArray{0x0A, 0xBC}));
    field.fn_SetBytes({0x00, 0x10});
    EXPECT_EQ(Formatted(field), u"0010");
}

TEST(ValueTextTest, OverflowingFloatTextsBecomeInfinite) {
    CZovKVTDataFloat64 value;
    value.fn_SetValueFromString(u"-1e999");
    double d = 0;
    value.fn_GetDouble(&d);
    EXPECT_TRUE(std::isinf(d) && d < 0);
    CZovKVTDataFloat32 single;
    // 1e39 still fits a double but exceeds the largest single, about 3.4e38, so this text
    // overflows only for the narrower class.
    single.fn_SetValueFromString(u"1e39");
    float f = 0;
    single.fn_GetFloat(&f);
    EXPECT_TRUE(std::isinf(f) && f > 0);
}

// --- Numeric accessors --------------------------------------------------------------------------

TEST(ValueNumericTest, IntegersRoundHalfAwayFromZero) {
    struct Case {
        double in;
        int32_t out;
    };
    // A half goes away from zero, so 2.5 gives 3 where rounding to even would give 2. Beyond the
    // range the result wraps instead of saturating as the text parser does: 2^32 + 5 leaves 5, and
    // -(2^32 + 1) leaves 32 one bits, which is -1. 1e300, infinity and NaN give 0.
    const Case cases[] = {{-2.5, -3}, {2.5, 3}, {2.4999, 2}, {-2.4999, -2}, {0.0, 0}, {-0.4, 0},
                          {2147483647.0, 2147483647}, {-2147483648.0, INT32_MIN},
                          // The low 32 bits of larger results, as a 32-bit long keeps them.
                          {4294967296.0 + 5, 5}, {2147483648.0, INT32_MIN}, {-4294967297.0, -1},
                          {1e300, 0}, {std::numeric_limits<double>::infinity(), 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        CZovKVTDataInt32 value;
        value.fn_SetDouble(c.in);
        // No case expects 7, so a getter that left its output untouched would fail.
        int32_t got = 7;
        value.fn_GetSigned(&got);
        EXPECT_EQ(got, c.out) << c.in;
    }
    CZovKVTDataInt32 fromFloat;
    fromFloat.fn_SetFloat(-1.5f);
    int32_t got = 0;
    fromFloat.fn_GetSigned(&got);
    EXPECT_EQ(got, -2);

    CZovKVTDataUInt32 unsignedValue;
    // A negative number is not clamped to 0: -1 keeps its low 32 bits and becomes 4294967295.
    unsignedValue.fn_SetDouble(-1.0);
    uint32_t u = 0;
    unsignedValue.fn_GetUnsigned(&u);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    // The fraction is below one half, so this rounds down to the largest 32-bit number and does
    // not reach 2^32.
    unsignedValue.fn_SetDouble(4294967295.4);
    unsignedValue.fn_GetUnsigned(&u);
    EXPECT_EQ(u, 4294967295u);
}

TEST(ValueNumericTest, IntegersKeepTheir32Bits) {
    CZovKVTDataInt32 signedValue;
    // The integer classes store 32 bits, and the integer getters only differ in how they read
    // them. The floating getters follow the sign rule of the class: the same bits give -1.0 here
    // and 4294967295.0 from the unsigned class below.
    signedValue.fn_SetUnsigned(0xFFFFFFFF);
    int32_t s = 0;
    uint32_t u = 0;
    double d = 0;
    float f = 0;
    signedValue.fn_GetSigned(&s);
    signedValue.fn_GetUnsigned(&u);
    signedValue.fn_GetDouble(&d);
    signedValue.fn_GetFloat(&f);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    EXPECT_EQ(d, -1.0);
    EXPECT_EQ(f, -1.0f);

    CZovKVTDataUInt32 unsignedValue;
    unsignedValue.fn_SetSigned(-1);
    unsignedValue.fn_GetDouble(&d);
    EXPECT_EQ(d, 4294967295.0);
    unsignedValue.fn_GetSigned(&s);
    EXPECT_EQ(s, -1);
}

TEST(ValueNumericTest, FloatsTruncateTowardZeroForIntegers) {
    CZovKVTDataFloat32 single;
    // Reading an integer from a float drops the fraction, so -3.9 gives -3. Setting an integer
    // value from a double rounds instead and would give -4.
    single.fn_SetDouble(-3.9);
    int32_t s = 0;
    single.fn_GetSigned(&s);
    EXPECT_EQ(s, -3);
    uint32_t u = 0;
    single.fn_GetUnsigned(&u);
    // The unsigned getter truncates first and then wraps the negative result: -3 becomes
    // 0xFFFFFFFD.
    EXPECT_EQ(u, uint32_t(-3));
    // 16777217 is 2^24 + 1 and needs 25 significant bits, while a single has 24. It lies halfway
    // between two singles and goes to the even one, 16777216.
    single.fn_SetUnsigned(16777217);  // converted: nearest single
    float f = 0;
    single.fn_GetFloat(&f);
    EXPECT_EQ(f, 16777216.0f);

    CZovKVTDataFloat64 dbl;
    // Truncation gives 4294967297, which is 2^32 + 1, and its low 32 bits are 1.
    dbl.fn_SetDouble(4294967297.7);  // low 32 bits of the truncated 64-bit integer
    dbl.fn_GetUnsigned(&u);
    EXPECT_EQ(u, 1u);
    dbl.fn_SetUnsigned(16777217);
    double d = 0;
    dbl.fn_GetDouble(&d);
    EXPECT_EQ(d, 16777217.0);
    dbl.fn_SetSigned(-5);
    dbl.fn_GetDouble(&d);
    EXPECT_EQ(d, -5.0);
    // The single is widened as it is, so the double holds the rounding error of 0.1f and is not
    // equal to 0.1.
    dbl.fn_SetFloat(0.1f);
    dbl.fn_GetDouble(&d);
    EXPECT_EQ(d, double(0.1f));
    // A double too large for a single reads as infinity, not as FLT_MAX.
    dbl.fn_SetDouble(1e300);
    dbl.fn_GetFloat(&f);
    EXPECT_TRUE(std::isinf(f));
    dbl.fn_SetDouble(std::numeric_limits<double>::quiet_NaN());
    dbl.fn_GetSigned(&s);
    EXPECT_EQ(s, 0);
}

TEST(ValueNumericTest, StringsAndByteFieldsLeaveNumbersAlone) {
    CZovKVTDataUnicodeString text;
    CZovKVTDataByteField bytes;
    // Both classes are used through the base, as a coder that does not know the type would do. The
    // numeric calls return 0 although they do nothing, so callers must initialise their outputs:
    // the 77 set below is still there after the getters.
    for (CZovKVTDataValue* value : {static_cast<CZovKVTDataValue*>(&text), static_cast<CZovKVTDataValue*>(&bytes)}) {
        EXPECT_EQ(value->fn_SetUnsigned(5), 0);
        EXPECT_EQ(value->fn_SetDouble(5), 0);
        uint32_t u = 77;
        double d = 77;
        EXPECT_EQ(value->fn_GetUnsigned(&u), 0);
        EXPECT_EQ(value->fn_GetDouble(&d), 0);
        EXPECT_EQ(u, 77u);
        EXPECT_EQ(d, 77.0);
    }
    // The two numeric setters in the loop have left no digits in the string.
    EXPECT_EQ(Formatted(text), u"");
    text.fn_SetString(u"set");
    std::u16string out;
    text.fn_GetString(out);
    EXPECT_EQ(out, u"set");
    // The getter of a byte field does not clear the output either, so text from an earlier call
    // would stay in it.
    out = u"kept";
    bytes.fn_GetString(out);
    EXPECT_EQ(out, u"kept");

    CZovKVTDataAsciiString ascii;
    ascii.fn_SetString(u"ignored");  // only the Unicode string takes it
    // Here the output does change, from "kept" to empty: the ASCII string writes its own text,
    // which fn_SetString has not set.
    ascii.fn_GetString(out);
    EXPECT_EQ(out, u"");
    ascii.fn_AssignString(u"assigned");
    ascii.fn_GetString(out);
    EXPECT_EQ(out, u"assigned");
}

// --- Equality and assignment ------------------------------------------------------------------

TEST(ValueEqualityTest, ComparesByClassRules) {
    // Missing bytes at the end count as zeros, whichever side is shorter: 12 equals 12 00 but not
    // 12 01. A field that coding has extended with zeros therefore still equals its source.
    CZovKVTDataByteField a, b;
    a.fn_SetBytes({0x12});
    b.fn_SetBytes({0x12, 0x00});
    EXPECT_TRUE(a.fn_IsEqual(b));
    EXPECT_TRUE(b.fn_IsEqual(a));
    b.fn_SetBytes({0x12, 0x01});
    EXPECT_FALSE(a.fn_IsEqual(b));
    b.fn_SetBytes({0x13});
    EXPECT_FALSE(a.fn_IsEqual(b));

    CZovKVTDataFloat64 x, y;
    // Floats compare as numbers, not as bit patterns. A NaN is unequal even to itself, so
    // fn_IsEqual cannot show that such a value is unchanged, while 0.0 and -0.0 are equal although
    // their bits differ.
    x.fn_SetDouble(std::numeric_limits<double>::quiet_NaN());
    y.fn_SetDouble(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(x.fn_IsEqual(y));
    EXPECT_FALSE(x.fn_IsEqual(x));
    x.fn_SetDouble(0.0);
    y.fn_SetDouble(-0.0);
    EXPECT_TRUE(x.fn_IsEqual(y));

    CZovKVTDataUnicodeString s, t;
    s.fn_SetString(u"abc");
    t.fn_SetString(u"ABC");
    EXPECT_FALSE(s.fn_IsEqual(t));

    CZovKVTDataInt32 i;
    CZovKVTDataUInt32 u;
    EXPECT_FALSE(i.fn_IsEqual(u));  // another class is never equal
}

TEST(ValueAssignmentTest, CopiesTheValueButNotTheValidity) {
    CZovKVTDataInt32 source, target;
    source.fn_SetSigned(-5);
    source.fn_SetValidity(VALIDITY_NOT_AVAILABLE);
    // Assigning through the base reference tests the operator that has to look at the class of
    // both sides. The object named direct, further down, tests the operator of the derived class.
    CZovKVTDataValue& targetBase = target;
    targetBase = static_cast<const CZovKVTDataValue&>(source);
    EXPECT_TRUE(target.fn_IsEqual(source));
    // The source is marked as not available, yet the target keeps its own validity of 0. Code that
    // wants both has to copy the validity separately.
    EXPECT_EQ(target.fn_GetValidity(), 0);

    CZovKVTDataInt32 direct;
    direct = source;
    EXPECT_TRUE(direct.fn_IsEqual(source));
    EXPECT_EQ(direct.fn_GetValidity(), 0);

    CZovKVTDataFloat32 other;
    other.fn_SetDouble(2.5);
    targetBase = static_cast<const CZovKVTDataValue&>(other);  // another class: unchanged
    int32_t s = 0;
    target.fn_GetSigned(&s);
    // The value is still -5. A converting assignment would have rounded 2.5 to 3.
    EXPECT_EQ(s, -5);
    EXPECT_EQ(target.fn_GetDataType(), DATATYPE_A_INT32);
}

}  // namespace
