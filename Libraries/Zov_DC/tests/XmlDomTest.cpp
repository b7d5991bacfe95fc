// The DOM layer: namespaces and attributes as the schema walk reads them, and the refusals of
// its safe set-up.
#include "OdxFileSupport.h"

#include <Zov/XmlDom/XmlDom.h>

#include <gtest/gtest.h>

using namespace Zov::XmlDom;

namespace {

TEST(XmlDom, ElementsAndAttributesByNamespaceWhateverThePrefix) {
    const auto document = Document::Parse(
        "<?xml version=\"1.0\"?>"
        "<s:schema xmlns:s=\"http://www.w3.org/2001/XMLSchema\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\""
        " i:noNamespaceSchemaLocation=\"odx.xsd\">"
        "<s:include schemaLocation=\"a.xsd\"/><group><s:include schemaLocation=\"b.xsd\"/></group>"
        "<include schemaLocation=\"not-xsd.xsd\"/>text</s:schema>");
    // ASSERT leaves the test here when the parse fails, so the lines below never dereference an
    // empty document.
    ASSERT_TRUE(document);
    const Element root = document->Root();
    EXPECT_EQ(root.TagName(), u"s:schema");
    EXPECT_EQ(root.LocalName(), u"schema");
    EXPECT_EQ(root.NamespaceUri(), kXmlSchemaNamespace);
    EXPECT_EQ(root.AttributeNS(kXmlSchemaInstanceNamespace, u"noNamespaceSchemaLocation"), u"odx.xsd");
    EXPECT_EQ(root.Attribute(u"i:noNamespaceSchemaLocation"), u"odx.xsd");
    // Attribute() compares the name as written: xsi is the usual prefix for this namespace, but
    // the document binds it to i, so only the lookup by namespace is independent of the prefix.
    EXPECT_FALSE(root.Attribute(u"xsi:noNamespaceSchemaLocation"));
    std::vector<std::u16string> locations;
    // The walk goes below the direct children, so b.xsd inside group is found after a.xsd. The
    // unprefixed include is in no namespace, as the document declares no default one, and is
    // passed over.
    for (const Element& include : root.Descendants(kXmlSchemaNamespace, u"include"))
        locations.push_back(include.Attribute(u"schemaLocation").value_or(u"?"));
    // The outer parentheses keep the preprocessor from splitting the braced list at its comma.
    EXPECT_EQ(locations, (std::vector<std::u16string>{u"a.xsd", u"b.xsd"}));
    // Two includes and group make three: the text node is not counted, nor is the include nested
    // in group.
    EXPECT_EQ(root.Children().size(), 3u);
    EXPECT_EQ(root.Text(), u"text");
}

TEST(XmlDom, RefusesWhatIsNotPlainWellFormedXml) {
    const DcTest::TempFolder folder;
    const auto secret = folder.Write("secret.txt", "secret");
    // The third document nests its entities tenfold: x is 10 characters, y 100, z 1000 and w
    // 10000, so the two references in the body would expand to 20000.
    const std::string cases[] = {
        "<a><b></a>",                                                                      // not well-formed
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]><a>&e;</a>",  // external entity
        "<!DOCTYPE a [<!ENTITY x \"xxxxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;&x;&x;&x;&x;&x;&x;\">"
        "<!ENTITY z \"&y;&y;&y;&y;&y;&y;&y;&y;&y;&y;\"><!ENTITY w \"&z;&z;&z;&z;&z;&z;&z;&z;&z;&z;\">]><a>&w;&w;</a>",
        "",
    };
    for (const std::string& text : cases) {
        // Fresh for each case, so a message left by an earlier refusal cannot satisfy the check
        // below.
        std::string error;
        const auto document = Document::Parse(text, &error);
        EXPECT_FALSE(document) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    // An external DTD is never read: the document is taken without it.
    const auto withDtd = Document::Parse("<!DOCTYPE a SYSTEM \"http://example.com/a.dtd\"><a>x</a>");
    ASSERT_TRUE(withDtd);
    EXPECT_EQ(withDtd->Root().Text(), u"x");
    std::string error;
    EXPECT_FALSE(Document::Load(folder.Path() / "missing.xml", &error));
    EXPECT_FALSE(Document::Load(folder.Path(), &error));  // a folder is no document
}

TEST(XmlDom, LoadsAFile) {
    const DcTest::TempFolder folder;
    const auto path = folder.Write("a.xml", "<a x=\"1\"><b/></a>");
    const auto document = Document::Load(path);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->Root().Attribute(u"x"), u"1");
    EXPECT_EQ(document->Root().Children().size(), 1u);
}

}  // namespace
