// The two passes over comparam spec documents: the check that answers whether a document is a
// still wanted COMPARAM-SPEC, and the load that builds the spec with its comparams, DOPs and unit
// spec, makes it the root and strikes its ID from the wanted table.

#include "../OdxValueDescTestSupport.h"
#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerComparamCheck.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerComparamSpecLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXDiagDataDictionarySpec.h"
#include "ZovKVTOdxReader/Sax/ZovODXProjectFolder.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXStringTableBin.h"
#include "ZovKVTOdxReader/ZovODXUnit.h"
#include "ZovKVTOdxReader/ZovODXUnitSpec.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SaxTest::ParseFile;
using SaxTest::ParseText;
using Zov::Pointer::CPtrOwn;
using Wanted = CZovHandlerComparamSpecLoad::WantedComparamSpecs;

// Both paths rest on this folder: one test lists its documents through kSpecFolder, two others
// load kSpecFile from it. Another COMPARAM-SPEC document placed here would change what the folder
// walk meets.
const fs::path kSpecFolder = fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu";
const fs::path kSpecFile = kSpecFolder / "ISO_15765_3.odx-c";
// The ID differs from the file name and also serves as the prefix of the fixture's DOP IDs, so the
// table entries, the root's ID and the DOP lookup have to agree with it.
constexpr char16_t kSpecId[] = u"ISO_15765_3_on_ISO_15765_2";

// Wraps the content as children of the ODX root and declares the xsi prefix that the xsi:type
// attributes below depend on. Content goes in unescaped, which lets a case pass XML that is broken
// on purpose.
std::string SpecOdx(const std::string& content) {
    return "<?xml version=\"1.0\"?>\n"
           "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" MODEL-VERSION=\"2.0.1\">" +
           content + "</ODX>";
}

// A spec "CPS" holding `content` after its short name.
std::string Spec(const std::string& content, const std::string& id = "CPS") {
    // The id becomes both the ID attribute and the short name, so Spec("", "DONE") yields a spec
    // whose ID and SHORT-NAME are both DONE.
    return SpecOdx("<COMPARAM-SPEC ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME>" + content + "</COMPARAM-SPEC>");
}

// The DOP points at unit U_ms, which kUnitSpec defines. A document that uses this text needs that
// unit spec too, or the reference has no target.
const char* const kDopTime =
    "<DATA-OBJECT-PROP ID=\"DOP_Time\"><SHORT-NAME>Time</SHORT-NAME>"
    "<COMPU-METHOD><CATEGORY>IDENTICAL</CATEGORY></COMPU-METHOD>"
    "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\" xsi:type=\"STANDARD-LENGTH-TYPE\"><BIT-LENGTH>16</BIT-LENGTH>"
    "</DIAG-CODED-TYPE><PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\"/><UNIT-REF ID-REF=\"U_ms\"/></DATA-OBJECT-PROP>";

// The ID U_ms must stay the same as the ID-REF in kDopTime, since the unit test follows that link.
const char* const kUnitSpec =
    "<UNIT-SPEC><UNITS><UNIT ID=\"U_ms\"><SHORT-NAME>ms</SHORT-NAME><DISPLAY-NAME>ms</DISPLAY-NAME>"
    "<FACTOR-SI-TO-UNIT>1000</FACTOR-SI-TO-UNIT><OFFSET-SI-TO-UNIT>0</OFFSET-SI-TO-UNIT></UNIT></UNITS></UNIT-SPEC>";

// A wanted table holding `entries`.
struct Table : Wanted {
    // True marks an ID as still wanted. False keeps it listed but no longer wanted, which both
    // passes treat like an ID that is not in the table.
    Table(std::initializer_list<std::pair<const char16_t*, bool>> entries) : Wanted(97) {
        for (const auto& [id, wanted] : entries) SetAt(std::u16string(id), wanted);
    }
};

// One load pass with its own ID registry, and the driver's numbering and resolution afterwards.
struct SpecLoad {
    // Declared before the handler because members are destroyed in reverse order: the handler,
    // which was given the address of this registry, goes first.
    CZovHandlerIdRef ids;
    std::unique_ptr<CZovHandlerComparamSpecLoad> handler = std::make_unique<CZovHandlerComparamSpecLoad>();
    uint32_t code = 0;

