/*
 * Drives CZovKVTPackExtractPDU in its three directions: decoding parameters out of an answer,
 * encoding them into a request, and building the pattern and mask of an expected response. A Store
 * holds the coded types and DOPs that the parameter descriptions point to, so it has to outlive
 * them. A new packer handles each parameter, while the data structure and the PDU or pattern are
 * shared; through these, a parameter without a position finds the end of the one before it. Small
 * helpers turn results into text so that tables of cases can be compared, and two exhaustive loops
 * compare number coding with a plain bit-by-bit calculation.
 */
#include "Coding/ParamModel.h"
#include "Data/ValueTestSupport.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include <Zov/Platform/Text.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace ParamModel;

namespace {

// fn_ExtractValue returns an int, so the code is converted once here and compared directly.
const int kPduSmall = int(DATA_RUNTIME_PDU_SMALL);

// The first byte is printed without a leading blank, the rest with one. Four characters hold the
// longest piece: a blank, two digits and the closing zero.
std::string SpacedHex(const KVTByteArray& bytes) {
    std::string out;
    char buffer[4];
    for (uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, out.empty() ? "%02X" : " %02X", b);
        out += buffer;
    }
    return out;
}

std::string InternalText(const CZovKVTPackExtractPDU& packer) {
    // A distinct marker keeps "no value was decoded" apart from a decoded empty string.
    if (!packer.fn_GetInternalValue()) return "<none>";
    std::u16string text;
    packer.fn_GetInternalValue()->fn_FormatValue(text);
    return KVTTest::Narrow(text);
}

// Decodes one parameter (the first of its structure) out of the PDU.
struct Decoded {
    int result;
    std::string internal;
};
// A fresh structure is used for each call, so a parameter without a position starts at byte 0. The
// value is returned as text because the packer that owns it ends with this function.
Decoded DecodeParam(const CZovKVTParamSource& param, const KVTByteArray& pdu) {
    CZovKVTDataStructure root;
    CZovKVTPackExtractPDU packer;
    const int result = packer.fn_ExtractValue(param, pdu, root.fn_CreateNewParameterDc(u"P"), false, nullptr, nullptr);
    return {result, InternalText(packer)};
}

// Encodes parameters one after the other into a request, as the request encoder does, and
// cuts the request to its furthest end.
struct Request {
    // Meant to be called once per object: the names start again at P0, while root and pdu keep
    // what was encoded before.
    std::string Encode(std::initializer_list<std::pair<CZovKVTParamSource, std::u16string>> params) {
        int i = 0;
        for (const auto& [param, text] : params) {
            // Gives the nodes separate names P0, P1 and so on. They all hang under one root, which
            // is what lets a later parameter be placed behind the earlier ones.
            CZovKVTDataParameter* node = root.fn_CreateNewParameterDc(u"P" + std::u16string(1, char16_t(u'0' + i++)));
            node->fn_SetValue(text);
            CZovKVTPackExtractPDU packer;
            packer.fn_PackValue(param, pdu, node);
        }
        // fn_GetMax is the end of the furthest value. Bytes written beyond it, such as a
        // terminator after the last parameter, are dropped here.
        pdu.fn_GetBytes().resize(size_t(pdu.fn_GetMax()));
        return SpacedHex(pdu.fn_GetBytes());
    }
    CZovKVTDataStructure root;
    CZovKVTPdu pdu;
};

// Builds the expected-response pattern of parameters in turn until one stops it.
struct Pattern {
    // Returns true as soon as one parameter sets the stop flag; the parameters after it are not
    // looked at. Pattern and mask then hold what was built up to that point.
    bool Build(std::initializer_list<CZovKVTParamSource> params) {
        int i = 0;
        for (const CZovKVTParamSource& param : params) {
            CZovKVTPackExtractPDU packer;
            // Set anew for each parameter, so a flag from an earlier one cannot end the loop.
            bool stop = false;
            packer.fn_PackExpectedValue(param, pattern, mask,
                                        root.fn_CreateNewParameterDc(u"P" + std::u16string(1, char16_t(u'0' + i++))),
                                        &stop);
            if (stop) return true;
        }
        return false;
    }
    CZovKVTDataStructure root;
    KVTByteArray pattern;
    KVTByteArray mask;
};

template <class Error>
void ExpectError(const std::function<void()>& f, uint32_t code, const std::string& text) {
    // Only the given error class is caught. An exception of an unrelated type leaves this helper
    // and makes the test fail as unexpected. Both the code and the complete message must match.
    try {
        f();
        ADD_FAILURE() << "no error, expected " << text;
    } catch (const Error& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), code);
        EXPECT_EQ(KVTTest::Narrow(e.fn_GetErrorString()), text);
    }
}

// ---- decoding -------------------------------------------------------------------------------

