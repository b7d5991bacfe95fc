/*
 * Covers the identity that ODX elements carry, meaning their names, ID string and numeric ID, and
 * how other elements reach them by number. The first tests look at name fallback and at what
 * copying keeps or replaces. The later ones enter elements in a CZovODXElementTable through
 * ResolveNumericId and look them up with ResolveNumericRef, which needs that step done first. Its
 * failures differ by what is in the table and by whether the referrer has an identity of its own.
 */
#include "OdxTestElements.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"

#include <gtest/gtest.h>

namespace {

using OdxTest::CElement;

TEST(ElementId, GetNamePrefersLongThenShortThenId) {
    struct Case {
        std::u16string shortName, longName, id, expected;
    } cases[] = {
        {u"X", u"", u"ID", u"X"},
        {u"X", u"Long", u"ID", u"Long"},
        {u"", u"", u"ID", u"ID"},
        {u"", u"Long", u"", u"Long"},
        {u"", u"", u"", u""},
    };
    // The plain getters are checked along with GetName to show that the fallback does not fill in
    // the empty fields themselves.
    for (const Case& c : cases) {
        CElement e(c.shortName, c.longName, c.id, 1);
        EXPECT_EQ(e.GetName(), c.expected);
        EXPECT_EQ(e.GetShortName(), c.shortName);
        EXPECT_EQ(e.GetLongName(), c.longName);
        EXPECT_EQ(e.GetID(), c.id);
    }
}

TEST(ElementId, NamesArriveThroughTheLoaderInterfaces) {
    CElement e;
    // Calling through the interfaces shows that the setters the loader uses reach the fields the
    // getters read.
    static_cast<IZovODXShortNameContainer&>(e).setShortName(u"SN");
    static_cast<IZovODXLongNameContainer&>(e).setLongName(u"LN");
    EXPECT_EQ(e.GetShortName(), u"SN");
    EXPECT_EQ(e.GetLongName(), u"LN");
    // Names alone do not number an element; it stays at 0.
    EXPECT_EQ(e.getNumericId(), 0u);
}

TEST(ElementId, CopiesUnderANewIdAreNumberedByTheRegistry) {
    CZovHandlerIdRef ids;
    // The registry numbers each new ID string in turn, so "SRC" gets 1, "LAYER_SRC" 2 and
    // "OTHER_SRC" 3.
    CElement source(u"Svc", u"Service", u"SRC", ids.Lookup(u"SRC"));
    CElement first(u"LAYER_SRC", source, ids);
    CElement second(u"LAYER_SRC", source, ids);  // same ID string: same number
    CElement other(u"OTHER_SRC", source, ids);

    EXPECT_EQ(first.GetID(), u"LAYER_SRC");
    EXPECT_EQ(first.GetShortName(), u"Svc");
    EXPECT_EQ(first.GetLongName(), u"Service");
    EXPECT_EQ(first.getNumericId(), 2u);
    EXPECT_EQ(second.getNumericId(), first.getNumericId());
    EXPECT_EQ(other.getNumericId(), 3u);

    // With an explicit number the copy keeps the source's ID string and the registry is not asked.
    CElement renumbered(source, 42);
    EXPECT_EQ(renumbered.GetID(), u"SRC");
    EXPECT_EQ(renumbered.getNumericId(), 42u);

    CElement assigned;
    assigned = renumbered;
    EXPECT_EQ(assigned.GetID(), u"SRC");
    EXPECT_EQ(assigned.getNumericId(), 42u);
}

TEST(ElementId, CategoryAssignmentCopiesIdentityAndContainer) {
    OdxTest::CDocument a, b;
    a.setID(u"DLC");
    a.setNumericId(3);
    // Only the address is compared. It does not point to a CZovODXFile, so nothing may follow this
    // pointer.
    a.SetContainer(reinterpret_cast<CZovODXFile*>(&a));
    b = a;
    EXPECT_EQ(b.GetID(), u"DLC");
    EXPECT_EQ(b.getNumericId(), 3u);
    EXPECT_EQ(b.GetContainer(), a.GetContainer());
    b.CollectVolatile();  // the plain document derives nothing
}

TEST(ElementTable, EntersNumberedElementsOnlyAndTheLaterOneWins) {
    CZovODXElementTable table(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    CElement unnumbered(u"A", u"", u"A", 0);
    // NO_TABLE_ENTRY keeps an element out of the table just as number 0 does.
    CElement outside(u"P", u"", u"", CZovODXElementId::NO_TABLE_ENTRY);
    CElement first(u"B", u"", u"B", 7);
    CElement second(u"B2", u"", u"B", 7);

    unnumbered.ResolveNumericId(table);
    outside.ResolveNumericId(table);
    EXPECT_EQ(table.GetCount(), 0);

    first.ResolveNumericId(table);
    // The same number replaces the earlier entry, so the count stays at 1 and a lookup finds the
    // second element.
    second.ResolveNumericId(table);
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_EQ(*table.Find(7u), &second);
}

// Puts two elements of different classes in the table, 5 and 6, and offers one referrer with an
// identity and one without.
class ResolveNumericRefTest : public ::testing::Test {
protected:
    void SetUp() override {
        target.Set(u"T", u"", u"TARGET", 5);
        other.setNumericId(6);
        target.ResolveNumericId(table);
        other.ResolveNumericId(table);
    }
    CZovODXElementTable table{ZOV_ODX_ELEMENT_TABLE_BUCKETS};
    CElement target;
    OdxTest::COtherElement other;
    CElement referrer{u"Ref", u"Referrer", u"REFERRER", 9};
    OdxTest::CPlainReferrer plain;
};

TEST_F(ResolveNumericRefTest, FoundElementOfTheRightClass) {
    EXPECT_EQ(ResolveNumericRef<CElement>(table, 5, &referrer).Get(), &target);
    // Asking for the base class accepts an element of another concrete class.
    EXPECT_EQ(ResolveNumericRef<CZovODXElementId>(table, 6, &plain).Get(), &other);
}

TEST_F(ResolveNumericRefTest, ZeroIsAnAbsentReferenceWithoutLookup) {
    CZovODXElementTable empty(1);
    // The table holds nothing, so any real lookup would have thrown.
    EXPECT_TRUE(ResolveNumericRef<CElement>(empty, 0, &referrer).IsEmpty());
}

TEST_F(ResolveNumericRefTest, ElementOfAnotherClassIsObjectNotFound) {
    try {
        ResolveNumericRef<CElement>(table, 6, &referrer);
        FAIL() << "no exception";
    } catch (const CZovODXObjectNotFoundException& e) {
        EXPECT_EQ(e.GetNumericId(), 6u);
    }
}

// When the number is missing, the exception describes the element that holds the reference.
// GetName prefers the long name, hence "Referrer" and not "Ref".
TEST_F(ResolveNumericRefTest, MissingElementNamesAReferrerWithIdentity) {
    try {
        ResolveNumericRef<CElement>(table, 77, &referrer);
        FAIL() << "no exception";
    } catch (const CZovODXElementIdNotFoundException& e) {
        EXPECT_EQ(e.GetNumericId(), 77u);
        EXPECT_EQ(e.GetID(), u"REFERRER");
        EXPECT_EQ(e.GetName(), u"Referrer");
    }
}

// A referrer without an ID or name cannot be described, so the same missing number raises the
// other exception type.
TEST_F(ResolveNumericRefTest, MissingElementOfAPlainReferrerIsObjectNotFound) {
    EXPECT_THROW(ResolveNumericRef<CElement>(table, 77, &plain), CZovODXObjectNotFoundException);
}

}  // namespace