    // The table stays the caller's and must outlive the load. It is passed as non-const because a
    // load removes the spec's entry, and null means a load with nothing to strike.
    explicit SpecLoad(Wanted* table = nullptr) {
        handler->SetIdRef(&ids);
        handler->setWantedComparamSpecs(table);
    }
    // The result is stored in code and also returned, so a test can assert on the call directly.
    uint32_t Text(const std::string& xml) { return code = ParseText(*handler, xml); }
    uint32_t File(const fs::path& path) { return code = ParseFile(*handler, path.parent_path(), path, false); }

    // A null result covers both a pass that set no root and a root of some other type, so one
    // ASSERT_TRUE on it checks presence and type together.
    CPtrOwn<CZovODXComparamSpec> Root() const {
        return Zov::Pointer::DynamicPtrCast<CZovODXComparamSpec>(handler->GetRootObject());
    }
    template <class T>
    std::vector<CPtrOwn<T>> Created() const {
        // Looks at what the handler created, not at what the spec holds, so it also reveals
        // elements that were built but attached nowhere.
        return SaxTest::CreatedOf<T>(*handler);
    }
    // Numbers every created element and resolves the references, as the load driver does.
    void Resolve() { SaxTest::ResolveCreated(*handler); }
};

std::string NarrowText(const std::u16string& text) { return Zov::Platform::Narrow(text); }

// "ID=value" of each comparam of the spec, in index order ("-" for no value).
std::vector<std::string> Comparams(const CZovODXComparamSpec& spec) {
    std::vector<std::string> items;
    for (uint32_t i = 0; i < spec.GetComparamCount(); ++i) {
        const CZovODXComparam& comparam = *spec.GetComparamByIndex(i);
        // An absent value object gives "-", while a present one gives its text unchanged, blanks
        // included. A comparam with neither ID nor value therefore reads "=-".
        items.push_back(NarrowText(comparam.GetID()) + "=" +
                        (comparam.GetValue() ? NarrowText(comparam.GetValue()->GetValue()) : std::string("-")));
    }
    return items;
}

// ---------------------------------------------------------------------------------------------------
// Check pass

TEST(ComparamCheck, AnswersByTheDocumentAndTheWantedTable) {
    // One entry for each state a listed ID can have. IDs such as OTHER or cps stand for the third
    // state, not listed at all.
    Table table({{u"CPS", true}, {u"DONE", false}});
    struct Case {
        const char* name;
        std::string document;
        const Wanted* table;
        uint32_t expected;
    };
    // The expected codes fall into groups: 0 for a wanted spec, ODX_E_COMPARAM_LOAD for a spec
    // whose ID is not wanted, ODX_E_CATEGORY_NOT_SUPPORTED for another known category,
    // ODX_E_FILE_OPEN where no answer can be given, and ODX_E_SAX_PARSE for bad XML. Order matters
    // a little, since an accepted document follows a parse error on the same check object and
    // proves that nothing is left over from the failure.
    const Case cases[] = {
        {"wanted", Spec("<COMPARAMS/>"), &table, 0},
        {"wanted, empty element", SpecOdx("<COMPARAM-SPEC ID=\"CPS\"/>"), &table, 0},
        {"no longer wanted", Spec("<COMPARAMS/>", "DONE"), &table, ODX_E_COMPARAM_LOAD},
        {"not in the table", Spec("<COMPARAMS/>", "OTHER"), &table, ODX_E_COMPARAM_LOAD},
        {"ID compared exactly", Spec("<COMPARAMS/>", "cps"), &table, ODX_E_COMPARAM_LOAD},
        {"without ID", SpecOdx("<COMPARAM-SPEC><SHORT-NAME>X</SHORT-NAME></COMPARAM-SPEC>"), &table, ODX_E_FILE_OPEN},
        {"without table", Spec("<COMPARAMS/>"), nullptr, ODX_E_FILE_OPEN},
        // Nothing inside the spec answers for a check without table: the document's end does.
        {"without table, empty element", SpecOdx("<COMPARAM-SPEC ID=\"CPS\"/>"), nullptr, ODX_E_FILE_OPEN},
        {"empty ODX", SpecOdx(""), &table, ODX_E_FILE_OPEN},
        {"container", SpecOdx("<DIAG-LAYER-CONTAINER ID=\"CPS\"/>"), &table, ODX_E_CATEGORY_NOT_SUPPORTED},
        {"vehicle info", SpecOdx("<VEHICLE-INFO-SPEC ID=\"CPS\"/>"), &table, ODX_E_CATEGORY_NOT_SUPPORTED},
        {"flash", SpecOdx("<FLASH ID=\"CPS\"/>"), &table, ODX_E_CATEGORY_NOT_SUPPORTED},
        {"multiple ECU jobs", SpecOdx("<MULTIPLE-ECU-JOB-SPEC ID=\"CPS\"/>"), &table, ODX_E_CATEGORY_NOT_SUPPORTED},
        {"unknown category", SpecOdx("<CATALOG/>"), &table, ODX_E_FILE_OPEN},
        {"root not ODX", "<COMPARAM-SPEC ID=\"CPS\"/>", &table, ODX_E_FILE_OPEN},
        {"not well-formed", SpecOdx("<COMPARAM-SPEC ID=CPS/>"), &table, ODX_E_SAX_PARSE},
        // The check answers at the spec's start tag: what follows is the load pass's business.
        {"broken after the start tag", SpecOdx("<COMPARAM-SPEC ID=\"CPS\">"), &table, 0},
        {"empty input", "", &table, ODX_E_SAX_PARSE},
    };
    // One check object answers all documents, as the driver's walk over the folder uses it.
    CZovHandlerComparamCheck check;
    for (const Case& c : cases) {
        // Set anew for each case because two cases pass null; otherwise the table of the case
        // before would stay in force.
        check.setWantedComparamSpecs(c.table);
        EXPECT_EQ(c.expected, ParseText(check, c.document)) << c.name;
    }
    // The count includes DONE, so a refused ID stays an entry just like an accepted one. Striking
    // is left to the load pass.
    EXPECT_EQ(2, table.GetCount()) << "the check never changes the table";
}

