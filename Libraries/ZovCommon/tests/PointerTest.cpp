/*
 * Checks the owning pointer, whose copies share a counted block, and the non-owning pointer that
 * can be made from it. The test classes add to a deletions counter when destroyed, so a test can
 * tell when an object goes and that it goes once; the counter is declared before the owners
 * because it must outlive them. Empty owners are counted on one process-wide block, so its count
 * is compared with a value read beforehand and not with a fixed number.
 */
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Zov::Pointer;

namespace {
struct Base {
    explicit Base(int* deletions) : deletions(deletions) {}
    virtual ~Base() { ++*deletions; }
    int* deletions;
};
struct Derived : Base {
    using Base::Base;
    int extra = 7;
};
// No virtual destructor: only an owner that knows the made class can delete it right.
struct PlainBase {
    int* deletions;
};
struct PlainDerived : PlainBase {
    explicit PlainDerived(int* d) : PlainBase{d} {}
    ~PlainDerived() { ++*deletions; }
    // Heap memory that is freed only when the destructor of PlainDerived runs. Deleting the object
    // through a PlainBase pointer would be undefined behaviour, as that class has no virtual
    // destructor.
    std::vector<int> payload = std::vector<int>(16, 1);
};
}  // namespace

TEST(PtrOwn, EmptyOwnersShareTheProcessWideEmptyBlockWhichIsNeverFreed) {
    CCountedBlock* empty = &CCountedBlock::Empty();
    const int32_t before = empty->GetRefCount();
    {
        CPtrOwn<Base> a;
        CPtrOwn<Derived> b(nullptr);
        CPtrOwn<Base> c(static_cast<Base*>(nullptr));
        EXPECT_EQ(a.GetBlock(), empty);
        EXPECT_EQ(b.GetBlock(), empty);
        EXPECT_EQ(c.GetBlock(), empty);
        EXPECT_TRUE(a.IsEmpty());
        // Each of the three empty owners holds one count on the shared block and gives it back at
        // the end of the scope.
        EXPECT_EQ(empty->GetRefCount(), before + 3);
    }
    EXPECT_EQ(empty->GetRefCount(), before);
    EXPECT_GE(empty->GetRefCount(), 1);
}

