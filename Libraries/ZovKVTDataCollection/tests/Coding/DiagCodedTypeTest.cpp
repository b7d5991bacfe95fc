/*
 * Checks how CZovKVTDiagCodedType turns a coded type, a PDU, a byte position and a text into a bit
 * length, the byte counts of prefix and terminator, and the extra bytes to send. The mode decides
 * where a variable length comes from: decoding reads it from the PDU, encoding takes it from the
 * text, and pattern building leaves it at zero. CodedMinMax and CodedLeading build the types and
 * CodedResolve runs the resolution. Length violations of min-max types arrive as runtime errors,
 * the other failures tested here as ODX errors.
 */
#include "Coding/CodingModel.h"
#include "Data/ValueTestSupport.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTDiagCodedType.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataByteField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include <gtest/gtest.h>

#include <optional>

using namespace CodingModel;

namespace {

// Minimum and maximum count bytes, not characters or bits. Without a maximum the setter is not
// called at all, which leaves the length unlimited.
MinMaxLengthType CodedMinMax(int dataType, uint32_t min, std::optional<uint32_t> max, enumTermination termination) {
    MinMaxLengthType type;
    type.setBaseDataType(enumDataType(dataType));
    type.setMinLength(min);
    if (max) type.setMaxLength(*max);
    type.setTermination(termination);
    return type;
}

// The bit length set here is the width of the length prefix, not of the value; the number in the
// prefix then counts the bytes of the value.
LeadingLengthInfoType CodedLeading(uint32_t prefixBits, bool highLow = true, int dataType = DATATYPE_A_ASCIISTRING) {
    LeadingLengthInfoType type;
    type.setBaseDataType(enumDataType(dataType));
    type.setBitLength(prefixBits);
    type.setIsHighLowByteOrder(highLow);
    return type;
}

// Several tests pass a temporary type and query the result after it is gone, so the getters they
// use must not refer back to the type. No structure is handed over, so types that need a length
// key cannot be resolved through this helper.
CZovKVTDiagCodedType CodedResolve(const CZovODXDiagCodedType& type, const KVTByteArray& pdu, uint32_t position,
                             int mode = KVT_CODING_DECODE, const std::u16string& text = u"") {
    return CZovKVTDiagCodedType(&type, pdu, position, text, mode, nullptr);
}

// Catches only the runtime error class: an ODX error would escape and fail the test, so the class
// is checked along with code and text.
template <class F>
void ExpectSizeError(F&& f, const std::u16string& text) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << KVTTest::Narrow(text);
    } catch (const CZovKVTErrorRuntime& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_SIZE);
        EXPECT_EQ(KVTTest::Narrow(e.fn_GetErrorString()), KVTTest::Narrow(text));
    }
}

// Counterpart for ODX errors that compares the code alone and leaves the text open.
template <class F>
void ExpectOdxCode(F&& f, uint32_t code) {
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const CZovKVTErrorODX& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), code);
    }
}

TEST(DiagCodedType, StandardLengthCarriesLengthMaskAndProperties) {
    StandardLengthType type;
    type.setBaseDataType(DATATYPE_A_UINT32);
    type.setBaseTypeEncoding(ENCODING_BCD_P);
    type.setIsHighLowByteOrder(false);
    type.setBitLength(12);
    CZovODXStandardLengthType::BitMask mask;
    // The mask comes back as one byte per flag in the order of adding, and its four flags are not
    // stretched to the 12 bits of the value.
    for (bool bit : {true, false, true, true}) mask.Add(bit);
    type.setBitMask(mask);
    // A fixed length depends on neither mode nor data, so an empty PDU is enough in the three
    // modes.
    for (int mode : {KVT_CODING_DECODE, KVT_CODING_ENCODE, KVT_CODING_PATTERN}) {
        const CZovKVTDiagCodedType resolved = CodedResolve(type, {}, 0, mode);
        EXPECT_EQ(resolved.fn_GetBitLength(), 12u);
        EXPECT_EQ(resolved.fn_GetBitMask(), (KVTByteArray{1, 0, 1, 1}));
        EXPECT_EQ(resolved.fn_GetDataType(), DATATYPE_A_UINT32);
        EXPECT_EQ(resolved.fn_GetEncoding(), ENCODING_BCD_P);
        EXPECT_FALSE(resolved.fn_IsHighLowByteOrder());
        EXPECT_FALSE(resolved.fn_IsDynamicLength());
        EXPECT_EQ(resolved.fn_GetPrefixByteCount(), 0u);
        EXPECT_EQ(resolved.fn_GetTerminatorByteCount(), 0u);
        EXPECT_TRUE(resolved.fn_GetExtraBytes().empty());
    }
}

