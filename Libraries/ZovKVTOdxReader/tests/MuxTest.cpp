/*
 * Builds multiplexers, switch keys and cases through the test setters, then checks them in three
 * ways: against stream bytes written by hand, after reading those bytes back, and after resolving
 * their numeric references. Writing and reading within a test share one string table, because the
 * stream holds indices into it instead of the texts. References are plain numbers until
 * PostProcess looks them up, so a target has to be added to the element table beforehand. The last
 * test turns a resolved switch key and a resolved case into value parameters.
 */
#include "OdxParamTestSupport.h"

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using namespace ParamTest;
namespace T = ZovODXTesting;
using Access = ZovODXModelTestAccess;

// The DOP gets a physical type and no coded type or computation method. That physical type is the
// source of the data type which the value-parameter test expects back. Short name and ID are
// fixed, so two DOPs from here differ in number and type alone.
CPtrOwn<CZovODXDataObjectProp> MuxDop(uint32_t numericId, enumDataType type) {
    auto* dop = new CZovODXDataObjectProp();
    Access::Identify(*dop, u"DOP", u"ID_DOP", numericId);
    auto* physical = new PhysicalType();
    physical->setBaseDataType(type);
    Access::SetPhysicalType(*dop, CPtrOwn<CZovODXPhysicalType>(physical));
    return CPtrOwn<CZovODXDataObjectProp>(dop);
}

// The DOP is given by number, so GetDop has a target after PostProcess has run against a table
// that holds dopId.
CPtrOwn<CZovODXSwitchKey> Key(uint32_t bytePosition, uint32_t bitPosition, uint32_t dopId) {
    auto* key = new T::SwitchKey();
    key->setBytePosition(bytePosition);
    key->setBitPosition(bitPosition);
    key->setDataObjectPropRef(dopId);
    return CPtrOwn<CZovODXSwitchKey>(key);
}

// Texts derive from the short name: "C1" gives the ID "ID_C1" and the long name "Case C1". Both
// limits are closed, so 0 and 1 themselves belong to a case made with lower 0 and upper 1.
// NO_TABLE_ENTRY is the number that the stream shows as 0xFFFFFFFF.
CPtrOwn<CZovODXCase> MakeCase(const std::u16string& shortName, uint32_t structureId, double lower, double upper) {
    auto* c = new T::Case();
    c->Identify(shortName, u"ID_" + shortName, CZovODXElementId::NO_TABLE_ENTRY);
    c->setLongName(u"Case " + shortName);
    c->setLowerLimit(MakeLimit(lower, INTERVAL_CLOSED));
    c->setUpperLimit(MakeLimit(upper, INTERVAL_CLOSED));
    c->setStructureRef(structureId);
    return CPtrOwn<CZovODXCase>(c);
}

// Expected stream of one case. The upper limit precedes the lower one, the reverse of MakeCase's
// arguments, and the structure is stored as its number. The identity comes last, with 0xFFFFFFFF
// because cases carry no table number.
void CaseBytes(ByteWriter& w, Strings& s, const CZovODXCase& c) {
    w.U32(0x10d1);
    w.U32(1);
    w.Bytes(WriteTagged(s.table, *c.GetUpperLimit()));
    w.Bytes(WriteTagged(s.table, *c.GetLowerLimit()));
    w.U32(c.GetStructureId());
    ElementLevel(w, s, c.GetShortName(), c.GetLongName(), c.GetID(), 0xFFFFFFFF);
}

TEST(Mux, NewObjectsHaveTheirDefaults) {
    CZovODXMux mux;
    EXPECT_EQ(mux.GetClassId(), 0x4160d1u);
    EXPECT_EQ(mux.fn_GetDiagCodedType(), DATATYPE_NONE);
    EXPECT_EQ(mux.GetBytePosition(), 0u);
    EXPECT_FALSE(mux.GetSwitchKey());
    EXPECT_FALSE(mux.GetDefaultCase());
    EXPECT_EQ(mux.GetCaseCount(), 0u);
    EXPECT_FALSE(mux.GetCaseByIndex(0));
    CZovODXSwitchKey key;
    EXPECT_EQ(key.GetClassId(), 0x1a1u);
    EXPECT_FALSE(key.GetDop());
    CZovODXCase muxCase;
    EXPECT_EQ(muxCase.GetClassId(), 0x10d1u);
    EXPECT_EQ(muxCase.getNumericId(), 0xFFFFFFFFu);
    EXPECT_FALSE(muxCase.GetUpperLimit());
    EXPECT_FALSE(muxCase.GetLowerLimit());
    // A case with the number 0xFFFFFFFF is not entered when asked to add itself, so the count
    // stays 0.
    Elements table;
    table.Add(muxCase);
    EXPECT_EQ(table.elements.GetCount(), 0);
}