TEST(ComparamCheck, OnlyTheFixturesSpecDocumentIsAccepted) {
    Table table({{kSpecId, true}});
    CZovHandlerComparamCheck check;
    check.setWantedComparamSpecs(&table);
    std::vector<std::string> accepted;
    // The list also holds documents of other categories, which is why the loop expects refusals
    // and does not treat them as failures.
    for (const fs::path& document : CZovODXProjectFolder::ListLayerDocuments(kSpecFolder)) {
        const uint32_t code = ParseFile(check, kSpecFolder, document, false);
        // A refusal must be ODX_E_CATEGORY_NOT_SUPPORTED. ODX_E_COMPARAM_LOAD would mean a second
        // spec in the folder, and ODX_E_FILE_OPEN a document of no known category.
        if (code == 0)
            accepted.push_back(document.filename().string());
        else
            EXPECT_EQ(ODX_E_CATEGORY_NOT_SUPPORTED, code) << document;
    }
    // Comparing the whole list also fails when the folder yields no document or when the spec is
    // accepted twice.
    EXPECT_EQ(std::vector<std::string>{"ISO_15765_3.odx-c"}, accepted);
}

// ---------------------------------------------------------------------------------------------------
// Load pass

TEST(ComparamSpecLoad, FixtureSpecWithComparamsDopsAndStruckId) {
    // CPS_OTHER is the control entry: it must survive, which shows that the load removes only the
    // ID it has loaded.
    Table table({{kSpecId, true}, {u"CPS_OTHER", true}});
    SpecLoad load(&table);
    ASSERT_EQ(0u, load.File(kSpecFile));
    CPtrOwn<CZovODXComparamSpec> spec = load.Root();
    ASSERT_TRUE(spec);
    EXPECT_EQ(kSpecId, spec->GetID());
    // The registry maps the text ID to the number that references use, so the spec's own number
    // has to be the registered one.
    EXPECT_EQ(load.ids.Lookup(kSpecId), spec->getNumericId());
    EXPECT_EQ(u"ISO_15765_3_on_ISO_15765_2", spec->GetShortName());
    EXPECT_EQ(u"UDS on CAN timing and addressing parameters", spec->GetLongName());
    EXPECT_FALSE(spec->GetUnitSpec());

    // Striking removes the entry altogether; it does not merely set its flag to false.
    EXPECT_FALSE(table.Contains(std::u16string(kSpecId)));
    EXPECT_TRUE(table.Contains(std::u16string(u"CPS_OTHER")));

    // Values are kept as the decimal text of the document, for example 2016 for 0x7E0 and 2024 for
    // 0x7E8. The list also fixes the index order.
    EXPECT_EQ((std::vector<std::string>{"ISO_15765_3.CP_P2Max=50000", "ISO_15765_3.CP_P2Star=5000000",
                                        "ISO_15765_2.CP_CanPhysReqId=2016", "ISO_15765_2.CP_CanRespUSDTId=2024",
                                        "ISO_15765_2.CP_CanPhysReqFormat=0", "ISO_15765_2.CP_CanPhysReqExtAddr=0",
                                        "ISO_15765_2.CP_BlockSize=0", "ISO_15765_2.CP_StMin=0",
                                        "ISO_15765_2.CP_CanFillerByteHandling=1", "ISO_11898_2_DWCAN.CP_Baudrate=500000"}),
              Comparams(*spec));
    // A plain pointer into the spec, usable only while the local spec pointer keeps the object
    // alive.
    CZovODXComparam* p2 = spec->GetComparamById(u"ISO_15765_3.CP_P2Star").Get();
    ASSERT_TRUE(p2);
    EXPECT_EQ(u"CP_P2Star", p2->GetShortName());
    EXPECT_EQ(load.ids.Lookup(u"ISO_15765_3.CP_P2Star"), p2->getNumericId());
    // Right after parsing the comparam knows its DOP by number only. The number must equal the one
    // registered for the DOP's full, spec-prefixed ID, or resolution could not find the target.
    EXPECT_EQ(load.ids.Lookup(u"ISO_15765_3_on_ISO_15765_2.DOP_TimeUs"), p2->GetDopId());

    // Has to run before the GetDop checks below, because the references become objects only here.
    load.Resolve();
    // Ten comparams share four DOPs, the same four that the next test counts in the spec's stream.
    const std::vector<std::pair<const char16_t*, const char16_t*>> dops = {
        {u"ISO_15765_3.CP_P2Max", u"TimeUs"},
        {u"ISO_15765_3.CP_P2Star", u"TimeUs"},
        {u"ISO_15765_2.CP_CanPhysReqId", u"CanId"},
        {u"ISO_15765_2.CP_CanRespUSDTId", u"CanId"},
        {u"ISO_15765_2.CP_CanPhysReqFormat", u"Byte"},
        {u"ISO_15765_2.CP_CanPhysReqExtAddr", u"Byte"},
        {u"ISO_15765_2.CP_BlockSize", u"Byte"},
        {u"ISO_15765_2.CP_StMin", u"Byte"},
        {u"ISO_15765_2.CP_CanFillerByteHandling", u"Byte"},
        {u"ISO_11898_2_DWCAN.CP_Baudrate", u"Baudrate"}};
    for (const auto& [comparam, dop] : dops) {
        ASSERT_TRUE(spec->GetComparamById(comparam)->GetDop()) << NarrowText(comparam);
        EXPECT_EQ(dop, spec->GetComparamById(comparam)->GetDop()->GetShortName()) << NarrowText(comparam);
    }
}

