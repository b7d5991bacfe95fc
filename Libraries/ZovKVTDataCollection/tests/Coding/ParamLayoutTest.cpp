/*
 * Checks how CZovKVTParam turns a parameter description, a tree node and the PDU bytes into a
 * position, a length and value texts. A test builds its DOP or coded type in a Store, wraps it in
 * a parameter source and passes it to Lay together with a node created under a Tree. Building the
 * layout also writes position and size into the node and extends the root structure, so calls to
 * Lay on one Tree depend on each other. The order in which nodes are created and laid out decides
 * where a parameter without a byte position ends up.
 */
#include "Coding/ParamModel.h"
#include "Data/ValueTestSupport.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTDopBase.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParam.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include <gtest/gtest.h>

using namespace ParamModel;

namespace {

// A response or request structure at a PDU position, into which parameters are laid out in turn.
struct Tree {
    // The position is where the structure starts in the PDU; byte positions of parameters are
    // added to it, so a parameter at 2 in a Tree at 5 lies at 7.
    explicit Tree(uint32_t position = 0) { root.fn_SetCurrentPduPos(position); }
    // The text has to be in the node before Lay runs, because on encoding the value text may be
    // taken from it. Empty text stands for a value that was not given.
    CZovKVTDataParameter* Node(const std::u16string& name, const std::u16string& text = u"") {
        CZovKVTDataParameter* node = root.fn_CreateNewParameterDc(name);
        node->fn_SetValue(text);
        return node;
    }
    CZovKVTDataStructure root;
};

// The constructor does all the work, including the update of the node and its structure, so a
// caller that needs only this effect may drop the result. The empty default PDU is enough for
// types whose length does not depend on the data.
CZovKVTParam Lay(const CZovKVTParamSource& p, CZovKVTDataBase* node, const KVTByteArray& pdu = {},
                 int mode = KVT_CODING_DECODE) {
    return CZovKVTParam(p, pdu, node, mode);
}

TEST(ParamLayout, BytePositionCountsFromTheStructureWhateverTheSiblings) {
    Store model;
    auto* dop = model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32);
    Tree tree(5);
    // A and B have no byte position and take bytes 5 and 6. C names byte 2, which counts from the
    // start of the structure: 5 + 2 = 7.
    Lay(Value(dop), tree.Node(u"A"));
    Lay(Value(dop), tree.Node(u"B"));
    const CZovKVTParam layout = Lay(Value(dop, 2), tree.Node(u"C"));
    EXPECT_EQ(layout.fn_GetBytePosition(), 7u);
    EXPECT_EQ(layout.fn_GetByteLength(), 1u);
}

TEST(ParamLayout, ParametersWithoutBytePositionFollowTheirPreviousSibling) {
    Store model;
    const uint32_t p = 3;
    Tree tree(p);
    // Lengths are in bits: 1, 2 and 1 bytes. Starting at 3, the first ends at 4 and the second at
    // 6, which gives the starts 3, 4 and 6.
    const uint32_t lengths[] = {8, 16, 8};
    const uint32_t expected[] = {p, p + 1, p + 3};
    for (int i = 0; i < 3; ++i) {
        CZovKVTDataParameter* node = tree.Node(std::u16string(1, char16_t(u'A' + i)));
        const CZovKVTParam layout =
            Lay(Value(model.IdenticalDop(Std(DATATYPE_A_UINT32, lengths[i]), DATATYPE_A_UINT32)), node);
        EXPECT_EQ(layout.fn_GetBytePosition(), expected[i]) << i;
        // The node must carry the same position as the layout, since the next sibling is placed by
        // what was recorded here.
        EXPECT_EQ(node->fn_GetCurrentPduPos(), expected[i]) << i;
        EXPECT_EQ(node->fn_GetCurrentSize(), lengths[i] / 8) << i;
    }
    // The root grows by each recorded parameter: 1 + 2 + 1 = 4 bytes, without the structure's own
    // start of 3.
    EXPECT_EQ(tree.root.fn_GetCurrentSize(), 4u);
}

