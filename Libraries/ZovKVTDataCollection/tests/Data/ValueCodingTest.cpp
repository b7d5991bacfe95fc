// Typed values through their whole road: text -> value -> coded bits -> value -> text.

#include "Data/ValueTestSupport.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>

#include <gtest/gtest.h>

using namespace KVTTest;

namespace {

constexpr int kInt32 = DATATYPE_A_INT32;
constexpr int kUInt32 = DATATYPE_A_UINT32;
constexpr int kFloat32 = DATATYPE_A_FLOAT32;
constexpr int kFloat64 = DATATYPE_A_FLOAT64;
constexpr int kAscii = DATATYPE_A_ASCIISTRING;
constexpr int kUnicode = DATATYPE_A_UNICODE2STRING;
constexpr int kBytes = DATATYPE_A_BYTEFIELD;

struct RoundTrip {
    int dataType;
    int encoding;
    // Only fn_Encode receives this length. Decoding goes by the number of bits it is given, which
    // for strings can be smaller or larger than this.
    uint32_t bitLength;
    std::u16string text;  // parsed into the value
    std::string bits;     // what the value codes to (see Bits())
    std::u16string back;  // what the decoded bits format to
};

// GoogleTest calls this to describe a failing case, so the report names type, encoding, length and
// text instead of the bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << "type " << c.dataType << " enc " << c.encoding << " n " << c.bitLength << " " << Printable(c.text);
}

class ValueRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ValueRoundTripTest, TextToBitsAndBack) {
    const RoundTrip& c = GetParam();
    auto value = MakeValue(c.dataType);
    value->fn_SetValueFromString(c.text);
    KVTByteArray bits;
    EXPECT_EQ(value->fn_Encode(bits, c.encoding, c.bitLength), 0);
    // The expected bits are compared before decoding. Otherwise an error made alike in both
    // directions would cancel out and the final text would still match.
    EXPECT_EQ(Show(bits), Show(Bits(c.bits)));

    // A second, new value decodes the bits, so the text compared below can only come from them and
    // not from what the first value still holds.
    auto decoded = MakeValue(c.dataType);
    EXPECT_EQ(decoded->fn_Decode(bits, c.encoding), 0);
    EXPECT_EQ(Narrow(Formatted(*decoded)), Narrow(c.back));
}

// Plain bit strings start with the least significant bit: -8 in four bits is 1000 in binary and is
// written 0001 here. The form 0x.../n gives the number as usual and its count of bits. In one's
// complement a negative number is the inverted positive one, so -1 in four bits is 1110, written
// 0111. INT32_MIN needs 33 bits there, because 32 bits only reach down to -2147483647.
INSTANTIATE_TEST_SUITE_P(
    Int32, ValueRoundTripTest,
    ::testing::Values(
        RoundTrip{kInt32, ENCODING_2C, 4, u"-8", "0001", u"-8"},
        RoundTrip{kInt32, ENCODING_2C, 4, u"7", "1110", u"7"},
        RoundTrip{kInt32, ENCODING_2C, 4, u"-1", "1111", u"-1"},
        RoundTrip{kInt32, ENCODING_2C, 8, u"-2", "0111 1111", u"-2"},
        RoundTrip{kInt32, ENCODING_2C, 16, u"1000", "0x03E8/16", u"1000"},
        RoundTrip{kInt32, ENCODING_2C, 32, u"-2147483648", "0x80000000/32", u"-2147483648"},
        RoundTrip{kInt32, ENCODING_2C, 32, u"2147483647", "0x7FFFFFFF/32", u"2147483647"},
        RoundTrip{kInt32, ENCODING_2C, 40, u"-1", "0xFFFFFFFFFF/40", u"-1"},  // sign repeated
        RoundTrip{kInt32, ENCODING_2C, 40, u"5", "0x5/40", u"5"},
        RoundTrip{kInt32, ENCODING_1C, 4, u"-1", "0111", u"-1"},
        RoundTrip{kInt32, ENCODING_1C, 4, u"-7", "0001", u"-7"},
        RoundTrip{kInt32, ENCODING_1C, 4, u"7", "1110", u"7"},
        RoundTrip{kInt32, ENCODING_1C, 32, u"-2147483647", "0x80000000/32", u"-2147483647"},
        RoundTrip{kInt32, ENCODING_1C, 33, u"-2147483648", "0x17FFFFFFF/33", u"-2147483648"},
        RoundTrip{kInt32, ENCODING_2C, 1, u"-1", "1", u"-1"},
        RoundTrip{kInt32, ENCODING_2C, 1, u"0", "0", u"0"}));