// One scan: byteLength is the value alone, counted from position, and terminatorBytes is what
// follows it and has to be skipped.
struct ScanCase {
    const char* name;
    uint32_t min;
    std::optional<uint32_t> max;
    KVTByteArray pdu;
    uint32_t position;
    uint32_t byteLength;
    uint32_t terminatorBytes;
};

TEST(DiagCodedType, MinMaxZeroTerminationScansForTheTerminator) {
    const KVTByteArray abZeroC{'A', 'B', 0x00, 'C'};
    // In A, B, 0, C the zero at offset 2 gives two value bytes and one terminator byte. Reaching
    // the maximum of 2 ends the scan first, so a zero behind it is not counted as a terminator. If
    // the PDU ends first, the terminator is still counted, and a minimum of 3 gives three bytes
    // although only two are present.
    const ScanCase cases[] = {
        {"from the start", 0, 10, abZeroC, 0, 2, 1},
        {"after one minimum byte", 1, 10, abZeroC, 0, 2, 1},
        {"right after the minimum", 2, 10, abZeroC, 0, 2, 1},
        {"the maximum ends the value", 0, 2, {'A', 'B', 0x00}, 0, 2, 0},
        {"at a byte position", 0, std::nullopt, {0x22, 'X', 0x00}, 1, 1, 1},
        {"the PDU ends first", 0, std::nullopt, {'A', 'B'}, 0, 2, 1},
        {"the minimum reaches the end", 3, std::nullopt, {'A', 'B'}, 0, 3, 1},
        {"empty value", 0, 4, {0x00}, 0, 0, 1},
    };
    for (const ScanCase& c : cases) {
        const auto type = CodedMinMax(DATATYPE_A_ASCIISTRING, c.min, c.max, TERMINATION_ZERO);
        const CZovKVTDiagCodedType resolved = CodedResolve(type, c.pdu, c.position);
        EXPECT_EQ(resolved.fn_GetBitLength(), 8 * c.byteLength) << c.name;
        EXPECT_EQ(resolved.fn_GetTerminatorByteCount(), c.terminatorBytes) << c.name;
        EXPECT_TRUE(resolved.fn_IsDynamicLength()) << c.name;
        EXPECT_TRUE(resolved.fn_GetExtraBytes().empty()) << c.name;
    }
}

TEST(DiagCodedType, MinMaxHexFfOfUnicodeStringsScansTwoBytesAtATime) {
    const auto type = CodedMinMax(DATATYPE_A_UNICODE2STRING, 0, std::nullopt, TERMINATION_HEX_FF);
    // 0xFF of one unit and the next does not count: units are compared whole.
    const KVTByteArray pdu{0x00, 0x41, 0x00, 0xFF, 0xFF, 0x42, 0xFF, 0xFF, 0x00};
    // The units are 0x0041, 0x00FF, 0xFF42 and 0xFFFF. The neighbouring 0xFF bytes at offsets 3
    // and 4 belong to different units, so the value ends at offset 6.
    const CZovKVTDiagCodedType resolved = CodedResolve(type, pdu, 0);
    EXPECT_EQ(resolved.fn_GetBitLength(), 6 * 8u);
    EXPECT_EQ(resolved.fn_GetTerminatorByteCount(), 2u);

    // A PDU that ends inside a unit: the half unit is no terminator and is not read past its
    // end; the value runs to a length the PDU does not hold, which its extraction reports.
    const CZovKVTDiagCodedType cut = CodedResolve(type, {0x00, 0x41, 0xFF}, 0);
    // The scan advances by whole units, so it stops at 4 bytes, one more than the PDU has.
    EXPECT_EQ(cut.fn_GetBitLength(), 4 * 8u);
}

