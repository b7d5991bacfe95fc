// The quick document scans against the XML library's passes: on every document a scan is sure of,
// it must give exactly what the pass gives (table-of-content facts, schema name, comparam check);
// whatever it is not sure of (or finds malformed) it must hand back to the pass, and the folder
// index must then hold the pass's facts.

#include "SaxTestSupport.h"

#include "Sax/ZovDocumentScan.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerComparamCheck.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerGetSchema.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerTableOfContent.h"
#include "ZovKVTOdxReader/Sax/ZovODXProjectFolder.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"

#include <gtest/gtest.h>

#include <xercesc/framework/LocalFileInputSource.hpp>

#include "Zov/Platform/Text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ScanFacts = CZovHandlerTableOfContent::DocumentFacts;

// Gives the reference result: the facts the XML library's pass collects from the same text. The
// result code is dropped on purpose, so whatever was collected before a pass ended early still
// counts and can be compared.
ScanFacts LibraryFacts(std::string_view xml) {
    ScanFacts facts;
    CZovHandlerTableOfContent handler;
    handler.SetDocumentFacts(&facts);
    SaxTest::ParseText(handler, xml);
    return facts;
}

// Renders the facts for failure messages. Layer IDs PR and BV with one parent entry (BV, EV) give
// "layers: [PR] [BV] parents: [BV<-EV]".
std::string FactsText(const ScanFacts& facts) {
    std::string text = "layers:";
    for (const auto& id : facts.layerIds) text += " [" + Zov::Platform::Utf16ToUtf8(id) + "]";
    text += " parents:";
    for (const auto& [layer, variant] : facts.variantParents)
        text += " [" + Zov::Platform::Utf16ToUtf8(layer) + "<-" + Zov::Platform::Utf16ToUtf8(variant) + "]";
    return text;
}

// The layer IDs are compared as vectors, so their order and any duplicates have to match too. Both
// checks use EXPECT, so one failure does not hide the other.
void ExpectSameFacts(const ScanFacts& scanned, const ScanFacts& library, const std::string& what) {
    EXPECT_EQ(scanned.layerIds, library.layerIds) << what << "\n scan:    " << FactsText(scanned)
                                                  << "\n library: " << FactsText(library);
    EXPECT_EQ(scanned.variantParents, library.variantParents)
        << what << "\n scan:    " << FactsText(scanned) << "\n library: " << FactsText(library);
}

// Ends inside the open ODX element, so whoever uses it has to add the closing tag. The xsi prefix
// is declared because some cases use xsi:type.
const std::string kScanHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "MODEL-VERSION=\"2.0.1\">";
std::string ScanDlc(const std::string& lists) {
    return kScanHead + "<DIAG-LAYER-CONTAINER ID=\"DLC\"><SHORT-NAME>DLC</SHORT-NAME>" + lists +
           "</DIAG-LAYER-CONTAINER></ODX>";
}
// Cuts everything before the first "<ODX", so that a case can put another declaration or a DOCTYPE
// in front. The text must contain "<ODX": otherwise find gives npos and substr throws
// std::out_of_range.
std::string WithoutDeclaration(const std::string& xml) { return xml.substr(xml.find("<ODX")); }
// A document with a protocol, a base variant and an ECU variant deriving from both.
const std::string kScanPlain = ScanDlc(
    "<PROTOCOLS><PROTOCOL ID=\"PR\"/></PROTOCOLS>"
    "<BASE-VARIANTS><BASE-VARIANT ID=\"BV\"><PARENT-REFS><PARENT-REF ID-REF=\"PR\" xsi:type=\"PROTOCOL-REF\"/>"
    "</PARENT-REFS></BASE-VARIANT></BASE-VARIANTS>"
    "<ECU-VARIANTS><ECU-VARIANT ID=\"EV\"><PARENT-REFS><PARENT-REF ID-REF=\"BV\"/><PARENT-REF ID-REF=\"PR\"/>"
    "<PARENT-REF ID-REF=\"OTHER_BV\"/></PARENT-REFS></ECU-VARIANT></ECU-VARIANTS>");

// One document for the scans. StartCases reuses the type, and there sure speaks about the start of
// the document only.
struct DocumentScanCase {
    const char* name;
    // Holds raw bytes, not checked text: some cases contain invalid UTF-8, and the UTF-16 one
    // contains NUL bytes. That one passes its length of 14 explicitly, two bytes of byte order
    // mark and six characters of two bytes, because construction from a plain literal would stop
    // at the first NUL.
    std::string xml;
    bool sure;  // whether the scan must read it itself
};