TEST(ParamLayout, TerminatedStringCoversItsTerminator) {
    Store model;
    auto* text = model.IdenticalDop(MinMax(DATATYPE_A_ASCIISTRING, 0, 10, TERMINATION_ZERO), DATATYPE_A_UNICODE2STRING);
    auto* byte = model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32);
    // The zero at index 3 ends the text after three characters, before the maximum of 10 is
    // reached. The 0x12 behind it belongs to the next parameter.
    const KVTByteArray pdu = {'A', 'B', 'C', 0x00, 0x12};
    Tree tree;
    CZovKVTDataParameter* first = tree.Node(u"Text");
    const CZovKVTParam string = Lay(Value(text), first, pdu);
    // The bit length covers the value alone, 3 * 8 = 24, while the node's size adds the
    // terminator, 3 + 1 = 4. Without that extra byte the next parameter would start on the
    // terminator at 3 instead of at 4.
    EXPECT_EQ(string.fn_GetBitLength(), 24u);
    EXPECT_EQ(string.fn_GetTerminatorByteCount(), 1u);
    EXPECT_EQ(first->fn_GetCurrentSize(), 4u);
    EXPECT_EQ(Lay(Value(byte), tree.Node(u"Next"), pdu).fn_GetBytePosition(), 4u);
}

TEST(ParamLayout, LeadingLengthValueStartsAfterItsPrefix) {
    Store model;
    auto* dop = model.IdenticalDop(Leading(DATATYPE_A_ASCIISTRING, 8), DATATYPE_A_UNICODE2STRING);
    // Byte 4 is the 8-bit prefix and holds 2, so the value is the two bytes at 5 and 6, which
    // makes 16 bits.
    const KVTByteArray pdu = {0, 0, 0, 0, 0x02, 'O', 'K'};
    Tree tree;
    CZovKVTDataParameter* node = tree.Node(u"Text");
    const CZovKVTParam layout = Lay(Value(dop, 4), node, pdu);
    EXPECT_EQ(layout.fn_GetBytePosition(), 5u);
    EXPECT_EQ(layout.fn_GetPrefixByteCount(), 1u);
    EXPECT_EQ(layout.fn_GetBitLength(), 16u);
    // Position and size in the node describe the value without its prefix, unlike a terminator,
    // which is counted in the size.
    EXPECT_EQ(node->fn_GetCurrentPduPos(), 5u);
    EXPECT_EQ(node->fn_GetCurrentSize(), 2u);
    // The structure covers the prefix because the value starts behind it.
    EXPECT_EQ(tree.root.fn_GetCurrentSize(), 7u);
}

TEST(ParamLayout, UntrackedNodeLiesAtTheStructuresCurrentEnd) {
    Store model;
    auto* dop = model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32);
    Tree tree(2);
    Lay(Value(dop), tree.Node(u"A"));
    Lay(Value(dop), tree.Node(u"B"));
    CZovKVTDataParameter* node = tree.Node(u"C");
    // Zero takes the node out of position tracking. It has to be set before Lay, which reads it to
    // decide both where the parameter lies and whether to record it.
    node->fn_SetAnalyzePosParam(0);
    // The explicit byte position 0 does not count here: the structure starts at 2 and already
    // holds A and B, so the node lies at 2 + 2 = 4. The root's size stays 2 because the node is
    // not added to it.
    const CZovKVTParam layout = Lay(Value(dop, 0), node);
    EXPECT_EQ(layout.fn_GetBytePosition(), 4u);
    EXPECT_EQ(node->fn_GetCurrentSize(), 0u);  // not recorded
    EXPECT_EQ(tree.root.fn_GetCurrentSize(), 2u);
}

