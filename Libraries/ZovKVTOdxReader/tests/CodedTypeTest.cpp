#include "OdxTestElements.h"
#include "OdxValueDescTestSupport.h"

#include "ZovKVTOdxReader/ZovODXBitMask.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ValueDescTest;
using Zov::Platform::ByteWriter;
using BitMask = CZovODXStandardLengthType::BitMask;

std::vector<bool> Bits(const BitMask& mask) {
    std::vector<bool> bits;
    for (bool b : mask) bits.push_back(b);
    return bits;
}

BitMask MaskOf(std::initializer_list<bool> bits) {
    BitMask mask;
    for (bool b : bits) mask.Add(b);
    return mask;
}

TEST(CodedType, NewCodedTypesHoldTheirDefaults) {
    CZovODXStandardLengthType standard;
    EXPECT_EQ(standard.GetBitLength(), 0u);
    BitMask mask = MaskOf({true});
    standard.GetBitMask(mask);
    EXPECT_EQ(mask.GetCount(), 0);
    EXPECT_EQ(standard.GetBaseTypeEncoding(), -1);
    EXPECT_EQ(standard.GetBaseDataType(), -1);
    EXPECT_TRUE(standard.GetIsHighLowByteOrder());
    EXPECT_EQ(standard.GetClassId(), 0x1091u);

    CZovODXLeadingLengthInfoType leading;
    EXPECT_EQ(leading.GetBitLength(), 0u);
    EXPECT_EQ(leading.GetClassId(), 0x2091u);

    CZovODXMinMaxLengthType minMax;
    EXPECT_EQ(minMax.GetTermination(), TERMINATION_END_OF_PDU);
    EXPECT_EQ(minMax.GetMinLength(), 0u);
    EXPECT_EQ(minMax.GetMaxLength(), nullptr);
    EXPECT_EQ(minMax.GetClassId(), 0x3091u);

    CZovODXParamLengthInfoType param;
    EXPECT_FALSE(param.GetLengthKey());
    EXPECT_EQ(param.GetLengthKeyId(), 0u);
    EXPECT_EQ(param.GetClassId(), 0x4091u);
    EXPECT_EQ(CZovODXDiagCodedType::CLASS_ID, 0x91u);
}

