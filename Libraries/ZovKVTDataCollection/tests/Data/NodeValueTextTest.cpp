// A node keeps a short value text inside itself and a longer one on the heap; whichever way a
// text comes in, it reads back unchanged, also when a text changes between the two forms.
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Data/ZovKVTValueText.h>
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
                                   CZovKVTValueText::kInlineUnits - 1,
                                   CZovKVTValueText::kInlineUnits,
                                   CZovKVTValueText::kInlineUnits + 1,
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

TEST(NodeValueText, TextAssignedFromItselfStays) {
    for (size_t length : kNodeTextLengths) {
        CZovKVTValueText text;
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

        CZovKVTValueText original;
        original.Assign(TextOfLength(length));
        CZovKVTValueText copied(original);
        original.Assign(std::u16string_view(u"x"));
        EXPECT_EQ(std::u16string(copied.View()), TextOfLength(length)) << length;
        copied = original;
        EXPECT_EQ(std::u16string(copied.View()), u"x");
    }
}

}  // namespace
