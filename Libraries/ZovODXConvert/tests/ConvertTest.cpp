// Convert on small databases in temporary folders: the converted documents, the backups (which
// never overwrite one another) and, on every failure, originals left as they were.
#include "ConvertFixture.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

using namespace ConvertTest;

namespace {

const std::string kNewSchema = Schema("2.0.1");

// A database of version 2.0: the document, its comparam file, an unrelated ODX file and the
// old schema files beside them; and the folder the new schema files come from.
class Convert : public ::testing::Test {
  public:
    void SetUp() override {
        db.Write("db.odx", OdxDocument("odx.xsd", Protocol("CP1")));
        db.Write("cp1.odx", ComparamFile("CP1"));
        db.Write("other.odx", ComparamFile("CP9"));
        db.Write("odx.xsd", Schema("2.0"));
        db.Write("odx-xhtml.xsd", "<old-xhtml/>");
        db.Write("odx-cc.xsd", "<old-cc/>");
        schemas.Write("odx.xsd", kNewSchema);
        schemas.Write("odx-xhtml.xsd", "<new-xhtml/>");
        schemas.Write("odx-cc.xsd", "<new-cc/>");
        original = db.Snapshot();
    }
    std::unique_ptr<TestConverter> Open(const std::string& name = "db.odx") {
        auto converter = std::make_unique<TestConverter>(db.U16(name));
        converter->SetSchemaSourceFolder(schemas.Path());
        return converter;
    }
    std::string BackupFolderName(const TestConverter& converter) const {
        const fs::path folder = Zov::Platform::Utf16ToUtf8(converter.GetBackupFolder());
        return fs::relative(folder, db.Path()).string();
    }
    void ExpectConverted() const {
        // Attributes come out ordered by name, as the DOM keeps them.
        EXPECT_EQ(db.Read("db.odx"), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
                                     "<ODX MODEL-VERSION=\"2.0.1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                     "xsi:noNamespaceSchemaLocation=\"odx.xsd\"><DIAG-LAYER-CONTAINER ID=\"DLC\"><PROTOCOLS>"
                                     "<PROTOCOL ID=\"P\"><COMPARAM-SPEC-REF DOCREF=\"x\" ID-REF=\"CP1\"/></PROTOCOL>"
                                     "</PROTOCOLS></DIAG-LAYER-CONTAINER></ODX>");
        EXPECT_NE(db.Read("cp1.odx").find("<ODX A=\"1\" MODEL-VERSION=\"2.0.1\"><COMPARAM-SPEC ID=\"CP1\">"), std::string::npos);
        EXPECT_EQ(db.Read("other.odx"), original.at("other.odx"));  // not referenced
        EXPECT_EQ(db.Read("odx.xsd"), kNewSchema);
        EXPECT_EQ(db.Read("odx-xhtml.xsd"), "<new-xhtml/>");
        EXPECT_EQ(db.Read("odx-cc.xsd"), "<new-cc/>");
    }
    void ExpectBackup(const std::string& folder) const {
        for (const char* name : {"db.odx", "cp1.odx", "odx.xsd", "odx-xhtml.xsd", "odx-cc.xsd"})
            EXPECT_EQ(db.Read(folder + "/" + name), original.at(name)) << folder << "/" << name;
        EXPECT_EQ(db.Read(folder + "/other.odx"), "<missing>");
    }

