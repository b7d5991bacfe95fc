// Processing-instruction items read as an attribute list.

#include "ZovKVTOdxReader/Sax/ZovHandlerAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using AttributeEntry = std::tuple<int32_t, std::u16string, std::u16string>;

// Copies each entry into owning strings, because the list is a local and dies on return. The
// string constructors need non-null pointers, so each index below getLength() must yield both a
// name and a value.
std::vector<AttributeEntry> Parse(std::u16string_view data) {
    CZovHandlerAttributes attributes;
    attributes.Parse(data);
    std::vector<AttributeEntry> out;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
        out.emplace_back(attributes.GetDataType(i), attributes.getQName(i), attributes.getValue(i));
    return out;
}

TEST(SaxHandlerAttributes, TypeWordsAreRemovedAndNamedItemsKeepTheirNames) {
    // The type word "string" is cut and gives type 6, "float" gives 2. The blank after the word
    // stays in the name, hence " Color", while the blank before the equals sign is dropped.
    EXPECT_EQ(Parse(u"TypeOfSignal=\"3\" string Color = \"red\"\tfloat Gain=\"1.5\""),
              (std::vector<AttributeEntry>{{0, u"TypeOfSignal", u"3"}, {6, u" Color", u"red"}, {2, u" Gain", u"1.5"}}));
    // Certain names carry a type without any type word, and keep their full text. "intLevel" needs
    // no blank after the prefix: it splits into type 0 and "Level".
    EXPECT_EQ(Parse(u"  ModulePIN=\"a b\" CCN=\"\" Machinefunction =\"x\"\r\nintLevel=\"7\""),
              (std::vector<AttributeEntry>{{6, u"ModulePIN", u"a b"}, {6, u"CCN", u""}, {6, u"Machinefunction", u"x"},
                                  {0, u"Level", u"7"}}));
}

TEST(SaxHandlerAttributes, TheTypeTestIsAPrefixTestAndOtherNamesAreUntyped) {
    // "integer" starts with "int", so three letters go and "eger X" remains. "CCNumber" matches
    // through its first letters "CCN" yet loses nothing.
    EXPECT_EQ(Parse(u"integer X=\"1\" Other=\"2\" CCNumber=\"3\""),
              (std::vector<AttributeEntry>{{0, u"eger X", u"1"}, {-1, u"Other", u"2"}, {6, u"CCNumber", u"3"}}));
}

TEST(SaxHandlerAttributes, ValueIsBetweenTheFirstTwoQuotesAfterTheEqualsSign) {
    // A backslash does not escape: b's value ends at the second quote, leaving one backslash. The
    // leftover quote has no equals sign and adds no entry.
    EXPECT_EQ(Parse(u"a= junk \"v=1 'q'\" b=\"\\\"\""),
              (std::vector<AttributeEntry>{{-1, u"a", u"v=1 'q'"}, {-1, u"b", u"\\"}}));
}

TEST(SaxHandlerAttributes, MalformedItemsEndTheListKeepingWhatWasRead) {
    EXPECT_EQ(Parse(u"a=\"1\" b=2"), (std::vector<AttributeEntry>{{-1, u"a", u"1"}}));
    // The value is looked for past the item's own text: an unquoted value takes the next quotes.
    EXPECT_EQ(Parse(u"a=\"1\" b=2 c=\"3\""), (std::vector<AttributeEntry>{{-1, u"a", u"1"}, {-1, u"b", u"3"}}));
    EXPECT_TRUE(Parse(u"a=\"1").empty());
    EXPECT_EQ(Parse(u"a=\"1\" trailing words"), (std::vector<AttributeEntry>{{-1, u"a", u"1"}}));
    EXPECT_TRUE(Parse(u"").empty());
    EXPECT_TRUE(Parse(u"   ").empty());
}

TEST(SaxHandlerAttributes, EntriesAreReadByIndexOnly) {
    CZovHandlerAttributes attributes;
    attributes.Parse(u"Name=\"v\"");
    ASSERT_EQ(attributes.getLength(), 1u);
    // The cast is needed because a literal 0 also converts to a null name pointer, which makes the
    // overloads ambiguous.
    EXPECT_EQ(std::u16string(attributes.getValue(XMLSize_t(0))), u"v");
    EXPECT_EQ(attributes.getValue(u"Name"), nullptr);
    EXPECT_EQ(attributes.getValue(u"", u"Name"), nullptr);
    EXPECT_EQ(attributes.getType(u"Name"), nullptr);
    EXPECT_EQ(attributes.getIndex(u"Name"), 0);
    EXPECT_EQ(attributes.getIndex(u"", u"Name"), 0);
    // 77 is a marker that shows a failed lookup leaves the caller's variable untouched.
    XMLSize_t index = 77;
    EXPECT_FALSE(attributes.getIndex(u"Name", index));
    EXPECT_EQ(index, 77u);
    EXPECT_FALSE(attributes.getIndex(u"", u"Name", index));
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(attributes.getQName(1), nullptr);
    EXPECT_EQ(attributes.getValue(XMLSize_t(1)), nullptr);
    EXPECT_EQ(attributes.getURI(0), nullptr);
    EXPECT_EQ(attributes.getLocalName(0), nullptr);
    EXPECT_EQ(attributes.getType(XMLSize_t(0)), nullptr);
    // An index past the end reports -1, the same value as an untyped entry.
    EXPECT_EQ(attributes.GetDataType(5), -1);
}

}  // namespace