TEST(PackExtract, DecodesCodedValuesOutOfTheAnswer) {
    // Byte order acts differently by type. Numbers and UCS-2 units are swapped, ASCII text reads
    // the same in both orders, and a byte field of standard length is reversed when high-low. A
    // byte field that runs to the end of the PDU keeps its order in both cases.
    Store model;
    struct Case {
        const char* what;
        CZovKVTParamSource param;
        KVTByteArray pdu;
        std::string internal;
    };
    // Shortens the many unsigned cases. An empty mask list means that no bits are cleared.
    auto uint = [&](uint32_t bits, bool highLow = true, std::initializer_list<bool> mask = {}) {
        return model.IdenticalDop(Std(DATATYPE_A_UINT32, bits, highLow, std::nullopt, mask), DATATYPE_A_UINT32);
    };
    // Some values traced: A5 at bit 4 gives 0xA = 10, and clearing bit 1 of 1010 leaves 1000 = 8.
    // AB C0 shifted down by 4 is 0xABC = 2748. 01 02 03 low-high is 0x030201 = 197121. The signed
    // nibble 0xD is 13 - 16 = -3, and 0x805 in sign-magnitude has its top bit set and magnitude 5,
    // so -5.
    const Case cases[] = {
        {"16 bits high-low", Value(uint(16), 1), {0x62, 0x01, 0x02}, "258"},
        {"16 bits low-high", Value(uint(16, false), 1), {0x62, 0x01, 0x02}, "513"},
        {"4 bits at bit 4", Value(uint(4), 0, 4), {0xA5}, "10"},
        // Element 1 is cleared; element 3 lies beyond the mask and is kept.
        {"4 bits at bit 4, masked", Value(uint(4, true, {true, false, true}), 0, 4), {0xA5}, "8"},
        {"4 bits at bit 4, fully masked", Value(uint(4, true, {true, false, true, false}), 0, 4), {0xA5}, "0"},
        {"12 bits at bit 4 over two bytes", Value(uint(12), 0, 4), {0xAB, 0xC0}, "2748"},
        {"24 bits low-high", Value(uint(24, false), 0), {0x01, 0x02, 0x03}, "197121"},
        {"signed 2C", Value(model.IdenticalDop(Std(DATATYPE_A_INT32, 8), DATATYPE_A_INT32), 0), {0xFE}, "-2"},
        {"signed nibble", Value(model.IdenticalDop(Std(DATATYPE_A_INT32, 4), DATATYPE_A_INT32), 0, 4), {0xD0}, "-3"},
        {"signed 12 bits", Value(model.IdenticalDop(Std(DATATYPE_A_INT32, 12), DATATYPE_A_INT32), 0), {0x0F, 0xFE},
         "-2"},
        {"sign-magnitude 12 bits", Value(model.IdenticalDop(Std(DATATYPE_A_INT32, 12, true, ENCODING_SM), DATATYPE_A_INT32), 0),
         {0x08, 0x05}, "-5"},
        {"float32", Value(model.IdenticalDop(Std(DATATYPE_A_FLOAT32, 32), DATATYPE_A_FLOAT32), 0),
         {0x3F, 0xC0, 0x00, 0x00}, "1.500000"},
        {"float32 low-high", Value(model.IdenticalDop(Std(DATATYPE_A_FLOAT32, 32, false), DATATYPE_A_FLOAT32), 0),
         {0x00, 0x00, 0xC0, 0x3F}, "1.500000"},
        {"ASCII high-low", Value(model.IdenticalDop(Std(DATATYPE_A_ASCIISTRING, 16), DATATYPE_A_UNICODE2STRING), 0),
         {0x41, 0x42}, "AB"},
        {"ASCII low-high",
         Value(model.IdenticalDop(Std(DATATYPE_A_ASCIISTRING, 16, false), DATATYPE_A_UNICODE2STRING), 0),
         {0x41, 0x42}, "AB"},
        {"UCS-2 high-low",
         Value(model.IdenticalDop(Std(DATATYPE_A_UNICODE2STRING, 32), DATATYPE_A_UNICODE2STRING), 0),
         {0x00, 0x41, 0x00, 0x42}, "AB"},
        {"UCS-2 low-high",
         Value(model.IdenticalDop(Std(DATATYPE_A_UNICODE2STRING, 32, false), DATATYPE_A_UNICODE2STRING), 0),
         {0x41, 0x00, 0x42, 0x00}, "AB"},
        {"byte field high-low", Value(model.IdenticalDop(Std(DATATYPE_A_BYTEFIELD, 16), DATATYPE_A_BYTEFIELD), 0),
         {0x0A, 0xFF}, "ff0a"},
        {"byte field low-high",
         Value(model.IdenticalDop(Std(DATATYPE_A_BYTEFIELD, 16, false), DATATYPE_A_BYTEFIELD), 0), {0x0A, 0xFF},
         "0aff"},
        {"byte field to the end, high-low",
         Value(model.IdenticalDop(MinMax(DATATYPE_A_BYTEFIELD, 0, std::nullopt, TERMINATION_END_OF_PDU),
                                  DATATYPE_A_BYTEFIELD),
               0),
         {0x0A, 0xFF}, "0aff"},
        {"byte field to the end, low-high",
         Value(model.IdenticalDop(MinMax(DATATYPE_A_BYTEFIELD, 0, std::nullopt, TERMINATION_END_OF_PDU, false),
                                  DATATYPE_A_BYTEFIELD),
               0),
         {0x0A, 0xFF}, "0aff"},
        {"zero-terminated ASCII",
         Value(model.IdenticalDop(MinMax(DATATYPE_A_ASCIISTRING, 0, 10, TERMINATION_ZERO), DATATYPE_A_UNICODE2STRING),
               1),
         {0x62, 'A', 'B', 0x00, 'C'}, "AB"},
        {"leading length ASCII",
         Value(model.IdenticalDop(Leading(DATATYPE_A_ASCIISTRING, 8), DATATYPE_A_UNICODE2STRING), 1),
         {0x62, 0x03, 'A', 'B', 'C', 'D'}, "ABC"},
        {"coded const", CodedConst(model.Keep(Std(DATATYPE_A_UINT32, 8)), u"98", 0), {0x62}, "98"},
        {"value ending exactly at the end", Value(uint(16), 1), {0x62, 0x01, 0x02}, "258"},
    };
    for (const Case& c : cases) {
        // Each case gets its own structure, so positions do not carry over from one case to the
        // next.
        const Decoded d = DecodeParam(c.param, c.pdu);
        EXPECT_EQ(d.result, 0) << c.what;
        EXPECT_EQ(d.internal, c.internal) << c.what;
    }
}

// The DOP of a plain number of `bits` bits (two's complement when signed), for the bit-by-bit
// comparisons below.
const CZovODXDataObjectProp* WholeNumberDop(Store& model, bool isSigned, uint32_t bits, bool highLow) {
    const int type = isSigned ? DATATYPE_A_INT32 : DATATYPE_A_UINT32;
    // Only signed numbers name an encoding; unsigned ones leave it unset. The same type serves as
    // coded and physical type, so the value passes through unchanged.
    return model.IdenticalDop(Std(type, bits, highLow, isSigned ? std::optional<int>(ENCODING_2C) : std::nullopt),
                              type);
}

// Plain numbers are read by a shorter road than other values; every length, bit position and
// byte order must give what reading the bits one by one gives.
TEST(PackExtract, NumbersOfEveryWidthAndBitPositionDecodeBitByBit) {
    Store model;
    // A fixed seed gives the same bytes in every run, so a failing combination can be repeated.
    std::mt19937 random(7);
    for (const bool isSigned : {false, true})
        for (const bool highLow : {true, false})
            for (uint32_t bits = 1; bits <= 32; ++bits)
                for (uint32_t bitPosition = 0; bitPosition < 8; ++bitPosition) {
                    const auto* dop = WholeNumberDop(model, isSigned, bits, highLow);
                    // Number of bytes touched, rounded up: 12 bits at bit 4 give (12 + 4 + 7) / 8
                    // = 2. The largest case, 32 bits at bit 7, needs 5 bytes, one more than a
                    // 32-bit word holds.
                    const uint32_t span = (bits + bitPosition + 7) / 8;
                    // One extra byte in front and one behind hold random content, so reading a
                    // neighbouring byte by mistake is likely to change the result.
                    KVTByteArray pdu(1 + span + 1);
                    for (uint8_t& b : pdu) b = uint8_t(random());
                    // Bit j of the value is bit bitPosition + j of the span, counted from the least
                    // significant bit of its least significant byte.
                    uint64_t expected = 0;
                    for (uint32_t j = 0; j < bits; ++j) {
                        const uint32_t at = bitPosition + j;
                        // The least significant byte is the last of the span when high-low and the
                        // first when low-high. With a span of 2, bit 9 lies in byte 0 or byte 1
                        // respectively.
                        const uint32_t byte = highLow ? span - 1 - at / 8 : at / 8;
                        if ((pdu[1 + byte] >> (at % 8)) & 1u) expected |= uint64_t(1) << j;
                    }
                    std::string text = std::to_string(expected);
                    // Two's complement: if the top bit is set, 2^bits is subtracted, so 13 in 4
                    // bits becomes 13 - 16 = -3. The arithmetic is 64 bits wide because 2^32 does
                    // not fit into 32.
                    if (isSigned && (expected >> (bits - 1)) & 1u) text = std::to_string(int64_t(expected) - (int64_t(1) << bits));
                    const Decoded d = DecodeParam(Value(dop, 1, bitPosition), pdu);
                    EXPECT_EQ(d.result, 0);
                    EXPECT_EQ(d.internal, text) << (isSigned ? "signed " : "unsigned ") << bits << " bits at bit "
                                                << bitPosition << (highLow ? " high-low" : " low-high");
                }
}

