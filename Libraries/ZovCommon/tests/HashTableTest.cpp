/*
 * Checks the hash table, and a map from element strings to element pointers, for the bucket a key
 * falls in, iteration order, replacement, removal and the reuse of released nodes. Several tests
 * fill a table through SetAt, walk it with its iterators and compare the result with an order
 * worked out by hand or with a std::map model. That order is ascending bucket number, then
 * insertion within the bucket, so the bucket counts and the sequence of insertions are part of the
 * expected results. The string map tests compare the addresses of keys as well as their text.
 */
#include "Zov/Collection/HashTable.h"
#include "Zov/Collection/MapChild.h"
#include "Zov/Pointer/PtrOwn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Zov::Collection;

namespace {
using WideTable = CHashTable<std::u16string, const std::u16string&, int, int, 5>;

std::vector<std::pair<std::u16string, int>> Walk(const WideTable& t) {
    std::vector<std::pair<std::u16string, int>> out;
    for (const auto& node : t) out.emplace_back(node.key, node.value);
    return out;
}
}  // namespace

TEST(HashTable, WideKeysHashTimes33AndIterateByBucketThenInsertion) {
    // The hash starts at 0 and each unit turns it into hash * 33 + unit: 'A' is 65 and 'B' is 66,
    // so 65 * 33 + 66 = 2211.
    EXPECT_EQ(HashWideKey(u"AB"), 2211u);
    EXPECT_EQ(HashWideKey(u"DiagService_1"), 2920701366u);
    // The explicit length keeps the 0 unit and the B in the string. Without it the string would
    // already end after the A, and the check would show nothing about the hash.
    EXPECT_EQ(HashWideKey(std::u16string(u"A\0B", 3)), 65u);  // up to the first 0 unit

    WideTable t(11);
    // Buckets (mod 11): "A" 10, "B" 0, "AB" 0, "BA" 10, "Service" 1, "" 0.
    for (const char16_t* k : {u"A", u"B", u"AB", u"BA", u"Service", u""}) t.SetAt(k, int(t.GetCount()));
    // Each value is the count before that insertion, so it records the sequence: bucket 0 gives 1,
    // 2, 5, bucket 1 gives 4 and bucket 10 gives 0, 3.
    const std::vector<std::pair<std::u16string, int>> expected = {
        {u"B", 1}, {u"AB", 2}, {u"", 5}, {u"Service", 4}, {u"A", 0}, {u"BA", 3}};
    EXPECT_EQ(Walk(t), expected);
    EXPECT_EQ(t.BucketOf(std::u16string_view(u"")), 0u);
}

TEST(HashTable, LargeTableOrderFollowsModulo50021) {
    WideTable t(BucketCount::Large);
    // Buckets: "Service" 45549, "DiagService_1" 25197, "Unit" 26693, "ZZZZZZZZ" 32409.
    for (const char16_t* k : {u"Service", u"DiagService_1", u"Unit", u"ZZZZZZZZ"}) t.SetAt(k, 0);
    std::vector<std::u16string> keys;
    for (const auto& node : t) keys.push_back(node.key);
    // "Service" went in first but comes out last, as 45549 is the highest of the four buckets.
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"DiagService_1", u"Unit", u"ZZZZZZZZ", u"Service"}));
}

