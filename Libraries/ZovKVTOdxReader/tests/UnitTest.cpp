/*
 * Checks how units, physical dimensions, unit groups and the unit spec are built, copied, stored
 * and linked. The storage tests write an object, compare the result with bytes put together by
 * hand, and most then read it back into a new object. Texts are stored as indexes, so writer and
 * reader must share one string table. References are stored as numeric ids and become pointers
 * only in PostProcess, which looks them up in an element table; the targets must have entered
 * themselves there with ResolveNumericId beforehand.
 */
#include "OdxTestElements.h"
#include "OdxValueDescTestSupport.h"

#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ValueDescTest;
using Zov::Platform::ByteWriter;

// The element-id level: version, short name, long name, ID (string indexes), numeric id, base level.
void UnitElementLevel(ByteWriter& w, uint32_t shortName, uint32_t longName, uint32_t id, uint32_t numericId) {
    w.U32(1);
    w.U32(shortName);
    w.U32(longName);
    w.U32(id);
    w.U32(numericId);
    w.U32(1);
}

// A group built without a CATEGORY has a defined category: COUNTRY, the one unknown texts get.
TEST(Unit, UnitGroupCategoryStartsAsCountry) {
    CZovODXUnitGroup group;
    EXPECT_EQ(group.GetCategory(), GROUP_COUNTRY);
    auto onHeap = std::make_unique<CZovODXUnitGroup>();
    // Compared with the plain number on purpose: together with the check above, this fixes
    // GROUP_COUNTRY at 0. The next line fixes GROUP_EQUIV_UNITS at 1, the number the stored group
    // carries.
    EXPECT_EQ(onHeap->GetCategory(), 0);
    EXPECT_EQ(int(GROUP_EQUIV_UNITS), 1);
    EXPECT_EQ(group.GetUnitCount(), 0u);
    // An index past the end yields an empty pointer, not an exception; index 0 is already past the
    // end of an empty group.
    EXPECT_FALSE(group.GetUnitByIndex(0));
}

TEST(Unit, NewUnitsAndDimensionsHoldTheirDefaults) {
    CZovODXUnit unit;
    EXPECT_EQ(unit.GetDisplayName(), u"");
    EXPECT_EQ(unit.GetFactorSiToUnit(), nullptr);
    EXPECT_EQ(unit.GetOffseSiToUnit(), nullptr);
    EXPECT_FALSE(unit.GetPhysicalDimension());
    EXPECT_EQ(unit.GetClassId(), 0xe0d1u);
    CZovODXPhysicalDimension dimension;
    // The OR of all seven exponents is 0 only if each of them is 0, since a negative exponent
    // would leave its sign bit set.
    EXPECT_EQ(dimension.GetLengthExp() | dimension.GetMassExp() | dimension.GetTimeExp() |
                  dimension.GetCurrentExp() | dimension.GetTemperatureExp() | dimension.GetMolarAmountExp() |
                  dimension.GetLuminousIntensityExp(),
              0);
    EXPECT_EQ(dimension.GetClassId(), 0x90d1u);
    CZovODXUnitSpec spec;
    EXPECT_EQ(spec.GetUnitCount(), 0u);
    EXPECT_EQ(spec.GetUnitGroupCount(), 0u);
    EXPECT_EQ(spec.GetClassId(), 0x1b1u);
}

TEST(Unit, UnitGoldenBytesWithFactorAndWithoutOffset) {
    CZovODXStringTableBin strings;
    Unit unit;
    unit.Identify(u"km", u"U_KM", 5);
    unit.setDisplayName(u"km");
    unit.setFactorSiToUnit(1000.0);
    unit.setPhysicalDimension(9);
    const std::vector<uint8_t> bytes = WriteTagged(strings, unit);

    // A tagged object starts with its class id. String indexes count from 1 in order of first use,
    // and a repeated text keeps its index: the display name "km" takes 1, the short name "km"
    // reuses it, the empty long name takes 2 and "U_KM" takes 3. Each optional number is a flag
    // byte, followed by the eight bytes of the double only when the flag is 1.
    ByteWriter w;
    w.U32(0xe0d1);
    w.U32(1);
    w.U32(1);  // display name "km"
    w.U8(1);
    w.F64(1000.0);
    w.U8(0);  // no offset
    w.U32(9);  // physical dimension
    UnitElementLevel(w, 1, 2, 3, 5);  // "km", "", "U_KM"
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXUnit>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    // The reader must use up exactly the bytes that were written; a field read too short or too
    // long would show here even if the values looked right.
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetDisplayName(), u"km");
    ASSERT_NE(back->GetFactorSiToUnit(), nullptr);
    EXPECT_EQ(*back->GetFactorSiToUnit(), 1000.0);
    EXPECT_EQ(back->GetOffseSiToUnit(), nullptr);
    EXPECT_EQ(back->GetPhysicalDimensionId(), 9u);
    EXPECT_EQ(back->GetID(), u"U_KM");
    EXPECT_EQ(back->getNumericId(), 5u);
}