// An answer that is too short is an ordinary outcome, reported by return code and without an
// internal value. No exception is expected, not even for extreme lengths and positions.
TEST(PackExtract, ValueOutsideTheAnswerIsTheShortPduResult) {
    Store model;
    auto* word = model.IdenticalDop(Std(DATATYPE_A_UINT32, 16), DATATYPE_A_UINT32);
    struct Case {
        const char* what;
        CZovKVTParamSource param;
        KVTByteArray pdu;
    };
    // The large numbers would wrap around in 32-bit arithmetic and then seem to fit. Byte position
    // 0xFFFFFFFF plus 2 bytes would become 1, the size of the answer; a length of 0xFFFFFFFF
    // behind a 4-byte prefix would end at 3; and 0xFFFFFFF8 bits at bit 7, rounded up to bytes,
    // would come out as 0. The bounds check therefore has to work without wrapping.
    const Case cases[] = {
        {"empty answer", Value(word, 0), {}},
        {"half of the value inside", Value(word, 1), {0x62, 0x01}},
        {"value past the end", Value(word, 7), {0x62, 0x01}},
        {"4 bits at bit 4 of a missing byte", Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 4), DATATYPE_A_UINT32), 1, 4),
         {0x62}},
        {"length prefix claims more than arrived",
         Value(model.IdenticalDop(Leading(DATATYPE_A_ASCIISTRING, 8), DATATYPE_A_UNICODE2STRING), 0),
         {0xFF, 'A', 'B'}},
        {"32-bit length prefix of 0xFFFFFFFF",
         Value(model.IdenticalDop(Leading(DATATYPE_A_BYTEFIELD, 32), DATATYPE_A_BYTEFIELD), 0),
         {0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {"length prefix cut off", Value(model.IdenticalDop(Leading(DATATYPE_A_BYTEFIELD, 16), DATATYPE_A_BYTEFIELD), 2),
         {0x62, 0x00, 0x01}},
        {"rest of the answer starting past its end",
         Value(model.IdenticalDop(MinMax(DATATYPE_A_BYTEFIELD, 0, std::nullopt, TERMINATION_END_OF_PDU),
                                  DATATYPE_A_BYTEFIELD),
               5),
         {0x62, 0x01}},
        {"bit length near 4 Gi", Value(model.IdenticalDop(Std(DATATYPE_A_BYTEFIELD, 0xFFFFFFF8u), DATATYPE_A_BYTEFIELD), 0, 7),
         {0x62}},
        {"byte position near 4 Gi", Value(word, 0xFFFFFFFFu), {0x62}},
    };
    for (const Case& c : cases) {
        const Decoded d = DecodeParam(c.param, c.pdu);
        EXPECT_EQ(d.result, kPduSmall) << c.what;
        // The failed packer must not be left holding a partly read value.
        EXPECT_EQ(d.internal, "<none>") << c.what;
    }
}

TEST(PackExtract, ParametersOfOneAnswerFollowEachOtherAndStopAtItsEnd) {
    Store model;
    auto* sid = model.Keep(Std(DATATYPE_A_UINT32, 8));
    auto* name = model.IdenticalDop(MinMax(DATATYPE_A_ASCIISTRING, 0, std::nullopt, TERMINATION_ZERO),
                                    DATATYPE_A_UNICODE2STRING);
    auto* word = model.IdenticalDop(Std(DATATYPE_A_UINT32, 16), DATATYPE_A_UINT32);
    // Only the first parameter has a position; the others follow on. The name takes bytes 1 and 2,
    // and its zero at byte 3 is skipped as well, so the first word reads 12 34 = 4660 from byte 4.
    // The second word starts at byte 6, needs two bytes and finds one.
    const CZovKVTParamSource params[] = {CodedConst(sid, u"98", 0), Value(name), Value(word), Value(word)};
    const KVTByteArray pdu = {0x62, 'H', 'i', 0x00, 0x12, 0x34, 0x56};
    const std::pair<int, std::string> expected[] = {{0, "98"}, {0, "Hi"}, {0, "4660"}, {kPduSmall, "<none>"}};
    // One structure for the whole answer: the start of a parameter is derived from the nodes
    // already in it. Decoding the parameters into separate structures would put each of them at
    // byte 0.
    CZovKVTDataStructure root;
    for (int i = 0; i < 4; ++i) {
        CZovKVTPackExtractPDU packer;
        const int result =
            packer.fn_ExtractValue(params[i], pdu, root.fn_CreateNewParameterDc(u"P" + std::u16string(1, char16_t(u'0' + i))),
                                   false, nullptr, nullptr);
        EXPECT_EQ(result, expected[i].first) << i;
        EXPECT_EQ(InternalText(packer), expected[i].second) << i;
    }
}