TEST(DiagCodedType, MinMaxEndOfPduTakesTheRestUpToTheMaximum) {
    const KVTByteArray pdu(8, 0x11);
    const auto unbounded = CodedMinMax(DATATYPE_A_BYTEFIELD, 0, std::nullopt, TERMINATION_END_OF_PDU);
    // 8 - 3 = 5 bytes are left, which makes 40 bits.
    EXPECT_EQ(CodedResolve(unbounded, pdu, 3).fn_GetBitLength(), 40u);
    EXPECT_EQ(CodedResolve(unbounded, pdu, 3).fn_GetTerminatorByteCount(), 0u);
    // A position exactly at the end is allowed and gives an empty value.
    EXPECT_EQ(CodedResolve(unbounded, pdu, 8).fn_GetBitLength(), 0u);
    const auto bounded = CodedMinMax(DATATYPE_A_BYTEFIELD, 0, 4, TERMINATION_END_OF_PDU);
    // Five bytes are left, but the maximum of 4 caps the length at 32 bits.
    EXPECT_EQ(CodedResolve(bounded, pdu, 3).fn_GetBitLength(), 32u);
    const auto needsSix = CodedMinMax(DATATYPE_A_BYTEFIELD, 6, std::nullopt, TERMINATION_END_OF_PDU);
    // Five bytes cannot satisfy a minimum of 6. Unlike the zero-terminated scan, which runs on to
    // its minimum, this termination throws.
    ExpectSizeError([&] { CodedResolve(needsSix, pdu, 3); }, u"Data size below minimum length.");
}

TEST(DiagCodedType, MinMaxPastTheEndOfThePduLeavesALengthNoPduHolds) {
    const auto type = CodedMinMax(DATATYPE_A_BYTEFIELD, 0, std::nullopt, TERMINATION_END_OF_PDU);
    // Position 6 lies behind the 4 bytes. A length of 0 would pass for an empty value, so a huge
    // one is expected instead; the checks fix its range and that it is whole bytes, not the exact
    // number.
    const CZovKVTDiagCodedType resolved = CodedResolve(type, KVTByteArray(4, 0), 6);
    EXPECT_GE(resolved.fn_GetBitLength(), 0xFFFF0000u);
    EXPECT_EQ(resolved.fn_GetBitLength() % 8, 0u);
}