// Compares the writer with bytes laid out by hand, then reads them back. Changing a field's width
// or place in the stream makes this fail, even if writer and reader still agree with each other.
TEST(Mux, GoldenBytesWithoutDefaultCaseAndRoundTrip) {
    Strings s;
    T::Mux mux;
    mux.Identify(u"MUX", u"ID_MUX", 90);
    mux.setBytePosition(2);
    mux.setSwitchKey(Key(1, 4, 20));
    CZovODXMux::CaseList cases;
    cases.AddTail(MakeCase(u"C1", 30, 0, 1));
    cases.AddTail(MakeCase(u"C2", 31, 2, 9));
    mux.setCases(cases);

    ByteWriter w;
    w.U32(0x4160d1);
    w.U32(1);
    w.U32(2);
    w.U32(0x1a1);  // switch key
    w.U32(1);
    // Byte position 1, bit position 4 and DOP number 20, in the order Key takes them.
    w.U32(1);
    w.U32(4);
    w.U32(20);
    w.U32(1);
    w.U32(0);  // no default case
    // The case count takes 64 bits, unlike the 32-bit fields around it; the cases follow in list
    // order.
    w.U64(2);
    for (const auto& c : cases) CaseBytes(w, s, *c);
    ComplexDopLevel(w, s, u"MUX", u"ID_MUX", 90);
    const std::vector<uint8_t> bytes = WriteTagged(s.table, mux);
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    // Reading through the base class makes the tag 0x4160d1 select the concrete class, which the
    // cast below confirms.
    auto back = ReadTagged<CZovODXDopBase>(s.table, bytes, &atEnd);
    EXPECT_TRUE(atEnd);
    auto* read = dynamic_cast<CZovODXMux*>(back.Get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetBytePosition(), 2u);
    EXPECT_FALSE(read->GetDefaultCase());
    ASSERT_TRUE(read->GetSwitchKey());
    EXPECT_EQ(read->GetSwitchKey()->GetBitPosition(), 4u);
    EXPECT_EQ(read->GetSwitchKey()->GetDopId(), 20u);
    ASSERT_EQ(read->GetCaseCount(), 2u);
    EXPECT_EQ(read->GetCaseByIndex(0)->GetShortName(), u"C1");
    EXPECT_EQ(read->GetCaseByIndex(1)->GetShortName(), u"C2");
    EXPECT_EQ(read->GetCaseByIndex(1)->GetUpperLimit()->GetLimit(), 9.0);
    EXPECT_EQ(read->GetCaseByIndex(1)->GetStructureId(), 31u);
    // An index equal to the count gives an empty pointer and does not throw.
    EXPECT_FALSE(read->GetCaseByIndex(2));
    // Writing the object again catches fields that were lost in reading but have no check above.
    EXPECT_EQ(WriteTagged(s.table, *read), bytes);
}

// Covers the slots the golden stream leaves the other way round: a default case is present, while
// the switch key is empty and the case list has no entries.
TEST(Mux, DefaultCaseRoundTrips) {
    Strings s;
    T::Mux mux;
    mux.setDefaultCase(MakeCase(u"DEF", 32, 0, 0));
    auto back = ReadTagged<CZovODXMux>(s.table, WriteTagged(s.table, mux));
    ASSERT_TRUE(back && back->GetDefaultCase());
    EXPECT_EQ(back->GetDefaultCase()->GetShortName(), u"DEF");
    EXPECT_FALSE(back->GetSwitchKey());
    EXPECT_EQ(back->GetCaseCount(), 0u);
}

TEST(Mux, ObjectOfAnotherClassInASlotIsRejected) {
    Strings s;
    ByteWriter w;
    w.U32(0x4160d1);
    w.U32(1);
    w.U32(0);
    // The words before this one form a valid start: class tag, version and byte position 0. The
    // golden stream has 0x1a1 at this place.
    w.U32(0x10d1);  // a case where the switch key belongs
    w.U32(1);
    EXPECT_THROW(ReadTagged<CZovODXMux>(s.table, w.Data()), Zov::Storage::CArchiveException);
}