TEST(PackExtract, DecodingConvertsToThePhysicalValueWithUnit) {
    Store model;
    // The physical value is 10 + 0.5 * coded. The upper limit of 100 is open, so 100 itself would
    // already lie outside.
    auto* speed = model.Dop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_FLOAT64, CodingModel::MakeLinear({10, 0.5}),
                            CodingModel::MakeConstraint(std::nullopt, CodingModel::L{100, INTERVAL_OPEN}), u"km/h");
    CZovKVTDataStructure root;
    CZovKVTDataParameter* node = root.fn_CreateNewParameterDc(u"Speed");
    CZovKVTPackExtractPDU packer;
    // Coded 4 gives 10 + 0.5 * 4 = 12. A mapping is asked for here, but both output pointers may
    // be null.
    ASSERT_EQ(packer.fn_ExtractValue(Value(speed, 0), {0x04}, node, true, nullptr, nullptr), 0);
    ASSERT_NE(packer.fn_GetPhysicalValue(), nullptr);
    // Both calls write to the same node, so the internal text 4 replaces the physical text
    // 12.000000.
    packer.fn_SetPhysicalText(node);
    EXPECT_EQ(KVTTest::Narrow(node->fn_GetValueAsString()), "12.000000");
    packer.fn_SetInternalText(node);
    EXPECT_EQ(KVTTest::Narrow(node->fn_GetValueAsString()), "4");
    EXPECT_EQ(KVTTest::Narrow(packer.fn_GetUnitDisplayName()), "km/h");
    EXPECT_TRUE(packer.fn_ComparePhysicalValue(u"12"));
    EXPECT_EQ(packer.fn_GetPhysicalValue()->fn_GetValidity(), 0);

    // Outside the constraint: still converted, marked not valid.
    CZovKVTPackExtractPDU high;
    // 0xC8 is 200, which converts to 110 and breaks the limit of 100. The return code is still 0;
    // the range violation shows only in the validity.
    ASSERT_EQ(high.fn_ExtractValue(Value(speed, 0), {0xC8}, nullptr, false, nullptr, nullptr), 0);
    EXPECT_EQ(high.fn_GetPhysicalValue()->fn_GetValidity(), 1);

    // Without a computation method there is only the coded value, and no unit.
    CZovKVTPackExtractPDU coded;
    ASSERT_EQ(coded.fn_ExtractValue(Value(model.Dop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32, {}, {}, u"km/h"), 0),
                                    {0x04}, nullptr, false, nullptr, nullptr),
              0);
    EXPECT_EQ(coded.fn_GetPhysicalValue(), nullptr);
    EXPECT_EQ(coded.fn_GetUnitDisplayName(), u"");
    // The node still holds 4 from above. Without a physical value it is emptied, so no old text
    // remains.
    coded.fn_SetPhysicalText(node);
    EXPECT_EQ(node->fn_GetValueAsString(), u"");
}

TEST(PackExtract, TextTableMappingHandsOutTheCodedText) {
    Store model;
    // Two scales whose lower and upper limits coincide: coded 0 means OFF and coded 1 means ON.
    CodingModel::Scale off, on;
    off.lower = CodingModel::L{0};
    off.upper = CodingModel::L{0};
    off.text = u"OFF";
    on.lower = CodingModel::L{1};
    on.upper = CodingModel::L{1};
    on.text = u"ON";
    auto* state = model.Dop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UNICODE2STRING,
                            CodingModel::MakeMethod(COMPU_TEXTTABLE, {off, on}));
    bool made = true;
    std::u16string mapping;
    CZovKVTPackExtractPDU packer;
    // The internal value 1 converts to ON, and the mapping text receives the coded side, 1. The
    // node may be null, since the mapping goes out through the two pointers.
    ASSERT_EQ(packer.fn_ExtractValue(Value(state, 0), {0x01}, nullptr, true, &made, &mapping), 0);
    EXPECT_TRUE(made);
    EXPECT_EQ(mapping, u"1");
    EXPECT_TRUE(packer.fn_ComparePhysicalValue(u"ON"));

    // Asked for no mapping: the flag is left alone.
    made = true;
    CZovKVTPackExtractPDU plain;
    plain.fn_ExtractValue(Value(state, 0), {0x01}, nullptr, false, &made, &mapping);
    EXPECT_TRUE(made);

    // A short answer resets the flag before it reports.
    made = true;
    CZovKVTPackExtractPDU shortAnswer;
    EXPECT_EQ(shortAnswer.fn_ExtractValue(Value(state, 0), {}, nullptr, true, &made, &mapping), kPduSmall);
    EXPECT_FALSE(made);
}

TEST(PackExtract, NothingToDecodeForKindsWithoutCodedType) {
    // Reserved bits lie inside the answer, so decoding succeeds, yet no value is made from them.
    const Decoded reserved = DecodeParam(Reserved(4, 0, 4), {0xF0});
    EXPECT_EQ(reserved.result, 0);
    EXPECT_EQ(reserved.internal, "<none>");
    EXPECT_EQ(DecodeParam(MatchingRequest(2, 0), {0x01, 0x02}).result, 0);
    // Even a parameter without coded value must lie inside the answer.
    EXPECT_EQ(DecodeParam(Reserved(16, 1), {0x01, 0x02}).result, kPduSmall);
}

// Random answers of every short length against layouts of every kind: each ends in a value,
// the short-PDU result or an engine error; the sanitizers see every byte access.
TEST(PackExtract, ArbitraryAnswersNeverReadOutsideThePdu) {
    Store model;
    // The layouts are chained: none has a byte position, so an error in one length would move the
    // start of the next. The first takes 12 bits from bit 3 and thus two bytes; the others mix
    // terminated, length-prefixed, open-ended and fixed layouts.
    const CZovKVTParamSource params[] = {
        Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 12), DATATYPE_A_UINT32), std::nullopt, 3),
        Value(model.IdenticalDop(MinMax(DATATYPE_A_ASCIISTRING, 1, 6, TERMINATION_ZERO), DATATYPE_A_UNICODE2STRING)),
        Value(model.IdenticalDop(MinMax(DATATYPE_A_UNICODE2STRING, 0, std::nullopt, TERMINATION_HEX_FF, false),
                                 DATATYPE_A_UNICODE2STRING)),
        Value(model.IdenticalDop(Leading(DATATYPE_A_BYTEFIELD, 8), DATATYPE_A_BYTEFIELD)),
        Value(model.IdenticalDop(Leading(DATATYPE_A_ASCIISTRING, 16, false), DATATYPE_A_UNICODE2STRING)),
        Value(model.IdenticalDop(MinMax(DATATYPE_A_BYTEFIELD, 0, std::nullopt, TERMINATION_END_OF_PDU),
                                 DATATYPE_A_BYTEFIELD)),
        Value(model.IdenticalDop(Std(DATATYPE_A_UNICODE2STRING, 24), DATATYPE_A_UNICODE2STRING)),
        Value(model.IdenticalDop(Std(DATATYPE_A_FLOAT64, 64, false), DATATYPE_A_FLOAT64)),
    };
    std::mt19937 random(21);
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 11 bytes, so many answers end in the middle of the chain.
        KVTByteArray pdu(random() % 12);
        // About a quarter of the bytes are 00, and a quarter of the rest are FF. These are the
        // terminators of the layouts above, and plain random bytes would seldom contain them.
        for (uint8_t& b : pdu) b = uint8_t(random() % 4 == 0 ? 0x00 : random() % 4 == 0 ? 0xFF : random());
        CZovKVTDataStructure root;
        int i = 0;
        for (const CZovKVTParamSource& param : params) {
            CZovKVTPackExtractPDU packer;
            try {
                const int result = packer.fn_ExtractValue(
                    param, pdu, root.fn_CreateNewParameterDc(u"P" + std::u16string(1, char16_t(u'0' + i++))), false,
                    nullptr, nullptr);
                EXPECT_TRUE(result == 0 || result == kPduSmall);
                // Without a value there is no end from which the next parameter could start, so
                // the round is over.
                if (result == kPduSmall) break;
            } catch (const CZovKVTError&) {
                break;  // a length below its minimum, for example
            }
        }
    }
}

// ---- encoding -------------------------------------------------------------------------------

