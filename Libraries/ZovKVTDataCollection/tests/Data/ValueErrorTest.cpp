// Every way a typed value refuses a text, a value or coded bits, with the error it raises.

#include "Data/ValueTestSupport.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KVTTest;

namespace {

// Drives typed values through table-driven cases in which an operation must be refused, and checks
// both the error code and the exact message. Each row of a table becomes one test: a value is made
// for the row's data type, given a text, and then encoded, decoded or parsed inside
// ExpectOdxError, which fails when nothing is raised. Decode and parse cases also compare the
// formatted value before and after, because a refused call must leave the old content in place.
// Plain tests cover doubles set without a text, and the factory, including what it leaves in its
// out parameter when it refuses.
constexpr uint32_t kInvalid = KVT_DC_ODX_INVALID_CONFIG_PARAM;
constexpr uint32_t kUnsupported = DATA_DATA_TYP_NOT_SUPPORTED;

// --- Encoding: (data type, text, encoding, bit length) -> error -----------------------------

struct EncodeError {
    int dataType;
    std::u16string text;
    int encoding;
    uint32_t bitLength;
    uint32_t code;
    // Compared in full with the raised error's text, so rewording a message in the library breaks
    // the cases that name it.
    std::u16string message;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of EncodeError; without it a failing case would be shown as raw bytes. Printable keeps the text
// plain ASCII.
void PrintTo(const EncodeError& c, std::ostream* os) {
    *os << "type " << c.dataType << " " << Printable(c.text) << " enc " << c.encoding << " n " << c.bitLength;
}

class ValueEncodeErrorTest : public ::testing::TestWithParam<EncodeError> {};

TEST_P(ValueEncodeErrorTest, Refused) {
    const EncodeError& c = GetParam();
    auto value = MakeValue(c.dataType);
    // Set outside ExpectOdxError, so every text in the encode table has to parse. Even 1e39 for a
    // FLOAT32 is accepted here and refused only by fn_Encode.
    value->fn_SetValueFromString(c.text);
    KVTByteArray bits;
    ExpectOdxError([&] { value->fn_Encode(bits, c.encoding, c.bitLength); }, c.code, c.message);
}

// Many length cases sit just past a limit. Four bits of two's complement hold -8 to 7, so 8 and -9
// fail, while one's complement reaches only -7. In packed BCD 10 takes two nibbles, so 6 bits are
// too few; 100000000 has nine digits, 36 bits, and is refused as unsupported, not as a length. ABC
// takes 3 * 8 = 24 bits in ISO 8859-1 and 3 * 16 = 48 in UCS-2, where 47 is one short.
INSTANTIATE_TEST_SUITE_P(
    All, ValueEncodeErrorTest,
    ::testing::Values(
        EncodeError{DATATYPE_A_INT32, u"8", ENCODING_2C, 4, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_INT32, u"-9", ENCODING_2C, 4, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_INT32, u"0", ENCODING_2C, 0, kInvalid, u"Value Length"},
        // One's complement cannot hold -2^(n-1): it would go out as minus zero.
        EncodeError{DATATYPE_A_INT32, u"-8", ENCODING_1C, 4, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_INT32, u"-2147483648", ENCODING_1C, 32, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_INT32, u"1", ENCODING_SM, 8, kUnsupported, u"INT32 - SM"},
        EncodeError{DATATYPE_A_INT32, u"1", ENCODING_NONE, 8, kUnsupported, u"INT32 - NONE"},
        EncodeError{DATATYPE_A_INT32, u"1", ENCODING_BCD_P, 8, kUnsupported, u"INT32 - NONE"},
        EncodeError{DATATYPE_A_UINT32, u"256", ENCODING_NONE, 8, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_UINT32, u"1", ENCODING_NONE, 0, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_UINT32, u"100000000", ENCODING_BCD_P, 32, kUnsupported, u"UINT32 - BCD_P"},
        // Packed BCD needs a nibble per digit: 100 does not fit 8 bits although 0x64 would.
        EncodeError{DATATYPE_A_UINT32, u"100", ENCODING_BCD_P, 8, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_UINT32, u"10", ENCODING_BCD_P, 6, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_UINT32, u"1", ENCODING_BCD_UP, 8, kUnsupported, u"UINT32 - BCD_UP"},
        EncodeError{DATATYPE_A_UINT32, u"1", ENCODING_2C, 8, kUnsupported, u"UINT32 - NONE"},
        EncodeError{DATATYPE_A_UINT32, u"1", ENCODING_UTF8, 8, kUnsupported, u"UINT32 - NONE"},
        // A float needs its whole pattern; the value's size does not matter.
        EncodeError{DATATYPE_A_FLOAT32, u"1", ENCODING_FLOAT_DEFAULT, 16, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_FLOAT32, u"1e39", ENCODING_FLOAT_DEFAULT, 32, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_FLOAT32, u"1", ENCODING_2C, 32, kUnsupported, u"FLOAT32"},
        EncodeError{DATATYPE_A_FLOAT64, u"1", ENCODING_FLOAT_DEFAULT, 32, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_FLOAT64, u"1e999", ENCODING_FLOAT_DEFAULT, 64, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_FLOAT64, u"1", ENCODING_SM, 64, kUnsupported, u"FLOAT32"},
        EncodeError{DATATYPE_A_ASCIISTRING, u"ABC", ENCODING_ISO_8859_1, 16, kInvalid, u"Value Length"},
        // A character the code page has no byte for is refused, not cut to its low byte.
        EncodeError{DATATYPE_A_ASCIISTRING, u"\u20AC", ENCODING_ISO_8859_1, 8, kInvalid, u"ASCIISTRING Character"},
        EncodeError{DATATYPE_A_ASCIISTRING, u"\u00E0", ENCODING_ISO_8859_2, 8, kInvalid, u"ASCIISTRING Character"},
        EncodeError{DATATYPE_A_ASCIISTRING, u"\u0104", ENCODING_NONE, 8, kInvalid, u"ASCIISTRING Character"},
        // In 1252 the byte 0x85 is U+2026, so U+0085 has no byte there.
        EncodeError{DATATYPE_A_ASCIISTRING, u"\u0085", ENCODING_WINDOWS_1252, 8, kInvalid, u"ASCIISTRING Character"},
        EncodeError{DATATYPE_A_UNICODE2STRING, u"ABC", ENCODING_UCS2, 47, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_BYTEFIELD, u"0102", ENCODING_NONE, 15, kInvalid, u"Value Length"},
        EncodeError{DATATYPE_A_BYTEFIELD, u"1A", ENCODING_BCD_P, 8, kInvalid, u"BYTEFIELD BCD"},
        EncodeError{DATATYPE_A_BYTEFIELD, u"A1", ENCODING_BCD_UP, 8, kInvalid, u"BYTEFIELD BCD"},
        EncodeError{DATATYPE_A_BYTEFIELD, u"01", ENCODING_2C, 8, kUnsupported, u"BYTEFIELD - OTHER"}));

// Float values out of the float's range come from conversions, not only from texts.
TEST(ValueEncodeErrorTest, NonFiniteFloatsAreRefused) {
    CZovKVTDataFloat64 value;
    KVTByteArray bits;
    // NaN has to be set as a double, since the parser refuses the text "nan" with a syntax error.
    value.fn_SetDouble(std::numeric_limits<double>::quiet_NaN());
    ExpectOdxError([&] { value.fn_Encode(bits, ENCODING_FLOAT_DEFAULT, 64); }, kInvalid, u"Value Length");
    CZovKVTDataFloat32 single;
    single.fn_SetDouble(1e300);  // overflows the single
    ExpectOdxError([&] { single.fn_Encode(bits, ENCODING_FLOAT_DEFAULT, 32); }, kInvalid, u"Value Length");
    // The largest finite single is about 3.4028e38, so this magnitude is just inside the range. It
    // shows that the check refuses overflow and not merely large or negative values.
    single.fn_SetDouble(-3.4e38);  // still a single
    EXPECT_EQ(single.fn_Encode(bits, ENCODING_FLOAT_DEFAULT, 32), 0);
}

// --- Decoding: (data type, encoding, bits) -> error -----------------------------------------

struct DecodeError {
    int dataType;
    int encoding;
    // Written in the notation of Bits(), element 0 first: single bits such as "0101", a
    // hexadecimal number with a bit count after the slash, or "bytes:" with hex pairs, each byte's
    // lowest bit first.
    std::string bits;
    uint32_t code;
    std::u16string message;
};

// Widen is needed because Printable takes UTF-16 while the bits are a narrow string.
void PrintTo(const DecodeError& c, std::ostream* os) {
    *os << "type " << c.dataType << " enc " << c.encoding << " bits " << Printable(Zov::Platform::Widen(c.bits));
}

class ValueDecodeErrorTest : public ::testing::TestWithParam<DecodeError> {};

TEST_P(ValueDecodeErrorTest, RefusedAndValueKept) {
    const DecodeError& c = GetParam();
    auto value = MakeValue(c.dataType);
    // The starting value differs from anything the refused bits could stand for, so a decode that
    // stored its result before raising the error would show. A byte field gets two hex digits, one
    // whole byte.
    const std::u16string before = c.dataType == DATATYPE_A_BYTEFIELD ? u"42" : u"4";
    value->fn_SetValueFromString(before);
    // The formatted text is the reference, not the text that was set, so the check does not depend
    // on a value being formatted the way it was typed.
    const std::u16string formattedBefore = Formatted(*value);
    ExpectOdxError([&] { value->fn_Decode(Bits(c.bits), c.encoding); }, c.code, c.message);
    EXPECT_EQ(Narrow(Formatted(*value)), Narrow(formattedBefore));
}

// In the packed BCD rows each hex digit is one decimal digit. "0x4294967296/40" is therefore ten
// digits reading 4294967296, one more than the largest unsigned 32-bit number, and the 48-bit row
// reads 100000000000. In "bytes:01 0A" the second byte is 10, which no decimal digit can be.
INSTANTIATE_TEST_SUITE_P(
    All, ValueDecodeErrorTest,
    ::testing::Values(
        DecodeError{DATATYPE_A_INT32, ENCODING_NONE, "0101", kUnsupported, u"INT32 - NONE"},
        DecodeError{DATATYPE_A_INT32, ENCODING_BCD_P, "0101", kUnsupported, u"INT32 - NONE"},
        // An unpacked digit above 9 is no digit.
        DecodeError{DATATYPE_A_UINT32, ENCODING_BCD_UP, "bytes:01 0A", kInvalid, u"UINT32 BCD"},
        // More decimal digits than 32 bits hold.
        DecodeError{DATATYPE_A_UINT32, ENCODING_BCD_P, "0x4294967296/40", kInvalid, u"Value Length"},
        DecodeError{DATATYPE_A_UINT32, ENCODING_BCD_P, "0x100000000000/48", kInvalid, u"Value Length"},
        DecodeError{DATATYPE_A_UINT32, ENCODING_2C, "0101", kUnsupported, u"UINT32 - NONE"},
        DecodeError{DATATYPE_A_ASCIISTRING, ENCODING_UTF8, "bytes:41", kUnsupported, u"UINT32 - NONE"},
        DecodeError{DATATYPE_A_ASCIISTRING, ENCODING_NONE, "bytes:41", kUnsupported, u"UINT32 - NONE"},
        DecodeError{DATATYPE_A_BYTEFIELD, ENCODING_BCD_P, "bytes:1A", kInvalid, u"BYTEFIELD BCD"},
        DecodeError{DATATYPE_A_BYTEFIELD, ENCODING_BCD_UP, "bytes:A1", kInvalid, u"BYTEFIELD BCD"},
        DecodeError{DATATYPE_A_BYTEFIELD, ENCODING_SM, "bytes:01", kUnsupported, u"BYTEFIELD - OTHERS"}));

// --- Parsing: (data type, text) -> syntax error, value unchanged ----------------------------

struct ParseError {
    int dataType;
    std::u16string text;
    // There is no code field beside it, because each syntax error is expected with kInvalid.
    std::u16string message;
};

void PrintTo(const ParseError& c, std::ostream* os) {
    *os << "type " << c.dataType << " " << Printable(c.text);
}

class ValueParseErrorTest : public ::testing::TestWithParam<ParseError> {};

TEST_P(ValueParseErrorTest, RefusedAndValueKept) {
    const ParseError& c = GetParam();
    auto value = MakeValue(c.dataType);
    // This first text must parse, as it runs outside ExpectOdxError; only the second one, from the
    // case, may be refused.
    value->fn_SetValueFromString(c.dataType == DATATYPE_A_BYTEFIELD ? u"42" : u"4");
    const std::u16string before = Formatted(*value);
    ExpectOdxError([&] { value->fn_SetValueFromString(c.text); }, kInvalid, c.message);
    EXPECT_EQ(Narrow(Formatted(*value)), Narrow(before));
}

// Several of these texts would pass a C library conversion: strtol skips the blank in " 1" and
// takes "+1", and strtod reads inf, nan and 0x1p3, or just the 1.2 of "1.2.3". A parser built on
// those calls would need extra checks to keep these cases passing.
INSTANTIATE_TEST_SUITE_P(
    All, ValueParseErrorTest,
    ::testing::Values(
        ParseError{DATATYPE_A_INT32, u"1-2", u"INT Syntax"},
        ParseError{DATATYPE_A_INT32, u"+1", u"INT Syntax"},
        ParseError{DATATYPE_A_INT32, u" 1", u"INT Syntax"},
        ParseError{DATATYPE_A_INT32, u"1.0", u"INT Syntax"},
        ParseError{DATATYPE_A_INT32, u"0x10", u"INT Syntax"},
        ParseError{DATATYPE_A_UINT32, u"-1", u"UINT Syntax"},
        ParseError{DATATYPE_A_UINT32, u"12a", u"UINT Syntax"},
        ParseError{DATATYPE_A_UINT32, u"\u0661", u"UINT Syntax"},  // an Arabic-Indic digit
        ParseError{DATATYPE_A_FLOAT32, u".", u"FLOAT32 Syntax"},
        ParseError{DATATYPE_A_FLOAT32, u"e", u"FLOAT32 Syntax"},
        ParseError{DATATYPE_A_FLOAT32, u"1 ", u"FLOAT32 Syntax"},
        ParseError{DATATYPE_A_FLOAT32, u"1e", u"FLOAT32 Syntax"},
        ParseError{DATATYPE_A_FLOAT32, u"1e+", u"FLOAT32 Syntax"},
        ParseError{DATATYPE_A_FLOAT32, u"-", u"FLOAT32 Syntax"},
        ParseError{DATATYPE_A_FLOAT32, u"1.2.3", u"FLOAT32 Syntax"},
        ParseError{DATATYPE_A_FLOAT32, u"inf", u"FLOAT32 Syntax"},
        ParseError{DATATYPE_A_FLOAT32, u"1,5", u"FLOAT32 Syntax"},
        ParseError{DATATYPE_A_FLOAT64, u"nan", u"FLOAT64 Syntax"},
        ParseError{DATATYPE_A_FLOAT64, u"0x1p3", u"FLOAT64 Syntax"},
        ParseError{DATATYPE_A_FLOAT64, u"1e5.5", u"FLOAT64 Syntax"},
        ParseError{DATATYPE_A_BYTEFIELD, u"0g", u"BYTE FIELD Syntax"},
        ParseError{DATATYPE_A_BYTEFIELD, u"01 02", u"BYTE FIELD Syntax"},
        ParseError{DATATYPE_A_BYTEFIELD, u"0x01", u"BYTE FIELD Syntax"}));

// --- The value factory ------------------------------------------------------------------------

TEST(ValueFactoryTest, MakesTheClassOfEachSupportedDataType) {
    for (int type : {DATATYPE_A_INT32, DATATYPE_A_UINT32, DATATYPE_A_FLOAT32, DATATYPE_A_FLOAT64,
                     DATATYPE_A_UNICODE2STRING, DATATYPE_A_BYTEFIELD}) {
        CZovKVTDataValue* raw = nullptr;
        EXPECT_EQ(fn_CreateDataValue(type, raw), 0);
        // The factory hands over a raw pointer that the caller must delete. Taking ownership
        // before the next checks frees the value even when ASSERT_NE leaves the test early.
        std::unique_ptr<CZovKVTDataValue> owned(raw);
        ASSERT_NE(owned, nullptr);
        EXPECT_EQ(owned->fn_GetDataType(), type);
        // Checked on a fresh value, before any text or number has been set.
        EXPECT_EQ(owned->fn_GetValidity(), 0);
    }
}

TEST(ValueFactoryTest, RefusesStringsOfOneByteCharactersAndUnknownTypes) {
    // The casts give the whole list the element type int; a braced list in a range-for must deduce
    // to a single type, and plain integers stand beside the named constants.
    for (int type : {int(DATATYPE_A_ASCIISTRING), int(DATATYPE_A_UTF8STRING), -1, 8, 1000}) {
        CZovKVTDataValue* raw = nullptr;
        ExpectOdxError([&] { fn_CreateDataValue(type, raw); }, kUnsupported,
                       u"ZovKVTDataCollection.dll -Unsupported Data-Type");
        // After the error the out parameter is still null, so a caller that catches it has nothing
        // to free.
        EXPECT_EQ(raw, nullptr);
    }
}

}  // namespace
