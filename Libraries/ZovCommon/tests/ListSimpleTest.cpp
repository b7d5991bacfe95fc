/*
 * Checks that a simple list keeps the order of AddTail, copies independently of its source and
 * releases its values when emptied.
 */
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Zov::Collection;

TEST(ListSimple, AddTailKeepsOrderAndRemoveAllEmpties) {
    CListSimple<int> list;
    EXPECT_TRUE(list.IsEmpty());
    for (int i = 1; i <= 4; ++i) list.AddTail(i * 10);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetHead(), 10);
    EXPECT_EQ(list.GetTail(), 40);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{10, 20, 30, 40}));

    CListSimple<int> copy = list;
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_EQ(copy.GetCount(), 4);
    list.AddTail(5);  // usable again after RemoveAll
    EXPECT_EQ(list.GetHead(), 5);
}

TEST(ListSimple, RemoveAllReleasesOwnedValuesButNotRawPointers) {
    struct Counted {
        explicit Counted(int* d) : d(d) {}
        ~Counted() { ++*d; }
        int* d;
    };
    int deletions = 0;
    // This object lives on the stack and adds its own deletion when the test ends, after the last
    // check. A count from it before that would mean the list had deleted a borrowed pointer.
    Counted raw(&deletions);
    {
        CListSimple<Zov::Pointer::CPtrOwn<Counted>> owned;
        owned.AddTail(Zov::Pointer::CPtrOwn<Counted>(new Counted(&deletions)));
        CListSimple<Counted*> borrowed;
        borrowed.AddTail(&raw);
        borrowed.RemoveAll();
        EXPECT_EQ(deletions, 0);
        owned.RemoveAll();
        EXPECT_EQ(deletions, 1);
    }
    // The emptied lists were destroyed with the block and must not have released the object again.
    EXPECT_EQ(deletions, 1);
}
