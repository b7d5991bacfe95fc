// The passes that prepare a project load: schema location, the diag-layer check, the folder's
// table of content, and the folder operations built on them (finding the document that defines a
// layer, one table of content per folder, concurrent loads).

#include "SaxTestSupport.h"
#include "../OdxCryptoTestSupport.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagLayerCheck.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerGetSchema.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerTableOfContent.h"
#include "ZovKVTOdxReader/Sax/ZovODXProjectFolder.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <gtest/gtest.h>

#include "Zov/Platform/Text.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SaxTest::ParseText;
using SaxTest::TempFolder;
using IdList = CZovTableOfContent::IdList;

// Runs the small passes that come before a project load on texts and temporary folders. The
// helpers here assemble ODX documents from the inside out: layers go into lists, lists into a
// container, the container into the ODX element. The first tests parse such texts with a single
// handler and check its code and what it recorded. The later ones call the project folder
// functions, which list documents, search them for a layer and build the table of content by
// parsing the files, so they also depend on file names, links and the order of reading.
std::string PassesOdx(const std::string& categories) {
    return "<?xml version=\"1.0\"?>\n<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" VERSION=\"2.0.1\">" +
           categories + "</ODX>";
}
std::string PassesDlc(const std::string& lists) { return PassesOdx("<DIAG-LAYER-CONTAINER ID=\"DLC\">" + lists + "</DIAG-LAYER-CONTAINER>"); }
// Leaves the surrounding list to the caller, so several layers can share a list and a layer can be
// put into the wrong one on purpose.
std::string PassesLayer(const std::string& kind, const std::string& id, const std::string& content = "") {
    return "<" + kind + " ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME>" + content + "</" + kind + ">";
}
// The type is BASE-VARIANT-REF for every ID, even where a test names a protocol. The IDs are
// written in the given order and repeated ones are kept.
std::string ParentRefs(const std::vector<std::string>& ids) {
    std::string refs = "<PARENT-REFS>";
    for (const std::string& id : ids) refs += "<PARENT-REF ID-REF=\"" + id + "\" xsi:type=\"BASE-VARIANT-REF\"/>";
    return refs + "</PARENT-REFS>";
}
std::string EcuVariants(const std::string& layers) { return "<ECU-VARIANTS>" + layers + "</ECU-VARIANTS>"; }
std::string BaseVariants(const std::string& layers) { return "<BASE-VARIANTS>" + layers + "</BASE-VARIANTS>"; }

// A missing entry is reported here and gives an empty list, so the comparison in the calling test
// fails as well instead of ending the run.
IdList Entry(const CZovTableOfContent& table, const std::u16string& id) {
    IdList list;
    EXPECT_TRUE(table.Lookup(id, list)) << "no entry";
    return list;
}

// ---- schema location ------------------------------------------------------------------------

TEST(GetSchemaPass, ReadsTheLocationAndStopsAtTheOdxElement) {
    CZovHandlerGetSchema handler;
    // Broken after the ODX start tag: the pass never gets there.
    EXPECT_EQ(0u, ParseText(handler, "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                     "xsi:noNamespaceSchemaLocation=\"odx_2.0.1.xsd\"><A></B>"));
    EXPECT_EQ(u"odx_2.0.1.xsd", handler.GetSchemaLocation());

    // A document without the attribute is no error: the pass succeeds with an empty location, and
    // the default name is supplied by GetSchemaFileName.
    CZovHandlerGetSchema none;
    EXPECT_EQ(0u, ParseText(none, PassesOdx("")));
    EXPECT_EQ(u"", none.GetSchemaLocation());
}