TEST(ParamLayout, ValueTextComesFromTheNodeOrTheParametersFixedText) {
    Store model;
    auto* dop = model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32);
    struct Case {
        const char* what;
        CZovKVTParamSource param;
        std::u16string nodeText;
        std::u16string valueText;
        std::u16string codedText;
    };
    // Starts from a VALUE and changes only the kind and key form, so the DOP and position handling
    // stay the same. The fixed text "rowkey" must lose against the node's text in the Table form
    // and win in the Row form.
    CZovKVTParamSource tableByTable = Value(dop);
    tableByTable.kind = EZovKVTParamKind::TableKey;
    tableByTable.tableKeyForm = EZovKVTTableKeyForm::Table;
    tableByTable.text = u"rowkey";
    CZovKVTParamSource tableByRow = tableByTable;
    tableByRow.tableKeyForm = EZovKVTTableKeyForm::Row;
    // The text "7" is set on purpose: a VALUE would use it as its default when the node is empty,
    // but a LENGTH-KEY must ignore it and yield an empty text.
    CZovKVTParamSource lengthKey = Value(dop, std::nullopt, 0, u"7");
    lengthKey.kind = EZovKVTParamKind::LengthKey;
    CZovKVTParamSource tableStruct = Positioned(EZovKVTParamKind::TableStruct, 0, 0);
    // For a VALUE the node's text "9" beats the default "5", which is used only if the node is
    // empty. Both constant kinds ignore the node, and CODED-CONST delivers its text as coded
    // value, leaving the physical text empty.
    const Case cases[] = {
        {"VALUE given", Value(dop, 0, 0, u"5"), u"9", u"9", u""},
        {"VALUE default", Value(dop, 0, 0, u"5"), u"", u"5", u""},
        {"PHYS-CONST", PhysConst(dop, u"12", 0), u"9", u"12", u""},
        {"CODED-CONST", CodedConst(model.Keep(Std(DATATYPE_A_UINT32, 8)), u"34", 0), u"9", u"", u"34"},
        {"TABLE-KEY by table", tableByTable, u"row1", u"row1", u""},
        {"TABLE-KEY by row", tableByRow, u"row1", u"rowkey", u""},
        {"LENGTH-KEY has no default", lengthKey, u"", u"", u""},
        {"TABLE-STRUCT", tableStruct, u"row2", u"row2", u""},
    };
    for (const Case& c : cases) {
        // A new Tree for each case keeps the positions and sizes of earlier cases out of this one.
        Tree tree;
        const CZovKVTParam layout = Lay(c.param, tree.Node(u"P", c.nodeText), {}, KVT_CODING_ENCODE);
        std::u16string value, coded;
        // Both texts are read in each case, so a text that turns up on the wrong side, physical
        // instead of coded, fails as well.
        layout.fn_GetValueText(value);
        layout.fn_GetCodedValueText(coded);
        EXPECT_EQ(KVTTest::Narrow(value), KVTTest::Narrow(c.valueText)) << c.what;
        EXPECT_EQ(KVTTest::Narrow(coded), KVTTest::Narrow(c.codedText)) << c.what;
    }
}

TEST(ParamLayout, KindsWithoutCodedValue) {
    struct Case {
        const char* what;
        CZovKVTParamSource param;
        uint32_t bitLength;
        uint32_t byteLength;
    };
    // A table key with a null DOP has nothing that describes its coding and must come out with
    // length zero rather than fail.
    CZovKVTParamSource tableKeyWithoutTable = Value(nullptr, 0);
    tableKeyWithoutTable.kind = EZovKVTParamKind::TableKey;
    // RESERVED gives its length in bits: 4 bits from bit 4 end at bit 8 and fit one byte.
    // MATCHING-REQUEST-PARAM gives bytes, so its bit length stays 0 although it covers 2 bytes.
    const Case cases[] = {
        {"RESERVED of 4 bits at bit 4", Reserved(4, 0, 4), 4, 1},
        {"MATCHING-REQUEST-PARAM", MatchingRequest(2, 0), 0, 2},
        {"TABLE-STRUCT", Positioned(EZovKVTParamKind::TableStruct, 0, 0), 0, 0},
        {"VALUE without DOP", Value(nullptr, 0), 0, 0},
        {"TABLE-KEY naming no table", tableKeyWithoutTable, 0, 0},
    };
    for (const Case& c : cases) {
        Tree tree;
        CZovKVTDataParameter* node = tree.Node(u"P");
        const CZovKVTParam layout = Lay(c.param, node);
        // -1 marks a layout without a coded data type, so callers must test for it before using
        // the value as one.
        EXPECT_EQ(layout.fn_GetCodedDataType(), -1) << c.what;
        EXPECT_EQ(layout.fn_GetBitLength(), c.bitLength) << c.what;
        EXPECT_EQ(layout.fn_GetByteLength(), c.byteLength) << c.what;
        EXPECT_EQ(node->fn_GetCurrentSize(), c.byteLength) << c.what;
    }
}