// Gives a new list on each call, so StartCases can append to its copy without changing what the
// full scan is tested with.
std::vector<DocumentScanCase> ScanCases() {
    // An ECU variant with one parent, placed behind the faulty spot in many of the cases left to
    // the pass. In the case with FLASH it stands after the refused element, where substr removes
    // the second copy of the document head.
    const std::string ev = "<ECU-VARIANTS><ECU-VARIANT ID=\"EV\"><PARENT-REFS><PARENT-REF ID-REF=\"X\"/>"
                           "</PARENT-REFS></ECU-VARIANT></ECU-VARIANTS>";
    // Cuts the plain document just before the third parent reference. Two parents of EV have been
    // seen by then, while PARENT-REFS and everything around it are still open.
    std::string truncated = kScanPlain.substr(0, kScanPlain.find("<PARENT-REF ID-REF=\"OTHER_BV\""));
    // Left to the pass does not mean malformed: a DOCTYPE, another encoding or version 1.1 can be
    // correct XML. In the case with references both spellings must decode to the same ID:
    // A&amp;B&#x42;&#67; and A&amp;BBC each give A&BBC, before the same four signs. In the white
    // space case XML turns a literal tab or line break into one blank, also for the pair \r\n,
    // while &#9;, &#10; and &#13; keep their characters.
    return {
        // Documents the scan reads itself.
        {"plain", kScanPlain, true},
        {"byte order mark, single quotes, standalone",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='yes'?><ODX><DIAG-LAYER-CONTAINER>"
         "<BASE-VARIANTS><BASE-VARIANT ID='B1'/></BASE-VARIANTS></DIAG-LAYER-CONTAINER></ODX>",
         true},
        {"no declaration, default namespace", "<ODX xmlns=\"urn:odx\"><DIAG-LAYER-CONTAINER><FUNCTIONAL-GROUPS>"
                                              "<FUNCTIONAL-GROUP ID=\"FG\"/></FUNCTIONAL-GROUPS>"
                                              "</DIAG-LAYER-CONTAINER></ODX>",
         true},
        {"comments and CDATA holding tags",
         ScanDlc("<!-- <BASE-VARIANTS><BASE-VARIANT ID=\"C1\"/></BASE-VARIANTS> -->"
                 "<BASE-VARIANTS><BASE-VARIANT ID=\"B\"><DESC><![CDATA[<ECU-VARIANT ID=\"C2\"> ]] > ]]></DESC>"
                 "</BASE-VARIANT><!--x--></BASE-VARIANTS>") +
             "<!-- after -->\n",
         true},
        {"processing instructions", "<?xml version=\"1.0\"?><?keep me?><ODX><?here?><DIAG-LAYER-CONTAINER>"
                                    "<PROTOCOLS><PROTOCOL ID=\"P\"><?x y?></PROTOCOL></PROTOCOLS>"
                                    "</DIAG-LAYER-CONTAINER></ODX><?tail?>",
         true},
        {"prefixed layers are not layers",
         ScanDlc("<p:BASE-VARIANTS xmlns:p=\"urn:p\"><BASE-VARIANT ID=\"N1\"/></p:BASE-VARIANTS>"
                 "<BASE-VARIANTS><p:BASE-VARIANT xmlns:p=\"urn:p\" ID=\"N2\"/><BASE-VARIANT p:ID=\"N3\" "
                 "xmlns:p=\"urn:p\"/></BASE-VARIANTS>"),
         true},
        {"attribute order and spacing",
         ScanDlc("<ECU-VARIANTS><ECU-VARIANT\n\txsi:type = \"T\"  ID\n=\n\"EV\" ><PARENT-REFS><PARENT-REF "
                 "DOCREF=\"D\" ID-REF='BV' /></PARENT-REFS></ECU-VARIANT ></ECU-VARIANTS>"),
         true},
        {"references in kept values",
         ScanDlc("<BASE-VARIANTS><BASE-VARIANT ID=\"A&amp;B&#x42;&#67;&lt;&gt;&quot;&apos;\"/></BASE-VARIANTS>"
                 "<ECU-VARIANTS><ECU-VARIANT ID=\"E&#x1D11E;\"><PARENT-REFS><PARENT-REF ID-REF=\"A&amp;BBC&lt;&gt;&quot;'\"/>"
                 "<PARENT-REF ID-REF=\"&#80;&#x52;\"/></PARENT-REFS></ECU-VARIANT></ECU-VARIANTS>"),
         true},
        {"white space in kept values",
         ScanDlc("<PROTOCOLS><PROTOCOL ID=\" a\tb\r\nc\rd\ne&#9;f&#10;g&#13;h \"/></PROTOCOLS>"), true},
        {"non-ASCII IDs", ScanDlc("<PROTOCOLS><PROTOCOL ID=\"\xC3\x84\xE2\x82\xAC\xF0\x9D\x84\x9E\"/></PROTOCOLS>"),
         true},
        {"layers outside their lists",
         ScanDlc("<ECU-VARIANT ID=\"LOOSE\"><PARENT-REFS><PARENT-REF ID-REF=\"X\"/></PARENT-REFS></ECU-VARIANT>"
                 "<ECU-VARIANTS><X><ECU-VARIANT ID=\"DEEP\"/></X></ECU-VARIANTS>"
                 "<BASE-VARIANTS><BASE-VARIANT ID=\"B\"><BASE-VARIANT ID=\"INNER\"/></BASE-VARIANT></BASE-VARIANTS>"),
         true},
        {"parents of other layers and of variants without ID",
         ScanDlc("<BASE-VARIANTS><BASE-VARIANT ID=\"B\"><PARENT-REFS><PARENT-REF ID-REF=\"P\"/></PARENT-REFS>"
                 "</BASE-VARIANT></BASE-VARIANTS><ECU-VARIANTS><ECU-VARIANT><PARENT-REFS><PARENT-REF ID-REF=\"P\"/>"
                 "</PARENT-REFS></ECU-VARIANT><ECU-VARIANT ID=\"E\"><PARENT-REFS><PARENT-REF/><PARENT-REF "
                 "ID-REF=\"P\"/></PARENT-REFS><DIAG-COMMS><PARENT-REF ID-REF=\"Q\"/></DIAG-COMMS></ECU-VARIANT>"
                 "<ECU-VARIANT ID=\"F\"/></ECU-VARIANTS>"),
         true},
        {"a base variant after the ECU variant that names it",
         ScanDlc("<ECU-VARIANTS><ECU-VARIANT ID=\"E\"><PARENT-REFS><PARENT-REF ID-REF=\"LATE\"/></PARENT-REFS>"
                 "</ECU-VARIANT></ECU-VARIANTS><BASE-VARIANTS><BASE-VARIANT ID=\"LATE\"/></BASE-VARIANTS>"),
         true},
        {"shared data and self-closing lists",
         ScanDlc("<ECU-SHARED-DATAS><ECU-SHARED-DATA ID=\"S\"><IMPORT-REFS><IMPORT-REF ID-REF=\"B\"/></IMPORT-REFS>"
                 "<PARENT-REFS><PARENT-REF ID-REF=\"B\"/></PARENT-REFS></ECU-SHARED-DATA></ECU-SHARED-DATAS>"
                 "<ECU-VARIANTS/><BASE-VARIANTS></BASE-VARIANTS>"),
         true},
        {"a refused category ends the pass",
         kScanHead + "<DIAG-LAYER-CONTAINER><PROTOCOLS><PROTOCOL ID=\"P\"/></PROTOCOLS></DIAG-LAYER-CONTAINER>"
                     "<COMPARAM-SPEC ID=\"CS\"/><DIAG-LAYER-CONTAINER><PROTOCOLS><PROTOCOL ID=\"AFTER\"/>"
                     "</PROTOCOLS></DIAG-LAYER-CONTAINER></ODX>",
         true},
        {"a refused category before any layer", kScanHead + "<FLASH ID=\"F\"/>" + ScanDlc(ev).substr(kScanHead.size()),
         true},
        {"another root", "<CATALOG><DIAG-LAYER-CONTAINER><PROTOCOLS><PROTOCOL ID=\"P\"/></PROTOCOLS>"
                         "</DIAG-LAYER-CONTAINER></CATALOG>",
         true},

        // Documents left to the library's pass.
        {"a DOCTYPE", "<?xml version=\"1.0\"?><!DOCTYPE ODX [<!ENTITY e \"EXPANDED\">]>" +
                          WithoutDeclaration(ScanDlc("<PROTOCOLS><PROTOCOL ID=\"&e;\"/></PROTOCOLS>")),
         false},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + WithoutDeclaration(kScanPlain),
         false},
        {"version 1.1", "<?xml version=\"1.1\"?>" + WithoutDeclaration(kScanPlain), false},
        {"an undeclared prefix", ScanDlc("<BASE-VARIANTS><BASE-VARIANT ID=\"B\" q:x=\"1\"/></BASE-VARIANTS>" + ev),
         false},
        {"a prefix out of scope",
         ScanDlc("<BASE-VARIANTS xmlns:q=\"urn:q\"><BASE-VARIANT ID=\"B\"/></BASE-VARIANTS><q:X/>" + ev), false},
        {"the XML namespace under another prefix",
         ScanDlc("<BASE-VARIANTS xmlns:x=\"http://www.w3.org/XML/1998/namespace\"><BASE-VARIANT ID=\"B\"/>"
                 "</BASE-VARIANTS>" + ev),
         false},
        {"one namespace under two prefixes",
         ScanDlc("<BASE-VARIANTS xmlns:a=\"urn:u\" xmlns:b=\"urn:u\"><BASE-VARIANT ID=\"B\" a:x=\"1\" b:x=\"2\"/>"
                 "</BASE-VARIANTS>" + ev),
         false},
        {"a duplicate attribute", ScanDlc("<BASE-VARIANTS><BASE-VARIANT ID=\"B\" ID=\"C\"/></BASE-VARIANTS>" + ev),
         false},
        {"a mismatched end tag", ScanDlc("<BASE-VARIANTS><BASE-VARIANT ID=\"B\"></BASE-VARIANTS>" + ev), false},
        {"an unknown entity", ScanDlc("<BASE-VARIANTS><BASE-VARIANT ID=\"B\"/><X>&nbsp;</X></BASE-VARIANTS>" + ev),
         false},
        {"a bad character reference", ScanDlc("<PROTOCOLS><PROTOCOL ID=\"&#0;\"/></PROTOCOLS>" + ev), false},
        {"'<' in a value", ScanDlc("<PROTOCOLS><PROTOCOL ID=\"P\" X=\"a<b\"/></PROTOCOLS>" + ev), false},
        {"an unquoted value", ScanDlc("<PROTOCOLS><PROTOCOL ID=P/></PROTOCOLS>" + ev), false},
        {"attributes run together", ScanDlc("<PROTOCOLS><PROTOCOL ID=\"P\"X=\"1\"/></PROTOCOLS>" + ev), false},
        {"'--' in a comment", ScanDlc("<!-- a -- b --><PROTOCOLS><PROTOCOL ID=\"P\"/></PROTOCOLS>" + ev), false},
        {"an unclosed comment", ScanDlc("<PROTOCOLS><PROTOCOL ID=\"P\"/></PROTOCOLS>" + ev + "<!-- open"), false},
        {"']]>' in text", ScanDlc("<PROTOCOLS><PROTOCOL ID=\"P\">a]]>b</PROTOCOL></PROTOCOLS>" + ev), false},
        {"CDATA outside the root", kScanPlain + "<![CDATA[x]]>", false},
        {"text outside the root", kScanPlain + "x", false},
        {"a second root", kScanPlain + "<ODX/>", false},
        {"a misplaced declaration", " " + kScanPlain, false},
        {"invalid UTF-8", ScanDlc("<PROTOCOLS><PROTOCOL ID=\"\xC3(\"/></PROTOCOLS>" + ev), false},
        {"an overlong UTF-8 form", ScanDlc("<PROTOCOLS><PROTOCOL ID=\"\xC0\xAF\"/></PROTOCOLS>" + ev), false},
        {"a control character", ScanDlc("<PROTOCOLS><PROTOCOL ID=\"P\">\x01</PROTOCOL></PROTOCOLS>" + ev), false},
        {"UTF-16", std::string("\xFF\xFE<\0O\0D\0X\0/\0>\0", 14), false},
        {"a truncated document", truncated, false},
        {"an empty document", "", false},
    };
}

