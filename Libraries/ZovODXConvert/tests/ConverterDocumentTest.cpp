// The converter base's view of one document: loading, the model version, the schema location
// (confined to the document's folder) and version, the comparam scan, saving.
#include "ConvertFixture.h"

#include <csignal>
#include <sys/resource.h>

#include <Zov/XmlDom/XmlDom.h>

#include <xercesc/dom/DOM.hpp>

#include <cctype>

using namespace ConvertTest;

namespace {

TEST(ConverterDocument, ModelVersionFromTheRootStartTag) {
    const struct {
        const char* xml;
        const char16_t* version;
    } cases[] = {
        {"<ODX MODEL-VERSION=\"2.0.1\"><X/></ODX>", u"2.0.1"},
        {"<ODX ID=\"a\"/>", u"2.0"},        // an ODX root without model version counts as 2.0
        {"<ODX/>", u""},                    // no attributes at all
        {"<ODX>text</ODX>", u""},
        {"<CATALOG ID=\"a\"/>", u""},       // another root element
        {"<x:ODX xmlns:x=\"urn:x\" ID=\"a\"/>", u""},
        {"<ODX NOTE=\"MODEL-VERSION=3\"/>", u""},  // the text, but no such attribute
        {"<ODX FOO-MODEL-VERSION=\"3\"/>", u""},
    };
    for (const auto& c : cases) {
        TestConverter converter;
        ASSERT_TRUE(converter.LoadXMLFromString(c.xml)) << c.xml;
        EXPECT_EQ(converter.GetOdxVersion(), c.version) << c.xml;
    }
    EXPECT_EQ(TestConverter().GetOdxVersion(), u"");
}

TEST(ConverterDocument, LoadsAndTheirFailures) {
    TempFolder folder;
    folder.Write("bad.odx", "<ODX><unclosed></ODX>");
    folder.Write("good.odx", "<ODX ID=\"g\"><A>t</A></ODX>");

    TestConverter converter(folder.U16("good.odx"));
    EXPECT_EQ(converter.GetFileName(), folder.U16("good.odx"));
    EXPECT_EQ(converter.GetBasePath(), Zov::Platform::Utf8ToUtf16(folder.Path().string()) + u"/");
    EXPECT_EQ(converter.GetXMLString(), u"<ODX ID=\"g\"><A>t</A></ODX>");  // no XML declaration

    // A file that gives no root element leaves a document without one, named by the file.
    EXPECT_FALSE(converter.Load(folder.U16("bad.odx")));
    EXPECT_NE(converter.GetLastError().find("bad.odx"), std::string::npos);
    EXPECT_EQ(converter.GetFileName(), folder.U16("bad.odx"));
    EXPECT_EQ(converter.GetXMLString(), u"");
    EXPECT_FALSE(converter.Load(folder.U16("missing.odx")));
    EXPECT_EQ(converter.GetFileName(), folder.U16("missing.odx"));
    EXPECT_FALSE(converter.Load(std::u16string()));
    EXPECT_EQ(converter.GetFileName(), u"");
    EXPECT_FALSE(converter.Save(folder.U16("out.odx")));  // no document

    // Text is taken up to its first zero byte; the file name stays from the last file load.
    ASSERT_TRUE(converter.Load(folder.U16("good.odx")));
    ASSERT_TRUE(converter.LoadXMLFromString(std::string("<ODX ID=\"s\"/>\0<junk", 18)));
    EXPECT_EQ(converter.GetXMLString(), u"<ODX ID=\"s\"/>");
    EXPECT_EQ(converter.GetFileName(), folder.U16("good.odx"));
    EXPECT_FALSE(converter.LoadXMLFromString("<ODX"));
    EXPECT_EQ(converter.GetFileName(), folder.U16("good.odx")) << "the text's document has no root";
    EXPECT_FALSE(converter.Save(std::u16string()));

    // A node loads its document; a document node is no node of a document.
    std::shared_ptr<Zov::XmlDom::Document> document = Zov::XmlDom::Document::Parse("<ODX ID=\"n\"><B/></ODX>");
    const CXmlNode b = CXmlNode::Root(document).GetNodeByName(u"B", 0);
    TestConverter fromNode(b);
    EXPECT_EQ(fromNode.GetXMLString(), u"<ODX ID=\"n\"><B/></ODX>");
    EXPECT_FALSE(fromNode.Load(CXmlNode(document, document->Native())));
    EXPECT_EQ(fromNode.GetXMLString(), u"");
    EXPECT_FALSE(fromNode.Load(CXmlNode()));
}

// The folder of the file name: with '/' for every separator, a URL scheme dropped (slashes after it
// name the root, else the rest is relative), a drive letter or a colon after text that is no scheme
// name kept.
TEST(ConverterDocument, BasePathIsTheFolderOfTheFileName) {
    const struct {
        const char16_t* fileName;
        const char16_t* basePath;
    } cases[] = {
        {u"/data/db.odx", u"/data/"},
        {u"C:\\data\\db.odx", u"C:/data/"},
        {u"file:///data/db/db.odx", u"/data/db/"},
        {u"file:/data/db.odx", u"/data/"},
        {u"x-scheme+1.a:data\\db.odx", u"data/"},
        {u"run:2/db.odx", u"2/"},  // a folder "run:2" looks like a scheme and loses it
        {u"/data/a:b/db.odx", u"/data/a:b/"},
        {u"1a:/data/db.odx", u"1a:/data/"},
        {u"C:data/db.odx", u"C:data/"},
        {u"db.odx", u""},
    };
    for (const auto& c : cases) {
        TestConverter converter;
        converter.Load(std::u16string(c.fileName));  // the name stays although nothing is read
        EXPECT_EQ(converter.GetBasePath(), c.basePath) << Zov::Platform::Utf16ToUtf8(c.fileName);
    }
}

TEST(ConverterDocument, RefusesDocumentsNestedTooDeep) {
    const auto nested = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += "<E>";
        for (std::size_t i = 0; i < depth; ++i) text += "</E>";
        return text;
    };
    TestConverter converter;
    EXPECT_TRUE(converter.LoadXMLFromString(nested(CZovODXConvertBase::kMaxElementDepth)));
    EXPECT_FALSE(converter.LoadXMLFromString(nested(CZovODXConvertBase::kMaxElementDepth + 1)));
    EXPECT_NE(converter.GetLastError().find("deep"), std::string::npos);
    EXPECT_EQ(converter.GetXMLString(), u"");
    // Stopped while parsing: nesting this deep would otherwise keep the parser busy for minutes.
    TempFolder folder;
    folder.Write("deep.odx", nested(1000000));
    EXPECT_FALSE(converter.Load(folder.U16("deep.odx")));
    EXPECT_NE(converter.GetLastError().find("deep"), std::string::npos);
    // A document built in memory is measured when it is handed over.
    std::shared_ptr<Zov::XmlDom::Document> document = Zov::XmlDom::Document::Parse(nested(CZovODXConvertBase::kMaxElementDepth + 1));
    ASSERT_TRUE(document);
    EXPECT_FALSE(converter.Load(document));
}

