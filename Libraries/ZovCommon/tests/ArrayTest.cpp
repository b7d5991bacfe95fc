#include "Zov/Collection/Array.h"
#include "Zov/Pointer/PtrOwn.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace Zov::Collection;

namespace {
std::vector<int> Contents(const CArray<int>& a) { return std::vector<int>(a.begin(), a.end()); }
}  // namespace

TEST(Array, DefaultsGrowOneSegmentPerElement) {
    CArray<int> a;
    EXPECT_EQ(a.GetSegmentSize(), 1);
    EXPECT_EQ(a.GetGrowth(), 1);
    EXPECT_EQ(a.GetLastSegment(), -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.Add(i), i);
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a.GetLastSegment(), 2);
    EXPECT_EQ(a.GetFill(), 1);
    EXPECT_EQ(a.GetSpare(), 0);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 1, 2}));
}

TEST(Array, SegmentSizeRegroupsElements) {
    CArray<int> a;
    for (int i = 0; i < 5; ++i) a.Add(i * 11);
    a.SetSegmentSize(2);
    EXPECT_EQ(a.GetSegmentSize(), 2);
    EXPECT_EQ(a.GetLastSegment(), 2);  // segments of 2, 2 and 1
    EXPECT_EQ(a.GetFill(), 1);
    EXPECT_EQ(a.GetSpare(), 0);
    EXPECT_EQ(a[4], 44);  // segment 2, slot 0
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 11, 22, 33, 44}));
    a.Add(55);  // fills the last segment
    EXPECT_EQ(a.GetLastSegment(), 2);
    EXPECT_EQ(a.GetFill(), 2);
    a.Add(66);  // a new segment
    EXPECT_EQ(a.GetLastSegment(), 3);
    EXPECT_EQ(a.GetFill(), 1);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 11, 22, 33, 44, 55, 66}));

    a.SetSegmentSize(2);  // same size: nothing
    a.SetSegmentSize(0);  // zero: nothing
    a.SetSegmentSize(-3);
    EXPECT_EQ(a.GetSegmentSize(), 2);
}

TEST(Array, BulkFillKeepsOneSegment) {
    CArray<int> a;
    a.SetSegmentSize(100);
    for (int i = 0; i < 100; ++i) a.Add(i);
    EXPECT_EQ(a.GetLastSegment(), 0);
    EXPECT_EQ(a.GetFill(), 100);
}

TEST(Array, SegmentSizeOfEmptyArrayFreesTheTable) {
    CArray<int> a;
    a.Add(1);
    a.RemoveAll();
    a.Add(2);
    a.RemoveAll();
    a.SetSegmentSize(4);
    EXPECT_EQ(a.GetLastSegment(), -1);
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_EQ(a.GetSpare(), 0);
    a.Add(9);
    EXPECT_EQ(a.GetLastSegment(), 0);
    EXPECT_EQ(a[0], 9);
}

TEST(Array, IndexOutsideTheCountThrows) {
    CArray<int> a;
    EXPECT_THROW(a.GetAt(0), std::out_of_range);
    a.Add(1);
    EXPECT_THROW(a.GetAt(1), std::out_of_range);
    EXPECT_THROW(a.GetAt(-1), std::out_of_range);
    a.SetAt(0, 3);
    EXPECT_EQ(a.GetAt(0), 3);
}

TEST(Array, OwnersAreSharedByCopiesAndReleasedByRemoveAll) {
    struct Counted {
        explicit Counted(int* d) : d(d) {}
        ~Counted() { ++*d; }
        int* d;
    };
    using Own = Zov::Pointer::CPtrOwn<Counted>;
    int deletions = 0;
    CArray<Own> a;
    a.Add(Own(new Counted(&deletions)));
    a.Add(Own());
    {
        CArray<Own> copy = a;
        EXPECT_EQ(a[0].GetRefCount(), 2);
        copy.SetSegmentSize(2);  // regrouping shares, then releases the old slots
        EXPECT_EQ(a[0].GetRefCount(), 2);
    }
    EXPECT_EQ(a[0].GetRefCount(), 1);
    a.RemoveAll();
    EXPECT_EQ(deletions, 1);
}

// Entries appended in place are default-made in every position a segment change can leave:
// a fresh table, behind copied elements, in a spare segment, after a regrouping and after
// RemoveAll; an owner swapped in is the only owner.
TEST(Array, AddDefaultAppendsADefaultEntryInEverySegmentPosition) {
    using Own = Zov::Pointer::CPtrOwn<int>;
    CArray<Own> a;
    const auto addSwapped = [&a](int value) {
        Own made(new int(value));
        Own& entry = a.AddDefault();
        EXPECT_TRUE(entry.IsEmpty());
        entry.Swap(made);
        EXPECT_TRUE(made.IsEmpty());
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) addSwapped(i);
        a.SetSegmentSize(2);  // regrouped: the last segment has one free slot
        addSwapped(3);
        addSwapped(4);  // a new segment
        a.Add(Own());
        ASSERT_EQ(a.GetCount(), 6);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(*a[i], i);
            EXPECT_EQ(a[i].GetRefCount(), 1);
        }
        EXPECT_TRUE(a[5].IsEmpty());
        a.RemoveAll();
    }
}