TEST(DocumentScan, RecordsThePassFactsOrLeavesTheDocumentToThePass) {
    for (const DocumentScanCase& c : ScanCases()) {
        SCOPED_TRACE(c.name);
        ScanFacts scanned;
        // The marker tests both outcomes. A scan that is sure has to replace it, since the
        // library's facts do not contain it; a scan that gives up has to leave the output as it
        // was.
        scanned.layerIds.push_back(u"untouched");
        const bool sure = ZovDocumentScan::ScanDocument(c.xml, scanned);
        // An EXPECT, so the branches below follow what the scan really returned, and the remaining
        // cases still run.
        EXPECT_EQ(sure, c.sure);
        if (sure) ExpectSameFacts(scanned, LibraryFacts(c.xml), c.name);
        else EXPECT_EQ(scanned.layerIds, std::vector<std::u16string>{u"untouched"});
    }
}

// The start of a document, scanned, against the schema-name pass and the comparam check.
std::vector<DocumentScanCase> StartCases() {
    // All full-scan cases are reused, since their beginnings must be answered correctly as well.
    std::vector<DocumentScanCase> cases = ScanCases();
    // The start tag is left open and ends with a blank, so each case can add a schema location or
    // close the tag at once.
    const std::string xsi = "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ";
    // The spec IDs match the table of the test below: CS is wanted, DONE is listed but no longer
    // wanted, and NOT is not listed. The last case is malformed behind the spec and still marked
    // sure, because the answer is settled at the spec's start tag. Each c is a copy of its list
    // entry, so it may be moved from.
    for (DocumentScanCase c : std::vector<DocumentScanCase>{
             {"wanted spec", xsi + "xsi:noNamespaceSchemaLocation=\"odx.xsd\"><COMPARAM-SPEC ID=\"CS\"/></ODX>", true},
             {"spec not wanted", xsi + "><COMPARAM-SPEC ID=\"NOT\"><SHORT-NAME/></COMPARAM-SPEC></ODX>", true},
             {"spec no longer wanted", "<ODX><!-- c --><COMPARAM-SPEC ID='DONE'/></ODX>", true},
             {"spec after a layer container", "<ODX><DIAG-LAYER-CONTAINER/><COMPARAM-SPEC ID=\"CS\"/></ODX>", true},
             {"spec under another root", "<CS><COMPARAM-SPEC ID=\"CS\"/></CS>", true},
             {"spec with a referenced ID", "<ODX><COMPARAM-SPEC ID=\"&#67;S\"/></ODX>", true},
             {"spec without ID", "<ODX><COMPARAM-SPEC/><COMPARAM-SPEC ID=\"CS\"/></ODX>", true},
             {"location under another root",
              "<CAT xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"c.xsd\"/>",
              true},
             {"empty root", xsi + "xsi:noNamespaceSchemaLocation=\"x.xsd\"/>", true},
             {"location with references", xsi + "xsi:noNamespaceSchemaLocation=\"a&amp;b&#x20;c\td.xsd\"/>", true},
             {"empty location", xsi + "xsi:noNamespaceSchemaLocation=\"\"><COMPARAM-SPEC ID=\"CS\"/></ODX>", true},
             {"location of an undeclared prefix", "<ODX xsi:noNamespaceSchemaLocation=\"x.xsd\"/>", false},
             {"malformed after the spec", "<ODX><COMPARAM-SPEC ID=\"CS\"></ODX>", true},
         })
        cases.push_back(std::move(c));
    return cases;
}

