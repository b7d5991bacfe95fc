// Data-tree nodes come from per-thread caches of freed blocks; trees are often built on one thread
// (a channel's service thread) and freed on another (the client's).
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<CZovKVTDataStructure> BuildTree(int seed) {
    auto root = std::make_unique<CZovKVTDataStructure>(u"Root");
    for (int i = 0; i < 40; ++i) {
        const std::u16string name = u"P" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26);
        root->fn_CreateNewParameter(name, u"value with a text longer than the short form");
        if (i % 8 == 0) root->fn_CreateNewStructure(u"S" + name)->fn_CreateNewParameter(u"Inner", u"1");
    }
    root->fn_CreateNewParameter(u"Seed", std::u16string(1, char16_t(u'0' + seed % 10)));
    return root;
}

TEST(DataNodeMemory, TreesBuiltOnOneThreadAreFreedOnAnother) {
    std::vector<std::unique_ptr<CZovKVTDataStructure>> trees;
    std::thread builder([&] {
        for (int i = 0; i < 50; ++i) trees.push_back(BuildTree(i));
    });
    builder.join();  // the builder's cache is gone; its trees live on

    std::thread freer([&] {
        for (auto& tree : trees) {
            EXPECT_NE(tree->fn_GetParameterBySName(u"Seed"), nullptr);
            tree.reset();
        }
        // Blocks taken back on this thread serve its next trees.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(BuildTree(i)->GetParameterInCount(), 41u + 5u);
    });
    freer.join();

    // And the main thread keeps working with blocks of its own.
    const auto again = BuildTree(3);
    ASSERT_NE(again->fn_GetParameterBySName(u"Seed"), nullptr);
    EXPECT_EQ(again->fn_GetParameterBySName(u"Seed")->fn_GetValueAsString(), u"3");
}

TEST(DataNodeMemory, ManyThreadsBuildAndFreeAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 40; ++i) {
                auto tree = BuildTree(t + i);
                ASSERT_NE(tree->fn_GetParameterBySName(u"Seed"), nullptr);
                EXPECT_EQ(tree->fn_GetParameterBySName(u"Seed")->fn_GetValueAsString(),
                          std::u16string(1, char16_t(u'0' + (t + i) % 10)));
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace
