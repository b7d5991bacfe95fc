/*
 * Checks a cache that holds a chain of entries and accepts a new one only if the caller names the
 * entry that is currently newest. Install takes the entry over on success and leaves it with the
 * caller on failure. Copying or assigning a cache does not carry entries across.
 */
#include "ZovKVTOdxReader/ZovODXEngineCache.h"

#include <gtest/gtest.h>

namespace {

// Counts living instances through a reference, so the counter must outlive every entry.
struct Counted : CZovODXEngineCache::Entry {
    explicit Counted(int& alive) : m_alive(alive) { ++m_alive; }
    ~Counted() override { --m_alive; }
    int& m_alive;
};

std::unique_ptr<CZovODXEngineCache::Entry> Make(int& alive) { return std::make_unique<Counted>(alive); }

TEST(EngineCache, NewerEntriesGoInFrontAndStayUntilTheObjectGoes) {
    int alive = 0;
    {
        CZovODXEngineCache cache;
        auto first = Make(alive);
        const CZovODXEngineCache::Entry* installed = first.get();
        ASSERT_TRUE(cache.Install(nullptr, first));
        EXPECT_EQ(cache.Newest(), installed);
        // Another thread installed first: the late entry stays with its maker.
        auto late = Make(alive);
        EXPECT_FALSE(cache.Install(nullptr, late));
        EXPECT_TRUE(late);
        EXPECT_EQ(cache.Newest(), installed);
        // With the right predecessor named, the entry that was refused before is now accepted, and
        // the older one stays alive behind it.
        ASSERT_TRUE(cache.Install(installed, late));
        EXPECT_FALSE(late);
        EXPECT_EQ(alive, 2);
    }
    EXPECT_EQ(alive, 0);
}

TEST(EngineCache, CopiesStartEmptyAndAssignmentForgets) {
    int alive = 0;
    CZovODXEngineCache cache;
    auto entry = Make(alive);
    ASSERT_TRUE(cache.Install(nullptr, entry));
    const CZovODXEngineCache copy(cache);
    EXPECT_EQ(copy.Newest(), nullptr);
    // Assigning even an empty cache drops the target's entries, which brings the count back to 0.
    cache = copy;
    EXPECT_EQ(cache.Newest(), nullptr);
    EXPECT_EQ(alive, 0);
}

TEST(EngineCache, AdvancingTheGenerationChangesIt) {
    const uint64_t before = CZovODXEngineCache::CurrentGeneration();
    CZovODXEngineCache::AdvanceGeneration();
    EXPECT_NE(CZovODXEngineCache::CurrentGeneration(), before);
}

}  // namespace