// Each case as a file: the schema name the folder gives and the comparam check's quick answer
// against the library's passes over the same text.
TEST(DocumentScan, AnswersAsTheSchemaPassAndTheComparamCheck) {
    // Three states have to be told apart: CS is present with true, DONE is present with false, and
    // any other ID is absent. Only the first may be answered with true.
    CZovHandlerComparamCheck::WantedComparamSpecs wanted(Zov::Collection::BucketCount::LayerKind);
    wanted.SetAt(u"CS", true);
    wanted.SetAt(u"DONE", false);
    SaxTest::TempFolder folder;
    CZovSaxParser parser(folder.Path(), false);
    // Shared by all rounds, so each call starts with whatever the document before left in it.
    std::vector<char> buffer;
    for (const DocumentScanCase& c : StartCases()) {
        SCOPED_TRACE(c.name);
        // Every round overwrites the same file, so the answers below must come from its present
        // content and not from an earlier case.
        const fs::path file = folder.Write("start.odx", c.xml);

        CZovHandlerGetSchema schema;
        const uint32_t schemaResult = SaxTest::ParseText(schema, c.xml);
        // Spells out the fallback the folder has to apply: if the pass fails or finds no location
        // or an empty one, the name is odx.xsd. The root with location x.xsd gives x.xsd, and the
        // empty location gives odx.xsd.
        const std::u16string libraryLocation =
            schemaResult == 0 && !schema.GetSchemaLocation().empty() ? schema.GetSchemaLocation() : u"odx.xsd";
        EXPECT_EQ(CZovODXProjectFolder::GetSchemaFileName(file), libraryLocation);

        CZovHandlerComparamCheck check;
        check.setWantedComparamSpecs(&wanted);
        // The check reports a wanted spec through its result code: 0 means wanted, anything else
        // means not wanted or not readable.
        const bool libraryWanted = SaxTest::ParseText(check, c.xml) == 0;
        const std::u16string wide = Zov::Platform::Utf8ToUtf16(file.string());
        const xercesc::LocalFileInputSource source(wide.c_str());
        // An empty optional means that the scan has no answer, which is not the same as false. The
        // last check of the loop fixes when that may happen. For a case marked sure an answer must
        // be there, except for the spec without ID, which must have none. For the other cases both
        // are accepted, since a start may be readable although the whole document is not.
        const std::optional<bool> quick =
            ZovDocumentScan::IsWantedComparamSpec(parser.GetReader(), source, wanted, buffer);
        if (quick) {
            EXPECT_EQ(*quick, libraryWanted);
        }
        // Only a spec without ID is left to the check among the documents the scan reads.
        EXPECT_EQ(quick.has_value() || !c.sure, std::string_view(c.name) != "spec without ID");
    }
}

