// The 2.0 to 2.0.1 converter on a database in a temporary folder: the document, the comparam
// files its protocols name and the schema files, converted together or not at all.
#include "ConvertFixture.h"

#include <ZovODXConvert/ZovODXConvert_2_0_to_2_0_1.h>

using namespace ConvertTest;

namespace {

class Convert201Files : public ::testing::Test {
  public:
    void SetUp() override {
        db.Write("db.odx", OdxDocument("odx.xsd", Protocol("CP1") + Protocol("CP2")));
        db.Write("cp1.odx", ComparamFile("CP1"));
        db.Write("cp2.odx", ComparamFile("CP2", "2.0.1"));
        db.Write("odx.xsd", Schema("2.0"));
        db.Write("odx-xhtml.xsd", "<old-xhtml/>");
        schemas.Write("odx.xsd", Schema("2.0.1"));
        schemas.Write("odx-xhtml.xsd", "<new-xhtml/>");
        schemas.Write("odx-cc.xsd", "<new-cc/>");
        original = db.Snapshot();
    }
    std::unique_ptr<CZovODXConvert_2_0_to_2_0_1> Open() {
        auto converter = std::make_unique<CZovODXConvert_2_0_to_2_0_1>(db.U16("db.odx"));
        converter->SetSchemaSourceFolder(schemas.Path());
        return converter;
    }
    bool Stamped(const std::string& name) const { return db.Read(name).find("MODEL-VERSION=\"2.0.1\"") != std::string::npos; }

    TempFolder db;
    TempFolder schemas;
    std::map<std::string, std::string> original;
};

TEST_F(Convert201Files, ConvertsDocumentComparamFilesAndSchema) {
    auto converter = Open();
    ASSERT_TRUE(converter->Convert(u"bak", true)) << converter->GetLastError();
    EXPECT_TRUE(Stamped("db.odx"));
    EXPECT_TRUE(Stamped("cp1.odx"));
    EXPECT_EQ(db.Read("cp2.odx"), original.at("cp2.odx"));  // already 2.0.1
    EXPECT_EQ(db.Read("odx.xsd"), Schema("2.0.1"));
    EXPECT_EQ(db.Read("odx-xhtml.xsd"), "<new-xhtml/>");
    EXPECT_EQ(db.Read("odx-cc.xsd"), "<new-cc/>");
    for (const char* name : {"db.odx", "cp1.odx", "odx.xsd", "odx-xhtml.xsd"}) EXPECT_EQ(db.Read(std::string("bak/") + name), original.at(name));

    // Nothing is due any more: the schema file is of version 2.0.1 now.
    EXPECT_FALSE(converter->ConvertSchema());
}

TEST_F(Convert201Files, ConvertOdxAloneConvertsOnlyTheDocument) {
    auto converter = Open();
    ASSERT_TRUE(converter->ConvertOdx()) << converter->GetLastError();
    EXPECT_TRUE(Stamped("db.odx"));
    EXPECT_EQ(db.Read("cp1.odx"), original.at("cp1.odx"));  // the comparam files are found by Convert
    EXPECT_EQ(db.Read("odx.xsd"), original.at("odx.xsd"));
    EXPECT_FALSE(converter->ConvertOdx());  // the document in memory is 2.0.1 now
}

// A referenced comparam file that is not converted with the document is named in a warning.
TEST_F(Convert201Files, AReferencedComparamFileLeftAtVersion20IsNamed) {
    struct Case {
        const char* what;
        const char* file;  // the comparam file of CP1
        bool convert;      // Convert (with the folder search) rather than ConvertOdx alone
        const char* why;
    };
    const Case cases[] = {
        {"another extension", "cp1.odx-c", true, "only comparam files named *.odx are converted with the document"},
        {"ConvertOdx alone", "cp1.odx", false, "Convert finds and converts it with the document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.Write("db.odx", OdxDocument("odx.xsd", Protocol("CP1") + Protocol("CP2")));
        folder.Write(c.file, ComparamFile("CP1"));
        folder.Write("cp2.odx", ComparamFile("CP2", "2.0.1"));
        CZovODXConvert_2_0_to_2_0_1 converter(folder.U16("db.odx"));
        ASSERT_TRUE(c.convert ? converter.Convert(u"bak", true) : converter.ConvertOdx()) << converter.GetLastError();
        EXPECT_EQ(folder.Read(c.file), ComparamFile("CP1"));
        ASSERT_EQ(converter.GetWarnings().size(), 1u);
        const std::string expected = (folder.Path() / c.file).string() +
                                     ": a comparam file the document references stays ODX 2.0: " + c.why;
        EXPECT_EQ(converter.GetWarnings()[0].rfind(expected, 0), 0u) << converter.GetWarnings()[0];
    }
}

class Scanned201 : public CZovODXConvert_2_0_to_2_0_1 {
  public:
    using CZovODXConvert_2_0_to_2_0_1::CZovODXConvert_2_0_to_2_0_1;
    using CZovODXConvert_2_0_to_2_0_1::LoadComparamFiles;
};

// A comparam file that can no longer be read stops the conversion: no file but the backup is
// written, where skipping the file would leave the database half converted.
TEST_F(Convert201Files, AComparamFileThatCannotBeReadAnyMoreIsReported) {
    Scanned201 converter(db.U16("db.odx"));
    converter.LoadComparamFiles();
    db.Write("cp1.odx", "<ODX><unclosed></ODX>");
    EXPECT_FALSE(converter.ConvertOdx());
    EXPECT_NE(converter.GetLastError().find("cp1.odx"), std::string::npos) << converter.GetLastError();
    EXPECT_EQ(db.Read("db.odx"), original.at("db.odx"));

    Scanned201 through(db.U16("db.odx"));
    through.SetSchemaSourceFolder(schemas.Path());
    db.Write("cp1.odx", original.at("cp1.odx"));
    through.LoadComparamFiles();
    db.Write("cp1.odx", "<ODX><unclosed></ODX>");
    const auto before = db.Snapshot();
    EXPECT_FALSE(through.Convert(u"bak", true));
    EXPECT_NE(through.GetLastError().find("cp1.odx"), std::string::npos) << through.GetLastError();
    for (const auto& [name, content] : before) EXPECT_EQ(db.Read(name), content) << name;
    EXPECT_EQ(db.Read("bak/db.odx"), original.at("db.odx"));
}

}  // namespace