TEST(DiagCodedType, MinMaxEncodingTakesTheLengthFromTheText) {
    const auto zero = CodedMinMax(DATATYPE_A_ASCIISTRING, 0, 10, TERMINATION_ZERO);
    const CZovKVTDiagCodedType ascii = CodedResolve(zero, {}, 0, KVT_CODING_ENCODE, u"ABC");
    EXPECT_EQ(ascii.fn_GetBitLength(), 24u);
    EXPECT_EQ(ascii.fn_GetTerminatorByteCount(), 1u);
    EXPECT_EQ(ascii.fn_GetExtraBytes(), KVTByteArray{0x00});

    const auto ff = CodedMinMax(DATATYPE_A_UNICODE2STRING, 0, 10, TERMINATION_HEX_FF);
    // Two characters of two bytes each make 32 bits, and the terminator is one whole unit as well.
    const CZovKVTDiagCodedType ucs2 = CodedResolve(ff, {}, 0, KVT_CODING_ENCODE, u"AB");
    EXPECT_EQ(ucs2.fn_GetBitLength(), 32u);
    EXPECT_EQ(ucs2.fn_GetExtraBytes(), (KVTByteArray{0xFF, 0xFF}));

    const auto exact = CodedMinMax(DATATYPE_A_ASCIISTRING, 0, 3, TERMINATION_ZERO);  // no room for a terminator
    // The text fills the maximum of 3, which ends the value by itself. This matches decoding,
    // where reaching the maximum leaves no terminator to skip.
    EXPECT_EQ(CodedResolve(exact, {}, 0, KVT_CODING_ENCODE, u"ABC").fn_GetTerminatorByteCount(), 0u);
    EXPECT_TRUE(CodedResolve(exact, {}, 0, KVT_CODING_ENCODE, u"ABC").fn_GetExtraBytes().empty());

    const auto endOfPdu = CodedMinMax(DATATYPE_A_ASCIISTRING, 0, 10, TERMINATION_END_OF_PDU);
    EXPECT_TRUE(CodedResolve(endOfPdu, {}, 0, KVT_CODING_ENCODE, u"ABC").fn_GetExtraBytes().empty());

    // Five bytes against a maximum of 4 here and against a minimum of 6 below: both limits are
    // enforced on the text before anything is encoded.
    ExpectSizeError([&] { CodedResolve(CodedMinMax(DATATYPE_A_ASCIISTRING, 0, 4, TERMINATION_ZERO), {}, 0, KVT_CODING_ENCODE, u"ABCDE"); },
                    u"Data size above maximum length.");
    ExpectSizeError([&] { CodedResolve(CodedMinMax(DATATYPE_A_ASCIISTRING, 6, 10, TERMINATION_ZERO), {}, 0, KVT_CODING_ENCODE, u"ABCDE"); },
                    u"Data size below minimum length.");
    ExpectOdxCode([&] { CodedResolve(CodedMinMax(DATATYPE_A_UTF8STRING, 0, 10, TERMINATION_ZERO), {}, 0, KVT_CODING_ENCODE, u"A"); },
                  DATA_DATA_TYP_NOT_SUPPORTED);
}

// Two hex digits make a byte; a digit left over makes none. The value itself reads the odd text
// as if led by a '0' and so holds one byte more than its coded length: encoding refuses it
// instead of sending something else.
TEST(DiagCodedType, OddByteFieldTextsCountWholeDigitPairs) {
    const auto type = CodedMinMax(DATATYPE_A_BYTEFIELD, 0, 10, TERMINATION_END_OF_PDU);
    // Five digits hold two whole pairs, so the length is 16 bits.
    const CZovKVTDiagCodedType resolved = CodedResolve(type, {}, 0, KVT_CODING_ENCODE, u"0aff1");
    EXPECT_EQ(resolved.fn_GetBitLength(), 16u);
    EXPECT_EQ(CZovKVTDiagCodedType::fn_ByteLengthOfText(DATATYPE_A_BYTEFIELD, u"0aff"), 2u);
    EXPECT_EQ(CZovKVTDiagCodedType::fn_ByteLengthOfText(DATATYPE_A_BYTEFIELD, u"a"), 0u);
    EXPECT_EQ(CZovKVTDiagCodedType::fn_ByteLengthOfText(DATATYPE_A_BYTEFIELD, u""), 0u);
    // The length prefix follows the same count and announces 2 bytes.
    EXPECT_EQ(CodedResolve(CodedLeading(8, true, DATATYPE_A_BYTEFIELD), {}, 0, KVT_CODING_ENCODE, u"0aff1")
                  .fn_GetExtraBytes(),
              KVTByteArray{0x02});

    CZovKVTDataByteField value;
    value.fn_SetValueFromString(u"0aff1");
    KVTByteArray bits;
    // Read with a leading zero the text is 00 AF F1, three bytes against a coded length of two,
    // hence the error.
    KVTTest::ExpectOdxError([&] { value.fn_Encode(bits, ENCODING_NONE, resolved.fn_GetBitLength()); },
                            KVT_DC_ODX_INVALID_CONFIG_PARAM, u"Value Length");
}