TEST(PtrOwn, LastOwnerDeletesTheObjectThroughItsVirtualDestructor) {
    int deletions = 0;
    {
        CPtrOwn<Derived> derived(new Derived(&deletions));
        CPtrOwn<Base> base = derived;  // shares the block
        EXPECT_EQ(derived.GetRefCount(), 2);
        EXPECT_EQ(base.Get(), derived.Get());
        // The owner typed as the made class goes first, so the deletion at the end of the scope
        // comes from the owner typed as the base.
        derived.Reset();
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(base.GetRefCount(), 1);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(PtrOwn, AssignmentSharesAndReleasesAndSelfAssignmentChangesNoCount) {
    int deletions = 0;
    CPtrOwn<Base> a(new Base(&deletions));
    CPtrOwn<Base> b(new Base(&deletions));
    a = a;
    EXPECT_EQ(a.GetRefCount(), 1);
    CPtrOwn<Base> a2 = a;
    a = a2;  // already sharing: nothing changes
    EXPECT_EQ(a.GetRefCount(), 2);
    b = a;  // b's old object goes
    EXPECT_EQ(deletions, 1);
    // The owners are now a, a2 and b.
    EXPECT_EQ(a.GetRefCount(), 3);
    // Moves a to the empty block and leaves a2 and b on the object, so the count goes from 3 to 2,
    // then to 1 with a2.Reset, and b.Reset deletes it.
    a = CPtrOwn<Base>();
    a2.Reset();
    b.Reset();
    EXPECT_EQ(deletions, 2);
}

TEST(PtrOwn, CastsShareTheBlockOrGiveEmpty) {
    int deletions = 0;
    CPtrOwn<Base> base(new Derived(&deletions));
    CPtrOwn<Derived> derived = DynamicPtrCast<Derived>(base);
    ASSERT_FALSE(derived.IsEmpty());
    EXPECT_EQ(derived->extra, 7);
    EXPECT_EQ(base.GetRefCount(), 2);
    CPtrOwn<Base> plain(new Base(&deletions));
    EXPECT_TRUE(DynamicPtrCast<Derived>(plain).IsEmpty());
    // The failed cast leaves no count behind on the object it was tried on.
    EXPECT_EQ(plain.GetRefCount(), 1);
}

TEST(PtrOwn, MadeWithItsCountIsSharedByBaseOwnersAndCastsAndDeletedOnceByTheLast) {
    int deletions = 0;
    CPtrOwn<Base> base;
    CPtrOwn<Derived> derived;
    {
        CPtrOwn<Derived> made = MakeOwn<Derived>(&deletions);
        EXPECT_EQ(made.GetRefCount(), 1);
        EXPECT_EQ(made->extra, 7);
        base = made;
        derived = DynamicPtrCast<Derived>(base);
        EXPECT_EQ(derived.Get(), made.Get());
        // Counts made, base and derived. The end of the scope drops made, and derived.Reset then
        // leaves base as the last owner.
        EXPECT_EQ(made.GetRefCount(), 3);
    }
    derived.Reset();
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(base.GetRefCount(), 1);
    base.Reset();
    EXPECT_EQ(deletions, 1);

    // The last owner holds a base class without a virtual destructor: the object still goes as
    // what it was made as.
    CPtrOwn<PlainBase> plain = MakeOwn<PlainDerived>(&deletions);
    plain.Reset();
    EXPECT_EQ(deletions, 2);
}

TEST(PtrOwn, AdoptFromTakesTheOwnershipAsAViewAndLeavesTheSourceEmpty) {
    int deletions = 0;
    CCountedBlock* empty = &CCountedBlock::Empty();
    const int32_t emptyBefore = empty->GetRefCount();
    {
        // Into an empty owner: the blocks are exchanged, no count changes.
        CPtrOwn<Base> made = MakeOwnAs<Base, Derived>(&deletions);
        // The source is typed as Base, so the Derived view is passed to AdoptFrom beside it; it
        // points to the very object the source owns.
        Derived* object = static_cast<Derived*>(made.Get());
        CCountedBlock* block = made.GetBlock();
        CPtrOwn<Derived> slot;
        slot.AdoptFrom(made, object);
        EXPECT_EQ(slot.Get(), object);
        EXPECT_EQ(slot.GetBlock(), block);
        EXPECT_EQ(slot.GetRefCount(), 1);
        EXPECT_TRUE(made.IsEmpty());
        EXPECT_EQ(made.GetBlock(), empty);
        EXPECT_EQ(empty->GetRefCount(), emptyBefore + 1);  // `made` holds the empty block now

        // Into an owner that holds an object: that one is released, the new one taken.
        CPtrOwn<Base> other = MakeOwnAs<Base, Derived>(&deletions);
        Derived* second = static_cast<Derived*>(other.Get());
        slot.AdoptFrom(other, second);
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(slot.Get(), second);
        EXPECT_EQ(slot.GetRefCount(), 1);
        EXPECT_TRUE(other.IsEmpty());

        // A null view empties the owner and the source.
        CPtrOwn<Base> third = MakeOwnAs<Base, Derived>(&deletions);
        slot.AdoptFrom(third, nullptr);
        // Two more objects went, which makes 1 + 2 = 3: the second, released by slot, and the
        // third, whose ownership was given up with the null view.
        EXPECT_EQ(deletions, 3);
        EXPECT_TRUE(slot.IsEmpty());
        EXPECT_EQ(slot.GetBlock(), empty);
        EXPECT_TRUE(third.IsEmpty());
    }
    // By now slot and the three emptied sources have all given back their counts on the empty
    // block.
    EXPECT_EQ(empty->GetRefCount(), emptyBefore);
}

TEST(PtrOwn, CountIsSafeAcrossThreads) {
    int deletions = 0;
    CPtrOwn<Base> shared(new Base(&deletions));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each round raises the count by two and lowers it by two again. The threads only read
            // shared itself; what they contend for is the count in its block.
            for (int i = 0; i < 10000; ++i) {
                CPtrOwn<Base> copy = shared;
                CPtrOwn<Base> again(copy);
            }
        });
    for (auto& t : threads) t.join();
    // A lost increment or decrement would leave a count other than 1, or delete the object while
    // shared still owns it.
    EXPECT_EQ(shared.GetRefCount(), 1);
    EXPECT_EQ(deletions, 0);
}

TEST(PtrUse, MadeFromOwnerOrRawPointerAndEmptyMeansAbsent) {
    int deletions = 0;
    CPtrOwn<Derived> owner(new Derived(&deletions));
    // A use pointer does not keep the object alive, so owner has to outlive both use and back.
    CPtrUse<Base> use = owner;
    EXPECT_EQ(use.Get(), owner.Get());
    EXPECT_EQ(owner.GetRefCount(), 1);  // non-owning
    CPtrUse<Derived> back = DynamicPtrCast<Derived>(use);
    EXPECT_EQ(back->extra, 7);
    CPtrUse<Base> none;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none);
    EXPECT_TRUE(CPtrUse<Base>(CPtrOwn<Base>()).IsEmpty());
}