TEST(ConverterDocument, SchemaLocationsStayInsideTheDocumentsFolder) {
    TempFolder folder;
    TempFolder outside;
    fs::create_symlink(outside.Path(), folder.Path() / "link");
    const std::u16string base = Zov::Platform::Utf8ToUtf16(folder.Path().string()) + u"/";
    const struct {
        const char* location;
        std::u16string path;  // empty: refused
    } cases[] = {
        {"odx.xsd", base + u"odx.xsd"},
        {"schema/odx.xsd", base + u"schema/odx.xsd"},
        {"schema\\odx.xsd", base + u"schema/odx.xsd"},
        {"./schema/../odx.xsd", base + u"odx.xsd"},
        {"", u""},
        {"/etc/odx.xsd", u""},
        {"\\odx.xsd", u""},
        {"D:odx.xsd", u""},
        {"../odx.xsd", u""},
        {"schema/../../odx.xsd", u""},
        {"http://example.com/odx.xsd", u""},
        {"link/odx.xsd", u""},  // a link that leads out of the folder
        {"schema/", u""},
    };
    for (const auto& c : cases) {
        folder.Write("db.odx", OdxDocument(c.location, ""));
        TestConverter converter(folder.U16("db.odx"));
        EXPECT_EQ(converter.GetSchemaFileName(), Zov::Platform::Utf8ToUtf16(c.location));
        EXPECT_EQ(converter.GetSchemaFilePath(), c.path) << c.location;
    }
    // Looked up by the name as written: another prefix for the namespace is no schema location.
    TestConverter other;
    ASSERT_TRUE(other.LoadXMLFromString("<ODX xmlns:s=\"http://www.w3.org/2001/XMLSchema-instance\" s:noNamespaceSchemaLocation=\"odx.xsd\"/>"));
    EXPECT_EQ(other.GetSchemaFileName(), u"");
    EXPECT_EQ(other.GetSchemaFilePath(), u"");
}

TEST(ConverterDocument, SchemaFileVersionFromTheOdxComplexType) {
    TempFolder folder;
    folder.Write("db.odx", OdxDocument("schema/odx.xsd", ""));
    TestConverter converter(folder.U16("db.odx"));
    EXPECT_EQ(converter.GetSchemaFileVersion(), u"");  // no schema file yet
    folder.Write("schema/odx.xsd", Schema("2.0"));
    EXPECT_EQ(converter.GetSchemaFileVersion(), u"2.0");
    folder.Write("schema/odx.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:complexType name=\"ODX\"/></xs:schema>");
    EXPECT_EQ(converter.GetSchemaFileVersion(), u"");
    folder.Write("schema/odx.xsd", "not xml");
    EXPECT_EQ(converter.GetSchemaFileVersion(), u"");
}

