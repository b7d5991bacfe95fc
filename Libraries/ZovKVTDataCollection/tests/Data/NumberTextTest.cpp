// The texts of decoded numbers must stay exactly what printf gives for the conversions the
// values were defined with: clients compare and store these texts.

#include <Zov/KVTDataCollection/Data/ZovKVTDataByteField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>
#include <Zov/Platform/Text.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

// The buffer has room for the longest text "%f" can give: -DBL_MAX takes a sign, 309 digits, the
// point and six decimals, 317 characters in all.
std::string Printf(const char* format, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// fn_FormatValue writes UTF-16 units, so the text is narrowed before it is compared with the char
// strings of Printf and std::to_string.
std::string TextOf(const CZovKVTDataValue& value) {
    std::u16string text;
    value.fn_FormatValue(text);
    return Zov::Platform::Narrow(text);
}

// Each call formats from a new value, so no result can depend on a number set before it.
std::string Float64Text(double x) {
    CZovKVTDataFloat64 value;
    value.fn_SetDouble(x);
    return TextOf(value);
}

TEST(NumberText, FloatsPrintAsPrintfDoes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Halfway cases in decimal that are not halfway in binary, exact binary ties (rounded to
    // even), the extremes of the range and the special values.
    const double cases[] = {0.0,           -0.0,        0.5,        0.0078125,    0.0234375,
                            -2.0000078125, 1.0000005,   0.0000005,  0.0000015,    0.0000025,
                            2.5e-7,        0.1234565,   1.0 / 3,    -2.0 / 3,     123456.7890125,
                            0.03125e-3,    0.015625e-4, 1e15 + 0.3, 4294967295.5, 1e20,
                            -1e300,        DBL_MAX,     -DBL_MAX,   DBL_MIN,      5e-324,
                            nan,           -nan,        inf,        -inf};
    // The texts are compared, not the numbers: -0.0 has to keep its minus sign, and NaN, which is
    // unequal to itself as a number, can still be checked.
    for (double x : cases) EXPECT_EQ(Float64Text(x), Printf("%f", x)) << x;

    // Every magnitude, and the patterns the coded values decode into.
    std::mt19937_64 random(20261213);
    // These are powers of ten. 10^-12 lies far below half a millionth and prints as 0.000000,
    // while 10^22 lies beyond the 2^64 millionths where the way of formatting changes.
    std::uniform_real_distribution<double> exponent(-12, 22);
    for (int i = 0; i < 20000; ++i) {
        const double scaled = std::pow(10.0, exponent(random)) * ((random() & 1) ? -1 : 1);
        ASSERT_EQ(Float64Text(scaled), Printf("%f", scaled)) << scaled;
        // Random bits reach the whole exponent range of a double, subnormals, infinities and NaN
        // included, which the decimal draws above do not.
        const double pattern = std::bit_cast<double>(random());
        ASSERT_EQ(Float64Text(pattern), Printf("%f", pattern));
        // The remainder runs from 0 to 2000000 and is cast to a signed type before the
        // subtraction, which would otherwise wrap below zero. The results run from -10000.00 to
        // 10000.00 in steps of 0.01; a remainder of 0 gives -10000.
        const double hundredths = double(int64_t(random() % 2000001) - 1000000) * 0.01;
        ASSERT_EQ(Float64Text(hundredths), Printf("%f", hundredths)) << hundredths;
    }

    CZovKVTDataFloat32 single;
    // Widening a float to double is exact, so printf shows the digits of the single itself.
    // FLT_MAX needs 39 digits before the point, and FLT_TRUE_MIN prints as 0.000000.
    for (float x : {0.1f, -1.5e-7f, 3e9f, FLT_MAX, FLT_TRUE_MIN}) {
        single.fn_SetFloat(x);
        EXPECT_EQ(TextOf(single), Printf("%f", double(x))) << x;
    }
}

TEST(NumberText, IntegersAndBytesPrintAsPrintfDoes) {
    CZovKVTDataUInt32 unsignedValue;
    for (uint32_t x : {0u, 7u, 10u, 4096u, 99999999u, 4294967295u}) {
        unsignedValue.fn_SetUnsigned(x);
        EXPECT_EQ(TextOf(unsignedValue), std::to_string(x));
    }
    CZovKVTDataInt32 signedValue;
    // INT32_MIN has no positive counterpart in 32 bits, so its digits cannot come from a plain
    // 32-bit negation.
    for (int32_t x : {0, -1, 42, INT32_MAX, INT32_MIN}) {
        signedValue.fn_SetSigned(x);
        EXPECT_EQ(TextOf(signedValue), std::to_string(x));
    }
    CZovKVTDataByteField bytes;
    // Hex digits are read in either case and written in lower case, two for each byte, so the
    // leading 00 stays.
    bytes.fn_SetValueFromString(u"00A1fF7e");
    EXPECT_EQ(TextOf(bytes), "00a1ff7e");
}

TEST(NumberText, EveryDigitCountAndSignPrintsAsPrintfDoes) {
    CZovKVTDataUInt32 unsignedValue;
    CZovKVTDataInt32 signedValue;
    // The digit count changes between 10^k - 1 and 10^k. The counter has 64 bits because its last
    // value, 10^10, no longer fits 32.
    for (uint64_t power = 1; power <= 10000000000ull; power *= 10) {
        for (int64_t delta : {-1, 0, 1}) {
            // The negative delta wraps when it is converted to unsigned, and the sum wraps back: 1
            // + (-1) gives 0, the smallest number tried.
            const uint64_t x = power + delta;
            if (x > UINT32_MAX) continue;
            unsignedValue.fn_SetUnsigned(uint32_t(x));
            EXPECT_EQ(TextOf(unsignedValue), std::to_string(x));
            // Only a number that fits int32_t may go on, as it is cast to that type and negated
            // below.
            if (x > uint64_t(INT32_MAX)) continue;
            for (int32_t s : {int32_t(x), -int32_t(x)}) {
                signedValue.fn_SetSigned(s);
                EXPECT_EQ(TextOf(signedValue), std::to_string(s));
            }
        }
    }
    // The last step is 1e15, where a double still holds halves and quarters exactly. From 2^53 on,
    // neighbouring doubles are at least 1 apart and the added 0.5 would be lost.
    for (double whole = 1; whole < 1e16; whole *= 10)
        for (double x : {whole - 1, whole, whole + 0.5, -whole - 0.25})
            EXPECT_EQ(Float64Text(x), Printf("%f", x)) << x;
    // Around 2^64 millionths, where the short way of counting millionths hands over to the long
    // one, and around the smallest and largest binary exponents it takes.
    for (double edge :
         {18446744073709.551616, std::ldexp(1.0, -11), std::ldexp(1.0, 52), std::ldexp(1.0, 53)}) {
        // The walk goes 40 representable doubles down from the edge and then 80 up, so it tests
        // both sides of the edge and, at i = 40, the edge itself. Steps of a fixed size would not
        // do, since the gap between doubles differs from edge to edge.
        double x = edge;
        for (int i = 0; i < 40; ++i) x = std::nextafter(x, 0.0);
        for (int i = 0; i < 80; ++i, x = std::nextafter(x, 1e300)) {
            EXPECT_EQ(Float64Text(x), Printf("%f", x)) << x;
            EXPECT_EQ(Float64Text(-x), Printf("%f", -x)) << -x;
        }
    }
}

TEST(NumberText, FormattingReplacesWhatTheTextHeld) {
    CZovKVTDataUInt32 unsignedValue;
    unsignedValue.fn_SetUnsigned(5);
    CZovKVTDataFloat64 floatValue;
    floatValue.fn_SetDouble(-23);
    // The old content is empty, shorter than the result or longer than it. Appending to it, or
    // leaving its tail in place, would show in the comparison.
    for (const char16_t* before : {u"", u"x", u"a text longer than any number it will be given"}) {
        std::u16string text = before;
        unsignedValue.fn_FormatValue(text);
        EXPECT_EQ(text, u"5");
        // The text is filled again because the integer above has just replaced it with "5".
        text = before;
        floatValue.fn_FormatValue(text);
        EXPECT_EQ(text, u"-23.000000");
    }
}

TEST(NumberText, NewTextsEqualTheFormattedOnes) {
    // The decoders write number texts straight into the node (fn_WriteValueText) where a class
    // can; what they write must be the same text.
    auto expectSame = [](const CZovKVTDataValue& value, bool writes) {
        // The string starts with other content, so a formatter that only appended would not match
        // fn_GetValueText.
        std::u16string formatted = u"previous text";
        value.fn_FormatValue(formatted);
        EXPECT_EQ(value.fn_GetValueText(), formatted);
        // The caller provides the room for the direct writer, kNumberTextUnits units, and looks at
        // the view only when the call returned true.
        char16_t units[CZovKVTDataValue::kNumberTextUnits];
        std::u16string_view written;
        EXPECT_EQ(value.fn_WriteValueText(units, written), writes) << Zov::Platform::Narrow(formatted);
        if (writes) {
            EXPECT_EQ(std::u16string(written), formatted);
        }
    };
    CZovKVTDataFloat64 f64;
    // Beyond 2^64 millionths, infinities and NaN only the string writer spells.
    for (double x : {0.0, -0.0, 43.86, -23.0, 5e-324, 18446744073709.55}) {
        f64.fn_SetDouble(x);
        expectSame(f64, true);
    }
    // A false result is a regular answer: fn_FormatValue and fn_GetValueText still give the text,
    // as expectSame checks before it tries the direct writer.
    for (double x : {1e300, -DBL_MAX, std::numeric_limits<double>::quiet_NaN(),
                     -std::numeric_limits<double>::infinity()}) {
        f64.fn_SetDouble(x);
        expectSame(f64, false);
    }
    CZovKVTDataFloat32 f32;
    for (float x : {0.1f, -1.5e-7f}) {
        f32.fn_SetFloat(x);
        expectSame(f32, true);
    }
    // FLT_MAX is about 3.4e38, far beyond the limit of about 1.8e13, so a single falls back to the
    // string writer just as a double does.
    for (float x : {FLT_MAX, std::numeric_limits<float>::infinity()}) {
        f32.fn_SetFloat(x);
        expectSame(f32, false);
    }
    CZovKVTDataUInt32 u32;
    for (uint32_t x : {0u, 9u, 10u, 4294967295u}) {
        u32.fn_SetUnsigned(x);
        expectSame(u32, true);
    }
    CZovKVTDataInt32 i32;
    for (int32_t x : {0, -9, 10, INT32_MIN, INT32_MAX}) {
        i32.fn_SetSigned(x);
        expectSame(i32, true);
    }
    CZovKVTDataByteField bytes;  // a class without a text of its own
    bytes.fn_SetValueFromString(u"00A1");
    expectSame(bytes, false);
}

}  // namespace
