// Documents are outside input: what they name may come only from the folder being loaded.

#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerCheck.h"
#include "ZovKVTOdxReader/Sax/ZovSaxEntityResolver.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using SaxTest::ParseFile;
using SaxTest::TempFolder;

// Allows any number of A elements holding integers. That gives the tests two ways to break it, a
// text that is not a number and an element B, and so a proof that the schema was really applied.
constexpr char kResolverSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="ODX"><xs:complexType><xs:sequence>
    <xs:element name="A" type="xs:int" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)";

// ODX -> A, collecting the texts of A.
class CTextHandler : public CZovHandlerCheck {
public:
    // Builds the small grammar from the handler's own members. The root is handed over by address,
    // so it has to live as long as the handler.
    CTextHandler() {
        // The callback receives the base type, and the cast holds because m_a is used by this
        // class alone. Each call adds a ";", so A with the text 1 gives "1;" and an empty string
        // means that no text arrived at all.
        m_a.m_pfnText = [](CZovHandlerXml& h, const char16_t* t, size_t n) {
            static_cast<CTextHandler&>(h).texts += Zov::Platform::Utf16ToUtf8(std::u16string_view(t, n)) + ";";
        };
        RegisterOdxRoot(m_root, m_odx);
        CZovHandlerElement::AddElement(m_odx, u"A", m_a);
        SetRootElement(&m_root);
    }
    std::string texts;

private:
    CZovHandlerElement m_root, m_odx, m_a;
};

// The location goes into the attribute unescaped, so it must not contain quotes, "<" or "&". The
// default body satisfies kResolverSchema.
std::string DocNamingSchema(const std::string& location, const std::string& body = "<A>1</A>") {
    return "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" + location +
           "\">" + body + "</ODX>";
}

class SaxEntityResolver : public ::testing::Test {
protected:
    // Only project is given to the parser as its folder; outside.xsd and secret.txt lie one level
    // above it. The outside schema has the same content as the inner ones, so if it were read the
    // document would validate, and a failure can only come from the refusal.
    SaxEntityResolver() : folder(temp.Path() / "project") {
        fs::create_directories(folder);
        temp.Write("outside.xsd", kResolverSchema);
        temp.Write("secret.txt", "SECRET");
        temp.Write("project/odx.xsd", kResolverSchema);
        temp.Write("project/schemas/odx.xsd", kResolverSchema);
        temp.Write("project/inside.txt", "INSIDE");
    }

    // Writes the document into the folder, replacing that of the previous run, and parses it with
    // a fresh handler, so no text carries over between runs.
    uint32_t Run(const std::string& document, bool validate, std::string* texts = nullptr) {
        const fs::path path = temp.Write("project/doc.odx", document);
        CTextHandler handler;
        const uint32_t result = ParseFile(handler, folder, path, validate);
        // Copied on failure too, which lets a test check that a refused document delivered
        // nothing.
        if (texts) *texts = handler.texts;
        return result;
    }

    // Declared before folder, whose initialiser calls temp.Path(); members are initialised in this
    // order.
    TempFolder temp;
    fs::path folder;
};

// The first three runs name a schema by relative name, through a subfolder and by file URL. The
// last two break the schema, which shows that the zeros before them are not the result of a schema
// left unread.
TEST_F(SaxEntityResolver, SchemaInsideTheFolderValidatesTheDocument) {
    EXPECT_EQ(Run(DocNamingSchema("odx.xsd"), true), 0u);
    EXPECT_EQ(Run(DocNamingSchema("schemas/odx.xsd"), true), 0u);
    EXPECT_EQ(Run(DocNamingSchema("file://" + (folder / "odx.xsd").string()), true), 0u);
    EXPECT_EQ(Run(DocNamingSchema("odx.xsd", "<A>not a number</A>"), true), ODX_E_VALIDATION);
    EXPECT_EQ(Run(DocNamingSchema("odx.xsd", "<B/>"), true), ODX_E_VALIDATION);
}

// The outside file is named by relative steps, by absolute path, by file URL and with ".." written
// as %2e%2e, so the check has to follow decoding and normalising. Network addresses are refused as
// well, and so is a URL whose path lies inside the folder but whose host is another one.
TEST_F(SaxEntityResolver, SchemaOutsideTheFolderOrOnTheNetworkIsRefused) {
    const std::string outside = (temp.Path() / "outside.xsd").string();
    for (const std::string& location :
         {std::string("../outside.xsd"), outside, "file://" + outside, "file://localhost" + outside,
          std::string("schemas/../../outside.xsd"), "file://" + folder.string() + "/%2e%2e/outside.xsd",
          std::string("http://127.0.0.1:9/odx.xsd"), std::string("ftp://127.0.0.1/odx.xsd"),
          "file://otherhost" + (folder / "odx.xsd").string()}) {
        SCOPED_TRACE(location);
        EXPECT_EQ(Run(DocNamingSchema(location), true), ODX_E_SAX_PARSE);
    }
}

// By its name the link lies inside the folder, so comparing names is not enough: the link has to
// be followed before the comparison.
TEST_F(SaxEntityResolver, LinkInsideTheFolderToAFileOutsideIsRefused) {
    fs::create_symlink(temp.Path() / "outside.xsd", folder / "linked.xsd");
    EXPECT_EQ(Run(DocNamingSchema("linked.xsd"), true), ODX_E_SAX_PARSE);
}

