// A node keeps a short name or value text inside itself and a longer one on the heap; whichever
// way a text comes in, it reads back unchanged, also when a text changes between the two forms.
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Data/ZovKVTNodeText.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Around the inline capacity, and far beyond it.
std::u16string TextOfLength(size_t length) {
    std::u16string text;
    for (size_t i = 0; i < length; ++i) text.push_back(char16_t(u'a' + i % 26));
    return text;
}
const size_t kNodeTextLengths[] = {0,
                                   1,
                                   CZovKVTNodeText::kInlineUnits - 1,
                                   CZovKVTNodeText::kInlineUnits,
                                   CZovKVTNodeText::kInlineUnits + 1,
                                   200};

TEST(NodeValueText, EverySetterKeepsTheTextAcrossBothForms) {
    CZovKVTDataParameter node(u"P");
    // Each length after each other one: a long text followed by a short one and back.
    for (size_t before : kNodeTextLengths) {
        for (size_t length : kNodeTextLengths) {
            const std::u16string text = TextOfLength(length);
            node.fn_SetValue(TextOfLength(before));
            node.fn_SetValue(text);
            EXPECT_EQ(node.fn_GetValueAsString(), text) << before << " " << length;
            node.fn_SetValue(TextOfLength(before));
            node.fn_SetValue(std::u16string(text));
            EXPECT_EQ(node.fn_GetValueAsString(), text) << before << " " << length;
            node.fn_SetValue(TextOfLength(before));
            node.fn_SetValueText(std::u16string_view(text));
            EXPECT_EQ(node.fn_GetValueAsString(), text) << before << " " << length;
        }
    }
}

// The name map reads a child's name out of the child: it must find every name, and keep finding
// the old one's node under the new name after a rename in either direction across the forms.
TEST(NodeValueText, NamesOfEveryLengthAreFoundAndRenamed) {
    for (size_t length : kNodeTextLengths) {
        if (length == 0) continue;
        for (size_t renamed : kNodeTextLengths) {
            if (renamed == 0 || renamed == length) continue;
            CZovKVTDataStructure tree(u"Root");
            const std::u16string name = TextOfLength(length);
            const std::u16string newName = u"N" + TextOfLength(renamed - 1);
            CZovKVTDataParameter* child = tree.fn_CreateNewParameterDc(name);
            ASSERT_EQ(tree.fn_GetParameterBySName(name), child) << length;
            EXPECT_EQ(child->fn_GetShortname(), name);
            tree.Rename(name, newName);
            child->fn_SetSName(newName);
            EXPECT_EQ(tree.fn_GetParameterBySName(newName), child) << length << " " << renamed;
            EXPECT_EQ(tree.fn_GetParameterBySName(name), nullptr) << length << " " << renamed;
            EXPECT_EQ(child->fn_GetShortname(), newName);
        }
    }
}

TEST(NodeValueText, TextAssignedFromItselfStays) {
    for (size_t length : kNodeTextLengths) {
        CZovKVTNodeText text;
        text.Assign(TextOfLength(length));
        text.Assign(text.View());
        EXPECT_EQ(std::u16string(text.View()), TextOfLength(length)) << length;
        // A part of itself, which the short form moves within its own units.
        text.Assign(text.View().substr(length / 2));
        EXPECT_EQ(std::u16string(text.View()), TextOfLength(length).substr(length / 2)) << length;
        EXPECT_EQ(text.Empty(), length - length / 2 == 0);
    }
}

TEST(NodeValueText, ClonesAndCopiesHaveTheirOwnText) {
    for (size_t length : kNodeTextLengths) {
        CZovKVTDataStructure tree(u"Root");
        tree.fn_CreateNewParameterDc(u"P")->fn_SetValue(TextOfLength(length));  // a clone copies the coding order
        const auto copy = tree.Clone();
        tree.fn_GetParameterBySName(u"P")->fn_SetValue(u"changed");
        EXPECT_EQ(
            static_cast<CZovKVTDataStructure&>(*copy).fn_GetParameterBySName(u"P")->fn_GetValueAsString(),
            TextOfLength(length));

        CZovKVTNodeText original;
        original.Assign(TextOfLength(length));
        CZovKVTNodeText copied(original);
        original.Assign(std::u16string_view(u"x"));
        EXPECT_EQ(std::u16string(copied.View()), TextOfLength(length)) << length;
        copied = original;
        EXPECT_EQ(std::u16string(copied.View()), u"x");
    }
}

}  // namespace