TEST(DiagCodedType, MinMaxPatternBuildingHasNoLength) {
    const auto type = CodedMinMax(DATATYPE_A_ASCIISTRING, 5, 10, TERMINATION_ZERO);
    // Three characters would miss the minimum of 5 when encoding, and the PDU holds a terminator
    // that decoding would find. Pattern building looks at neither and raises no error.
    const CZovKVTDiagCodedType resolved = CodedResolve(type, {'A', 0x00}, 0, KVT_CODING_PATTERN, u"ABC");
    EXPECT_EQ(resolved.fn_GetBitLength(), 0u);
    EXPECT_EQ(resolved.fn_GetTerminatorByteCount(), 0u);
    EXPECT_TRUE(resolved.fn_IsDynamicLength());
}

TEST(DiagCodedType, LeadingLengthDecodesThePrefixInEitherByteOrder) {
    const CZovKVTDiagCodedType oneByte = CodedResolve(CodedLeading(8), {0x03, 'A', 'B', 'C'}, 0);
    EXPECT_EQ(oneByte.fn_GetBitLength(), 24u);
    EXPECT_EQ(oneByte.fn_GetPrefixByteCount(), 1u);
    EXPECT_TRUE(oneByte.fn_IsDynamicLength());

    // The prefix starts at position 1, behind the 0x99. Low byte first, 0x03 0x00 reads as 3
    // bytes, the same as 0x00 0x03 with the high byte first.
    const CZovKVTDiagCodedType lowHigh = CodedResolve(CodedLeading(16, false), {0x99, 0x03, 0x00}, 1);
    EXPECT_EQ(lowHigh.fn_GetBitLength(), 24u);
    EXPECT_EQ(lowHigh.fn_GetPrefixByteCount(), 2u);
    const CZovKVTDiagCodedType highLow = CodedResolve(CodedLeading(16, true), {0x00, 0x03}, 0);
    EXPECT_EQ(highLow.fn_GetBitLength(), 24u);

    // Twelve bits take up two prefix bytes; of 0xF005 the lower twelve bits remain, which is 5.
    const CZovKVTDiagCodedType twelveBits = CodedResolve(CodedLeading(12), {0xF0, 0x05}, 0);  // upper nibble not counted
    EXPECT_EQ(twelveBits.fn_GetBitLength(), 5u * 8);
    EXPECT_EQ(twelveBits.fn_GetPrefixByteCount(), 2u);
}

TEST(DiagCodedType, LeadingLengthPrefixBeyondThePduGivesLengthZero) {
    // The prefix needs two bytes and the PDU has one. No error is raised here, and the prefix
    // still counts with its full size.
    const CZovKVTDiagCodedType resolved = CodedResolve(CodedLeading(16), {0x00}, 0);
    EXPECT_EQ(resolved.fn_GetBitLength(), 0u);
    EXPECT_EQ(resolved.fn_GetPrefixByteCount(), 2u);
}

TEST(DiagCodedType, LeadingLengthHugePrefixDoesNotWrapIntoASmallLength) {
    // 0x20000001 bytes would be 8 bits after a 32-bit wrap.
    const CZovKVTDiagCodedType resolved = CodedResolve(CodedLeading(32), {0x20, 0x00, 0x00, 0x01}, 0);
    // The length saturates at the largest multiple of 8 that 32 bits hold.
    EXPECT_EQ(resolved.fn_GetBitLength(), 0xFFFFFFF8u);
}