TEST(Unit, ReadingAUnitDropsTheValuesItHeld) {
    CZovODXStringTableBin strings;
    // Gives the empty text index 1, the index that every text field below refers to.
    strings.GetIndex(u"");
    ByteWriter w;
    // ReadObject is called directly here, so the data starts with the version and has no class id
    // in front.
    w.U32(1);
    w.U32(1);
    w.U8(2);  // anything but 1 is absent
    w.U8(1);
    w.F64(-40.0);
    w.U32(0);
    UnitElementLevel(w, 1, 1, 1, 3);
    Chapter in(strings, w.Take());
    Unit unit;
    // Both values are set before reading so that each case is seen: the factor is absent in the
    // data and must become null, not stay 2.0, while the offset must change from 3.0 to -40.0.
    unit.setFactorSiToUnit(2.0);
    unit.setOffsetSiToUnit(3.0);
    unit.ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(unit.GetFactorSiToUnit(), nullptr);
    ASSERT_NE(unit.GetOffseSiToUnit(), nullptr);
    EXPECT_EQ(*unit.GetOffseSiToUnit(), -40.0);
}

TEST(Unit, CopiedUnitHoldsItsOwnFactorAndOffset) {
    auto source = std::make_unique<Unit>();
    source->Identify(u"deg", u"U_DEG", 4);
    source->setFactorSiToUnit(1.8);
    CZovODXUnit copy;
    copy = *source;
    // The source is destroyed before the copy is looked at. If the assignment had copied only the
    // pointer to the factor, the copy would now point to freed memory.
    source.reset();
    ASSERT_NE(copy.GetFactorSiToUnit(), nullptr);
    EXPECT_EQ(*copy.GetFactorSiToUnit(), 1.8);
    EXPECT_EQ(copy.GetOffseSiToUnit(), nullptr);
    EXPECT_EQ(copy.GetID(), u"U_DEG");
}

TEST(Unit, PhysicalDimensionGoldenBytesAndEquality) {
    CZovODXStringTableBin strings;
    PhysicalDimension speed;
    speed.Identify(u"speed", u"PD_SPEED", 2);
    speed.setLengthExp(1);
    speed.setTimeExp(-1);
    speed.setMassExp(2);
    speed.setCurrentExp(3);
    speed.setTemperatureExp(4);
    speed.setMolarAmountExp(5);
    speed.setLuminousIntensityExp(6);
    const std::vector<uint8_t> bytes = WriteTagged(strings, speed);
    ByteWriter w;
    w.U32(0x90d1);
    w.U32(1);
    // The stored order is length, mass, time, current, temperature, molar amount, luminous
    // intensity, which differs from the order of the setter calls above. Exponents are signed, so
    // time keeps its -1.
    for (int32_t e : {1, 2, -1, 3, 4, 5, 6}) w.I32(e);
    UnitElementLevel(w, 1, 2, 3, 2);
    EXPECT_EQ(bytes, w.Data());

    auto back = ReadTagged<CZovODXPhysicalDimension>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetTimeExp(), -1);
    EXPECT_EQ(back->GetLuminousIntensityExp(), 6);

    // Names and numbers do not count.
    PhysicalDimension velocity;
    velocity.Identify(u"velocity", u"PD_VEL", 8);
    velocity = speed;
    // Identified again after the assignment, so that the two surely differ in names and number
    // while their seven exponents are equal. Changing a single exponent must then be enough to
    // make them unequal.
    velocity.Identify(u"velocity", u"PD_VEL", 8);
    EXPECT_TRUE(velocity == speed);
    velocity.setMolarAmountExp(0);
    EXPECT_FALSE(velocity == speed);
}