TEST(PackExtract, EncodesValuesIntoTheRequest) {
    Store model;
    auto* sid = model.Keep(Std(DATATYPE_A_UINT32, 8));
    auto uint = [&](uint32_t bits, bool highLow = true) {
        return model.IdenticalDop(Std(DATATYPE_A_UINT32, bits, highLow), DATATYPE_A_UINT32);
    };
    // Text cases differ only in their coded type; the physical type is UCS-2 throughout.
    auto text = [&](CPtrOwn<CZovODXDiagCodedType> type) { return model.IdenticalDop(type, DATATYPE_A_UNICODE2STRING); };
    struct Case {
        const char* what;
        CZovKVTParamSource param;
        std::u16string text;
        std::string pdu;
    };
    // The request starts with 34 = 0x22 from the coded constant, which ignores the empty node
    // text. 258 is 0x0102, and 10 at bit 4 gives A0. The linear case runs backwards: (12 - 10) /
    // 0.5 = 4. Length prefixes count the bytes that follow, in their own byte order. An empty node
    // text falls back to the physical default 7, and a value at byte 3 leaves bytes 1 and 2 at
    // zero.
    const Case cases[] = {
        {"16 bits high-low", Value(uint(16), 1), u"258", "22 01 02"},
        {"16 bits low-high", Value(uint(16, false), 1), u"258", "22 02 01"},
        {"4 bits at bit 4 of a fresh byte", Value(uint(4), 1, 4), u"10", "22 A0"},
        {"ASCII high-low", Value(text(Std(DATATYPE_A_ASCIISTRING, 16)), 1), u"AB", "22 41 42"},
        {"ASCII low-high", Value(text(Std(DATATYPE_A_ASCIISTRING, 16, false)), 1), u"AB", "22 41 42"},
        {"UCS-2 high-low", Value(text(Std(DATATYPE_A_UNICODE2STRING, 16)), 1), u"A", "22 00 41"},
        {"UCS-2 low-high", Value(text(Std(DATATYPE_A_UNICODE2STRING, 16, false)), 1), u"A", "22 41 00"},
        {"byte field high-low", Value(model.IdenticalDop(Std(DATATYPE_A_BYTEFIELD, 16), DATATYPE_A_BYTEFIELD), 1),
         u"0aff", "22 FF 0A"},
        {"byte field low-high",
         Value(model.IdenticalDop(Std(DATATYPE_A_BYTEFIELD, 16, false), DATATYPE_A_BYTEFIELD), 1), u"0aff",
         "22 0A FF"},
        {"physical default", Value(uint(8), 1, 0, u"7"), u"", "22 07"},
        {"linear", Value(model.Dop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_FLOAT64, CodingModel::MakeLinear({10, 0.5})), 1),
         u"12", "22 04"},
        {"leading length 8 bits", Value(text(Leading(DATATYPE_A_ASCIISTRING, 8)), 1), u"ABC", "22 03 41 42 43"},
        {"leading length 16 bits low-high", Value(text(Leading(DATATYPE_A_ASCIISTRING, 16, false)), 1), u"ABC",
         "22 03 00 41 42 43"},
        {"leading length 16 bits high-low", Value(text(Leading(DATATYPE_A_ASCIISTRING, 16)), 1), u"ABC",
         "22 00 03 41 42 43"},
        {"byte field to the end", Value(model.IdenticalDop(MinMax(DATATYPE_A_BYTEFIELD, 0, std::nullopt,
                                                                  TERMINATION_END_OF_PDU),
                                                           DATATYPE_A_BYTEFIELD),
                                        1),
         // In PDU order, as it is decoded: what was read goes back unchanged.
         u"0102", "22 01 02"},
        {"leading-length byte field", Value(model.IdenticalDop(Leading(DATATYPE_A_BYTEFIELD, 8), DATATYPE_A_BYTEFIELD), 1),
         u"cafe", "22 02 CA FE"},
        {"empty string of MIN-LENGTH 0 to the end",
         Value(text(MinMax(DATATYPE_A_ASCIISTRING, 0, std::nullopt, TERMINATION_END_OF_PDU)), 1), u"", "22"},
        // Its closing zero unit has no byte to go into.
        {"empty UCS-2 string of bit length 0", Value(text(Std(DATATYPE_A_UNICODE2STRING, 0)), 1), u"", "22"},
        {"gap stays zero", Value(uint(8), 3), u"5", "22 00 00 05"},
    };
    for (const Case& c : cases) {
        // A new request per case, as Encode keeps its structure and PDU between calls.
        Request request;
        EXPECT_EQ(request.Encode({{CodedConst(sid, u"34", 0), u""}, {c.param, c.text}}), c.pdu) << c.what;
    }
}

// The counterpart of the decoding above: every width, bit position and byte order ORs exactly
// the value's bits into what the request holds, also where the request is still shorter.
TEST(PackExtract, NumbersOfEveryWidthAndBitPositionEncodeBitByBit) {
    Store model;
    std::mt19937 random(11);
    for (const bool isSigned : {false, true})
        for (const bool highLow : {true, false})
            for (const bool shortRequest : {false, true})
                for (uint32_t bits = 1; bits <= 32; ++bits)
                    for (uint32_t bitPosition = 0; bitPosition < 8; ++bitPosition) {
                        const auto* dop = WholeNumberDop(model, isSigned, bits, highLow);
                        const uint32_t span = (bits + bitPosition + 7) / 8;
                        // The short request holds just the byte in front of the value, so encoding
                        // must first extend it. The long one already has random bytes where the
                        // value goes and one more behind it.
                        KVTByteArray before(shortRequest ? 1 : 1 + span + 1);
                        for (uint8_t& b : before) b = uint8_t(random());
                        // Cuts the random number down to the width under test. The 64-bit shift
                        // also yields a correct mask for 32 bits.
                        const uint64_t pattern = random() & ((uint64_t(1) << bits) - 1);
                        int64_t value = int64_t(pattern);
                        // The same bits read as two's complement, because the encoder is given the
                        // value as signed decimal text: 1101 in 4 bits is passed as -3.
                        if (isSigned && (pattern >> (bits - 1)) & 1u) value -= int64_t(1) << bits;

                        KVTByteArray expected = before;
                        // Extends only as far as the value reaches and fills with zeros. A request
                        // that is long enough keeps its size.
                        if (expected.size() < 1 + span) expected.resize(1 + span, 0);
                        for (uint32_t j = 0; j < bits; ++j) {
                            // Zero bits are skipped because encoding only sets bits. A one that
                            // the request already holds under a zero of the value has to survive.
                            if (!((pattern >> j) & 1u)) continue;
                            const uint32_t at = bitPosition + j;
                            const uint32_t byte = highLow ? span - 1 - at / 8 : at / 8;
                            expected[1 + byte] = uint8_t(expected[1 + byte] | (1u << (at % 8)));
                        }
                        CZovKVTDataStructure root;
                        CZovKVTPdu pdu;
                        pdu.fn_GetBytes() = before;
                        CZovKVTDataParameter* node = root.fn_CreateNewParameterDc(u"P");
                        node->fn_SetValue(Zov::Platform::Widen(std::to_string(value)));
                        CZovKVTPackExtractPDU packer;
                        ASSERT_EQ(packer.fn_PackValue(Value(dop, 1, bitPosition), pdu, node), 0);
                        // Compares the whole request, not just the span, so changes to the bytes
                        // around the value are noticed too.
                        EXPECT_EQ(SpacedHex(pdu.fn_GetBytes()), SpacedHex(expected))
                            << value << " in " << bits << " bits at bit " << bitPosition
                            << (highLow ? " high-low" : " low-high") << (shortRequest ? ", short request" : "");
                    }
}