TEST(ParamLayout, CodedConstResolvesItsTerminatorFromItsOwnPosition) {
    Store model;
    // The zeros at 0 and 1 are traps: a search from the start of the PDU would stop at once with
    // length 0. Searching from byte 2 passes X and Y and stops at index 4, giving 2 * 8 = 16 bits.
    const KVTByteArray pdu = {0x00, 0x00, 'X', 'Y', 0x00};
    Tree tree;
    const CZovKVTParam layout =
        Lay(CodedConst(model.Keep(MinMax(DATATYPE_A_ASCIISTRING, 0, std::nullopt, TERMINATION_ZERO)), u"XY", 2),
            tree.Node(u"P"), pdu);
    EXPECT_EQ(layout.fn_GetBitLength(), 16u);
    EXPECT_EQ(layout.fn_GetTerminatorByteCount(), 1u);
    EXPECT_TRUE(layout.fn_IsDynamicLength());
}

TEST(ParamLayout, CarriesTheCodingOfTheDop) {
    Store model;
    // The values differ from the usual defaults, such as low byte first and an explicit encoding,
    // so that a property that is not carried over shows up.
    auto* dop = model.Dop(Std(DATATYPE_A_INT32, 12, false, ENCODING_SM, {true, false}), DATATYPE_A_FLOAT64,
                          CodingModel::MakeLinear({0, 2}), CodingModel::MakeConstraint(CodingModel::L{0}, std::nullopt),
                          u"km/h");
    Tree tree;
    const CZovKVTParam layout = Lay(Value(dop, 1, 3), tree.Node(u"P"));
    EXPECT_EQ(layout.fn_GetBitLength(), 12u);
    EXPECT_EQ(layout.fn_GetBitPosition(), 3u);
    // The bit position counts towards the bytes covered: 3 + 12 = 15 bits need 2 bytes.
    EXPECT_EQ(layout.fn_GetByteLength(), 2u);
    EXPECT_EQ(layout.fn_GetCodedDataType(), DATATYPE_A_INT32);
    EXPECT_EQ(layout.fn_GetPhysicalDataType(), DATATYPE_A_FLOAT64);
    EXPECT_EQ(layout.fn_GetEncoding(), ENCODING_SM);
    EXPECT_FALSE(layout.fn_IsHighLowByteOrder());
    EXPECT_EQ(layout.fn_GetBitMask(), (KVTByteArray{1, 0}));
    // ASSERT rather than EXPECT, because the next line dereferences the pointer; the unit below is
    // guarded in the same way.
    ASSERT_NE(layout.fn_GetCompuMethod(), nullptr);
    EXPECT_EQ(layout.fn_GetCompuMethod()->GetCategory(), COMPU_LINEAR);
    EXPECT_NE(layout.fn_GetInternalConstr(), nullptr);
    ASSERT_NE(layout.fn_GetUnit(), nullptr);
    EXPECT_EQ(KVTTest::Narrow(layout.fn_GetUnit()->GetDisplayName()), "km/h");
    // The same object is expected, not an equal copy, so the DOP has to outlive the layout.
    EXPECT_EQ(layout.fn_GetDiagCodedType(), dop->GetDiagCodedType().Get());
}