// The named schema is inside and acceptable, and only its include leads out. The included part is
// a valid empty schema, so its content cannot be the cause of the failure.
TEST_F(SaxEntityResolver, SchemaIncludesAreConfinedToo) {
    temp.Write("outside-part.xsd", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"/>)");
    temp.Write("project/including.xsd", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:include schemaLocation="../outside-part.xsd"/>
  <xs:element name="ODX"/>
</xs:schema>)");
    EXPECT_EQ(Run(DocNamingSchema("including.xsd"), true), ODX_E_SAX_PARSE);
}

// Neither the refused address nor a text that is no integer matters here: the result 0 shows that
// the location was not even looked up.
TEST_F(SaxEntityResolver, WithoutValidationTheSchemaIsNotRead) {
    EXPECT_EQ(Run(DocNamingSchema("http://127.0.0.1:9/odx.xsd", "<A>text</A>"), false), 0u);
}

// Unlike a schema, an entity is refused even when it names inside.txt in the folder itself, so the
// rule depends on the kind of resource and not on its place.
TEST_F(SaxEntityResolver, ExternalEntitiesAreRefusedWhereverTheyPoint) {
    for (const char* target : {"../secret.txt", "inside.txt", "http://127.0.0.1:9/x"}) {
        SCOPED_TRACE(target);
        const std::string doc =
            std::string("<!DOCTYPE ODX [<!ENTITY x SYSTEM \"") + target + "\">]><ODX><A>&x;</A></ODX>";
        std::string texts;
        EXPECT_EQ(Run(doc, false, &texts), ODX_E_SAX_PARSE);
        EXPECT_EQ(texts, "");
        // Validating, the document without grammar fails before the reference is reached.
        EXPECT_NE(Run(doc, true, &texts), 0u);
        EXPECT_EQ(texts, "");
    }
}

// Without validation the document type is passed over and the text of A still arrives. With
// validation the DTD would be needed, and the document is refused.
TEST_F(SaxEntityResolver, ExternalDtdIsNeverRead) {
    temp.Write("evil.dtd", "this is not a DTD <<<");
    const std::string doc = "<!DOCTYPE ODX SYSTEM \"../evil.dtd\"><ODX><A>1</A></ODX>";
    std::string texts;
    EXPECT_EQ(Run(doc, false, &texts), 0u);  // a read of the broken DTD would fail the parse
    EXPECT_EQ(texts, "1;");
    EXPECT_EQ(Run(doc, true), ODX_E_SAX_PARSE);
}

// e0 holds 3 characters and each further entity names the one before it ten times, so e9 would
// grow to 3 * 10^9 characters from a document of a few hundred bytes. The second run shows that a
// single small entity is still allowed.
TEST_F(SaxEntityResolver, InternalEntityExpansionIsBounded) {
    std::string doc = "<!DOCTYPE ODX [<!ENTITY e0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        doc += "<!ENTITY e" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k) refs += "&e" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">";
    doc += "]><ODX><A>&e9;</A></ODX>";
    EXPECT_EQ(Run(doc, false), ODX_E_SAX_PARSE);
    EXPECT_EQ(Run("<!DOCTYPE ODX [<!ENTITY n \"7\">]><ODX><A>&n;</A></ODX>", false), 0u);
}

// Asks the resolver directly, without a parse. The base is the path of the naming document, and
// names count from the directory that holds it.
TEST_F(SaxEntityResolver, ResolvesRelativeNamesFromTheBaseDocumentInsideTheFolder) {
    CZovSaxEntityResolver resolver(folder);
    const std::u16string base = Zov::Platform::Utf8ToUtf16((folder / "schemas" / "odx.xsd").string());
    const auto inSub = resolver.ResolveInFolder(u"odx.xsd", base);
    ASSERT_TRUE(inSub);
    // The result is compared in canonical form, because the temporary directory may itself be
    // reached through a link.
    EXPECT_EQ(*inSub, fs::weakly_canonical(folder / "schemas" / "odx.xsd"));
    // A base outside the folder does not widen it: the name is taken from the folder.
    const std::u16string outsideBase = Zov::Platform::Utf8ToUtf16((temp.Path() / "x.odx").string());
    const auto fromFolder = resolver.ResolveInFolder(u"odx.xsd", outsideBase);
    ASSERT_TRUE(fromFolder);
    EXPECT_EQ(*fromFolder, fs::weakly_canonical(folder / "odx.xsd"));
    // The folder itself is not a file to read, so every spelling that ends there gives no result.
    EXPECT_FALSE(resolver.ResolveInFolder(u".", u""));
    // Through a subfolder that does not exist and back: the folder itself again.
    EXPECT_FALSE(resolver.ResolveInFolder(u"missing/..", u""));
    EXPECT_FALSE(resolver.ResolveInFolder(u"schemas/missing/../..", u""));
    // Counted from schemas, this leads into missing, back to schemas and up to the folder, so it
    // too is refused.
    EXPECT_FALSE(resolver.ResolveInFolder(u"missing/../../", base));
    EXPECT_FALSE(resolver.ResolveInFolder(u"file://", u""));
    // %zz is not a valid escape; the name is refused and not taken literally.
    EXPECT_FALSE(resolver.ResolveInFolder(u"file:///%zz", u""));
    EXPECT_FALSE(resolver.ResolveInFolder(u"C:\\odx.xsd", u""));
}

}  // namespace