TEST(DiagCodedType, LeadingLengthEncodingBuildsThePrefix) {
    // Three one-byte characters give the number 3, widened to the two bytes of the prefix.
    const CZovKVTDiagCodedType sixteen = CodedResolve(CodedLeading(16, false), {}, 0, KVT_CODING_ENCODE, u"ABC");
    EXPECT_EQ(sixteen.fn_GetBitLength(), 24u);
    EXPECT_EQ(sixteen.fn_GetExtraBytes(), (KVTByteArray{0x00, 0x03}));  // high byte first here
    EXPECT_EQ(sixteen.fn_GetPrefixByteCount(), 2u);

    const CZovKVTDiagCodedType ucs2 =
        CodedResolve(CodedLeading(8, true, DATATYPE_A_UNICODE2STRING), {}, 0, KVT_CODING_ENCODE, u"AB");
    // The prefix counts bytes, so two characters of two bytes give 4.
    EXPECT_EQ(ucs2.fn_GetExtraBytes(), KVTByteArray{0x04});

    // The 5 in the PDU is not read when building a pattern, but the room for the prefix is still
    // reported.
    const CZovKVTDiagCodedType pattern = CodedResolve(CodedLeading(8), {0x05}, 0, KVT_CODING_PATTERN);
    EXPECT_EQ(pattern.fn_GetBitLength(), 0u);
    EXPECT_EQ(pattern.fn_GetPrefixByteCount(), 1u);

    // A length the prefix cannot hold is refused rather than cut.
    ExpectOdxCode([&] { CodedResolve(CodedLeading(2), {}, 0, KVT_CODING_ENCODE, u"ABCD"); }, KVT_DC_ODX_INVALID_CONFIG_PARAM);
    // A length can be taken from a text only for types whose text has a byte count; a 32-bit
    // integer is not one of them.
    ExpectOdxCode([&] { CodedResolve(CodedLeading(8, true, DATATYPE_A_INT32), {}, 0, KVT_CODING_ENCODE, u"1"); },
                  DATA_DATA_TYP_NOT_SUPPORTED);
}

TEST(DiagCodedType, LengthKeyValueCountsBits) {
    CZovKVTDataStructure structure(u"S");
    // The text 16 is taken as 16 bits, unlike a leading length, whose number counts bytes.
    structure.fn_CreateNewParameter(u"LEN", u"16");
    EXPECT_EQ(CZovKVTDiagCodedType::fn_BitLengthFromLengthKey(&structure, u"LEN"), 16u);
    KVTTest::ExpectOdxError([&] { CZovKVTDiagCodedType::fn_BitLengthFromLengthKey(&structure, u"OTHER"); },
                            DATA_DATA_MISSING_ODX_COMPONENT, u"LENGTH-KEY not found.");
    // The name matches and the value would do, but the key is searched among the parameters of a
    // structure, so a lone parameter does not serve as its own key.
    CZovKVTDataParameter notAStructure(u"P", u"16");
    KVTTest::ExpectOdxError([&] { CZovKVTDiagCodedType::fn_BitLengthFromLengthKey(&notAStructure, u"P"); },
                            DATA_DATA_MISSING_ODX_COMPONENT, u"LENGTH-KEY not found.");
    KVTTest::ExpectOdxError([&] { CZovKVTDiagCodedType::fn_BitLengthFromLengthKey(nullptr, u"LEN"); },
                            DATA_DATA_MISSING_ODX_COMPONENT, u"LENGTH-KEY not found.");
}

TEST(DiagCodedType, ParamLengthWithoutLengthKeyIsMissing) {
    // The type names no length key, so the lookup fails although a structure is supplied.
    ParamLengthInfoType type;
    CZovKVTDataStructure structure(u"S");
    KVTTest::ExpectOdxError([&] { CZovKVTDiagCodedType(&type, {}, 0, u"", KVT_CODING_DECODE, &structure); },
                            DATA_DATA_MISSING_ODX_COMPONENT, u"LENGTH-KEY not found.");
}

TEST(DiagCodedType, NoCodedTypeIsUnsupported) {
    // Without a type there is no kind of length to resolve, and the constructor throws an error
    // code of its own.
    ExpectOdxCode([] { CZovKVTDiagCodedType(nullptr, {}, 0, u"", KVT_CODING_DECODE, nullptr); },
                  DATA_DATA_DIAGCODEDTYPE_NOT_SUPPORTED);
}

}  // namespace