TEST(ParamLayout, DopCollectorTakesWhatEachDopKindHas) {
    Store model;
    auto* simple = model.Dop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32, Identical(),
                             CodingModel::MakeConstraint(CodingModel::L{0}, std::nullopt), u"V");
    const CZovKVTDopBase fromSimple(simple);
    EXPECT_NE(fromSimple.m_pCompuMethod, nullptr);
    EXPECT_NE(fromSimple.m_pDiagCodedType, nullptr);
    EXPECT_NE(fromSimple.m_pPhysicalType, nullptr);
    EXPECT_NE(fromSimple.m_pInternalConstr, nullptr);
    EXPECT_NE(fromSimple.m_pUnit, nullptr);

    // This DOP lives on the stack instead of in the Store, and its parts are attached one by one.
    // It gets no constraint or unit, so the collector must leave those two pointers null.
    CZovODXDtcDop dtcDop;
    ZovODXModelTestAccess::SetDiagCodedType(dtcDop, Std(DATATYPE_A_UINT32, 24));
    ZovODXModelTestAccess::SetPhysicalType(dtcDop, Physical(DATATYPE_A_UINT32));
    ZovODXModelTestAccess::SetCompuMethod(dtcDop, Identical());
    const CZovKVTDopBase fromDtc(&dtcDop);
    EXPECT_NE(fromDtc.m_pCompuMethod, nullptr);
    EXPECT_NE(fromDtc.m_pDiagCodedType, nullptr);
    EXPECT_NE(fromDtc.m_pPhysicalType, nullptr);
    EXPECT_EQ(fromDtc.m_pInternalConstr, nullptr);
    EXPECT_EQ(fromDtc.m_pUnit, nullptr);

    // A null DOP is valid input and leaves the collector empty.
    const CZovKVTDopBase none(nullptr);
    EXPECT_EQ(none.m_pDiagCodedType, nullptr);
    EXPECT_EQ(none.m_ulOffset, 0u);
}

TEST(ParamLayout, UnsupportedParameterKindIsAnOdxError) {
    Tree tree;
    try {
        Lay(Positioned(EZovKVTParamKind::Unsupported, 0, 0), tree.Node(u"P"));
        // Reached only if Lay did not throw; without it a missing error would let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const CZovKVTErrorODX& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_PARAMTYPE_NOT_SUPPORTED);
    }
}

TEST(ParamLayout, WithoutNodeTheParameterLiesAtItsOwnPosition) {
    Store model;
    auto* dop = model.IdenticalDop(Std(DATATYPE_A_UINT32, 16), DATATYPE_A_UINT32);
    // With no node there is no structure start to add and no sibling to follow, so the byte
    // position stands alone and a missing one counts as 0.
    EXPECT_EQ(Lay(Value(dop, 3), nullptr).fn_GetBytePosition(), 3u);
    EXPECT_EQ(Lay(Value(dop), nullptr).fn_GetBytePosition(), 0u);
}

// Positions that a hostile answer or database drives towards the end of 32 bits stay there
// instead of wrapping back into the PDU, and the structures' sizes do not wrap either.
TEST(ParamLayout, PositionsSaturateInsteadOfWrapping) {
    Store model;
    auto* byte = model.IdenticalDop(Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32);
    {
        Tree tree(0xFFFFFFF0u);
        CZovKVTDataParameter* node = tree.Node(u"Far");
        // 0xFFFFFFF0 + 0x20 exceeds 32 bits and would wrap to 0x10, so the position is held at the
        // largest value.
        EXPECT_EQ(Lay(Value(byte, 0x20), node).fn_GetBytePosition(), 0xFFFFFFFFu);
        // The sum is formed in 64 bits, as a 32-bit sum could wrap and hide the overflow being
        // tested. The root may reach the limit exactly, which leaves it a size of 0xF.
        EXPECT_EQ(tree.root.fn_GetCurrentPduPos() + uint64_t(tree.root.fn_GetCurrentSize()), 0xFFFFFFFFu);
        EXPECT_EQ(Lay(Value(byte), tree.Node(u"After")).fn_GetBytePosition(), 0xFFFFFFFFu);
    }
    {
        // An end-of-PDU value that starts past the end of a short answer.
        auto* rest = model.IdenticalDop(MinMax(DATATYPE_A_BYTEFIELD, 0, std::nullopt, TERMINATION_END_OF_PDU),
                                        DATATYPE_A_BYTEFIELD);
        Tree tree;
        // The value starts at 8 but the answer has only 4 bytes. Taking the remaining length as 4
        // - 8 in unsigned arithmetic would give a huge number.
        Lay(Value(rest, 8), tree.Node(u"Rest"), KVTByteArray(4, 0));
        EXPECT_LE(uint64_t(tree.root.fn_GetCurrentPduPos()) + tree.root.fn_GetCurrentSize(), 0xFFFFFFFFu);
        // What follows it lies beyond the answer, not back inside it.
        EXPECT_GT(Lay(Value(byte), tree.Node(u"After"), KVTByteArray(4, 0)).fn_GetBytePosition(), 4u);
    }
}

}  // namespace