TEST(Mux, SwitchKeyAndCaseResolveTheirReferences) {
    Elements table;
    auto dop = MuxDop(20, DATATYPE_A_UINT32);
    table.Add(*dop);
    T::Structure structure;
    structure.Identify(u"S", u"ID_S", 30);
    table.Add(structure);

    auto key = Key(0, 0, 20);
    key->PostProcess(table.elements, table.failure);
    EXPECT_EQ(key->GetDop().Get(), dop.Get());
    auto muxCase = MakeCase(u"C", 30, 0, 1);
    muxCase->PostProcess(table.elements, table.failure);
    EXPECT_EQ(muxCase->GetStructure().Get(), &structure);

    // The switch key has no identity: an unknown number and one of another class both report it.
    for (uint32_t id : {21u, 30u}) {
        // 21 is not in the table at all, while 30 is there but belongs to the structure.
        auto bad = Key(0, 0, id);
        try {
            bad->PostProcess(table.elements, table.failure);
            ADD_FAILURE() << id;
        } catch (const CZovODXObjectNotFoundException& e) {
            EXPECT_EQ(e.GetNumericId(), id);
        }
    }
    // A case does have an identity, so its unknown reference raises the other exception type,
    // which carries the case's ID and its long name, not its short name.
    auto badCase = MakeCase(u"BAD", 31, 0, 1);
    try {
        badCase->PostProcess(table.elements, table.failure);
        ADD_FAILURE() << "resolved an unknown structure";
    } catch (const CZovODXElementIdNotFoundException& e) {
        EXPECT_EQ(e.GetNumericId(), 31u);
        EXPECT_EQ(e.GetID(), u"ID_BAD");
        EXPECT_EQ(e.GetName(), u"Case BAD");
    }
    // Number 20 exists but is a DOP, not a structure, so the lookup succeeds and the class does
    // not fit.
    EXPECT_THROW(MakeCase(u"DOP", 20, 0, 1)->PostProcess(table.elements, table.failure),
                 CZovODXObjectNotFoundException);
    // The failed lookups above were reported by exceptions; none of them touched this counter.
    EXPECT_EQ(table.failure, 0u);
}

TEST(Mux, ValueParametersStandForTheSwitchKeyAndACase) {
    Elements table;
    auto dop = MuxDop(20, DATATYPE_A_UINT32);
    table.Add(*dop);
    T::Structure structure;
    structure.Identify(u"S", u"ID_S", 30);
    table.Add(structure);
    auto key = Key(1, 3, 20);
    key->PostProcess(table.elements, table.failure);
    auto muxCase = MakeCase(u"C", 30, 0, 1);
    muxCase->PostProcess(table.elements, table.failure);

    T::Value value;
    value.Identify(u"KEEP", u"ID_KEEP", 5);
    // The second argument is the offset the key's own position is added to: 10 + 1 gives byte 11,
    // while the bit position 3 is taken as it is. The parameter keeps its own name and ID.
    value.SetFromSwitchKey(key.Get(), 10);
    EXPECT_TRUE(value.GetHasBytePosition());
    EXPECT_EQ(value.GetBytePosition(), 11u);
    EXPECT_EQ(value.GetBitPosition(), 3u);
    EXPECT_EQ(value.GetDop(nullptr).Get(), dop.Get());
    EXPECT_EQ(value.fn_GetDiagCodedType(), DATATYPE_A_UINT32);
    EXPECT_EQ(value.GetShortName(), u"KEEP");
    EXPECT_EQ(value.GetID(), u"ID_KEEP");

    // Here the parameter takes over the case's identity as well. The offset 4 is the byte position
    // itself, the bit position returns from 3 to 0, and the case's structure serves as the DOP.
    value.SetFromCase(muxCase.Get(), 4);
    EXPECT_EQ(value.GetShortName(), u"C");
    EXPECT_EQ(value.GetLongName(), u"Case C");
    EXPECT_EQ(value.GetID(), u"ID_C");
    EXPECT_TRUE(value.GetHasBytePosition());
    EXPECT_EQ(value.GetBytePosition(), 4u);
    EXPECT_EQ(value.GetBitPosition(), 0u);
    EXPECT_EQ(value.GetDop(nullptr).Get(), static_cast<CZovODXDopBase*>(&structure));
    EXPECT_EQ(value.GetDopId(), 30u);

    EXPECT_THROW(value.SetFromSwitchKey(nullptr, 0), std::invalid_argument);
    EXPECT_THROW(value.SetFromCase(nullptr, 0), std::invalid_argument);
    EXPECT_THROW(value.SetFromTableRow(nullptr), std::invalid_argument);
    // The rejected null arguments have left the values of the last successful call in place.
    EXPECT_EQ(value.GetShortName(), u"C");
}

}  // namespace