TEST(Unit, UnitGroupGoldenBytesAndResolution) {
    CZovODXStringTableBin strings;
    UnitGroup group;
    group.Identify(u"metric", u"UG_METRIC", 20);
    group.setCategory(GROUP_EQUIV_UNITS);
    CZovODXUnitGroup::IdList ids;
    ids.AddTail(5);
    ids.AddTail(6);
    group.setUnitRefs(ids);
    const std::vector<uint8_t> bytes = WriteTagged(strings, group);
    ByteWriter w;
    w.U32(0xd0d1);
    w.U32(1);
    w.U32(1);  // EQUIV-UNITS
    // The references are a count followed by the bare numeric ids; the units themselves are not
    // part of the group's data.
    Count(w, 2);
    w.U32(5);
    w.U32(6);
    UnitElementLevel(w, 1, 2, 3, 20);
    EXPECT_EQ(bytes, w.Data());

    auto back = ReadTagged<CZovODXUnitGroup>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetCategory(), GROUP_EQUIV_UNITS);
    EXPECT_EQ(back->GetUnitCount(), 2u);

    CZovODXElementTable elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    Unit km, m;
    km.Identify(u"km", u"U_KM", 5);
    m.Identify(u"m", u"U_M", 6);
    // Enters each unit in the table under its numeric id. This has to happen before PostProcess,
    // which finds 5 and 6 there and keeps the order of the id list.
    km.ResolveNumericId(elements);
    m.ResolveNumericId(elements);
    uint32_t failure = 0;
    back->PostProcess(elements, failure);
    EXPECT_EQ(back->GetUnitByIndex(0).Get(), &km);
    EXPECT_EQ(back->GetUnitByIndex(1).Get(), &m);
    EXPECT_FALSE(back->GetUnitByIndex(2));
    EXPECT_EQ(failure, 0u);
    // Written again after resolution, the group stores the same numbers.
    EXPECT_EQ(WriteTagged(strings, *back), bytes);
}

TEST(Unit, UnresolvableReferencesNameTheReferrer) {
    CZovODXElementTable elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    // Takes numeric id 3 in the table with an element that is not a physical dimension, so a
    // lookup of 3 succeeds but yields the wrong class.
    OdxTest::CElement notADimension(u"x", u"", u"X", 3);
    notADimension.ResolveNumericId(elements);
    uint32_t failure = 0;

    Unit wrongClass;
    wrongClass.setPhysicalDimension(3);
    // An id that is found but belongs to another class raises a different exception than an id
    // that is not in the table at all.
    EXPECT_THROW(wrongClass.PostProcess(elements, failure), CZovODXObjectNotFoundException);

    Unit missing;
    missing.Identify(u"km", u"U_KM", 5);
    missing.setPhysicalDimension(4);
    try {
        missing.PostProcess(elements, failure);
        // Reached only if nothing was thrown; without it, a PostProcess that ignored the missing
        // id would pass the test.
        ADD_FAILURE();
    } catch (const CZovODXElementIdNotFoundException& e) {
        // The numeric id is that of the missing target, 4, while ID and name belong to the unit
        // that refers to it, whose own number is 5.
        EXPECT_EQ(e.GetNumericId(), 4u);
        EXPECT_EQ(e.GetID(), u"U_KM");
        EXPECT_EQ(e.GetName(), u"km");
    }

    UnitGroup group;
    group.Identify(u"g", u"UG", 7);
    CZovODXUnitGroup::IdList ids;
    ids.AddTail(11);
    group.setUnitRefs(ids);
    EXPECT_THROW(group.PostProcess(elements, failure), CZovODXElementIdNotFoundException);

    PhysicalDimension dimension;
    dimension.Identify(u"len", u"PD_LEN", 12);
    dimension.ResolveNumericId(elements);
    Unit resolved;
    resolved.setPhysicalDimension(12);
    resolved.PostProcess(elements, failure);
    EXPECT_EQ(resolved.GetPhysicalDimension().Get(), &dimension);
    Unit none;
    // A unit that was never given a dimension has no reference to resolve, so the lookup is
    // skipped and nothing is thrown.
    none.PostProcess(elements, failure);
    EXPECT_FALSE(none.GetPhysicalDimension());
    // The counter is still 0 although three calls above threw: unresolved references are reported
    // by the exceptions alone.
    EXPECT_EQ(failure, 0u);
}