TEST(ConverterDocument, ComparamFilesOfTheProtocolsEachOnce) {
    TempFolder folder;
    folder.Write("db.odx", OdxDocument("odx.xsd", Protocol("CP1") + Protocol("CPX") + "<PROTOCOL ID=\"none\"/>" +
                                                      Protocol("CP2") + Protocol("CP1")));
    folder.Write("a-broken.odx", "<ODX><COMPARAM-SPEC ID=\"CP1\">");
    folder.Write("b-cp2.odx", ComparamFile("CP2"));
    folder.Write("c-cp1.odx", ComparamFile("CP1"));
    folder.Write("d-cp1-again.odx", ComparamFile("CP1"));
    folder.Write("cp2.txt", ComparamFile("CP2"));  // not an ODX file name
    TestConverter converter(folder.U16("db.odx"));
    converter.LoadComparamFiles();
    const std::u16string base = converter.GetBasePath();
    EXPECT_EQ(converter.GetComparamFiles(), (std::vector<std::u16string>{base + u"c-cp1.odx", base + u"b-cp2.odx"}));
}

TEST(ConverterDocument, SavesWholeOrNotAtAll) {
    TempFolder folder;
    folder.Write("db.odx", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ODX ID=\"\xE4\"><A>x</A></ODX>");
    TestConverter converter(folder.U16("db.odx"));
    ASSERT_TRUE(converter.GetRootNode().SetValue(u"\u00e9"));
    ASSERT_TRUE(converter.Save(folder.U16("db.odx")));
    const std::string saved = folder.Read("db.odx");
    EXPECT_NE(saved.find("encoding=\"ISO-8859-1\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("<ODX ID=\"\xE4\">\xE9</ODX>"), std::string::npos) << saved;
    // A file that cannot be written raises the DOM error, and the file stays as it was.
    for (const std::u16string& path : {Zov::Platform::Utf8ToUtf16(folder.Path().string()), folder.U16("no-folder/db.odx"),
                                       std::u16string()}) {
        try {
            converter.Save(path);
            ADD_FAILURE() << "saved to " << Zov::Platform::Utf16ToUtf8(path);
        } catch (const CXmlDomError& e) {
            EXPECT_EQ(e.GetCode(), CXmlDomError::kNotSaved);
        }
    }
    EXPECT_EQ(folder.Read("db.odx"), saved);
}

// A save keeps what the file was besides its content: its permissions, the link that names it,
// its place in a folder that takes no new file.
TEST(ConverterDocument, ASaveKeepsPermissionsLinksAndPlace) {
    TempFolder folder;
    folder.Write("db.odx", "<ODX ID=\"a\"/>");
    fs::permissions(folder.Path() / "db.odx", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("db.odx", folder.Path() / "link.odx");
    TestConverter converter(folder.U16("link.odx"));
    ASSERT_TRUE(converter.GetRootNode().AddAttributeByName(u"B", u"1") == 1);
    ASSERT_TRUE(converter.Save(folder.U16("link.odx")));
    EXPECT_TRUE(fs::is_symlink(folder.Path() / "link.odx"));
    EXPECT_NE(folder.Read("db.odx").find("B=\"1\""), std::string::npos) << folder.Read("db.odx");
    EXPECT_EQ(fs::status(folder.Path() / "db.odx").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A folder without the right to make files in it: the file is written where it is.
    fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_TRUE(converter.GetRootNode().AddAttributeByName(u"C", u"2") == 1);
    const bool saved = converter.Save(folder.U16("db.odx"));
    fs::permissions(folder.Path(), fs::perms::owner_all);
    EXPECT_TRUE(saved);
    EXPECT_NE(folder.Read("db.odx").find("C=\"2\""), std::string::npos) << folder.Read("db.odx");
}

// A write that fails part-way (here at the process's file size limit) leaves the file as it was:
// the document is never cut short in its own file.
TEST(ConverterDocument, ASaveThatFailsPartWayLeavesTheFileAsItWas) {
    TempFolder folder;
    const std::string original = "<ODX ID=\"a\"/>";
    folder.Write("db.odx", original);
    TestConverter converter(folder.U16("db.odx"));
    ASSERT_TRUE(converter.GetRootNode().SetValue(std::u16string(64 * 1024, u'x').c_str()));
    struct rlimit kept {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
    struct rlimit small = kept;
    small.rlim_cur = 4096;
    void (*keptSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        converter.Save(folder.U16("db.odx"));
    } catch (const CXmlDomError&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, keptSignal);
    EXPECT_TRUE(raised);
    EXPECT_EQ(folder.Read("db.odx"), original);
}

TEST(ConverterDocument, DateTimeNamesTheDefaultBackupFolder) {
    const std::string text = Zov::Platform::Utf16ToUtf8(CZovODXConvertBase::GetDateTime());
    ASSERT_EQ(text.size(), 19u) << text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        EXPECT_TRUE(dash ? text[i] == '-' : std::isdigit(static_cast<unsigned char>(text[i])) != 0) << text;
    }
    const int month = std::stoi(text.substr(5, 2)), hour = std::stoi(text.substr(11, 2));
    EXPECT_TRUE(month >= 1 && month <= 12 && hour <= 23) << text;
}

}  // namespace