// Entry 4*i + k is bit k of the i-th digit from the left.
TEST(CodedType, BitMaskTextMapsDigitsLeftToRightLeastSignificantBitFirst) {
    struct Case {
        std::u16string text;
        std::vector<bool> bits;
    } cases[] = {
        {u"0F", {false, false, false, false, true, true, true, true}},
        {u"A", {false, true, false, true}},
        {u"1", {true, false, false, false}},
        {u"8", {false, false, false, true}},
        {u"c3", {false, false, true, true, true, true, false, false}},
        {u"F0", {true, true, true, true, false, false, false, false}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        BitMask mask = MaskOf({true, true});
        ASSERT_TRUE(ZovODXParseBitMask(c.text, mask));
        EXPECT_EQ(Bits(mask), c.bits);
    }
}

TEST(CodedType, BitMaskTextWithANonHexCharacterIsRefused) {
    for (std::u16string text : {u"0G", u" 1", u"0x0F", u"1-"}) {
        BitMask mask = MaskOf({true});
        EXPECT_FALSE(ZovODXParseBitMask(text, mask));
        EXPECT_EQ(Bits(mask), std::vector<bool>{true});
    }
}

TEST(CodedType, BitMaskIsCopiedInAndOut) {
    StandardLengthType type;
    BitMask in = MaskOf({true, false, true});
    type.setBitMask(in);
    in.SetAt(0, false);  // the type holds its own copy
    BitMask out = MaskOf({false, false, false, false, false});
    type.GetBitMask(out);
    EXPECT_EQ(Bits(out), (std::vector<bool>{true, false, true}));
}

TEST(CodedType, DefaultEncodingFollowsTheBaseDataType) {
    const std::pair<enumDataType, enumEncoding> cases[] = {
        {DATATYPE_A_INT32, ENCODING_2C},
        {DATATYPE_A_UINT32, ENCODING_NONE},
        {DATATYPE_A_FLOAT32, ENCODING_FLOAT_DEFAULT},
        {DATATYPE_A_FLOAT64, ENCODING_FLOAT_DEFAULT},
        {DATATYPE_A_ASCIISTRING, ENCODING_ISO_8859_1},
        {DATATYPE_A_UTF8STRING, ENCODING_UTF8},
        {DATATYPE_A_UNICODE2STRING, ENCODING_UCS2},
        {DATATYPE_A_BYTEFIELD, ENCODING_NONE},
        {DATATYPE_NONE, ENCODING_NONE},
    };
    for (auto [type, encoding] : cases) EXPECT_EQ(CZovODXDiagCodedType::DefaultEncoding(type), encoding) << type;
    EXPECT_EQ(int(ENCODING_FLOAT_DEFAULT), 10);
}

// The coded-type level that every kind ends with.
void ExpectCodedTypeLevel(ByteWriter& w, int32_t encoding, int32_t dataType, bool highLow) {
    w.U32(1);
    w.I32(encoding);
    w.I32(dataType);
    w.U8(highLow ? 1 : 0);
    w.U32(1);  // base level
}

TEST(CodedType, StandardLengthTypeGoldenBytesAndRoundTrip) {
    CZovODXStringTableBin strings;
    StandardLengthType type;
    type.setBitLength(12);
    type.setBitMask(MaskOf({true, false, true}));
    type.setBaseTypeEncoding(ENCODING_2C);
    type.setBaseDataType(DATATYPE_A_INT32);
    type.setIsHighLowByteOrder(false);
    const std::vector<uint8_t> bytes = WriteTagged(strings, type);

    ByteWriter expected;
    expected.U32(0x1091);
    expected.U32(1);
    expected.U32(12);
    expected.U32(3);  // the mask's count is 4 bytes wide
    expected.U8(1);
    expected.U8(0);
    expected.U8(1);
    ExpectCodedTypeLevel(expected, 3, 0, false);
    EXPECT_EQ(bytes, expected.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXDiagCodedType>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    auto* standard = dynamic_cast<CZovODXStandardLengthType*>(back.Get());
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->GetBitLength(), 12u);
    BitMask mask;
    standard->GetBitMask(mask);
    EXPECT_EQ(Bits(mask), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(standard->GetBaseTypeEncoding(), ENCODING_2C);
    EXPECT_EQ(standard->GetBaseDataType(), DATATYPE_A_INT32);
    EXPECT_FALSE(standard->GetIsHighLowByteOrder());
}

TEST(CodedType, BitMaskCountBeyondTheDataIsCorrupt) {
    CZovODXStringTableBin strings;
    ByteWriter w;
    w.U32(1);
    w.U32(8);
    w.U32(0x7FFFFFF0);  // far more entries than bytes follow
    w.U8(1);
    Chapter in(strings, w.Take());
    CZovODXStandardLengthType type;
    EXPECT_THROW(type.ReadObject(in.storage), Zov::Storage::CArchiveException);
}

TEST(CodedType, LeadingLengthInfoTypeGoldenBytesAndRoundTrip) {
    CZovODXStringTableBin strings;
    LeadingLengthInfoType type;
    static_cast<IZovODXBitLengthContainer&>(type).setBitLength(8);
    type.setBaseDataType(DATATYPE_A_ASCIISTRING);
    type.setBaseTypeEncoding(ENCODING_ISO_8859_1);
    const std::vector<uint8_t> bytes = WriteTagged(strings, type);

    ByteWriter expected;
    expected.U32(0x2091);
    expected.U32(1);
    expected.U32(8);
    ExpectCodedTypeLevel(expected, 7, 4, true);
    EXPECT_EQ(bytes, expected.Data());

    auto back = ReadTagged<CZovODXLeadingLengthInfoType>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetBitLength(), 8u);
    EXPECT_EQ(back->GetBaseDataType(), DATATYPE_A_ASCIISTRING);
    EXPECT_TRUE(back->GetIsHighLowByteOrder());
}

TEST(CodedType, MinMaxLengthTypeStoresTheMaximumOnlyWhenPresent) {
    CZovODXStringTableBin strings;
    MinMaxLengthType without;
    without.setTermination(TERMINATION_HEX_FF);
    without.setMinLength(2);
    without.setBaseDataType(DATATYPE_A_BYTEFIELD);
    MinMaxLengthType with = without;
    with.setMaxLength(8);

    ByteWriter absent;
    absent.U32(0x3091);
    absent.U32(1);
    absent.U32(2);  // HEX-FF
    absent.U32(2);
    absent.U8(0);
    ExpectCodedTypeLevel(absent, -1, 7, true);
    EXPECT_EQ(WriteTagged(strings, without), absent.Data());

    ByteWriter present;
    present.U32(0x3091);
    present.U32(1);
    present.U32(2);
    present.U32(2);
    present.U8(1);
    present.U32(8);
    ExpectCodedTypeLevel(present, -1, 7, true);
    EXPECT_EQ(WriteTagged(strings, with), present.Data());

    auto backWithout = ReadTagged<CZovODXMinMaxLengthType>(strings, absent.Data());
    ASSERT_TRUE(backWithout);
    EXPECT_EQ(backWithout->GetMaxLength(), nullptr);
    EXPECT_EQ(backWithout->GetTermination(), TERMINATION_HEX_FF);
    EXPECT_EQ(backWithout->GetMinLength(), 2u);
    auto backWith = ReadTagged<CZovODXMinMaxLengthType>(strings, present.Data());
    ASSERT_TRUE(backWith);
    ASSERT_NE(backWith->GetMaxLength(), nullptr);
    EXPECT_EQ(*backWith->GetMaxLength(), 8u);
}

TEST(CodedType, ReadingAMinMaxLengthTypeDropsTheMaximumItHeld) {
    CZovODXStringTableBin strings;
    for (uint8_t presence : {uint8_t(0), uint8_t(2)}) {
        ByteWriter w;
        w.U32(1);
        w.U32(1);  // ZERO
        w.U32(0);
        w.U8(presence);  // anything but 1 is absent, and no maximum follows
        ExpectCodedTypeLevel(w, -1, 4, true);
        Chapter in(strings, w.Take());
        MinMaxLengthType type;
        type.setMaxLength(99);
        type.ReadObject(in.storage);
        EXPECT_EQ(type.GetMaxLength(), nullptr) << int(presence);
        EXPECT_EQ(type.GetTermination(), TERMINATION_ZERO);
        EXPECT_TRUE(in.AtEnd());
    }
}

TEST(CodedType, CopiedMaximumOutlivesItsSource) {
    auto source = std::make_unique<MinMaxLengthType>();
    source->setMaxLength(8);
    CZovODXMinMaxLengthType copy(*source);
    CZovODXMinMaxLengthType assigned;
    assigned = *source;
    source.reset();
    ASSERT_NE(copy.GetMaxLength(), nullptr);
    EXPECT_EQ(*copy.GetMaxLength(), 8u);
    ASSERT_NE(assigned.GetMaxLength(), nullptr);
    EXPECT_EQ(*assigned.GetMaxLength(), 8u);
}

TEST(CodedType, ParamLengthInfoTypeStoresItsLengthKeyNumber) {
    CZovODXStringTableBin strings;
    for (uint32_t id : {0u, 42u}) {
        ParamLengthInfoType type;
        type.setBaseDataType(DATATYPE_A_UINT32);
        type.setLengthKey(id);
        const std::vector<uint8_t> bytes = WriteTagged(strings, type);
        ByteWriter expected;
        expected.U32(0x4091);
        expected.U32(1);
        expected.U32(id);
        ExpectCodedTypeLevel(expected, -1, 1, true);
        EXPECT_EQ(bytes, expected.Data());

        auto back = ReadTagged<CZovODXParamLengthInfoType>(strings, bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetLengthKeyId(), id);
        EXPECT_FALSE(back->GetLengthKey());
    }
}

TEST(CodedType, ParamLengthInfoTypeResolvesThroughTheElementTable) {
    CZovODXElementTable elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    OdxTest::CElement other(u"NOT_A_KEY", u"", u"NOT_A_KEY", 7);
    other.ResolveNumericId(elements);
    uint32_t failure = 0;

    ParamLengthInfoType none;
    none.PostProcess(elements, failure);
    EXPECT_FALSE(none.GetLengthKey());

    // No identity of its own: a missing target and a target of another class both report the number.
    for (uint32_t id : {7u, 8u}) {
        ParamLengthInfoType type;
        type.setLengthKey(id);
        try {
            type.PostProcess(elements, failure);
            ADD_FAILURE() << "resolved " << id;
        } catch (const CZovODXObjectNotFoundException& e) {
            EXPECT_EQ(e.GetNumericId(), id);
        }
    }
    EXPECT_EQ(failure, 0u);
}

}  // namespace