// Packed BCD puts the lowest digit into the first nibble, and each nibble again starts with its
// lowest bit: 1234 gives 0010 for 4, 1100 for 3, 0100 for 2 and 1000 for 1. Room beyond the number
// is filled with zeros, as in the 40-bit cases, and a length of 0 codes to no bits, which decode
// to 0.
INSTANTIATE_TEST_SUITE_P(
    UInt32, ValueRoundTripTest,
    ::testing::Values(
        RoundTrip{kUInt32, ENCODING_NONE, 8, u"255", "1111 1111", u"255"},
        RoundTrip{kUInt32, ENCODING_NONE, 8, u"0", "0000 0000", u"0"},
        RoundTrip{kUInt32, ENCODING_NONE, 12, u"2748", "0xABC/12", u"2748"},
        RoundTrip{kUInt32, ENCODING_NONE, 32, u"4294967295", "0xFFFFFFFF/32", u"4294967295"},
        RoundTrip{kUInt32, ENCODING_NONE, 40, u"4294967295", "0xFFFFFFFF/40", u"4294967295"},
        RoundTrip{kUInt32, ENCODING_BCD_P, 16, u"1234", "0010 1100 0100 1000", u"1234"},  // 4,3,2,1
        RoundTrip{kUInt32, ENCODING_BCD_P, 8, u"99", "1001 1001", u"99"},
        RoundTrip{kUInt32, ENCODING_BCD_P, 32, u"99999999", "0x99999999/32", u"99999999"},
        RoundTrip{kUInt32, ENCODING_BCD_P, 40, u"12345678", "0x12345678/40", u"12345678"},
        RoundTrip{kUInt32, ENCODING_BCD_P, 0, u"0", "", u"0"}));

// A float codes to its IEEE 754 pattern, and ENCODING_NONE is treated like ENCODING_FLOAT_DEFAULT.
// For 1.5 the biased exponent is 127 and the top fraction bit is set, which gives 0x3FC00000. The
// text that comes back always has six decimals and no exponent, so 1e20 returns with all its 21
// digits.
INSTANTIATE_TEST_SUITE_P(
    Floats, ValueRoundTripTest,
    ::testing::Values(
        RoundTrip{kFloat32, ENCODING_FLOAT_DEFAULT, 32, u"1.5", "0x3FC00000/32", u"1.500000"},
        RoundTrip{kFloat32, ENCODING_NONE, 32, u"-2E-3", "0xBB03126F/32", u"-0.002000"},
        RoundTrip{kFloat32, ENCODING_FLOAT_DEFAULT, 32, u"3e9", "0x4F32D05E/32", u"3000000000.000000"},
        RoundTrip{kFloat32, ENCODING_FLOAT_DEFAULT, 32, u"", "0x0/32", u"0.000000"},
        RoundTrip{kFloat64, ENCODING_FLOAT_DEFAULT, 64, u"1.5e3", "0x4097700000000000/64", u"1500.000000"},
        RoundTrip{kFloat64, ENCODING_NONE, 64, u"-.5", "0xBFE0000000000000/64", u"-0.500000"},
        RoundTrip{kFloat64, ENCODING_FLOAT_DEFAULT, 64, u"1e20", "0x4415AF1D78B58C40/64", u"100000000000000000000.000000"}));

// The form bytes: lists whole bytes in coding order. An ASCII string takes one byte per character
// from the chosen code page, so the euro sign is 80 in Windows-1252. A Unicode string writes two
// bytes per unit, low byte first: U+20AC becomes AC 20. The bit length pads neither of them: AB
// with 24 bits stays at two bytes, and the closing zero unit makes AB six bytes long even with 32
// bits.
INSTANTIATE_TEST_SUITE_P(
    Strings, ValueRoundTripTest,
    ::testing::Values(
        RoundTrip{kAscii, ENCODING_ISO_8859_1, 24, u"AB", "bytes:41 42", u"AB"},  // not extended to n
        RoundTrip{kAscii, ENCODING_ISO_8859_1, 16, u"\u00E4\u00DF", "bytes:E4 DF", u"\u00E4\u00DF"},
        RoundTrip{kAscii, ENCODING_ISO_8859_2, 16, u"\u0104\u0159", "bytes:A1 F8", u"\u0104\u0159"},
        RoundTrip{kAscii, ENCODING_WINDOWS_1252, 24, u"\u20AC\u2122x", "bytes:80 99 78", u"\u20AC\u2122x"},
        RoundTrip{kAscii, ENCODING_ISO_8859_1, 8, u"", "", u""},
        // C1 controls are their own bytes where the page gives those bytes no character; the
        // decoding table still reads those bytes as U+0000.
        RoundTrip{kAscii, ENCODING_ISO_8859_1, 16, u"\u0080\u009F", "bytes:80 9F", std::u16string(2, u'\0')},
        RoundTrip{kAscii, ENCODING_ISO_8859_2, 8, u"\u0085", "bytes:85", std::u16string(1, u'\0')},
        RoundTrip{kAscii, ENCODING_WINDOWS_1252, 16, u"\u0081\u009D", "bytes:81 9D", std::u16string(2, u'\0')},
        // A closing zero unit follows the text, decoded back as a character of its own; it is
        // there even where the bit length leaves no room for it.
        RoundTrip{kUnicode, ENCODING_UCS2, 48, u"AB", "bytes:41 00 42 00 00 00", std::u16string(u"AB\0", 3)},
        RoundTrip{kUnicode, ENCODING_UCS2, 32, u"AB", "bytes:41 00 42 00 00 00", std::u16string(u"AB\0", 3)},
        RoundTrip{kUnicode, ENCODING_NONE, 64, u"\u20AC", "bytes:AC 20 00 00", std::u16string(u"\u20AC\0", 2)}));