// The spec keeps the DOPs of DATA-OBJECT-PROPS in document order: its stream starts with them.
TEST(ComparamSpecLoad, SpecReceivesItsDopsInDocumentOrder) {
    SpecLoad load;
    ASSERT_EQ(0u, load.File(kSpecFile));
    ASSERT_TRUE(load.Root());
    CZovODXStringTableBin strings;
    // The spec is written out to observe its DOPs: the bytes give their number, and the string
    // table gives the order in which their names were written.
    const std::vector<uint8_t> bytes = ValueDescTest::WriteTagged(strings, *load.Root());
    Zov::Platform::ByteReader reader(bytes);
    EXPECT_EQ(CZovODXComparamSpec::CLASS_ID, reader.U32());
    reader.U32();  // version
    // Follows the class ID and the version, each 32 bits wide, and is a 64-bit count of the DOPs.
    // The version has to be read, though its value is not checked, to bring the reader to this
    // position.
    EXPECT_EQ(4u, reader.U64());
    std::vector<std::u16string> written;
    // Collects the texts by rising index and skips an index that has none. The order checks below
    // rely on texts being numbered in the order they are first written.
    for (uint32_t index = 1; index < strings.GetNextIndex(); ++index) {
        std::u16string text;
        if (strings.GetString(index, text)) written.push_back(text);
    }
    const auto time = std::find(written.begin(), written.end(), u"TimeUs");
    const auto canId = std::find(written.begin(), written.end(), u"CanId");
    const auto byte = std::find(written.begin(), written.end(), u"Byte");
    const auto baudrate = std::find(written.begin(), written.end(), u"Baudrate");
    // The four guards are needed because end() compares greater than every found position: a
    // missing Baudrate would otherwise still pass the last order check.
    ASSERT_NE(written.end(), time);
    ASSERT_NE(written.end(), canId);
    ASSERT_NE(written.end(), byte);
    ASSERT_NE(written.end(), baudrate);
    EXPECT_LT(time, canId);
    EXPECT_LT(canId, byte);
    EXPECT_LT(byte, baudrate);
}