TEST(GetSchemaPass, ARootOtherThanOdxIsRefused) {
    CZovHandlerGetSchema handler;
    EXPECT_EQ(ODX_E_FILE_OPEN, ParseText(handler, "<CATALOG xsi:noNamespaceSchemaLocation=\"x.xsd\" "
                                                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>"));
    // The attribute is present on this root, yet its value must not be taken over from a document
    // that is refused.
    EXPECT_EQ(u"", handler.GetSchemaLocation());
}

TEST(ProjectFolderSchema, FileNameDefaultsToOdxXsd) {
    TempFolder folder;
    const fs::path named = folder.Write("named.odx", "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                                     "xsi:noNamespaceSchemaLocation=\"my-odx.xsd\"/>");
    const fs::path plain = folder.Write("plain.odx", PassesOdx(""));
    const fs::path other = folder.Write("other.odx", "<CATALOG/>");
    const fs::path broken = folder.Write("broken.odx", "<ODX");
    const fs::path empty = folder.Write("empty.odx", "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                                     "xsi:noNamespaceSchemaLocation=\"\"/>");
    // GetSchemaFileName has no way to report a failure. A missing attribute, an empty one, another
    // root, broken text and a missing file all end in the same default, so a caller cannot tell
    // them apart.
    EXPECT_EQ(u"my-odx.xsd", CZovODXProjectFolder::GetSchemaFileName(named));
    EXPECT_EQ(u"odx.xsd", CZovODXProjectFolder::GetSchemaFileName(plain));
    EXPECT_EQ(u"odx.xsd", CZovODXProjectFolder::GetSchemaFileName(other));
    EXPECT_EQ(u"odx.xsd", CZovODXProjectFolder::GetSchemaFileName(broken));
    EXPECT_EQ(u"odx.xsd", CZovODXProjectFolder::GetSchemaFileName(empty));
    EXPECT_EQ(u"odx.xsd", CZovODXProjectFolder::GetSchemaFileName(folder.Path() / "missing.odx"));
}

TEST(ProjectFolderSchema, ReadsWithoutValidationEvenWhenTheSchemaIsInvalid) {
    TempFolder folder;
    // Any attempt to load this file as a grammar would fail, and the UNKNOWN element would not
    // pass validation either. The name must come back regardless.
    folder.Write("odx.xsd", "this is not a schema");
    const fs::path doc = folder.Write("main.odx", "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                                  "xsi:noNamespaceSchemaLocation=\"odx.xsd\"><UNKNOWN/></ODX>");
    EXPECT_EQ(u"odx.xsd", CZovODXProjectFolder::GetSchemaFileName(doc));
}

TEST(ProjectFolderSchema, SchemaFileIsFoundOnlyInsideTheFolder) {
    TempFolder root;
    root.Write("outside.xsd", "<x/>");
    // The searched folder lies one level below the temporary root, so that outside.xsd really
    // exists and can be reached by a path leading upwards.
    const fs::path folder = root.Path() / "odx";
    fs::create_directories(folder / "schemas");
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // search looks for it.
    std::ofstream(folder / "odx.xsd") << "<x/>";
    std::ofstream(folder / "schemas" / "odx2.xsd") << "<x/>";

    // The result is a canonical path. The expected value has to be made canonical too, as the
    // temporary folder itself may be reached through a link.
    EXPECT_EQ(fs::canonical(folder / "odx.xsd"), CZovODXProjectFolder::FindSchemaFile(folder, u"odx.xsd"));
    EXPECT_EQ(fs::canonical(folder / "schemas" / "odx2.xsd"),
              CZovODXProjectFolder::FindSchemaFile(folder, u"schemas/odx2.xsd"));
    EXPECT_FALSE(CZovODXProjectFolder::FindSchemaFile(folder, u"../outside.xsd"));
    EXPECT_FALSE(CZovODXProjectFolder::FindSchemaFile(folder, u"missing.xsd"));
    // The name exists inside the folder but is a directory, so being found is not enough.
    EXPECT_FALSE(CZovODXProjectFolder::FindSchemaFile(folder, u"schemas"));
    EXPECT_FALSE(CZovODXProjectFolder::FindSchemaFile(folder, u"http://example.invalid/odx.xsd"));
    EXPECT_FALSE(CZovODXProjectFolder::FindSchemaFile(folder, u""));
    // Needs a case of its own: joining a folder with an absolute path using the filesystem library
    // drops the folder, and the result would name the existing file outside.
    const std::u16string absoluteOutside = Zov::Platform::Utf8ToUtf16((root.Path() / "outside.xsd").string());
    EXPECT_FALSE(CZovODXProjectFolder::FindSchemaFile(folder, absoluteOutside));
}

// Plain names are answered early when they name nothing; links are still followed.
TEST(ProjectFolderSchema, SchemaLinksAreFollowed) {
    TempFolder root;
    root.Write("outside.xsd", "<x/>");
    const fs::path folder = root.Path() / "odx";
    fs::create_directories(folder);
    std::ofstream(folder / "odx.xsd") << "<x/>";
    // Three links that differ only in their target: one inside the folder, one outside, and one to
    // a file that was never created.
    fs::create_symlink(folder / "odx.xsd", folder / "inner.xsd");
    fs::create_symlink(root.Path() / "outside.xsd", folder / "outer.xsd");
    fs::create_symlink(folder / "gone.xsd", folder / "dangling.xsd");

    // The answer names the target odx.xsd and not the link inner.xsd.
    EXPECT_EQ(fs::canonical(folder / "odx.xsd"), CZovODXProjectFolder::FindSchemaFile(folder, u"inner.xsd"));
    EXPECT_FALSE(CZovODXProjectFolder::FindSchemaFile(folder, u"outer.xsd"));
    EXPECT_FALSE(CZovODXProjectFolder::FindSchemaFile(folder, u"dangling.xsd"));
    EXPECT_FALSE(CZovODXProjectFolder::FindSchemaFile(root.Path() / "none", u"odx.xsd"));
}

// ---- diag layer check -----------------------------------------------------------------------

struct CheckCase {
    // Printed when the expectation fails, as the document text alone would be hard to recognize.
    const char* name;
    std::string document;
    uint32_t expected;
};

TEST(DiagLayerCheck, AnswersByTheLayerIdsOfTheFiveKinds) {
    // Carries the wanted ID on a service inside a layer, to show that an ID counts only on the
    // layer element itself.
    const std::string service = "<DIAG-COMMS><DIAG-SERVICE ID=\"WANTED\"/></DIAG-COMMS>";
    // The search is for WANTED throughout. A layer counts when it has that exact ID, case
    // included, and stands in the list of its own kind; a short name is no substitute. An
    // unsupported category ends the pass before anything behind it is read, so the flash document
    // is refused although its container holds a matching base variant.
    const std::vector<CheckCase> cases = {
        {"functional group", PassesDlc("<FUNCTIONAL-GROUPS>" + PassesLayer("FUNCTIONAL-GROUP", "WANTED") + "</FUNCTIONAL-GROUPS>"), 0},
        {"ECU variant", PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", "OTHER") + PassesLayer("ECU-VARIANT", "WANTED"))), 0},
        {"protocol", PassesDlc("<PROTOCOLS>" + PassesLayer("PROTOCOL", "WANTED") + "</PROTOCOLS>"), 0},
        {"ECU shared data", PassesDlc("<ECU-SHARED-DATAS>" + PassesLayer("ECU-SHARED-DATA", "WANTED") + "</ECU-SHARED-DATAS>"), 0},
        {"base variant", PassesDlc(BaseVariants(PassesLayer("BASE-VARIANT", "WANTED"))), 0},
        {"other case", PassesDlc(BaseVariants(PassesLayer("BASE-VARIANT", "wanted"))), ODX_E_DIAG_LAYER_ANALYSIS},
        {"a service's ID", PassesDlc(BaseVariants(PassesLayer("BASE-VARIANT", "BV", service))), ODX_E_DIAG_LAYER_ANALYSIS},
        {"ECU variant in the wrong list", PassesDlc(BaseVariants(PassesLayer("ECU-VARIANT", "WANTED"))), ODX_E_DIAG_LAYER_ANALYSIS},
        {"layer without ID", PassesDlc(BaseVariants("<BASE-VARIANT><SHORT-NAME>WANTED</SHORT-NAME></BASE-VARIANT>")),
         ODX_E_DIAG_LAYER_ANALYSIS},
        {"empty container", PassesDlc(""), ODX_E_DIAG_LAYER_ANALYSIS},
        {"comparam spec", PassesOdx("<COMPARAM-SPEC ID=\"WANTED\"/>"), ODX_E_CATEGORY_NOT_SUPPORTED},
        {"flash", PassesOdx("<FLASH ID=\"F\"/>" + std::string("<DIAG-LAYER-CONTAINER>") +
                      BaseVariants(PassesLayer("BASE-VARIANT", "WANTED")) + "</DIAG-LAYER-CONTAINER>"),
         ODX_E_CATEGORY_NOT_SUPPORTED},
        {"not ODX", "<CATALOG><BASE-VARIANTS><BASE-VARIANT ID=\"WANTED\"/></BASE-VARIANTS></CATALOG>",
         ODX_E_DIAG_LAYER_ANALYSIS},
        {"not well-formed", "<ODX><DIAG-LAYER-CONTAINER></ODX>", ODX_E_SAX_PARSE},
    };
    for (const CheckCase& c : cases) {
        // A new handler for each case, so a match in one document cannot influence the answer for
        // the next.
        CZovHandlerDiagLayerCheck check(u"WANTED");
        EXPECT_EQ(c.expected, ParseText(check, c.document)) << c.name;
    }
}

// ---- table-of-content pass --------------------------------------------------------------------

TEST(TableOfContentPass, RecordsEcuVariantsUnderParentsOutsideTheirDocument) {
    CZovTableOfContent table;
    // One handler reads both documents, as for a folder. The base variants it remembers must
    // therefore belong to the current document only.
    CZovHandlerTableOfContent handler;
    handler.SetTableOfContent(&table);

    // Document A: base variant BV_A, ECU variants naming BV_A (own), BV_B twice and a protocol.
    const std::string a = PassesDlc("<PROTOCOLS>" + PassesLayer("PROTOCOL", "PR", ParentRefs({"FROM_PROTOCOL"})) + "</PROTOCOLS>" +
                              BaseVariants(PassesLayer("BASE-VARIANT", "BV_A", ParentRefs({"FROM_BASE"}))) +
                              EcuVariants(PassesLayer("ECU-VARIANT", "EV_A1", ParentRefs({"BV_A"})) +
                                          PassesLayer("ECU-VARIANT", "EV_A2", ParentRefs({"BV_B", "BV_B", "PR"}))));
    // Document B: base variant BV_B and one more ECU variant naming BV_B, and one naming BV_A
    // (outside B, so recorded).
    const std::string b = PassesDlc(BaseVariants(PassesLayer("BASE-VARIANT", "BV_B")) +
                              EcuVariants(PassesLayer("ECU-VARIANT", "EV_B1", ParentRefs({"BV_B"})) +
                                          PassesLayer("ECU-VARIANT", "EV_B2", ParentRefs({"BV_A"}))));
    EXPECT_EQ(0u, ParseText(handler, a));
    EXPECT_EQ(0u, ParseText(handler, b));

    // The three keys are BV_B, PR and BV_A. The parents named by the protocol and by the base
    // variant are not among them, because only references inside ECU variants are recorded.
    EXPECT_EQ(3u, table.GetCount());
    // EV_A2 names BV_B twice and is entered twice, so the table does not remove duplicates. EV_B1
    // is missing because BV_B is defined in its own document.
    EXPECT_EQ((IdList{u"EV_A2", u"EV_A2"}), Entry(table, u"BV_B"));
    // PR is defined in the same document as EV_A2 and is recorded all the same: only a document's
    // own base variants are left out, not its other layers.
    EXPECT_EQ((IdList{u"EV_A2"}), Entry(table, u"PR"));
    // The same parent is treated differently in the two documents. EV_A1 stands beside BV_A and is
    // left out, while EV_B2 refers to it from outside and is entered.
    EXPECT_EQ((IdList{u"EV_B2"}), Entry(table, u"BV_A"));
    // Filled beforehand to show that a failed lookup leaves the caller's list as it was and does
    // not clear it.
    IdList untouched{u"keep"};
    EXPECT_FALSE(table.Lookup(u"FROM_PROTOCOL", untouched));
    EXPECT_FALSE(table.Lookup(u"FROM_BASE", untouched));
    EXPECT_EQ(IdList{u"keep"}, untouched);
}

TEST(TableOfContentPass, RefusedCategoriesAndPlainSkipsRecordNothing) {
    CZovTableOfContent table;
    CZovHandlerTableOfContent handler;
    handler.SetTableOfContent(&table);
    const std::string variant = PassesLayer("ECU-VARIANT", "EV", ParentRefs({"BV"}));
    EXPECT_EQ(ODX_E_CATEGORY_NOT_SUPPORTED, ParseText(handler, PassesOdx("<COMPARAM-SPEC ID=\"CS\"/>")));
    EXPECT_EQ(ODX_E_CATEGORY_NOT_SUPPORTED, ParseText(handler, PassesOdx("<VEHICLE-INFO-SPEC/>")));
    // ECU variant references without ID-REF, and an ECU variant without ID.
    EXPECT_EQ(0u, ParseText(handler, PassesDlc(EcuVariants("<ECU-VARIANT ID=\"EV\"><PARENT-REFS><PARENT-REF/>"
                                                     "</PARENT-REFS></ECU-VARIANT>"
                                                     "<ECU-VARIANT>" + ParentRefs({"BV"}) + "</ECU-VARIANT>"))));
    // An ECU variant nested where the grammar does not list it.
    EXPECT_EQ(0u, ParseText(handler, PassesDlc(BaseVariants(variant))));
    EXPECT_EQ(0u, table.GetCount());

    // The table is optional: without one the pass reads the document to its end and succeeds.
    CZovHandlerTableOfContent noTable;
    EXPECT_EQ(0u, ParseText(noTable, PassesDlc(EcuVariants(variant))));
}

TEST(TableOfContentPass, AFailedDocumentLeavesNoVariantStateToTheNext) {
    CZovTableOfContent table;
    CZovHandlerTableOfContent handler;
    handler.SetTableOfContent(&table);
    // Breaks inside an ECU variant, after a base variant BV of its own was seen.
    const std::string broken = "<ODX><DIAG-LAYER-CONTAINER>" + BaseVariants(PassesLayer("BASE-VARIANT", "BV")) +
                               "<ECU-VARIANTS><ECU-VARIANT ID=\"EV_BROKEN\"><PARENT-REFS>"
                               "<PARENT-REF ID-REF=\"P1\"/></PARENT-REFS><SHORT-NAME></ECU-VARIANT>";
    EXPECT_EQ(ODX_E_SAX_PARSE, ParseText(handler, broken));
    EXPECT_EQ((IdList{u"EV_BROKEN"}), Entry(table, u"P1"));  // what was read before the failure stays

    // The next document: a base variant's parent is no ECU variant's parent, and BV is not one of
    // this document's base variants.
    EXPECT_EQ(0u, ParseText(handler, PassesDlc(BaseVariants(PassesLayer("BASE-VARIANT", "BV2", ParentRefs({"P2"}))) +
                                         EcuVariants(PassesLayer("ECU-VARIANT", "EV", ParentRefs({"BV"}))))));
    IdList list;
    // With EV_BROKEN still current, the parent of the base variant BV2 would have been entered
    // under P2.
    EXPECT_FALSE(table.Lookup(u"P2", list));
    // With BV still remembered as a base variant of the document, EV would have been left out
    // here.
    EXPECT_EQ((IdList{u"EV"}), Entry(table, u"BV"));
}

TEST(TableOfContent, LookupSetAtAndAdd) {
    CZovTableOfContent table;
    EXPECT_EQ(0u, table.GetCount());
    table.Add(u"X", u"A");
    table.Add(u"X", u"B");
    table.SetAt(u"Y", {u"C"});
    EXPECT_EQ((IdList{u"A", u"B"}), Entry(table, u"X"));
    // Replaces the whole list, unlike Add, which appends to the entry and creates it when needed.
    table.SetAt(u"X", {u"D"});
    EXPECT_EQ(IdList{u"D"}, Entry(table, u"X"));
    IdList list;
    // Keys differ by case, so x does not find X.
    EXPECT_FALSE(table.Lookup(u"x", list));
    // Counts the keys X and Y, not the IDs listed under them.
    EXPECT_EQ(2u, table.GetCount());
}

// ---- project folder ---------------------------------------------------------------------------

std::vector<std::string> PathNames(const std::vector<fs::path>& paths) {
    // Reduces the paths to their file names, since the temporary folder's own path is different
    // for each test. The order is kept, because the tests compare it.
    std::vector<std::string> names;
    for (const fs::path& p : paths) names.push_back(p.filename().string());
    return names;
}

TEST(ProjectFolder, ListsOdxThenEncryptedDocuments) {
    TempFolder folder;
    // Written out of order to show the sorting. The capital letters of a.ODX-D do not matter, and
    // g.odx.bak is listed although its last extension is another one. The files d.ccom and e.txt
    // are left out.
    for (const char* name : {"b.odx", "a.ODX-D", "c.codx", "d.ccom", "e.txt", "f.codx-c", "g.odx.bak"})
        folder.Write(name, "<ODX/>");
    // A directory with a matching name must not be taken for a document.
    fs::create_directories(folder.Path() / "sub.odx");
    EXPECT_EQ((std::vector<std::string>{"a.ODX-D", "b.odx", "g.odx.bak", "c.codx", "f.codx-c"}),
              PathNames(CZovODXProjectFolder::ListLayerDocuments(folder.Path())));
    // A missing folder gives an empty list and no exception.
    EXPECT_TRUE(CZovODXProjectFolder::ListLayerDocuments(folder.Path() / "missing").empty());
}

// Links are followed only inside the folder.
TEST(ProjectFolder, LinksLeadingOutOfTheFolderAreNotListed) {
    TempFolder folder;
    TempFolder outside;
    outside.Write("secret.odx", "<ODX/>");
    folder.Write("a.odx", "<ODX/>");
    // The document below sub is not listed itself, as the listing does not descend. It appears
    // only through the link in the folder, under the link's name inside.odx.
    fs::create_directories(folder.Path() / "sub");
    folder.Write("sub/b.odx", "<ODX/>");
    fs::create_symlink(outside.Path() / "secret.odx", folder.Path() / "escape.odx");
    fs::create_symlink(folder.Path() / "sub" / "b.odx", folder.Path() / "inside.odx");
    fs::create_symlink(folder.Path() / "gone.odx", folder.Path() / "dangling.odx");
    EXPECT_EQ((std::vector<std::string>{"a.odx", "inside.odx"}),
              PathNames(CZovODXProjectFolder::ListLayerDocuments(folder.Path())));
}

TEST(ProjectFolder, FindsTheFirstUnloadedDocumentThatDefinesALayer) {
    TempFolder folder;
    folder.Write("1-base.odx", PassesDlc(BaseVariants(PassesLayer("BASE-VARIANT", "BV"))));
    // Comes before the wanted documents in the listing, so a parse error must let the search go on
    // to the next document.
    folder.Write("2-broken.odx", "<ODX><DIAG-LAYER-CONTAINER>");
    // Carries the wanted ID on a comparam spec, which is no layer, so this document must be passed
    // over too.
    folder.Write("3-spec.odx", PassesOdx("<COMPARAM-SPEC ID=\"EV\"/>"));
    folder.Write("4-variant.odx", PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", "EV"))));
    folder.Write("5-variant-too.odx", PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", "EV"))));
    const std::vector<fs::path> documents = CZovODXProjectFolder::ListLayerDocuments(folder.Path());
    CZovSaxParser parser(folder.Path(), false);

    // Documents 4 and 5 both define EV. The first one in the order of the list wins.
    auto found = CZovODXProjectFolder::FindLayerDocument(parser, documents, u"EV");
    ASSERT_TRUE(found);
    EXPECT_EQ("4-variant.odx", found->filename().string());
    // Skipping the first match makes the search continue to the second. This is how a load avoids
    // getting a document it has already read.
    found = CZovODXProjectFolder::FindLayerDocument(parser, documents, u"EV",
                                                    [](const fs::path& p) { return p.filename() == "4-variant.odx"; });
    ASSERT_TRUE(found);
    EXPECT_EQ("5-variant-too.odx", found->filename().string());
    found = CZovODXProjectFolder::FindLayerDocument(parser, documents, u"BV");
    ASSERT_TRUE(found);
    EXPECT_EQ("1-base.odx", found->filename().string());
    EXPECT_FALSE(CZovODXProjectFolder::FindLayerDocument(parser, documents, u"NOWHERE"));
    // A path in the list that no longer exists is treated like a document without the layer.
    EXPECT_FALSE(CZovODXProjectFolder::FindLayerDocument(parser, {folder.Path() / "missing.odx"}, u"EV"));
    // The last function returns null for each path, so there is nothing to read from any document,
    // and the search ends without a result.
    EXPECT_FALSE(CZovODXProjectFolder::FindLayerDocument(parser, documents, u"EV", {},
                                                         [](const fs::path&) { return nullptr; }));
}

TEST(ProjectFolder, FindsALayerInAnEncryptedDocument) {
    // Stays in scope to the end of the test, so the search and the building of the table both
    // decrypt within its lifetime.
    OdxCryptoTest::KeyFileSetting keys;
    TempFolder folder;
    const OdxCryptoTest::Bytes encrypted = OdxCryptoTest::EncryptCtrFile(
        3, OdxCryptoTest::Keys().kind3PublicKey,
        OdxCryptoTest::Text(PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", "EV_SECRET", ParentRefs({"BV"}))))));
    OdxCryptoTest::WriteFile((folder.Path() / "secret.codx").string(), encrypted);
    // Sorts before secret.codx and is therefore tried first by the search. A document that cannot
    // be decrypted must not end it.
    folder.Write("garbage.codx", "not encrypted at all");
    CZovSaxParser parser(folder.Path(), false);
    const std::vector<fs::path> documents = CZovODXProjectFolder::ListLayerDocuments(folder.Path());

    const auto found = CZovODXProjectFolder::FindLayerDocument(parser, documents, u"EV_SECRET");
    ASSERT_TRUE(found);
    EXPECT_EQ("secret.codx", found->filename().string());
    // Building the table reads the same two files, so the unreadable one must not spoil the
    // entries of the other.
    const auto table = CZovODXProjectFolder::GetTableOfContent(parser, folder.Path());
    EXPECT_EQ((IdList{u"EV_SECRET"}), Entry(*table, u"BV"));
}

// Two ECU variants of different documents under one parent are listed in the order the documents
// are read: the reverse of the folder's listing.
TEST(ProjectFolder, TableOfContentReadsTheDocumentsInReverse) {
    TempFolder folder;
    folder.Write("a.odx", PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", "EV_A", ParentRefs({"BV"})))));
    folder.Write("b.odx", PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", "EV_B", ParentRefs({"BV"})))));
    folder.Write("c.odx", PassesDlc(BaseVariants(PassesLayer("BASE-VARIANT", "BV"))));
    CZovSaxParser parser(folder.Path(), false);
    const auto table = CZovODXProjectFolder::GetTableOfContent(parser, folder.Path());
    // The listing is a, b, c and the reading order c, b, a. EV_B is therefore entered before EV_A.
    // The base variant in c does not suppress them, as it belongs to another document.
    EXPECT_EQ((IdList{u"EV_B", u"EV_A"}), Entry(*table, u"BV"));
}

// One table per folder: a load from a second folder must not reuse the first folder's entries.
TEST(ProjectFolder, EachFolderHasItsOwnTableOfContent) {
    TempFolder first, second;
    first.Write("ev.odx", PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", "EV_FIRST", ParentRefs({"BV"})))));
    second.Write("ev.odx", PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", "EV_SECOND", ParentRefs({"BV"})))));
    // Made for the first folder and used for both, so the entries must follow the folder passed in
    // the call and not the one given to the parser.
    CZovSaxParser parser(first.Path(), false);

    const auto firstTable = CZovODXProjectFolder::GetTableOfContent(parser, first.Path());
    const auto secondTable = CZovODXProjectFolder::GetTableOfContent(parser, second.Path());
    EXPECT_EQ((IdList{u"EV_FIRST"}), Entry(*firstTable, u"BV"));
    EXPECT_EQ((IdList{u"EV_SECOND"}), Entry(*secondTable, u"BV"));
    // Asking again does not rebuild, also through another spelling of the folder.
    EXPECT_EQ(firstTable, CZovODXProjectFolder::GetTableOfContent(parser, first.Path()));
    // Adds a dot and a trailing separator, so the path text differs while the folder is the same.
    EXPECT_EQ(firstTable, CZovODXProjectFolder::GetTableOfContent(parser, first.Path() / "." / ""));
}

TEST(ProjectFolder, TableOfContentFollowsChangesOfTheFolder) {
    TempFolder folder;
    folder.Write("a.odx", PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", "EV_A", ParentRefs({"BV"})))));
    CZovSaxParser parser(folder.Path(), false);
    const auto before = CZovODXProjectFolder::GetTableOfContent(parser, folder.Path());

    folder.Write("b.odx", PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", "EV_B", ParentRefs({"BV"})))));
    const auto added = CZovODXProjectFolder::GetTableOfContent(parser, folder.Path());
    // The new document must lead to a new table object. The old one cannot simply be extended,
    // because a load may still be holding it.
    EXPECT_NE(before, added);
    EXPECT_EQ((IdList{u"EV_B", u"EV_A"}), Entry(*added, u"BV"));
    EXPECT_EQ((IdList{u"EV_A"}), Entry(*before, u"BV"));  // a table handed out never changes

    fs::remove(folder.Path() / "a.odx");
    const auto removed = CZovODXProjectFolder::GetTableOfContent(parser, folder.Path());
    // A removed document counts as a change just like an added one, so EV_A has to disappear.
    EXPECT_EQ((IdList{u"EV_B"}), Entry(*removed, u"BV"));

    // An empty folder's table is built once, not at every load.
    TempFolder empty;
    const auto none = CZovODXProjectFolder::GetTableOfContent(parser, empty.Path());
    EXPECT_EQ(0u, none->GetCount());
    // An empty table must be kept like any other. Taking zero entries to mean not yet built would
    // read the folder again at each call.
    EXPECT_EQ(none, CZovODXProjectFolder::GetTableOfContent(parser, empty.Path()));
}

TEST(ProjectFolder, ConcurrentLoadsOfSeveralFoldersGetTheirOwnTables) {
    constexpr int kFolders = 3;
    constexpr int kThreadsPerFolder = 4;
    std::vector<std::unique_ptr<TempFolder>> folders;
    for (int f = 0; f < kFolders; ++f) {
        folders.push_back(std::make_unique<TempFolder>());
        for (int d = 0; d < 5; ++d) {
            // The folder number is part of the ID. All folders use the same parent BV, so an entry
            // from a wrong folder would be noticed.
            const std::string ev = "EV_" + std::to_string(f) + "_" + std::to_string(d);
            folders.back()->Write("d" + std::to_string(d) + ".odx",
                                  PassesDlc(EcuVariants(PassesLayer("ECU-VARIANT", ev, ParentRefs({"BV"})))));
        }
    }
    // Has its full size from the start. Each thread writes only its own element and the vector
    // never moves, so no lock is needed.
    std::vector<std::shared_ptr<const CZovTableOfContent>> seen(kFolders * kThreadsPerFolder);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kFolders * kThreadsPerFolder; ++t) {
        // The number t is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            const fs::path& path = folders[t % kFolders]->Path();
            // Each thread has a parser of its own, so the folder function is the only thing the
            // threads share.
            CZovSaxParser parser(path, false);
            // Each thread reports itself and then waits for all twelve, so that the calls overlap
            // as much as possible and several threads ask for a table that does not exist yet.
            ++ready;
            while (ready.load() < kFolders * kThreadsPerFolder) std::this_thread::yield();
            seen[t] = CZovODXProjectFolder::GetTableOfContent(parser, path);
        });
    }
    // The results may be read only after all threads have finished.
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kFolders * kThreadsPerFolder; ++t) {
        const int f = t % kFolders;
        ASSERT_TRUE(seen[t]);
        // With three folders, threads 0, 3, 6 and 9 ask for folder 0, so the element at f belongs
        // to the folder's first thread. Equal pointers show that all four got one object.
        EXPECT_EQ(seen[f], seen[t]) << "a folder's table is built once";
        IdList expected;
        // Counts down because the documents are read in reverse: folder 1 gives EV_1_4 first and
        // EV_1_0 last.
        for (int d = 4; d >= 0; --d) expected.push_back(Zov::Platform::Utf8ToUtf16("EV_" + std::to_string(f) + "_" + std::to_string(d)));
        EXPECT_EQ(expected, Entry(*seen[t], u"BV"));
    }
}

}  // namespace