    TempFolder db;
    TempFolder schemas;
    std::map<std::string, std::string> original;
};

TEST_F(Convert, BacksUpThenConvertsDocumentComparamsAndSchema) {
    auto converter = Open();
    ASSERT_TRUE(converter->Convert(u"bak", true)) << converter->GetLastError();
    EXPECT_EQ(BackupFolderName(*converter), "bak");
    ExpectConverted();
    ExpectBackup("bak");

    // Converted documents need nothing more: a second run copies and changes nothing.
    const auto converted = db.Snapshot();
    auto again = Open();
    ASSERT_TRUE(again->Convert(u"bak", true));
    EXPECT_EQ(again->GetBackupFolder(), u"");
    EXPECT_EQ(db.Snapshot(), converted);
}

TEST_F(Convert, BackupFolderByNameTimeOrAbsolutePath) {
    // Without a name, or with the empty one (not the root, where no backup could go): a folder
    // named by the local time inside the document's folder.
    for (const char16_t* unnamed : {static_cast<const char16_t*>(nullptr), u""}) {
        SetUp();
        auto converter = Open();
        ASSERT_TRUE(converter->Convert(unnamed, true)) << converter->GetLastError();
        // yyyy-mm-dd-hh-mm-ss, "-2" behind it when the first run made it in the same second
        const std::string stamped = BackupFolderName(*converter);
        EXPECT_TRUE(stamped.size() == 19u || (stamped.size() == 21u && stamped.substr(19) == "-2")) << stamped;
        ExpectBackup(stamped);
        ExpectConverted();
    }

    // A folder whose parent is missing is made with it: the backup is not lost for the want of it.
    SetUp();
    auto deeper = Open();
    ASSERT_TRUE(deeper->Convert(u"new/bak", true)) << deeper->GetLastError();
    EXPECT_EQ(BackupFolderName(*deeper), "new/bak");
    ExpectBackup("new/bak");

    // An absolute folder is used as it stands; no backup at all when the flag is off.
    TempFolder elsewhere;
    for (const bool backup : {true, false}) {
        SetUp();
        auto next = Open();
        ASSERT_TRUE(next->Convert(Zov::Platform::Utf8ToUtf16((elsewhere.Path() / "abs").string() + "/").c_str(), backup));
        ExpectConverted();
        if (backup) {
            EXPECT_EQ(next->GetBackupFolder(), Zov::Platform::Utf8ToUtf16((elsewhere.Path() / "abs").string() + "/"));
            EXPECT_EQ(elsewhere.Read("abs/db.odx"), original.at("db.odx"));
        } else {
            EXPECT_EQ(next->GetBackupFolder(), u"");
        }
    }
}

TEST_F(Convert, BackupsNeverOverwriteEachOther) {
    db.Write("bak/db.odx", "earlier backup");
    db.Write("bak-2/odx.xsd", "another earlier backup");
    original = db.Snapshot();
    auto converter = Open();
    ASSERT_TRUE(converter->Convert(u"bak", true)) << converter->GetLastError();
    EXPECT_EQ(BackupFolderName(*converter), "bak-3");
    ExpectBackup("bak-3");
    EXPECT_EQ(db.Read("bak/db.odx"), "earlier backup");
    EXPECT_EQ(db.Read("bak-2/odx.xsd"), "another earlier backup");

    // Two runs on one object back up twice, into two folders.
    SetUp();
    auto twice = Open();
    ASSERT_TRUE(twice->Convert(u"again", true));
    twice->Load(db.U16("db.odx"));  // converted now: nothing left to back up
    db.Write("db.odx", original.at("db.odx"));
    ASSERT_TRUE(twice->Load(db.U16("db.odx")));
    ASSERT_TRUE(twice->Convert(u"again", true)) << twice->GetLastError();
    EXPECT_EQ(BackupFolderName(*twice), "again-2");
}

TEST_F(Convert, SchemaInSubfolderIsBackedUpBelowTheBackupFolder) {
    fs::remove(db.Path() / "odx.xsd");
    fs::remove(db.Path() / "odx-cc.xsd");  // a missing companion is nothing to back up
    db.Write("schema/odx.xsd", Schema("2.0"));
    db.Write("schema/odx-xhtml.xsd", "<old-xhtml/>");
    db.Write("db.odx", OdxDocument("schema\\odx.xsd", Protocol("CP1")));
    original = db.Snapshot();
    auto converter = Open();
    ASSERT_TRUE(converter->Convert(u"bak", true)) << converter->GetLastError();
    EXPECT_EQ(db.Read("bak/schema/odx.xsd"), original.at("schema/odx.xsd"));
    EXPECT_EQ(db.Read("bak/schema/odx-xhtml.xsd"), "<old-xhtml/>");
    EXPECT_EQ(db.Read("bak/schema/odx-cc.xsd"), "<missing>");
    EXPECT_EQ(db.Read("schema/odx.xsd"), kNewSchema);
    EXPECT_EQ(db.Read("schema/odx-cc.xsd"), "<new-cc/>");
}

TEST_F(Convert, SchemaOutsideTheDocumentsFolderIsLeftAlone) {
    TempFolder outside;
    const fs::path foreign = outside.Write("odx.xsd", Schema("2.0"));
    db.Write("db.odx", OdxDocument("../" + outside.Path().filename().string() + "/odx.xsd", Protocol("CP1")));
    auto converter = Open();
    ASSERT_TRUE(converter->Convert(u"bak", true)) << converter->GetLastError();
    EXPECT_EQ(outside.Read("odx.xsd"), Schema("2.0"));
    EXPECT_EQ(outside.Snapshot().size(), 1u);
    EXPECT_NE(db.Read("db.odx").find("MODEL-VERSION=\"2.0.1\""), std::string::npos);
}

TEST_F(Convert, SchemaFolderFromTheSetting) {
    const char* const variable = ZovODXConvert::kSchemaFolderVariable;
    const char* const outside = std::getenv(variable);
    const std::optional<std::string> kept = outside ? std::optional<std::string>(outside) : std::nullopt;
    ::unsetenv(variable);
    auto converter = std::make_unique<TestConverter>(db.U16("db.odx"));
    EXPECT_TRUE(converter->GetSchemaSourceFolder().empty());  // neither set nor configured
    ::setenv(variable, schemas.Path().c_str(), 1);
    EXPECT_EQ(converter->GetSchemaSourceFolder(), schemas.Path());
    const bool converted = converter->Convert(u"bak", true);
    // A folder set on the object goes before the setting.
    converter->SetSchemaSourceFolder(db.Path());
    EXPECT_EQ(converter->GetSchemaSourceFolder(), db.Path());
    if (kept)
        ::setenv(variable, kept->c_str(), 1);
    else
        ::unsetenv(variable);
    ASSERT_TRUE(converted) << converter->GetLastError();
    ExpectConverted();
}

// A schema file the folder lacks gives false; a target that cannot be written raises the file error.
TEST_F(Convert, WriteXsdCopiesTheNamedSchemaFile) {
    auto converter = Open();
    EXPECT_THROW(converter->WriteXsd(ZovODXConvert::kXsdOdxCatalog, db.U16("out/cc.xsd")), fs::filesystem_error);
    EXPECT_THROW(converter->WriteXsd(ZovODXConvert::kXsdOdxCatalog, u""), fs::filesystem_error);
    ASSERT_TRUE(converter->WriteXsd(ZovODXConvert::kXsdOdxCatalog, db.U16("cc.xsd")));
    EXPECT_EQ(db.Read("cc.xsd"), "<new-cc/>");
    EXPECT_FALSE(converter->WriteXsd(5, db.U16("five.xsd")));
    fs::remove(schemas.Path() / "odx-xhtml.xsd");
    EXPECT_FALSE(converter->WriteXsd(ZovODXConvert::kXsdOdxXhtml, db.U16("cc.xsd")));
    EXPECT_EQ(db.Read("cc.xsd"), "<new-cc/>");
}

// A backup that cannot be made, or schema files the conversion would need but cannot read, report
// false with a reason before anything is converted: the files stay as they were.
TEST_F(Convert, FailuresBeforeTheConversionLeaveTheOriginalsIntact) {
    const struct {
        const char* what;
        std::function<std::unique_ptr<TestConverter>(Convert&)> open;
        const char16_t* backupFolder;
    } cases[] = {
        {"backup folder cannot be made",
         [](Convert& t) {
             t.db.Write("blocked", "a file where the backup folder would go");
             return t.Open();
         },
         u"blocked/bak"},
        {"schema folder not configured",
         [](Convert& t) {
             auto c = t.Open();
             c->SetSchemaSourceFolder(t.db.Path() / "none");
             return c;
         },
         u"bak"},
        {"schema folder holds only odx.xsd",
         [](Convert& t) {
             fs::remove(t.schemas.Path() / "odx-xhtml.xsd");
             fs::remove(t.schemas.Path() / "odx-cc.xsd");
             return t.Open();
         },
         u"bak"},
        {"schema folder lacks the catalog schema",
         [](Convert& t) {
             fs::remove(t.schemas.Path() / "odx-cc.xsd");
             return t.Open();
         },
         u"bak"},
    };
    for (const auto& c : cases) {
        SetUp();
        auto converter = c.open(*this);
        const auto before = db.Snapshot();
        EXPECT_FALSE(converter->Convert(c.backupFolder, true)) << c.what;
        EXPECT_FALSE(converter->GetLastError().empty()) << c.what;
        EXPECT_EQ(db.Snapshot(), before) << c.what;
        fs::remove(db.Path() / "blocked");
    }
}

// Without a document there is nothing to convert: Convert copies and changes nothing and returns true.
TEST_F(Convert, NothingLoadedIsNothingToConvert) {
    db.Write("db.odx", "<ODX>");
    const auto before = db.Snapshot();
    auto unparsed = Open();
    EXPECT_TRUE(unparsed->Convert(u"bak", true));
    auto empty = std::make_unique<TestConverter>();
    EXPECT_TRUE(empty->Convert(nullptr, false));
    EXPECT_EQ(db.Snapshot(), before);
}

// A document from text has no file: the conversion is done in memory, and the save with the
// empty file name raises the DOM error.
TEST_F(Convert, ADocumentWithoutFileIsConvertedAndItsSaveRaises) {
    auto converter = std::make_unique<TestConverter>();
    converter->SetSchemaSourceFolder(schemas.Path());
    ASSERT_TRUE(converter->LoadXMLFromString(original.at("db.odx")));
    EXPECT_THROW(converter->Convert(u"bak", false), CXmlDomError);
    EXPECT_EQ(converter->GetOdxVersion(), u"2.0.1");
    EXPECT_EQ(db.Snapshot(), original);
}

// A DOM call that fails in the conversion reaches the caller; the backup made before stays and
// nothing is saved.
TEST_F(Convert, AFailingDomCallReachesTheCallerAndSavesNothing) {
    auto converter = Open();
    converter->throwInConvert = true;
    try {
        converter->Convert(u"bak", true);
        ADD_FAILURE() << "no error";
    } catch (const CXmlDomError& e) {
        EXPECT_NE(std::string(e.what()).find("element missing"), std::string::npos);
    }
    ExpectBackup("bak");
    for (const auto& [name, content] : original) EXPECT_EQ(db.Read(name), content) << name;
}

}  // namespace