TEST(PackExtract, EncodingOrsIntoWhatThePduHolds) {
    Store model;
    Request request;
    // The lower half of the byte is already taken. Writing 10 at bit 4 adds A0, and 0F | A0 = AF;
    // overwriting the byte would give A0.
    request.pdu.fn_GetBytes() = {0x0F};
    CZovKVTDataParameter* node = request.root.fn_CreateNewParameterDc(u"P");
    node->fn_SetValue(u"10");
    CZovKVTPackExtractPDU packer;
    packer.fn_PackValue(Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 4), DATATYPE_A_UINT32), 0, 4), request.pdu,
                        node);
    EXPECT_EQ(SpacedHex(request.pdu.fn_GetBytes()), "AF");
    // The value ends inside byte 0, so the furthest end is 1.
    EXPECT_EQ(request.pdu.fn_GetMax(), 1);
}

// The terminator goes behind its value, but the request ends with the value: after the last
// parameter the terminator is cut off.
TEST(PackExtract, TerminatorAfterTheLastParameterIsCutOff) {
    Store model;
    auto* sid = model.Keep(Std(DATATYPE_A_UINT32, 8));
    auto* ascii = model.IdenticalDop(MinMax(DATATYPE_A_ASCIISTRING, 0, 10, TERMINATION_ZERO), DATATYPE_A_UNICODE2STRING);
    auto* ff = model.IdenticalDop(MinMax(DATATYPE_A_ASCIISTRING, 0, 10, TERMINATION_HEX_FF), DATATYPE_A_UNICODE2STRING);
    auto* ucs2 = model.IdenticalDop(MinMax(DATATYPE_A_UNICODE2STRING, 0, 10, TERMINATION_ZERO), DATATYPE_A_UNICODE2STRING);
    // With a maximum of 2, the text AB uses the full length. The end is then known without a
    // terminator, so none is written.
    auto* full = model.IdenticalDop(MinMax(DATATYPE_A_ASCIISTRING, 0, 2, TERMINATION_ZERO), DATATYPE_A_UNICODE2STRING);
    auto* byte = model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32);
    const CZovKVTParamSource head = CodedConst(sid, u"46", 0);
    struct Case {
        const char* what;
        std::initializer_list<std::pair<CZovKVTParamSource, std::u16string>> params;
        std::string pdu;
    };
    // The head 46 is 0x2E. In the middle of a request the terminator survives because the next
    // value, 85 = 0x55, is placed behind it and moves the furthest end past it. As the last item,
    // the same string loses its terminator to the cut.
    const Case cases[] = {
        {"zero-terminated last", {{head, u""}, {Value(ascii), u"AB"}}, "2E 41 42"},
        {"FF-terminated last", {{head, u""}, {Value(ff), u"AB"}}, "2E 41 42"},
        {"empty string last", {{head, u""}, {Value(ascii), u""}}, "2E"},
        {"terminated string in the middle", {{head, u""}, {Value(ascii), u"AB"}, {Value(byte), u"85"}}, "2E 41 42 00 55"},
        {"FF-terminated in the middle", {{head, u""}, {Value(ff), u"AB"}, {Value(byte), u"85"}}, "2E 41 42 FF 55"},
        // A UCS-2 value of MIN-MAX-LENGTH keeps the closing zero unit its value encodes.
        {"UCS-2 last", {{head, u""}, {Value(ucs2), u"A"}}, "2E 00 41 00 00"},
        {"string of MAX-LENGTH has no terminator", {{head, u""}, {Value(full), u"AB"}}, "2E 41 42"},
    };
    for (const Case& c : cases) {
        Request request;
        EXPECT_EQ(request.Encode(c.params), c.pdu) << c.what;
    }
}

TEST(PackExtract, EncodedRequestDecodesBackToItsValues) {
    Store model;
    auto* sid = model.Keep(Std(DATATYPE_A_UINT32, 8));
    auto* word = model.IdenticalDop(Std(DATATYPE_A_UINT32, 16, false), DATATYPE_A_UINT32);
    auto* name = model.IdenticalDop(Leading(DATATYPE_A_UNICODE2STRING, 8), DATATYPE_A_UNICODE2STRING);
    auto* signedNibble = model.IdenticalDop(Std(DATATYPE_A_INT32, 4), DATATYPE_A_INT32);
    auto* data = model.IdenticalDop(Std(DATATYPE_A_BYTEFIELD, 16), DATATYPE_A_BYTEFIELD);
    // The list mixes byte orders, a length prefix, a value narrower than a byte and a reversed
    // byte field. Except for the first, the positions follow from the sizes of the values before,
    // in both directions.
    const std::vector<std::pair<CZovKVTParamSource, std::u16string>> params = {
        {CodedConst(sid, u"49", 0), u""}, {Value(word), u"4660"}, {Value(name), u"Zov"},
        {Value(signedNibble), u"-3"},     {Value(data), u"cafe"},
    };
    Request request;
    // Does by hand what Request::Encode does, since that takes an initializer list and the
    // parameters are kept in a vector for use again when decoding.
    for (size_t i = 0; i < params.size(); ++i) {
        CZovKVTDataParameter* node = request.root.fn_CreateNewParameterDc(u"P" + std::u16string(1, char16_t(u'0' + i)));
        node->fn_SetValue(params[i].second);
        CZovKVTPackExtractPDU packer;
        packer.fn_PackValue(params[i].first, request.pdu, node);
    }
    KVTByteArray pdu = request.pdu.fn_GetBytes();
    // Encode would make this cut itself; here it is applied to a copy, so the answer to be decoded
    // ends with the last value.
    pdu.resize(size_t(request.pdu.fn_GetMax()));
    // Reads as 49 = 31, 4660 = 0x1234 low-high as 34 12, the length 06 with three UCS-2 units, -3
    // as the nibble D in a byte of its own, and cafe reversed to FE CA.
    EXPECT_EQ(SpacedHex(pdu), "31 34 12 06 00 5A 00 6F 00 76 0D FE CA");

    // Decoding starts with an empty structure, so its positions are worked out from the answer
    // alone and not from the nodes used for encoding.
    CZovKVTDataStructure answer;
    const std::string expected[] = {"49", "4660", "Zov", "-3", "cafe"};
    for (size_t i = 0; i < params.size(); ++i) {
        CZovKVTPackExtractPDU packer;
        ASSERT_EQ(packer.fn_ExtractValue(params[i].first, pdu,
                                         answer.fn_CreateNewParameterDc(u"P" + std::u16string(1, char16_t(u'0' + i))),
                                         false, nullptr, nullptr),
                  0)
            << i;
        EXPECT_EQ(InternalText(packer), expected[i]) << i;
    }
}