TEST(ComparamSpecLoad, UnitSpecGoesToTheSpecAndItsDopsFindTheirUnit) {
    SpecLoad load;
    // The comparam refers to DOP_Time before the document defines it, so the link cannot be made
    // while parsing and has to wait for Resolve.
    ASSERT_EQ(0u, load.Text(Spec(std::string(kUnitSpec) +
                                 "<COMPARAMS><COMPARAM ID=\"CP_T\"><SHORT-NAME>CP_T</SHORT-NAME>"
                                 "<PHYSICAL-DEFAULT-VALUE>25</PHYSICAL-DEFAULT-VALUE>"
                                 "<DATA-OBJECT-PROP-REF ID-REF=\"DOP_Time\"/></COMPARAM></COMPARAMS>"
                                 "<DATA-OBJECT-PROPS>" + kDopTime + "</DATA-OBJECT-PROPS>")));
    CPtrOwn<CZovODXComparamSpec> spec = load.Root();
    ASSERT_TRUE(spec);
    ASSERT_TRUE(spec->GetUnitSpec());
    ASSERT_EQ(1u, spec->GetUnitSpec()->GetUnitCount());
    EXPECT_EQ(u"ms", spec->GetUnitSpec()->GetUnitByIndex(0)->GetDisplayName());
    EXPECT_EQ(nullptr, load.handler->m_ptrUnitSpec.Get()) << "handed on, not kept for another element";
    load.Resolve();
    CZovODXComparam* comparam = spec->GetComparamById(u"CP_T").Get();
    ASSERT_TRUE(comparam && comparam->GetDop());
    ASSERT_TRUE(comparam->GetDop()->GetUnit());
    // Compares addresses, not names: following CP_T to DOP_Time to U_ms must end at the very unit
    // object the spec owns, not at an equal copy.
    EXPECT_EQ(spec->GetUnitSpec()->GetUnitByIndex(0).Get(), comparam->GetDop()->GetUnit().Get());
}

TEST(ComparamSpecLoad, ComparamWithoutValueOrDopIsKeptWithNamesAndId) {
    SpecLoad load;
    // Three gaps in one document: CP_A has no value, CP_B has no DOP reference, and the last
    // comparam has no ID. None of them is an error.
    ASSERT_EQ(0u, load.Text(Spec("<COMPARAMS><COMPARAM ID=\"CP_A\"><SHORT-NAME>A</SHORT-NAME>"
                                 "<LONG-NAME>Parameter A</LONG-NAME></COMPARAM>"
                                 "<COMPARAM ID=\"CP_B\"><SHORT-NAME>B</SHORT-NAME>"
                                 "<PHYSICAL-DEFAULT-VALUE> 7 </PHYSICAL-DEFAULT-VALUE></COMPARAM>"
                                 "<COMPARAM><SHORT-NAME>NoId</SHORT-NAME></COMPARAM></COMPARAMS>")));
    CPtrOwn<CZovODXComparamSpec> spec = load.Root();
    ASSERT_TRUE(spec);
    EXPECT_EQ((std::vector<std::string>{"CP_A=-", "CP_B= 7 ", "=-"}), Comparams(*spec));
    const CZovODXComparam& a = *spec->GetComparamByIndex(0);
    EXPECT_EQ(u"A", a.GetShortName());
    EXPECT_EQ(u"Parameter A", a.GetLongName());
    // Zero is the number of a comparam without DOP reference; resolution passes over it and leaves
    // the DOP null, as the last check shows.
    EXPECT_EQ(0u, a.GetDopId());
    EXPECT_EQ(u"NoId", spec->GetComparamByIndex(2)->GetShortName());
    load.Resolve();
    EXPECT_FALSE(a.GetDop());
}