// A start scan reads and checks only a document's first part; what lies past it is left alone, and
// a start it cannot reach leaves the document to the check.
TEST(DocumentScan, StartScansReadTheFirstPartOnly) {
    // CS is the one wanted spec and is used by all four cases, so an answer can only be true or
    // missing.
    CZovHandlerComparamCheck::WantedComparamSpecs wanted(Zov::Collection::BucketCount::LayerKind);
    wanted.SetAt(u"CS", true);
    // Grows to at least the read limit, so a document that contains all of it cannot be read whole
    // by a start scan.
    std::string filler;
    while (filler.size() < ZovDocumentScan::kStartReadLimit) filler += "<DATA>some text of the spec</DATA>\n";
    // The spec's start tag comes right at the beginning, so the question is settled long before
    // the filler starts.
    const std::string spec = "<ODX><COMPARAM-SPEC ID=\"CS\">";
    const std::string end = "</COMPARAM-SPEC></ODX>";
    // Reaches 4096 characters past the margin, so a bad byte placed after it lies outside the
    // checked part. The cut counts characters and may fall inside a DATA element.
    const std::string beyond = filler.substr(0, ZovDocumentScan::kStartCheckMargin + 4096);
    // The byte FF cannot occur in UTF-8. Close to the start it takes the answer away, although the
    // spec's tag stands before it; past the margin it goes unnoticed. In the last case a leading
    // comment pushes the root beyond the read limit.
    const struct {
        const char* name;
        std::string xml;
        // std::nullopt stands for a document that is left to the check.
        std::optional<bool> quick;
    } cases[] = {
        {"a large spec", spec + filler + end, true},
        {"a bad byte near the start", spec + "<DATA>\xFF</DATA>" + filler + end, std::nullopt},
        {"a bad byte past the margin", spec + beyond + "<DATA>\xFF</DATA>" + end, true},
        {"a start past the read limit", "<!--" + filler + "-->" + spec + end, std::nullopt},
    };
    SaxTest::TempFolder folder;
    CZovSaxParser parser(folder.Path(), false);
    std::vector<char> buffer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.Write("large.odx", c.xml);
        const std::u16string wide = Zov::Platform::Utf8ToUtf16(file.string());
        const xercesc::LocalFileInputSource source(wide.c_str());
        const std::optional<bool> quick =
            ZovDocumentScan::IsWantedComparamSpec(parser.GetReader(), source, wanted, buffer);
        // Compares the optionals themselves, so a missing answer and false count as different.
        EXPECT_EQ(quick, c.quick);
        CZovHandlerComparamCheck check;
        check.setWantedComparamSpecs(&wanted);
        // Where the scan answers, the library's check has to agree on the same text, including the
        // one with the bad byte behind the margin.
        if (quick) {
            EXPECT_EQ(*quick, SaxTest::ParseText(check, c.xml) == 0);
        }
    }
}

