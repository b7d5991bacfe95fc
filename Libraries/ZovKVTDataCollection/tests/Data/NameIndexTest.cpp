// The name map of a data structure against a plain map: every sequence of entering,
// replacing, renaming and removing names must leave both answering the same.

#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTNameIndex.h>

#include "Data/TestNames.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::u16string IndexNameOf(uint32_t n) { return KVTTest::NameOf(n, 3); }

// Runs the same random changes on the index and on a std::map and compares the answers. The fixed
// seed repeats the same sequence for a given build, so a reported step can be found again.
TEST(NameIndex, AnswersAsAPlainMapThroughEveryChange) {
    std::vector<std::unique_ptr<CZovKVTDataParameter>> nodes;
    // With 64 nodes for 300 names, several names often share a node. The nodes are declared before
    // the index and so outlive it.
    for (int i = 0; i < 64; ++i) nodes.push_back(std::make_unique<CZovKVTDataParameter>());
    CZovKVTNameIndex index;
    std::map<std::u16string, CZovKVTDataBase*> expected;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        const std::u16string name = IndexNameOf(random() % 300);
        CZovKVTDataBase* node = nodes[random() % nodes.size()].get();
        switch (random() % 5) {
            case 0:
            case 1:
                index.Set(name, node);
                expected[name] = node;
                break;
            case 2: {
                auto found = expected.find(name);
                // Erase returns the node it took out, or null for an unknown name.
                EXPECT_EQ(index.Erase(name), found == expected.end() ? nullptr : found->second);
                if (found != expected.end()) expected.erase(found);
                break;
            }
            case 3:
                // A sweep removes every name of one node, so it is limited to one step in 50 to
                // let the index fill up in between.
                if (step % 50 == 0) {
                    index.EraseIf([&](CZovKVTDataBase* entry) { return entry == node; });
                    std::erase_if(expected, [&](const auto& entry) { return entry.second == node; });
                }
                break;
            default: {
                auto found = expected.find(name);
                ASSERT_EQ(index.Find(name), found == expected.end() ? nullptr : found->second) << step;
            }
        }
        // Setting a name again replaces its node and must not raise the count.
        ASSERT_EQ(index.Size(), expected.size()) << step;
    }
    for (uint32_t n = 0; n < 300; ++n) {
        auto found = expected.find(IndexNameOf(n));
        EXPECT_EQ(index.Find(IndexNameOf(n)), found == expected.end() ? nullptr : found->second);
    }
    // Swapping with an empty index must move all entries over and leave the old one usable but
    // empty.
    CZovKVTNameIndex other;
    other.Swap(index);
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Find(u"P1"), nullptr);
    EXPECT_EQ(other.Size(), expected.size());
}

TEST(NameIndex, NamesAreCaseSensitiveAndMayBeEmpty) {
    // The nodes live on the stack, so the index must only point to them and never delete them.
    CZovKVTDataParameter a, b, c;
    CZovKVTNameIndex index;
    index.Set(u"Name", &a);
    index.Set(u"NAME", &b);
    index.Set(u"", &c);
    EXPECT_EQ(index.Find(u"Name"), &a);
    EXPECT_EQ(index.Find(u"NAME"), &b);
    EXPECT_EQ(index.Find(u""), &c);
    EXPECT_EQ(index.Find(u"name"), nullptr);
}

}  // namespace