TEST(PackExtract, BitMaskClearsUnusedBitsWhenEncoding) {
    Store model;
    // Mask element i belongs to bit i of the value, counted from the least significant. Elements 4
    // to 7 are set and clear the upper half, so 255 = FF becomes 0F.
    auto* masked = model.IdenticalDop(Std(DATATYPE_A_UINT32, 8, true, std::nullopt,
                                          {false, false, false, false, true, true, true, true}),
                                      DATATYPE_A_UINT32);
    Request request;
    EXPECT_EQ(request.Encode({{Value(masked, 0), u"255"}}), "0F");
}

TEST(PackExtract, NothingIsEncodedForKindsWithoutCodedType) {
    Request request;
    // A reserved range, a matching-request range and a VALUE without a DOP write nothing, even
    // though the last one has a text. The furthest end stays 0 as well, so their positions add no
    // zero bytes.
    EXPECT_EQ(request.Encode({{Reserved(8, 0), u""}, {MatchingRequest(2, 1), u""}, {Value(nullptr, 3), u"1"}}), "");
    EXPECT_EQ(request.pdu.fn_GetMax(), 0);
}

TEST(PackExtract, EncodingRefusesMissingTexts) {
    Store model;
    // Returns a function instead of encoding at once: the error has to occur inside the try block
    // of ExpectError. Parameter and text are captured as copies.
    auto encode = [](const CZovKVTParamSource& param, const std::u16string& text) {
        return [param, text] {
            Request request;
            request.Encode({{param, text}});
        };
    };
    // Neither the node nor the parameter supplies a text. The message is the same for a linear and
    // an identical method.
    ExpectError<CZovKVTErrorODX>(
        encode(Value(model.Dop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_FLOAT64, CodingModel::MakeLinear({0, 1})), 0), u""),
        DATA_DATA_MISSING_ODX_COMPONENT, "Missing Physical Value");
    ExpectError<CZovKVTErrorODX>(
        encode(Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32), 0), u""),
        DATA_DATA_MISSING_ODX_COMPONENT, "Missing Physical Value");
    // An empty byte field is a valid text, so this gets past the check for a missing value and
    // fails later on size: 0 bytes against a minimum of 1.
    ExpectError<CZovKVTErrorRuntime>(
        encode(Value(model.IdenticalDop(MinMax(DATATYPE_A_BYTEFIELD, 1, std::nullopt, TERMINATION_END_OF_PDU),
                                        DATATYPE_A_BYTEFIELD),
                     0),
               u""),
        DATA_DATA_SIZE, "Data size below minimum length.");
    ExpectError<CZovKVTErrorODX>(encode(CodedConst(model.Keep(Std(DATATYPE_A_UINT32, 8)), u"", 0), u""),
                                 DATA_DATA_MISSING_ODX_COMPONENT, "Missing Coded Const");
    // A DOP without a computation method has no way to turn the physical text 5 into a coded
    // value, so the error names the coded side.
    ExpectError<CZovKVTErrorODX>(encode(Value(model.Dop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32), 0), u"5"),
                                 DATA_DATA_MISSING_ODX_COMPONENT, "Missing Coded Const");

    // Allowed empty: a byte field of MIN-LENGTH 0, a string, a leading-length value.
    Request request;
    EXPECT_EQ(request.Encode({{Value(model.IdenticalDop(MinMax(DATATYPE_A_BYTEFIELD, 0, std::nullopt,
                                                               TERMINATION_END_OF_PDU),
                                                        DATATYPE_A_BYTEFIELD),
                                     0),
                               u""}}),
              "");
    Request leading;
    // The value is empty, but its length prefix is still written and says 0.
    EXPECT_EQ(leading.Encode({{Value(model.IdenticalDop(Leading(DATATYPE_A_BYTEFIELD, 8), DATATYPE_A_BYTEFIELD), 0),
                               u""}}),
              "00");
}

TEST(PackExtract, EncodingErrorsOfValuesAndLayoutPassThrough) {
    Store model;
    auto encode = [](const CZovKVTParamSource& param, const std::u16string& text) {
        return [param, text] {
            Request request;
            request.Encode({{param, text}});
        };
    };
    // 256 needs 9 bits and the type has 8. The value is refused and not cut down to 00.
    ExpectError<CZovKVTErrorODX>(encode(Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32), 0), u"256"),
                                 KVT_DC_ODX_INVALID_CONFIG_PARAM, "Value Length");
    // Five characters exceed the maximum of 4; the text is not shortened.
    ExpectError<CZovKVTErrorRuntime>(
        encode(Value(model.IdenticalDop(MinMax(DATATYPE_A_ASCIISTRING, 0, 4, TERMINATION_ZERO),
                                        DATATYPE_A_UNICODE2STRING),
                     0),
               u"ABCDE"),
        DATA_DATA_SIZE, "Data size above maximum length.");
    // An odd count of hex digits: the coded length counts whole pairs, the value one byte more.
    ExpectError<CZovKVTErrorODX>(
        encode(Value(model.IdenticalDop(MinMax(DATATYPE_A_BYTEFIELD, 0, 10, TERMINATION_END_OF_PDU),
                                        DATATYPE_A_BYTEFIELD),
                     0),
               u"0aff1"),
        KVT_DC_ODX_INVALID_CONFIG_PARAM, "Value Length");
    // A value that would end beyond the largest request is refused before anything grows.
    ExpectError<CZovKVTErrorRuntime>(
        encode(Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32), 0xFFFFFFF0u), u"1"),
        DATA_DATA_SIZE, "Data size above maximum length.");
    // 0xFFFFFFF8 bits are 536870911 bytes, though the text supplies a single one. The refusal
    // depends on the length the layout claims, not on the length of the text.
    ExpectError<CZovKVTErrorRuntime>(
        encode(Value(model.IdenticalDop(Std(DATATYPE_A_BYTEFIELD, 0xFFFFFFF8u), DATATYPE_A_BYTEFIELD), 0), u"01"),
        DATA_DATA_SIZE, "Data size above maximum length.");
    ExpectError<CZovKVTErrorRuntime>(
        [&] {
            KVTByteArray pattern, mask;
            CZovKVTPackExtractPDU packer;
            // Building a pattern obeys the same size limit as encoding: 0x7FFFFFF0 bits would be
            // 268435454 bytes.
            packer.fn_PackExpectedValue(
                CodedConst(model.Keep(Std(DATATYPE_A_UINT32, 0x7FFFFFF0u)), u"1", 0), pattern, mask, nullptr, nullptr);
        },
        DATA_DATA_SIZE, "Data size above maximum length.");
}

