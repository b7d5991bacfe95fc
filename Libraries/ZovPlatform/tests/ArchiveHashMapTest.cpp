/*
 * Checks the iteration order and key rules of two hash maps with 17 buckets. Iteration goes by
 * ascending bucket and, inside a bucket, from the newest insertion to the oldest, so the expected
 * key lists depend on the order of the Set calls.
 */
#include <Zov/Platform/ArchiveHashMap.h>

#include <gtest/gtest.h>

using namespace Zov::Platform;

namespace {
template <class Map>
auto Keys(const Map& map) {
    std::vector<typename Map::Key> keys;
    for (const auto& e : map) keys.push_back(e.key);
    return keys;
}
}  // namespace

TEST(WideStringMap, IterationFollowsBucketsThenNewestFirst) {
    // Buckets: "A"=65%17=14, "B"=66%17=15, "S"=83%17=15, "b"=98%17=13, "ab"=(97*33+98)%17=5.
    WideStringMap<int> map;
    for (auto key : {u"B", u"A", u"S", u"b", u"ab"}) map.Set(key, 0);
    EXPECT_EQ(Keys(map), (std::vector<std::u16string>{u"ab", u"b", u"A", u"S", u"B"}));
    EXPECT_EQ(map.Size(), 5u);
    EXPECT_EQ(map.At(3)->key, u"S");
    EXPECT_EQ(map.At(5), nullptr);
}

TEST(WideStringMap, ReplaceKeepsThePlaceAndTakeRemoves) {
    WideStringMap<int> map;
    map.Set(u"B", 1);
    map.Set(u"S", 2);
    auto old = map.Set(u"B", 3);
    ASSERT_TRUE(old);
    EXPECT_EQ(*old, 1);
    // "S" was added after "B" in their shared bucket, so it comes first. Replacing the value of
    // "B" must not move it to the front.
    EXPECT_EQ(Keys(map), (std::vector<std::u16string>{u"S", u"B"}));
    EXPECT_EQ(*map.Find(u"B"), 3);
    EXPECT_EQ(map.Find(u"b"), nullptr);  // keys are case-sensitive
    EXPECT_EQ(map.Take(u"S").value_or(-1), 2);
    EXPECT_FALSE(map.Take(u"S"));
    EXPECT_EQ(Keys(map), (std::vector<std::u16string>{u"B"}));
    map.Clear();
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(map.begin(), map.end());
}

TEST(WideStringMap, KeysEndAtTheirFirstZeroUnit) {
    WideStringMap<int> map;
    map.Set(std::u16string(u"a\0b", 3), 1);
    map.Set(std::u16string(u"a\0c", 3), 2);  // the same key "a"
    EXPECT_EQ(map.Size(), 1u);
    EXPECT_EQ(Keys(map), (std::vector<std::u16string>{u"a"}));
    EXPECT_EQ(*map.Find(u"a"), 2);
    EXPECT_TRUE(map.Take(std::u16string(u"a\0x", 3)));
    EXPECT_TRUE(map.Empty());
}

TEST(Int64Map, BucketIsTheLowWordShiftedByFourModulo17) {
    // 0x10 -> 1, 0x120 -> 18%17=1, 0x20 -> 2, 0xAAAAAAAAAAAAAAAA -> 0x0AAAAAAA % 17.
    Int64Map<int> map;
    const int64_t big = int64_t(0xAAAAAAAAAAAAAAAAull);
    for (int64_t key : {int64_t(0x20), int64_t(0x10), int64_t(0x120), big}) map.Set(key, 0);
    const size_t bigBucket = 0x0AAAAAAAu % 17;
    std::vector<int64_t> expected{0x120, 0x10, 0x20};
    // As the last key set, the big one leads its bucket. 0x0AAAAAAA is 178956970, which leaves 10
    // modulo 17, so it lands at position 3, behind 0x20 in bucket 2.
    expected.insert(expected.begin() + (bigBucket <= 1 ? 0 : bigBucket == 2 ? 2 : 3), big);
    EXPECT_EQ(Keys(map), expected);
}