TEST(ComparamSpecLoad, OnlyAStillWantedIdIsStruck) {
    struct Case {
        const char* name;
        std::string document;
        // Each case starts with three entries, so 2 means the spec's ID was struck and 3 means the
        // table was left alone.
        int32_t entriesAfter;
    };
    const Case cases[] = {
        {"wanted", Spec(""), 2},
        {"flagged no longer wanted", Spec("", "DONE"), 3},
        {"not in the table", Spec("", "OTHER"), 3},
        {"without ID", SpecOdx("<COMPARAM-SPEC><SHORT-NAME>S</SHORT-NAME></COMPARAM-SPEC>"), 3},
    };
    for (const Case& c : cases) {
        Table table({{u"CPS", true}, {u"DONE", false}, {u"NEXT", true}});
        SpecLoad load(&table);
        // The load itself does not refuse an unwanted spec: each case returns 0 and has a root.
        // Keeping such documents out is the task of the check pass that runs before.
        EXPECT_EQ(0u, load.Text(c.document)) << c.name;
        EXPECT_TRUE(load.Root()) << c.name;
        EXPECT_EQ(c.entriesAfter, table.GetCount()) << c.name;
        EXPECT_TRUE(table.Contains(std::u16string(u"NEXT"))) << c.name;
    }
    // Without a table there is nothing to strike, and the spec is still built in full.
    SpecLoad noTable;
    EXPECT_EQ(0u, noTable.Text(Spec("")));
    ASSERT_TRUE(noTable.Root());
    EXPECT_EQ(u"CPS", noTable.Root()->GetID());
}

// The driver's walk: the check accepts, the load strikes, so a second document with the same spec
// is answered ODX_E_COMPARAM_LOAD and never loaded.
TEST(ComparamSpecLoad, SecondDocumentOfTheSameSpecIsRefusedAfterTheFirstLoad) {
    Table table({{u"CPS", true}});
    CZovHandlerComparamCheck check;
    // Set only once. The second answer differs because the check consults this same table, which
    // the load has changed in between, so both passes must be given one shared table.
    check.setWantedComparamSpecs(&table);
    const std::string document = Spec("<COMPARAMS><COMPARAM ID=\"CP\"><SHORT-NAME>CP</SHORT-NAME></COMPARAM></COMPARAMS>");
    ASSERT_EQ(0u, ParseText(check, document));
    SpecLoad load(&table);
    ASSERT_EQ(0u, load.Text(document));
    EXPECT_EQ(0, table.GetCount());
    EXPECT_EQ(ODX_E_COMPARAM_LOAD, ParseText(check, document));
}