// ---- pattern ------------------------------------------------------------------------------

TEST(PackExtract, PatternHoldsFixedValuesAndMaskTheirBits) {
    Store model;
    auto* sid = model.Keep(Std(DATATYPE_A_UINT32, 8));
    auto* nibble = model.Keep(Std(DATATYPE_A_UINT32, 4));
    auto* wordLowHigh = model.Keep(Std(DATATYPE_A_UINT32, 16, false));
    auto* speed = model.Dop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_FLOAT64, CodingModel::MakeLinear({10, 0.5}));
    // Neither a constant nor given a default, so the expected response cannot know its content.
    auto* free = model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32);
    struct Case {
        const char* what;
        std::initializer_list<CZovKVTParamSource> params;
        std::string pattern;
        std::string mask;
    };
    // The mask has ones exactly where the pattern is fixed: the nibble 10 at bit 4 gives A0 under
    // F0. The constant 12 codes to (12 - 10) / 0.5 = 4. A free value of known length still takes
    // up its byte, with mask 00, so the constant behind it lands at byte 2. The same DOP with the
    // default 7 is fixed and gets mask FF.
    const Case cases[] = {
        {"service id", {CodedConst(sid, u"98", 0)}, "62", "FF"},
        {"nibble at bit 4", {CodedConst(sid, u"98", 0), CodedConst(nibble, u"10", 1, 4)}, "62 A0", "FF F0"},
        {"low-high word", {CodedConst(sid, u"98", 0), CodedConst(wordLowHigh, u"258")}, "62 02 01", "FF FF FF"},
        {"physical constant", {CodedConst(sid, u"98", 0), PhysConst(speed, u"12")}, "62 04", "FF FF"},
        {"free value leaves its bytes open", {CodedConst(sid, u"98", 0), Value(free), CodedConst(sid, u"1")},
         "62 00 01", "FF 00 FF"},
        {"value with a default is fixed", {Value(free, 0, 0, u"7")}, "07", "FF"},
    };
    for (const Case& c : cases) {
        Pattern pattern;
        EXPECT_FALSE(pattern.Build(c.params)) << c.what;
        EXPECT_EQ(SpacedHex(pattern.pattern), c.pattern) << c.what;
        EXPECT_EQ(SpacedHex(pattern.mask), c.mask) << c.what;
    }
}

TEST(PackExtract, PatternEndsBeforeTheFirstDynamicLengthParameter) {
    Store model;
    auto* name = model.IdenticalDop(MinMax(DATATYPE_A_ASCIISTRING, 0, std::nullopt, TERMINATION_ZERO),
                                    DATATYPE_A_UNICODE2STRING);
    Pattern pattern;
    // The end of the zero-terminated name depends on the answer, so the place of the constant
    // behind it is unknown. Build returns true at the name, and the pattern keeps only 62 from the
    // first parameter.
    EXPECT_TRUE(pattern.Build({CodedConst(model.Keep(Std(DATATYPE_A_UINT32, 8)), u"98", 0), Value(name),
                               CodedConst(model.Keep(Std(DATATYPE_A_UINT32, 8)), u"1")}));
    EXPECT_EQ(SpacedHex(pattern.pattern), "62");
    EXPECT_EQ(SpacedHex(pattern.mask), "FF");
}

// ---- values --------------------------------------------------------------------------------

TEST(PackExtract, ComparesDecodedValuesWithTexts) {
    Store model;
    CZovKVTPackExtractPDU packer;
    // Before a value has been decoded, both comparisons answer false and do not throw.
    EXPECT_FALSE(packer.fn_CompareInternalValue(u"1"));
    EXPECT_FALSE(packer.fn_ComparePhysicalValue(u"1"));
    ASSERT_EQ(packer.fn_ExtractValue(Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, 16), DATATYPE_A_UINT32), 0),
                                     {0x01, 0x02}, nullptr, false, nullptr, nullptr),
              0);
    EXPECT_TRUE(packer.fn_CompareInternalValue(u"258"));
    EXPECT_FALSE(packer.fn_CompareInternalValue(u"259"));
    // 0x102 equals 258, but the text of an unsigned value has to be decimal. Wrong syntax raises
    // an error and does not count as "not equal".
    ExpectError<CZovKVTErrorODX>([&] { packer.fn_CompareInternalValue(u"0x102"); }, KVT_DC_ODX_INVALID_CONFIG_PARAM,
                                 "UINT Syntax");

    CZovKVTPackExtractPDU ascii;
    ASSERT_EQ(ascii.fn_ExtractValue(CodedConst(model.Keep(Std(DATATYPE_A_ASCIISTRING, 8)), u"A", 0), {0x41}, nullptr,
                                    false, nullptr, nullptr),
              0);
    // The texts are the same, yet comparing an internal ASCII value is refused by type. Callers
    // must expect an exception here and not a result.
    ExpectError<CZovKVTErrorODX>([&] { ascii.fn_CompareInternalValue(u"A"); }, DATA_DATA_TYP_NOT_SUPPORTED,
                                 "Compare Internal-Value");
}

TEST(PackExtract, ValueFactoriesRefuseUnsupportedDataTypes) {
    CZovKVTPackExtractPDU packer;
    // The expected message is the standard text for the code, with no detail added.
    ExpectError<CZovKVTErrorODX>([&] { packer.fn_CreateInternalValue(DATATYPE_A_UTF8STRING); },
                                 DATA_DATA_TYP_NOT_SUPPORTED, KVTTest::Narrow(CZovKVTError::fn_CreateErrorString(
                                                                  DATA_DATA_TYP_NOT_SUPPORTED)));
    EXPECT_THROW(packer.fn_CreateInternalValue(-1), CZovKVTErrorODX);
    // ASCII is accepted as an internal type, as the next lines show, but not as a physical one.
    // Coded ASCII elsewhere in these tests is paired with UCS-2 as its physical type.
    EXPECT_THROW(packer.fn_CreatePhysicalValue(DATATYPE_A_ASCIISTRING), CZovKVTErrorODX);
    packer.fn_CreateInternalValue(DATATYPE_A_ASCIISTRING);
    ASSERT_NE(packer.fn_GetInternalValue(), nullptr);
    EXPECT_EQ(packer.fn_GetInternalValue()->fn_GetDataType(), DATATYPE_A_ASCIISTRING);
    // Replaces the ASCII value created above. The 32 bits 3FC00000 are read as a float and not
    // converted as a number, which gives 1.5.
    packer.fn_CreateInternalValueFromBits(KVTTest::Bits("0x3FC00000/32"), DATATYPE_A_FLOAT32, ENCODING_NONE);
    EXPECT_EQ(InternalText(packer), "1.500000");
}

}  // namespace