// The bytes go out as they are, also under the BCD encodings, and zeros fill up to the bit length.
// With 12 bits the text 7 is the byte 07, written 1110 0000, followed by four zero bits. Decoding
// rounds up to two bytes and returns 0700, so this trip does not give back the text it started
// with.
INSTANTIATE_TEST_SUITE_P(
    ByteFields, ValueRoundTripTest,
    ::testing::Values(
        RoundTrip{kBytes, ENCODING_NONE, 16, u"0aFF", "bytes:0A FF", u"0aff"},
        RoundTrip{kBytes, ENCODING_NONE, 24, u"abc", "bytes:0A BC 00", u"0abc00"},  // zero-extended to n
        RoundTrip{kBytes, ENCODING_NONE, 12, u"7", "1110 0000 0000", u"0700"},         // ceil(12/8) bytes back
        RoundTrip{kBytes, ENCODING_BCD_P, 16, u"1299", "bytes:12 99", u"1299"},
        RoundTrip{kBytes, ENCODING_BCD_UP, 16, u"0109", "bytes:01 09", u"0109"},
        RoundTrip{kBytes, ENCODING_NONE, 0, u"", "", u""}));

// --- Decoding cases that encoding does not produce -----------------------------------------

struct DecodeCase {
    // There is no bit length here, because fn_Decode takes it from the number of bits in the
    // array.
    int dataType;
    int encoding;
    std::string bits;
    std::u16string text;
};

// The bits are a narrow string and Printable is given UTF-16 elsewhere, so they are widened first.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << "type " << c.dataType << " enc " << c.encoding << " bits " << Printable(Zov::Platform::Widen(c.bits));
}

class ValueDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ValueDecodeTest, BitsToText) {
    const DecodeCase& c = GetParam();
    auto value = MakeValue(c.dataType);
    // Decoding reports 0 for each case of the table, also for no bits at all and for a partial
    // nibble, byte or unit at the end.
    EXPECT_EQ(value->fn_Decode(Bits(c.bits), c.encoding), 0);
    EXPECT_EQ(Narrow(Formatted(*value)), Narrow(c.text));
}

