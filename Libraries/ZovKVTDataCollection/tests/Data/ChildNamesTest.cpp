// A structure's name map reads the names of the children it made from the children themselves.
// Whatever later happens to a child's own short name, the structure must keep answering under
// the names it filed its children under, as a plain map would.

#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include "Data/TestNames.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

std::u16string NameOf(uint32_t n) { return KVTTest::NameOf(n, 4); }

// Keys may leave the node (rename of the node, of the key, of another key onto it); the node
// count stays small in some runs (entries searched one by one) and large in others (slots).
TEST(ChildNames, LookupsFollowTheKeysNotTheNodesOwnNames) {
    for (const uint32_t nameCount : {6u, 40u, 300u}) {
        CZovKVTDataStructure s(u"S");
        std::map<std::u16string, CZovKVTDataBase*> expected;
        std::vector<CZovKVTDataBase*> nodes;
        std::mt19937 random(nameCount);
        for (int step = 0; step < 6000; ++step) {
            const std::u16string name = NameOf(random() % nameCount);
            switch (random() % 6) {
                case 0:
                case 1: {
                    CZovKVTDataParameter* made = step % 3 ? s.fn_CreateNewParameterDc(name)
                                                          : s.fn_CreateNewParameter(name, u"v");
                    auto found = expected.find(name);
                    if (found != expected.end()) {
                        ASSERT_EQ(made, found->second) << step;
                    } else {
                        ASSERT_NE(made, nullptr);
                        expected[name] = made;
                        nodes.push_back(made);
                    }
                    break;
                }
                case 2:  // the node changes its own name; the structure is not told
                    if (!nodes.empty()) nodes[random() % nodes.size()]->fn_SetSName(NameOf(random() % nameCount));
                    break;
                case 3: {  // the key moves to another name, perhaps one in use
                    const std::u16string to = NameOf(random() % nameCount);
                    s.Rename(name, to);
                    auto found = expected.find(name);
                    if (found != expected.end() && name != to) {
                        CZovKVTDataBase* node = found->second;
                        expected.erase(found);
                        expected[to] = node;
                    }
                    break;
                }
                default: {
                    auto found = expected.find(name);
                    ASSERT_EQ(s.fn_GetParameterBySName(name), found == expected.end() ? nullptr : found->second)
                        << step;
                }
            }
        }
        for (uint32_t n = 0; n < nameCount; ++n) {
            auto found = expected.find(NameOf(n));
            EXPECT_EQ(s.fn_GetParameterBySName(NameOf(n)), found == expected.end() ? nullptr : found->second);
        }
    }
}

// The decoder's text-table mapping: the key moves to the extended name, then the node takes
// that name, and a new child is made under the old one.
TEST(ChildNames, MappedChildKeepsItsExtendedNameAndFreesTheOldOne) {
    CZovKVTDataStructure s;
    CZovKVTDataParameter* text = s.fn_CreateNewParameterDc(u"Mode");
    s.Rename(u"Mode", u"Mode__Mappings__");
    text->fn_SetSName(u"Mode__Mappings__");
    CZovKVTDataParameter* number = s.fn_CreateNewParameterDc(u"Mode");
    ASSERT_NE(number, text);
    EXPECT_EQ(s.fn_GetParameterBySName(u"Mode__Mappings__"), text);
    EXPECT_EQ(s.fn_GetParameterBySName(u"Mode"), number);
    number->fn_SetSName(u"Other");  // a made child renamed without telling the structure
    EXPECT_EQ(s.fn_GetParameterBySName(u"Mode"), number);
    EXPECT_EQ(s.fn_GetParameterBySName(u"Other"), nullptr);
    s.fn_Remove(u"Mode__Mappings__");  // removal goes by the nodes' own names
    EXPECT_EQ(s.fn_GetParameterBySName(u"Mode__Mappings__"), nullptr);
    EXPECT_EQ(s.fn_GetParameterCount(), 1u);
}

}  // namespace