// The hand-written databases of the tests, read both ways.
TEST(DocumentScan, ReadsTheTestDatabasesAsThePassDoes) {
    // Counts the documents compared, for the check after the loop.
    int documents = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZOV_ODX_TEST_DATA))) {
        // rfind with position 0 tests whether the extension begins with .odx, so .odx-d passes as
        // well as .odx. The comparison is case-sensitive.
        if (!entry.is_regular_file() || entry.path().extension().string().rfind(".odx", 0) != 0) continue;
        // Binary mode keeps line ends as they are in the file, so the library's pass sees the same
        // bytes as the scan.
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this line from being parsed as a
        // function declaration.
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ScanFacts scanned;
        std::vector<char> buffer;
        // Unlike the cases above, none of these documents may be left to the pass. The first one
        // the scan is not sure of ends the test.
        ASSERT_TRUE(ZovDocumentScan::ScanFile(entry.path(), buffer, scanned)) << entry.path();
        ExpectSameFacts(scanned, LibraryFacts(xml), entry.path().string());
        ++documents;
    }
    // Without a lower bound the test would also pass if the folder held no matching documents and
    // the loop compared nothing.
    EXPECT_GE(documents, 4);
}

// A folder of documents of both kinds gets the table the library's pass alone fills.
TEST(DocumentScan, FolderTableEqualsThePassTable) {
    SaxTest::TempFolder folder;
    // This document is read by the scan itself; the two below are handed back to the pass, so the
    // index has to merge facts from both ways.
    folder.Write("a.odx", kScanPlain);
    // Left to the pass half-way: the ECU variant's first parent is recorded, then the pass fails.
    folder.Write("b.odx", ScanDlc("<ECU-VARIANTS><ECU-VARIANT ID=\"EV2\"><PARENT-REFS><PARENT-REF ID-REF=\"PR\"/>"
                                  "<PARENT-REF ID-REF=\"BV\"/><PARENT-REF ID-REF=\"X&amp;\" q:y=\"1\"/>"
                                  "</PARENT-REFS></ECU-VARIANT></ECU-VARIANTS>"));
    // The entity e stands for BV and is declared in the DOCTYPE, so only the library's pass can
    // tell that EV3 derives from BV.
    folder.Write("c.odx", "<?xml version=\"1.0\"?><!DOCTYPE ODX [<!ENTITY e \"BV\">]>" +
                              WithoutDeclaration(ScanDlc("<ECU-VARIANTS><ECU-VARIANT ID=\"EV3\"><PARENT-REFS>"
                                                         "<PARENT-REF ID-REF=\"&e;\"/></PARENT-REFS></ECU-VARIANT>"
                                                         "</ECU-VARIANTS>")));
    CZovSaxParser parser(folder.Path(), false);
    const auto indexed = CZovODXProjectFolder::GetTableOfContent(parser, folder.Path());
    CZovTableOfContent passed;
    // The reference table: the same parser and the same folder, but filled through the pass,
    // without the index.
    CZovODXProjectFolder::FillTableOfContent(parser, CZovODXProjectFolder::ListLayerDocuments(folder.Path()), passed);
    // An ASSERT, because comparing single IDs says little once the tables differ in size. It also
    // catches an ID outside the list below that is in one table only.
    ASSERT_EQ(indexed->GetCount(), passed.GetCount());
    // PR, BV and OTHER_BV are parents named in these documents. X& is the decoded ID-REF of the
    // element with the undeclared prefix, the spot where reading b.odx breaks off.
    for (const std::u16string id : {u"PR", u"BV", u"OTHER_BV", u"X&"}) {
        CZovTableOfContent::IdList fromIndex, fromPass;
        // The return values are compared too, so an ID has to be known to both tables or to
        // neither. The lists are compared unsorted, so their order must match as well.
        EXPECT_EQ(indexed->Lookup(id, fromIndex), passed.Lookup(id, fromPass));
        EXPECT_EQ(fromIndex, fromPass) << Zov::Platform::Utf16ToUtf8(id);
    }
    // The half-read and the DOCTYPE document both count.
    CZovTableOfContent::IdList bv;
    ASSERT_TRUE(indexed->Lookup(u"BV", bv));
    // Sorting frees the check from the order in which the documents were read. EV from a.odx also
    // names BV but is not expected here; BV is defined in that same document.
    std::sort(bv.begin(), bv.end());
    EXPECT_EQ(bv, (CZovTableOfContent::IdList{u"EV2", u"EV3"}));
}

}  // namespace