TEST(ComparamSpecLoad, MalformedDocumentsEndWithReaderCodes) {
    struct Case {
        const char* name;
        std::string document;
        uint32_t expected;
    };
    // The bit length fails on the letter after the digit, the exponent because 99999999999 exceeds
    // 32 bits. In the truncated case the XML declaration and ODX start tag take 103 characters, so
    // the cut at 150 falls inside the closing tag of the spec's short name; a change to the
    // wrapper text moves that point. With two specs the second one is the error, as a document has
    // one root.
    const Case cases[] = {
        {"container", SpecOdx("<DIAG-LAYER-CONTAINER ID=\"CPS\"/>"), ODX_E_CATEGORY_NOT_SUPPORTED},
        {"vehicle info", SpecOdx("<VEHICLE-INFO-SPEC/>"), ODX_E_CATEGORY_NOT_SUPPORTED},
        {"flash", SpecOdx("<FLASH/>"), ODX_E_CATEGORY_NOT_SUPPORTED},
        {"multiple ECU jobs", SpecOdx("<MULTIPLE-ECU-JOB-SPEC/>"), ODX_E_CATEGORY_NOT_SUPPORTED},
        {"DOP reference without ID-REF",
         Spec("<COMPARAMS><COMPARAM ID=\"CP\"><DATA-OBJECT-PROP-REF/></COMPARAM></COMPARAMS>"), ODX_E_VALIDATION},
        {"unit reference without ID-REF",
         Spec("<DATA-OBJECT-PROPS><DATA-OBJECT-PROP ID=\"D\"><UNIT-REF/></DATA-OBJECT-PROP></DATA-OBJECT-PROPS>"),
         ODX_E_VALIDATION},
        {"bad bit length",
         Spec("<DATA-OBJECT-PROPS><DATA-OBJECT-PROP ID=\"D\"><DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\" "
              "xsi:type=\"STANDARD-LENGTH-TYPE\"><BIT-LENGTH>8x</BIT-LENGTH></DIAG-CODED-TYPE></DATA-OBJECT-PROP>"
              "</DATA-OBJECT-PROPS>"),
         ODX_E_VALIDATION},
        {"bad exponent",
         Spec("<UNIT-SPEC><PHYSICAL-DIMENSIONS><PHYSICAL-DIMENSION ID=\"PD\"><TIME-EXP>99999999999</TIME-EXP>"
              "</PHYSICAL-DIMENSION></PHYSICAL-DIMENSIONS></UNIT-SPEC>"),
         ODX_E_VALIDATION},
        {"truncated", Spec("<COMPARAMS><COMPARAM ID=\"CP\"><SHORT-NAME>CP").substr(0, 150), ODX_E_SAX_PARSE},
        {"not well-formed", SpecOdx("<COMPARAM-SPEC ID=\"CPS\"><COMPARAMS></COMPARAM-SPEC>"), ODX_E_SAX_PARSE},
        {"two specs", SpecOdx("<COMPARAM-SPEC ID=\"A\"/><COMPARAM-SPEC ID=\"B\"/>"), ODX_E_VALIDATION},
    };
    for (const Case& c : cases) {
        // Table and handler are new for each case, so nothing left by a failed parse can reach the
        // next one.
        Table table({{u"CPS", true}});
        SpecLoad load(&table);
        EXPECT_EQ(c.expected, load.Text(c.document)) << c.name;
    }
}

// A document without COMPARAM-SPEC is read through (its other elements skipped) and ends the pass
// without error and without a spec; the wanted table is left as it was.
TEST(ComparamSpecLoad, ADocumentWithoutSpecLoadsNothing) {
    // The check pass answers ODX_E_FILE_OPEN for such documents, while the load ends with 0, so
    // callers must look at the root as well as the code. The literal is wrapped in std::string
    // because all items of the list must have one type.
    for (const std::string& document :
         {SpecOdx(""), SpecOdx("<CATALOG ID=\"CPS\"/>"), std::string("<COMPARAM-SPEC ID=\"CPS\"/>")}) {
        SCOPED_TRACE(document);
        Table table({{u"CPS", true}});
        SpecLoad load(&table);
        EXPECT_EQ(0u, load.Text(document));
        EXPECT_FALSE(load.Root());
        // The ID CPS on the CATALOG and on the bare spec matches the wanted entry, yet the entry
        // stays: only a spec that was really loaded strikes it.
        EXPECT_EQ(1, table.GetCount());
    }
}

TEST(ComparamSpecLoad, UnknownElementsAreSkippedWithTheirContent) {
    SpecLoad load;
    // ADMIN-DATA holds elements that would be understood directly under the spec. Skipping must
    // cover the whole subtree, or HIDDEN would turn up as a comparam.
    ASSERT_EQ(0u, load.Text(Spec("<ADMIN-DATA><COMPARAMS><COMPARAM ID=\"HIDDEN\"/></COMPARAMS></ADMIN-DATA>"
                                 "<COMPARAMS><COMPARAM ID=\"CP\" CPTYPE=\"STANDARD\"><SHORT-NAME>CP</SHORT-NAME>"
                                 "<DESC><p>text</p></DESC></COMPARAM></COMPARAMS>"
                                 "<COMPARAM-SUBSETS/>")));
    ASSERT_TRUE(load.Root());
    EXPECT_EQ(std::vector<std::string>{"CP=-"}, Comparams(*load.Root()));
    // The spec's list alone would not show a comparam that was created for HIDDEN but never
    // attached, so the created elements are counted too.
    EXPECT_EQ(1u, load.Created<CZovODXComparam>().size());
}

}  // namespace