// Three units, one group, one dimension.
CPtrOwn<UnitSpec> SampleSpec(std::vector<CPtrOwn<CZovODXUnit>>& units) {
    auto spec = CPtrOwn<UnitSpec>(new UnitSpec());
    CZovODXUnitSpec::OwnedList<CZovODXUnit> unitList;
    for (int i = 0; i < 3; ++i) {
        auto* unit = new Unit();
        unit->Identify(std::u16string(1, char16_t(u'a' + i)), u"U_" + std::u16string(1, char16_t(u'A' + i)),
                       uint32_t(i + 1));
        // The vector and the spec's list hold the same object, so a test can name a unit by its
        // address later. For i = 1 the unit is "b", "U_B", number 2.
        units.emplace_back(unit);
        unitList.AddTail(units.back());
    }
    spec->setUnits(unitList);
    CZovODXUnitSpec::OwnedList<CZovODXUnitGroup> groups;
    groups.AddTail(CPtrOwn<CZovODXUnitGroup>(new UnitGroup()));
    spec->setUnitGroups(groups);
    CZovODXUnitSpec::OwnedList<CZovODXPhysicalDimension> dimensions;
    dimensions.AddTail(CPtrOwn<CZovODXPhysicalDimension>(new PhysicalDimension()));
    spec->setPhysicalDimensions(dimensions);
    return spec;
}

TEST(Unit, UnitSpecRoundTripWithoutMarks) {
    CZovODXStringTableBin strings;
    std::vector<CPtrOwn<CZovODXUnit>> units;
    auto spec = SampleSpec(units);
    bool atEnd = false;
    // With no marks set, nothing is filtered and all three units and the group come back.
    auto back = ReadTagged<CZovODXUnitSpec>(strings, WriteTagged(strings, *spec), &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetUnitCount(), 3u);
    EXPECT_EQ(back->GetUnitGroupCount(), 1u);
    EXPECT_EQ(back->GetUnitByIndex(2)->GetID(), u"U_C");
    EXPECT_FALSE(back->GetUnitByIndex(3));
    EXPECT_FALSE(back->GetUnitGroupByIndex(1));
}

// Only what the chapter's marks hold is written; the reader drops the rest.
TEST(Unit, UnitSpecWritesOnlyWhatTheMarksAdmit) {
    CZovODXStringTableBin strings;
    std::vector<CPtrOwn<CZovODXUnit>> units;
    auto spec = SampleSpec(units);
    Chapter out(strings);
    out.storage.SetMark(units[1].Get(), 0);  // held, whatever its flag
    spec->WriteObject(out.storage);

    // The counts stay those of the full lists, and an element that is not admitted leaves a 0
    // where its class id would stand. Units "a" and "c" therefore become the zeros on either side
    // of "b". Their texts never reach the string table: the empty display name of "b" takes index
    // 1, "b" takes 2 and "U_B" takes 3.
    ByteWriter w;
    w.U32(1);
    Count(w, 1);
    w.U32(0);  // the group is not admitted
    Count(w, 3);
    w.U32(0);
    w.U32(0xe0d1);
    w.U32(1);
    w.U32(1);  // display name ""
    w.U8(0);
    w.U8(0);
    w.U32(0);
    UnitElementLevel(w, 2, 1, 3, 2);  // "b", "", "U_B"
    w.U32(0);
    Count(w, 1);
    w.U32(0);
    w.U32(1);
    EXPECT_EQ(out.Bytes(), w.Data());

    Chapter in(strings, out.Bytes());
    CZovODXUnitSpec back;
    back.ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    // The zeros leave no gaps in the list that is read: of three stored places one unit remains,
    // and "b" moves from index 1 to index 0.
    ASSERT_EQ(back.GetUnitCount(), 1u);
    EXPECT_EQ(back.GetUnitByIndex(0)->GetShortName(), u"b");
    EXPECT_EQ(back.GetUnitGroupCount(), 0u);
}

}  // namespace