// Sign and magnitude has its sign in the last bit given: 1001 is magnitude 1 with the sign set,
// and 1000 is plain 1. Packed nibbles are weighted by powers of ten without a check, so 0x1A is 10
// + 1 * 10 = 20 and 0xF0 is 15 * 10 = 150. Unpacked BCD has one digit per byte, lowest first.
// Under ENCODING_UTF8 the Unicode string still reads 16-bit units: 3D D8 00 DE is the surrogate
// pair D83D DE00. A byte field keeps a partial byte, so a ninth bit becomes 01.
INSTANTIATE_TEST_SUITE_P(
    All, ValueDecodeTest,
    ::testing::Values(
        DecodeCase{kInt32, ENCODING_2C, "1111", u"-1"},
        DecodeCase{kInt32, ENCODING_SM, "1001", u"-1"},
        DecodeCase{kInt32, ENCODING_SM, "1000", u"1"},
        DecodeCase{kInt32, ENCODING_SM, "1110 0001", u"-7"},
        DecodeCase{kInt32, ENCODING_1C, "0111", u"-1"},
        DecodeCase{kInt32, ENCODING_1C, "1111", u"0"},  // minus zero
        DecodeCase{kInt32, ENCODING_2C, "", u"0"},
        DecodeCase{kInt32, ENCODING_SM, "0x8000000005/40", u"-5"},
        DecodeCase{kUInt32, ENCODING_NONE, "", u"0"},
        DecodeCase{kUInt32, ENCODING_NONE, "0x1FFFFFFFF/33", u"4294967295"},  // bits above 32 ignored
        DecodeCase{kUInt32, ENCODING_BCD_P, "0010 1100 01", u"34"},  // a partial nibble is ignored
        DecodeCase{kUInt32, ENCODING_BCD_P, "0x4294967295/40", u"4294967295"},
        DecodeCase{kUInt32, ENCODING_BCD_P, "0x0012345678/40", u"12345678"},
        // Packed nibbles are summed as they are, one above 9 too: A at 10^0, 1 at 10^1.
        DecodeCase{kUInt32, ENCODING_BCD_P, "0x1A/8", u"20"},
        DecodeCase{kUInt32, ENCODING_BCD_P, "0xF0/8", u"150"},
        DecodeCase{kUInt32, ENCODING_BCD_UP, "bytes:04 03 02 01", u"1234"},
        DecodeCase{kFloat32, ENCODING_FLOAT_DEFAULT, "0xC0490FDB/32", u"-3.141593"},
        DecodeCase{kFloat64, ENCODING_FLOAT_DEFAULT, "0x400921FB54442D18/64", u"3.141593"},
        // Every byte is a character; one the code page has none for is U+0000, inside the text.
        DecodeCase{kAscii, ENCODING_ISO_8859_1, "bytes:E4 85 42", std::u16string(u"\u00E4\0B", 3)},
        DecodeCase{kAscii, ENCODING_ISO_8859_1, "bytes:41 42 00 00", std::u16string(u"AB\0\0", 4)},
        DecodeCase{kAscii, ENCODING_WINDOWS_1252, "bytes:41 81", std::u16string(u"A\0", 2)},
        DecodeCase{kAscii, ENCODING_ISO_8859_1, "1000 0010 0100 0010 1111", u"AB"},  // a partial byte is ignored
        DecodeCase{kUnicode, ENCODING_UCS2, "bytes:41 00 42", u"A"},        // a partial unit is ignored
        DecodeCase{kUnicode, ENCODING_UCS2, "bytes:41 00 00 00 42 00", std::u16string(u"A\0B", 3)},
        DecodeCase{kUnicode, ENCODING_UTF8, "bytes:3D D8 00 DE", u"\U0001F600"},
        DecodeCase{kBytes, ENCODING_NONE, "1111 1111 1", u"ff01"},
        DecodeCase{kBytes, ENCODING_BCD_P, "bytes:09 90", u"0990"}));

// The float values decode through their raw bits as the PDU packer sets them.
TEST(ValueFloatBitsTest, RawBitsBecomeThePattern) {
    // fn_SetRawBits takes no encoding: the bits are the pattern itself, and 0x3FC00000 is the
    // single 1.5.
    CZovKVTDataFloat32 single;
    single.fn_SetRawBits(Bits("0x3FC00000/32"));
    float f = 0;
    single.fn_GetFloat(&f);
    EXPECT_EQ(f, 1.5f);
    single.fn_SetRawBits(Bits("0x3F80/16"));  // missing high bits count as 0
    single.fn_GetFloat(&f);
    // The 16 bits fill the low half, so the pattern is 0x00003F80, a tiny subnormal number, and
    // not 0x3F800000, which would be 1.0. Comparing the bits shows exactly where they landed.
    EXPECT_EQ(std::bit_cast<uint32_t>(f), 0x3F80u);

    CZovKVTDataFloat64 dbl;
    // The pattern has the sign set, a biased exponent of 0x400, which means a factor of 2, and a
    // fraction of one quarter: -(1.25 * 2) is -2.5.
    dbl.fn_SetRawBits(Bits("0xC004000000000000/64"));
    double d = 0;
    dbl.fn_GetDouble(&d);
    EXPECT_EQ(d, -2.5);
}

// A float coded wider than its pattern keeps its sign in the top bit.
TEST(ValueFloatBitsTest, WiderCodingMovesTheSignToTheTopBit) {
    // The pattern of -1.0f is 0xBF800000. In 40 bits it stays whole in the low 32, and bit 39 is
    // set as well, which gives 0x80BF800000; the bits between them are zero.
    CZovKVTDataFloat32 single;
    single.fn_SetFloat(-1.0f);
    KVTByteArray bits;
    single.fn_Encode(bits, ENCODING_FLOAT_DEFAULT, 40);
    EXPECT_EQ(Show(bits), Show(Bits("0x80BF800000/40")));
    CZovKVTDataFloat32 back;
    // Decoding gets all 40 bits and has to arrive at the same single again, so the extra width
    // must not change the number.
    back.fn_Decode(bits, ENCODING_FLOAT_DEFAULT);
    EXPECT_TRUE(back.fn_IsEqual(single));
}

}  // namespace