TEST(HashTable, SetAtReplacesLookupIsExactAndRemoveKeepsOthers) {
    WideTable t(11);
    t.SetAt(u"Key", 1);
    t.SetAt(u"Key", 2);  // replaced, count unchanged
    EXPECT_EQ(t.GetCount(), 1);
    int v = 0;
    EXPECT_TRUE(t.Lookup(std::u16string_view(u"Key"), v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(t.Lookup(std::u16string_view(u"key"), v));  // case-sensitive
    EXPECT_EQ(t.Find(std::u16string_view(u"Ke")), nullptr);

    t.SetAt(u"AB", 3);
    t.SetAt(u"B", 4);  // same bucket as "AB"
    // "AB" hashes to 2211 and "B" to 66, both 0 modulo 11, so the removal must take one node out
    // of a shared bucket and leave the other reachable.
    EXPECT_TRUE(t.RemoveKey(std::u16string_view(u"AB")));
    EXPECT_FALSE(t.RemoveKey(std::u16string_view(u"AB")));
    EXPECT_EQ(t.GetCount(), 2);
    ASSERT_NE(t.Find(std::u16string_view(u"B")), nullptr);
    EXPECT_EQ(*t.Find(std::u16string_view(u"B")), 4);
}

TEST(HashTable, NumericAndAddressKeysAreTheirOwnHash) {
    CHashTable<uint32_t, uint32_t, int, int, 5> ids(7);
    for (uint32_t id : {15u, 8u, 1u, 7u}) ids.SetAt(id, int(id));
    std::vector<uint32_t> order;
    for (const auto& n : ids) order.push_back(n.key);
    EXPECT_EQ(order, (std::vector<uint32_t>{7u, 15u, 8u, 1u}));  // buckets 0, 1, 1, 1

    int objects[2];
    CHashTable<const void*, const void*, uint8_t, uint8_t, 5> marks(BucketCount::Large);
    marks.SetAt(&objects[0], 1);
    marks.SetAt(&objects[1], 0);
    // The stored value is 0, so a present entry is told from an absent one by the pointer Find
    // returns, not by the value.
    EXPECT_EQ(*marks.Find(static_cast<const void*>(&objects[1])), 0);
    EXPECT_EQ(marks.BucketOf(static_cast<const void*>(&objects[0])),
              uint32_t(reinterpret_cast<uintptr_t>(&objects[0]) % BucketCount::Large));
}

// Buckets are made as keys first reach them, so the order they are made in differs from the
// bucket order iteration follows; tables of many buckets spread them over several blocks.
TEST(HashTable, ManyFilledBucketsKeepBucketOrderLookupsAndRemovals) {
    for (const uint32_t bucketCount : {11u, 211u, 50021u}) {
        SCOPED_TRACE(bucketCount);
        CHashTable<uint32_t, uint32_t, uint32_t, uint32_t, 1> t(bucketCount);
        std::map<uint32_t, std::vector<uint32_t>> expected;  // bucket -> keys in insertion order
        for (uint32_t i = 0; i < 3000; ++i) {
            // As 100003 is prime, the factor 7919 gives no repeats for i below it, and the largest
            // product, 2999 * 7919 = 23749081, fits in 32 bits. For i = 13 the product 102947
            // wraps to key 2944.
            const uint32_t key = (i * 7919u) % 100003u;  // distinct keys in a scattered order
            t.SetAt(key, key + 1);
            expected[key % bucketCount].push_back(key);
        }
        for (uint32_t i = 0; i < 3000; i += 3) {  // every third key removed
            const uint32_t key = (i * 7919u) % 100003u;
            ASSERT_TRUE(t.RemoveKey(key));
            // A bucket that loses its last key keeps an empty list in the model, so a count of 0
            // is expected for it below.
            auto& keys = expected[key % bucketCount];
            keys.erase(std::find(keys.begin(), keys.end(), key));
        }
        std::vector<uint32_t> wanted;
        // std::map visits its bucket numbers in ascending order, so joining the lists gives the
        // walk the table has to produce.
        for (const auto& [bucket, keys] : expected) {
            wanted.insert(wanted.end(), keys.begin(), keys.end());
            EXPECT_EQ(t.GetBucket(bucket).count, int32_t(keys.size()));
        }
        std::vector<uint32_t> walked;
        for (const auto& node : t) {
            walked.push_back(node.key);
            EXPECT_EQ(node.value, node.key + 1);
        }
        EXPECT_EQ(walked, wanted);
        EXPECT_EQ(t.GetCount(), int32_t(wanted.size()));
        for (uint32_t key : wanted) EXPECT_NE(t.Find(key), nullptr);
        // Keys are remainders modulo 100003, so 100003 itself was never inserted.
        EXPECT_EQ(t.Find(100003u), nullptr);

        t.RemoveAll();
        EXPECT_EQ(t.begin(), t.end());
        // Within each bucket the keys are still in their first insertion order, so adding them in
        // this sequence must reproduce the same walk.
        for (uint32_t key : wanted) t.SetAt(key, 0);  // refilled in bucket order
        walked.clear();
        for (const auto& node : t) walked.push_back(node.key);
        EXPECT_EQ(walked, wanted);
    }
}

TEST(HashTable, ReleasedNodesAreCachedUpToLimitAndReleaseTheirValues) {
    struct Counted {
        explicit Counted(int* d) : d(d) {}
        ~Counted() { ++*d; }
        int* d;
    };
    using Own = Zov::Pointer::CPtrOwn<Counted>;
    // Declared before the table so that it is still there when a Counted destroyed with the table
    // writes to it.
    int deletions = 0;
    CHashTable<uint32_t, uint32_t, Own, const Own&, 2> t(1);  // one bucket: every node in it
    // The temporary owner goes after each SetAt, which leaves the table as the sole owner of the
    // object.
    for (uint32_t k = 0; k < 6; ++k) t.SetAt(k, Own(new Counted(&deletions)));
    t.RemoveAll();
    EXPECT_EQ(deletions, 6);  // cached nodes hold no values
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_EQ(t.GetBucket(0).cached, 3);  // at most N + 1
    EXPECT_EQ(t.begin(), t.end());
    for (uint32_t k = 0; k < 2; ++k) t.SetAt(k, Own());
    // The two new entries took two of the three cached nodes: 3 - 2 = 1.
    EXPECT_EQ(t.GetBucket(0).cached, 1);  // refilled from the cache
    EXPECT_EQ(t.GetCount(), 2);
}

TEST(MapChild, RefersToTheElementsOwnStrings) {
    struct Element {
        std::u16string id;
    };
    Element a{u"ID_A"}, b{u"ID_B"};
    CMapIdChild<Element> byId(BucketCount::LayerMaps);
    // The entry refers to a.id itself, so the element must outlive the entry and its id must not
    // change while the entry exists.
    byId.SetAt(a.id, &a);
    byId.SetAt(b.id, &b);
    EXPECT_EQ(byId.Get(u"ID_A"), &a);
    EXPECT_EQ(byId.Get(u"ID_C"), nullptr);
    // An equal key changes the value alone: the entry now points to b while its key still refers
    // to a.id, as the loop below checks.
    byId.SetAt(a.id, &b);  // replace
    EXPECT_EQ(byId.Get(u"ID_A"), &b);
    EXPECT_EQ(byId.GetCount(), 2);
    // The key is the element's string itself, not a copy.
    for (const auto& node : byId)
        EXPECT_EQ(&node.key.Get(), node.key.Get() == u"ID_A" ? &a.id : &b.id);
}

TEST(MapChild, SetKeyAndValueMakesAnEqualKeyReferToTheNewElementsString) {
    struct Element {
        std::u16string id;
    };
    Element a{u"ID_A"}, b{u"ID_B"};
    auto replacement = std::make_unique<Element>(Element{u"ID_A"});
    CMapIdChild<Element> byId(BucketCount::LayerMaps);
    byId.SetKeyAndValue(a.id, &a);
    byId.SetKeyAndValue(b.id, &b);
    // The text equals a.id, so the count stays 2, but the key now refers to the replacement's
    // string. From here on the entry no longer depends on the lifetime of a.
    byId.SetKeyAndValue(replacement->id, replacement.get());
    EXPECT_EQ(byId.GetCount(), 2);
    EXPECT_EQ(byId.Get(u"ID_A"), replacement.get());
    EXPECT_EQ(byId.Get(u"ID_B"), &b);
    for (const auto& node : byId)
        EXPECT_EQ(&node.key.Get(), node.key.Get() == u"ID_A" ? &replacement->id : &b.id);
}

TEST(HashTable, AnUnfilledTableAnswersWithoutBuckets) {
    WideTable t(BucketCount::ContainerServices);
    EXPECT_EQ(t.Find(std::u16string_view(u"x")), nullptr);
    EXPECT_FALSE(t.RemoveKey(std::u16string_view(u"x")));
    t.RemoveAll();
    EXPECT_EQ(t.begin(), t.end());
    EXPECT_EQ(t.GetBucket(5).count, 0);
    t.SetAt(u"x", 1);  // the buckets come with the first entry
    t.RemoveAll();
    t.SetAt(u"x", 2);
    EXPECT_EQ(*t.Find(std::u16string_view(u"x")), 2);
    EXPECT_EQ(t.GetCount(), 1);
}
