// The XML road of the file front end over folders written by the tests: which documents a load
// reads and in which order, the schema check, the comparam specs, and how failures are reported.

#include "../OdxCryptoTestSupport.h"
#include "../Sax/SaxTestSupport.h"

#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXFile.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"
#include "ZovKVTOdxReader/ZovODXService.h"

#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SaxTest::TempFolder;

std::u16string XmlPathU16(const fs::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }
std::string XmlNarrow(const std::u16string& text) { return Zov::Platform::Utf16ToUtf8(text); }

std::string XmlOdx(const std::string& body, const std::string& schema = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" MODEL-VERSION=\"2.0.1\"" +
           (schema.empty() ? std::string() : " xsi:noNamespaceSchemaLocation=\"" + schema + "\"") + ">" + body +
           "</ODX>";
}
std::string XmlDlc(const std::string& id, const std::string& lists, const std::string& schema = "") {
    return XmlOdx("<DIAG-LAYER-CONTAINER ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME>" + lists +
                   "</DIAG-LAYER-CONTAINER>",
               schema);
}
std::string XmlLayer(const std::string& kind, const std::string& id, const std::string& content = "") {
    return "<" + kind + "S><" + kind + " ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME>" + content + "</" +
           kind + "></" + kind + "S>";
}
std::string Parent(const std::string& id) { return "<PARENT-REFS><PARENT-REF ID-REF=\"" + id + "\"/></PARENT-REFS>"; }

// A comparam spec document with comparams of the given IDs (default value "1").
std::string XmlComparamSpec(const std::string& id, const std::vector<std::string>& comparams) {
    std::string list;
    for (const std::string& comparam : comparams)
        list += "<COMPARAM ID=\"" + comparam + "\"><SHORT-NAME>" + comparam +
                "</SHORT-NAME><PHYSICAL-DEFAULT-VALUE>1</PHYSICAL-DEFAULT-VALUE></COMPARAM>";
    return XmlOdx("<COMPARAM-SPEC ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME><COMPARAMS>" + list +
               "</COMPARAMS></COMPARAM-SPEC>");
}

// The protocol PR with the comparam spec CPS and one comparam value of its own.
std::string Protocol() {
    return XmlDlc("DLC_PR", XmlLayer("PROTOCOL", "PR",
                               "<COMPARAM-SPEC-REF ID-REF=\"CPS\"/><COMPARAM-REFS><COMPARAM-REF ID-REF=\"CP_A\">"
                               "<VALUE>7</VALUE></COMPARAM-REF></COMPARAM-REFS>"));
}

// A base variant BV below PR with one service "Read" whose request has one coded constant.
std::string BaseVariant(const std::string& extraRef = "") {
    return XmlDlc("DLC_BV", XmlLayer("BASE-VARIANT", "BV",
                               "<DIAG-COMMS><DIAG-SERVICE ID=\"BV.DS_Read\"><SHORT-NAME>Read</SHORT-NAME>"
                               "<REQUEST-REF ID-REF=\"BV.RQ_Read\"/>" + extraRef + "</DIAG-SERVICE></DIAG-COMMS>"
                               "<REQUESTS><REQUEST ID=\"BV.RQ_Read\"><SHORT-NAME>RQ_Read</SHORT-NAME><PARAMS>"
                               "<PARAM xsi:type=\"CODED-CONST\"><SHORT-NAME>SID</SHORT-NAME>"
                               "<BYTE-POSITION>0</BYTE-POSITION><CODED-VALUE>34</CODED-VALUE>"
                               "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\" xsi:type=\"STANDARD-LENGTH-TYPE\">"
                               "<BIT-LENGTH>8</BIT-LENGTH></DIAG-CODED-TYPE></PARAM></PARAMS></REQUEST></REQUESTS>" +
                                   Parent("PR")));
}

std::string Variant(const std::string& id) { return XmlDlc("DLC_" + id, XmlLayer("ECU-VARIANT", id, Parent("BV"))); }

// A schema that accepts any ODX document with a MODEL-VERSION (the real one is not shipped).
const char* const kSchema =
    "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
    "<xs:element name=\"ODX\"><xs:complexType><xs:sequence>"
    "<xs:any processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/></xs:sequence>"
    "<xs:attribute name=\"MODEL-VERSION\" type=\"xs:string\" use=\"required\"/>"
    "</xs:complexType></xs:element></xs:schema>";

// A whole project in a folder: protocol, comparam spec, base variant and two ECU variants.
void WriteProject(const TempFolder& folder) {
    folder.Write("a-variant1.odx", Variant("EV1"));
    folder.Write("b-base.odx", BaseVariant());
    folder.Write("c-protocol.odx", Protocol());
    folder.Write("d-comparams.odx-c", XmlComparamSpec("CPS", {"CP_A", "CP_B"}));
    folder.Write("e-variant2.odx", Variant("EV2"));
}

std::vector<std::string> FileNames(const CZovODXFile& file) {
    CZovODXFile::StringArray paths;
    file.GetDependentFileNames(paths);
    std::vector<std::string> names;
    for (const std::u16string& path : paths) names.push_back(fs::path(XmlNarrow(path)).filename().string());
    return names;
}

std::string Detail() { return XmlNarrow(CZovODXReaderErrorInfo::GetErrorMessage(ODX_E_UNRESOLVED_REFERENCES, u"")); }
// The detail text alone, behind the message's "\n\r".
std::string DetailText() {
    const std::string message = Detail();
    return message.substr(message.find("\n\r") + 2);
}

TEST(XmlLoad, MainDocumentAloneLoadsWithoutDependentFiles) {
    TempFolder folder;
    const fs::path main = folder.Write("only.odx", XmlDlc("DLC", XmlLayer("FUNCTIONAL-GROUP", "FG")));
    folder.Write("unrelated.odx", XmlDlc("DLC2", XmlLayer("BASE-VARIANT", "OTHER")));
    CZovODXFile file;
    ASSERT_EQ(0u, file.Load(XmlPathU16(main), u"", false));
    ASSERT_TRUE(file.IsDiagLayerContainer());
    auto container = file.GetDiagLayerContainer();
    EXPECT_EQ(1u, container->GetFunctionalGroupCount());
    EXPECT_EQ(0u, container->GetBaseVariantCount());
    EXPECT_TRUE(FileNames(file).empty());
    EXPECT_EQ(&file, container->GetContainer());
}

TEST(XmlLoad, FollowsParentsVariantsAndComparamSpecs) {
    TempFolder folder;
    WriteProject(folder);
    CZovODXFile file;
    ASSERT_EQ(0u, file.Load(XmlPathU16(folder.Path() / "a-variant1.odx"), u"", false)) << Detail();
    // The base variant first (parent of the main document), then what it needs: its protocol and
    // the other ECU variant of the folder; the comparam spec last.
    std::vector<std::string> names = FileNames(file);
    ASSERT_EQ(4u, names.size());
    EXPECT_EQ("b-base.odx", names[0]);
    std::sort(names.begin() + 1, names.begin() + 3);
    EXPECT_EQ((std::vector<std::string>{"b-base.odx", "c-protocol.odx", "e-variant2.odx", "d-comparams.odx-c"}),
              names);

    auto container = file.GetDiagLayerContainer();
    ASSERT_TRUE(container);
    EXPECT_EQ(1u, container->GetProtocolCount());
    EXPECT_EQ(1u, container->GetBaseVariantCount());
    EXPECT_EQ(2u, container->GetEcuVariantCount());
    ASSERT_EQ(1u, container->GetComparamSpecCount());
    EXPECT_EQ(u"CPS", container->GetComparamSpecByIndex(0)->GetID());

    // Inheritance ran: both variants have the base variant's service, with the protocol's comparams.
    for (const char16_t* id : {u"EV1", u"EV2"}) {
        CZovODXEcuVariant* variant = container->GetEcuVariantByID(id).Get();
        ASSERT_TRUE(variant) << XmlNarrow(id);
        CZovODXService* read = variant->GetServiceBySN(u"Read").Get();
        ASSERT_TRUE(read) << XmlNarrow(id);
        ASSERT_TRUE(read->GetRequest());
        EXPECT_EQ(1u, read->GetRequest()->GetParamCount());
        ASSERT_TRUE(read->GetComparamSpec());
        EXPECT_EQ(u"CPS", read->GetComparamSpec()->GetID());
        CZovODXComparam* a = read->GetComParamByID(u"CP_A").Get();
        ASSERT_TRUE(a && a->GetValue());
        EXPECT_EQ(u"7", a->GetValue()->GetValue());
        CZovODXComparam* b = read->GetComParamByID(u"CP_B").Get();
        ASSERT_TRUE(b && b->GetValue());
        EXPECT_EQ(u"1", b->GetValue()->GetValue());
    }
}

// The base variant lists an ECU variant once for each of its parent refs that names it.
TEST(XmlLoad, AVariantWithTwoParentRefsToItsBaseVariantIsListedTwice) {
    TempFolder folder;
    WriteProject(folder);
    const std::string twice =
        "<PARENT-REFS><PARENT-REF ID-REF=\"BV\"/><PARENT-REF ID-REF=\"BV\"/></PARENT-REFS>";
    folder.Write("a-variant1.odx", XmlDlc("DLC_EV1", XmlLayer("ECU-VARIANT", "EV1", twice)));
    CZovODXFile file;
    ASSERT_EQ(0u, file.Load(XmlPathU16(folder.Path() / "a-variant1.odx"), u"", false)) << Detail();
    auto container = file.GetDiagLayerContainer();
    ASSERT_TRUE(container);
    CZovODXBaseVariant* base = container->GetBaseVariantByID(u"BV").Get();
    ASSERT_TRUE(base);
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < base->GetECUVariantCount(); ++i)
        listed.push_back(XmlNarrow(base->GetECUVariantByIndex(i)->GetID()));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"EV1", "EV1", "EV2"}));
}

// The resident size of this process in bytes (0 when it cannot be read).
size_t XmlResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return resident * size_t(::sysconf(_SC_PAGESIZE));
}

// Load() of `main` on a thread of its own, for input that once made the load run without end:
// a load still running after a generous bound, or one under which the process has grown by more
// than 1 GiB, fails the test and ends the program, as nothing can stop the runaway thread.
uint32_t XmlLoadBounded(CZovODXFile& file, const fs::path& main) {
    std::packaged_task<uint32_t()> load([&] { return file.Load(XmlPathU16(main), u"", false); });
    std::future<uint32_t> result = load.get_future();
    std::thread loader(std::move(load));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    const size_t before = XmlResidentBytes();
    while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        const bool late = std::chrono::steady_clock::now() > deadline;
        if (late || XmlResidentBytes() > before + (size_t(1) << 30)) {
            ADD_FAILURE() << "the load of " << main.filename() << (late ? " did not end" : " grows without end");
            std::fflush(stdout);
            std::_Exit(1);
        }
    }
    loader.join();
    return result.get();
}

std::vector<std::string> ServiceIds(CZovODXDiagLayer& layer) {
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < layer.GetServiceCount(); ++i)
        ids.push_back(XmlNarrow(layer.GetServiceByIndex(i)->GetID()));
    return ids;
}

// Parent refs that lead back to the layer itself. The inheritance step takes each parent's
// services as they are when it comes to that parent, so a layer that names itself takes the
// copies it has just made once more, and stops; the protocol search refuses a cycle on the way
// to a protocol.
TEST(XmlLoad, ParentRefsBackToTheLayerEnd) {
    const auto refs = [](std::initializer_list<const char*> ids) {
        std::string list = "<PARENT-REFS>";
        for (const char* id : ids) list += std::string("<PARENT-REF ID-REF=\"") + id + "\"/>";
        return list + "</PARENT-REFS>";
    };
    {
        // After its base variant: the copy of the base variant's service is copied once more.
        TempFolder folder;
        WriteProject(folder);
        folder.Write("a-variant1.odx", XmlDlc("DLC_EV1", XmlLayer("ECU-VARIANT", "EV1", refs({"BV", "EV1"}))));
        CZovODXFile file;
        ASSERT_EQ(0u, XmlLoadBounded(file, folder.Path() / "a-variant1.odx")) << Detail();
        CZovODXEcuVariant* variant = file.GetDiagLayerContainer()->GetEcuVariantByID(u"EV1").Get();
        ASSERT_TRUE(variant);
        EXPECT_EQ(ServiceIds(*variant), (std::vector<std::string>{"EV1_BV.DS_Read", "EV1_EV1_BV.DS_Read"}));
        EXPECT_EQ(u"EV1_EV1_BV.DS_Read", variant->GetServiceBySN(u"Read")->GetID());
    }
    {
        // Two variants that name each other: each takes what the other has when its turn comes.
        TempFolder folder;
        WriteProject(folder);
        folder.Write("a-variant1.odx", XmlDlc("DLC_EV1", XmlLayer("ECU-VARIANT", "EV1", refs({"BV", "EV2"}))));
        folder.Write("e-variant2.odx", XmlDlc("DLC_EV2", XmlLayer("ECU-VARIANT", "EV2", refs({"BV", "EV1"}))));
        CZovODXFile file;
        ASSERT_EQ(0u, XmlLoadBounded(file, folder.Path() / "a-variant1.odx")) << Detail();
        auto container = file.GetDiagLayerContainer();
        ASSERT_TRUE(container->GetEcuVariantByID(u"EV1") && container->GetEcuVariantByID(u"EV2"));
        // The main document's variant comes first.
        EXPECT_EQ(ServiceIds(*container->GetEcuVariantByID(u"EV1")), (std::vector<std::string>{"EV1_BV.DS_Read"}));
        EXPECT_EQ(ServiceIds(*container->GetEcuVariantByID(u"EV2")),
                  (std::vector<std::string>{"EV2_BV.DS_Read", "EV2_EV1_BV.DS_Read"}));
    }
    {
        // A base variant that names itself has its own service, whose protocol search meets the
        // cycle: the load fails (the detail text is for reference failures alone).
        TempFolder folder;
        WriteProject(folder);
        std::string base = BaseVariant();
        base.replace(base.find(Parent("PR")), Parent("PR").size(), refs({"PR", "BV"}));
        folder.Write("b-base.odx", base);
        CZovODXFile file;
        EXPECT_EQ(ODX_E_DIAG_LAYER_ANALYSIS, XmlLoadBounded(file, folder.Path() / "b-base.odx"));
        EXPECT_FALSE(file.IsDiagLayerContainer());
        EXPECT_EQ(DetailText(), "");
    }
}

TEST(XmlLoad, CompleteLoadNeedsTheSchemaInTheFolder) {
    TempFolder folder;
    const fs::path main = folder.Write("main.odx", XmlDlc("DLC", XmlLayer("FUNCTIONAL-GROUP", "FG"), "odx.xsd"));
    CZovODXFile file;
    CZovODXReaderErrorInfo::SetErrorInfo(u"from before");
    EXPECT_EQ(ODX_E_VALIDATION, file.Load(XmlPathU16(main), u"", true));
    EXPECT_FALSE(file.IsDiagLayerContainer());
    EXPECT_EQ(DetailText(), "");  // emptied by the load, and no text of its own
    // Without the flag the same folder loads, unvalidated.
    EXPECT_EQ(0u, file.Load(XmlPathU16(main), u"", false));
    EXPECT_TRUE(file.IsDiagLayerContainer());
}

TEST(XmlLoad, SchemaInTheFolderValidatesEveryDocument) {
    TempFolder folder;
    folder.Write("odx.xsd", kSchema);
    const fs::path main = folder.Write("main.odx", XmlDlc("DLC", XmlLayer("ECU-VARIANT", "EV", Parent("BV")), "odx.xsd"));
    const fs::path base = folder.Write("base.odx", XmlDlc("DLC_BV", XmlLayer("BASE-VARIANT", "BV"), "odx.xsd"));
    CZovODXFile file;
    ASSERT_EQ(0u, file.Load(XmlPathU16(main), u"", true));
    EXPECT_EQ(1u, file.GetDiagLayerContainer()->GetBaseVariantCount());

    // A document the schema refuses defines nothing for the search of a wanted layer, and as the
    // main document it fails its load pass; the model loaded before stays either way.
    const auto invalid = [](std::string document) {
        return document.replace(document.find(" MODEL-VERSION=\"2.0.1\""), 22, "");
    };
    folder.Write("base.odx", invalid(XmlDlc("DLC_BV", XmlLayer("BASE-VARIANT", "BV"), "odx.xsd")));
    auto before = file.GetDiagLayerContainer();
    EXPECT_EQ(ODX_E_DIAG_LAYER_ANALYSIS, file.Load(XmlPathU16(main), u"", true));
    EXPECT_EQ(ODX_E_FILE_OPEN, file.Load(XmlPathU16(base), u"", true));
    EXPECT_EQ(before.Get(), file.GetDiagLayerContainer().Get());
    // The schema in the folder validates also without the flag; without it the documents load.
    EXPECT_EQ(ODX_E_DIAG_LAYER_ANALYSIS, file.Load(XmlPathU16(main), u"", false));
    fs::remove(folder.Path() / "odx.xsd");
    EXPECT_EQ(0u, file.Load(XmlPathU16(main), u"", false));
}

TEST(XmlLoad, SchemaNamedOutsideTheFolderIsNeverUsed) {
    TempFolder outer;
    outer.Write("odx.xsd", kSchema);
    const fs::path main =
        outer.Write("project/main.odx", XmlDlc("DLC", XmlLayer("FUNCTIONAL-GROUP", "FG"), "../odx.xsd"));
    CZovODXFile file;
    EXPECT_EQ(ODX_E_VALIDATION, file.Load(XmlPathU16(main), u"", true));
    EXPECT_EQ(0u, file.Load(XmlPathU16(main), u"", false));
}

TEST(XmlLoad, LayerDefinedNowhereEndsTheLoad) {
    TempFolder folder;
    const fs::path main = folder.Write("main.odx", XmlDlc("DLC", XmlLayer("ECU-VARIANT", "EV", Parent("NOWHERE"))));
    CZovODXFile file;
    EXPECT_EQ(ODX_E_DIAG_LAYER_ANALYSIS, file.Load(XmlPathU16(main), u"", false));
    EXPECT_FALSE(file.IsDiagLayerContainer());
    EXPECT_TRUE(FileNames(file).empty());
}

TEST(XmlLoad, ComparamSpecDefinedNowhereEndsTheLoad) {
    TempFolder folder;
    const fs::path main = folder.Write("protocol.odx", Protocol());
    folder.Write("other.odx-c", XmlComparamSpec("NOT_CPS", {"CP_A"}));
    CZovODXFile file;
    EXPECT_EQ(ODX_E_COMPARAM_SPEC_NOT_FOUND, file.Load(XmlPathU16(main), u"", false));
    EXPECT_FALSE(file.IsDiagLayerContainer());
}

// The dependent file names tell which documents the loads read: a load that fails after reading
// some lists them as one that succeeds does, and every later load appends its own.
TEST(XmlLoad, EveryLoadAppendsTheDocumentsItReadAlsoWhenItFailsLater) {
    TempFolder folder;
    WriteProject(folder);
    fs::remove(folder.Path() / "d-comparams.odx-c");
    CZovODXFile file;
    EXPECT_EQ(ODX_E_COMPARAM_SPEC_NOT_FOUND,
              file.Load(XmlPathU16(folder.Path() / "a-variant1.odx"), u"", false));
    EXPECT_FALSE(file.IsDiagLayerContainer());
    std::vector<std::string> names = FileNames(file);
    ASSERT_EQ(3u, names.size());
    EXPECT_EQ("b-base.odx", names[0]);
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ((std::vector<std::string>{"b-base.odx", "c-protocol.odx", "e-variant2.odx"}), names);

    // References fail after the comparam spec was read: the spec's file is listed behind the others.
    folder.Write("d-comparams.odx-c", XmlComparamSpec("CPS", {"CP_A"}));
    const fs::path broken = folder.Write(
        "f-broken.odx",
        XmlDlc("DLC_BR", XmlLayer("BASE-VARIANT", "BR",
                                  "<DIAG-COMMS><DIAG-SERVICE ID=\"BR.DS\"><SHORT-NAME>S</SHORT-NAME>"
                                  "<REQUEST-REF ID-REF=\"BR.MISSING\"/></DIAG-SERVICE></DIAG-COMMS>" +
                                      Parent("PR"))));
    EXPECT_EQ(ODX_E_UNRESOLVED_REFERENCES, file.Load(XmlPathU16(broken), u"", false));
    names = FileNames(file);
    ASSERT_EQ(5u, names.size());
    EXPECT_EQ((std::vector<std::string>{"c-protocol.odx", "d-comparams.odx-c"}),
              std::vector<std::string>(names.begin() + 3, names.end()));

    ASSERT_EQ(0u, file.Load(XmlPathU16(folder.Path() / "e-variant2.odx"), u"", false)) << Detail();
    names = FileNames(file);
    ASSERT_EQ(9u, names.size());
    EXPECT_EQ("b-base.odx", names[5]);
    EXPECT_EQ("d-comparams.odx-c", names[8]);
}

TEST(XmlLoad, FirstOfTwoFilesWithTheWantedSpecIsLoaded) {
    TempFolder folder;
    const fs::path main = folder.Write("protocol.odx", Protocol());
    folder.Write("a-spec.odx-c", XmlComparamSpec("CPS", {"CP_A"}));
    folder.Write("b-spec.odx-c", XmlComparamSpec("CPS", {"CP_A", "CP_B"}));
    CZovODXFile file;
    ASSERT_EQ(0u, file.Load(XmlPathU16(main), u"", false)) << Detail();
    EXPECT_EQ((std::vector<std::string>{"a-spec.odx-c"}), FileNames(file));
    ASSERT_EQ(1u, file.GetDiagLayerContainer()->GetComparamSpecCount());
    EXPECT_EQ(1u, file.GetDiagLayerContainer()->GetComparamSpecByIndex(0)->GetComparamCount());
}

TEST(XmlLoad, UnresolvedReferencesNameTheLastMissingId) {
    TempFolder folder;
    folder.Write("protocol.odx", Protocol());
    folder.Write("spec.odx-c", XmlComparamSpec("CPS", {"CP_A"}));
    // Two services, each with a request that exists nowhere; the later failure's ID is kept.
    const fs::path main = folder.Write(
        "base.odx", XmlDlc("DLC_BV", XmlLayer("BASE-VARIANT", "BV",
                                        "<DIAG-COMMS><DIAG-SERVICE ID=\"BV.DS_A\"><SHORT-NAME>A</SHORT-NAME>"
                                        "<REQUEST-REF ID-REF=\"BV.MISSING_1\"/></DIAG-SERVICE>"
                                        "<DIAG-SERVICE ID=\"BV.DS_B\"><SHORT-NAME>B</SHORT-NAME>"
                                        "<REQUEST-REF ID-REF=\"BV.MISSING_2\"/></DIAG-SERVICE></DIAG-COMMS>" +
                                            Parent("PR"))));
    CZovODXFile file;
    EXPECT_EQ(ODX_E_UNRESOLVED_REFERENCES, file.Load(XmlPathU16(main), u"", false));
    EXPECT_FALSE(file.IsDiagLayerContainer());
    const std::string detail = Detail();
    EXPECT_NE(std::string::npos, detail.find("REF-ID: BV.MISSING_2")) << detail;
    EXPECT_EQ(std::string::npos, detail.find("BV.MISSING_1")) << detail;
    // A new load starts with an empty detail text.
    const fs::path good = folder.Write("good.odx", XmlDlc("DLC", XmlLayer("FUNCTIONAL-GROUP", "FG")));
    EXPECT_EQ(0u, file.Load(XmlPathU16(good), u"", false));
    EXPECT_EQ(std::string::npos, Detail().find("REF-ID"));
}

TEST(XmlLoad, BrokenDependentDocumentFailsTheLoadAndKeepsTheModelBefore) {
    TempFolder folder;
    const fs::path main = folder.Write("main.odx", XmlDlc("DLC", XmlLayer("ECU-VARIANT", "EV", Parent("BV"))));
    folder.Write("base.odx", XmlDlc("DLC_BV", XmlLayer("BASE-VARIANT", "OTHER")));
    const fs::path good = folder.Write("good.odx", XmlDlc("DLC", XmlLayer("FUNCTIONAL-GROUP", "FG")));
    CZovODXFile file;
    ASSERT_EQ(0u, file.Load(XmlPathU16(good), u"", false));
    auto before = file.GetDiagLayerContainer();

    // Defines BV at its start tag (the check stops there) and breaks after it.
    folder.Write("broken.odx", "<ODX><DIAG-LAYER-CONTAINER><BASE-VARIANTS><BASE-VARIANT ID=\"BV\"><PARENT-REFS>"
                               "<PARENT-REF/></PARENT-REFS></BASE-VARIANT></BASE-VARIANTS>");
    EXPECT_EQ(ODX_E_FILE_OPEN, file.Load(XmlPathU16(main), u"", false));
    EXPECT_EQ(before.Get(), file.GetDiagLayerContainer().Get());
    EXPECT_TRUE(FileNames(file).empty());
}

TEST(XmlLoad, MissingOrUnreadableMainDocumentIsAFailure) {
    TempFolder folder;
    CZovODXFile file;
    EXPECT_EQ(ODX_E_FILE_OPEN, file.Load(XmlPathU16(folder.Path() / "absent.odx"), u"", false));
    const fs::path garbage = folder.Write("garbage.odx", "not xml at all");
    EXPECT_EQ(ODX_E_FILE_OPEN, file.Load(XmlPathU16(garbage), u"", false));
    EXPECT_EQ(ODX_E_FILE_OPEN, file.LoadProject(XmlPathU16(garbage), {}, {}, {}, false));
    EXPECT_FALSE(file.IsDiagLayerContainer());
}

TEST(XmlLoad, ComparamSpecAsMainDocumentIsNotTakenOver) {
    TempFolder folder;
    const fs::path good = folder.Write("good.odx", XmlDlc("DLC", XmlLayer("FUNCTIONAL-GROUP", "FG")));
    const fs::path spec = folder.Write("spec.odx-c", XmlComparamSpec("CPS", {"CP_A"}));
    CZovODXFile file;
    ASSERT_EQ(0u, file.Load(XmlPathU16(good), u"", false));
    auto before = file.GetDiagLayerContainer();
    EXPECT_NE(0u, file.Load(XmlPathU16(spec), u"", false));
    EXPECT_EQ(ODX_E_FILE_OPEN, file.LoadProject(XmlPathU16(spec), {}, {}, {}, false));
    EXPECT_EQ(before.Get(), file.GetDiagLayerContainer().Get());
}

TEST(XmlLoad, DocumentsLinkedFromOutsideTheFolderAreNotRead) {
    TempFolder outer;
    outer.Write("elsewhere/base.odx", XmlDlc("DLC_BV", XmlLayer("BASE-VARIANT", "BV")));
    const fs::path main = outer.Write("project/main.odx", XmlDlc("DLC", XmlLayer("ECU-VARIANT", "EV", Parent("BV"))));
    std::error_code ec;
    fs::create_symlink(outer.Path() / "elsewhere" / "base.odx", outer.Path() / "project" / "link.odx", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here";
    CZovODXFile file;
    EXPECT_EQ(ODX_E_DIAG_LAYER_ANALYSIS, file.Load(XmlPathU16(main), u"", false));
    // The same document inside the folder is found.
    fs::copy_file(outer.Path() / "elsewhere" / "base.odx", outer.Path() / "project" / "base.odx");
    EXPECT_EQ(0u, file.Load(XmlPathU16(main), u"", false));
}

TEST(XmlLoad, ADocumentReachedUnderTwoNamesIsReadOnce) {
    // The folder is reached through a link, and a link inside it names a document it holds: both
    // names of the base variant's document are one file.
    TempFolder outer;
    outer.Write("project/base.odx", XmlDlc("DLC_BV", XmlLayer("BASE-VARIANT", "BV")));
    outer.Write("project/main.odx", XmlDlc("DLC", XmlLayer("ECU-VARIANT", "EV", Parent("BV"))));
    std::error_code ec;
    fs::create_symlink(outer.Path() / "project" / "base.odx", outer.Path() / "project" / "alias.odx", ec);
    if (!ec) fs::create_directory_symlink(outer.Path() / "project", outer.Path() / "via", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here";
    CZovODXFile file;
    ASSERT_EQ(0u, file.Load(XmlPathU16(outer.Path() / "via" / "main.odx"), u"", false)) << Detail();
    EXPECT_EQ((std::vector<std::string>{"alias.odx"}), FileNames(file));
    EXPECT_EQ(1u, file.GetDiagLayerContainer()->GetBaseVariantCount());
}

TEST(XmlLoad, ASecondFolderGetsItsOwnTableOfContent) {
    TempFolder first;
    WriteProject(first);
    TempFolder second;
    second.Write("base.odx", XmlDlc("DLC_BV", XmlLayer("BASE-VARIANT", "BV")));
    second.Write("variant.odx", XmlDlc("DLC_EV", XmlLayer("ECU-VARIANT", "EV_SECOND", Parent("BV"))));
    CZovODXFile a;
    ASSERT_EQ(0u, a.Load(XmlPathU16(first.Path() / "b-base.odx"), u"", false)) << Detail();
    EXPECT_EQ(2u, a.GetDiagLayerContainer()->GetEcuVariantCount());
    CZovODXFile b;
    ASSERT_EQ(0u, b.Load(XmlPathU16(second.Path() / "base.odx"), u"", false));
    auto container = b.GetDiagLayerContainer();
    ASSERT_EQ(1u, container->GetEcuVariantCount());
    EXPECT_EQ(u"EV_SECOND", container->GetEcuVariantByIndex(0)->GetID());
}

TEST(XmlLoad, LoadsOnSeveralThreadsAtOnce) {
    std::vector<std::unique_ptr<TempFolder>> folders;
    for (int i = 0; i < 4; ++i) {
        folders.push_back(std::make_unique<TempFolder>());
        WriteProject(*folders.back());
    }
    std::vector<uint32_t> results(folders.size() * 3, 1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < folders.size(); ++i)
        threads.emplace_back([&, i] {
            for (size_t round = 0; round < 3; ++round) {
                CZovODXFile file;
                results[i * 3 + round] = file.Load(XmlPathU16(folders[i]->Path() / "b-base.odx"), u"", false);
                if (results[i * 3 + round] == 0 && file.GetDiagLayerContainer()->GetEcuVariantCount() != 2)
                    results[i * 3 + round] = 2;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::vector<uint32_t>(results.size(), 0u), results);
}

TEST(XmlLoad, EncryptedComparamFileIsFoundByTheComparamSearch) {
    const OdxCryptoTest::KeyFileSetting keys;
    TempFolder folder;
    const fs::path main = folder.Write("protocol.odx", Protocol());
    const OdxCryptoTest::Bytes cipher = OdxCryptoTest::EncryptCtrFile(
        3, OdxCryptoTest::Keys().kind3PublicKey, OdxCryptoTest::Text(XmlComparamSpec("CPS", {"CP_A"})));
    OdxCryptoTest::WriteFile((folder.Path() / "spec.ccom").string(), cipher);
    CZovODXFile file;
    ASSERT_EQ(0u, file.Load(XmlPathU16(main), u"", false)) << Detail();
    EXPECT_EQ(std::vector<std::string>{"spec.ccom"}, FileNames(file));
    ASSERT_EQ(1u, file.GetDiagLayerContainer()->GetComparamSpecCount());
    EXPECT_EQ(u"CPS", file.GetDiagLayerContainer()->GetComparamSpecByIndex(0)->GetID());
}

TEST(XmlLoad, FolderUnderTheCallersKeyLoadsWithThatKey) {
    TempFolder folder;
    const OdxCryptoTest::Bytes key(16, 0x5A);
    const auto encrypt = [&](const std::string& name, const std::string& document) {
        OdxCryptoTest::WriteFile((folder.Path() / name).string(),
                                 OdxCryptoTest::EncryptStatic(key, OdxCryptoTest::Text(document)));
    };
    encrypt("a-variant1.odx", Variant("EV1"));
    encrypt("b-base.odx", BaseVariant());
    encrypt("c-protocol.odx", Protocol());
    encrypt("d-comparams.odx-c", XmlComparamSpec("CPS", {"CP_A", "CP_B"}));
    const std::u16string main = XmlPathU16(folder.Path() / "b-base.odx");
    CZovODXFile file;
    ASSERT_EQ(0u, file.LoadEncrypted(main, key.data(), unsigned(key.size()), u"", false)) << Detail();
    EXPECT_EQ(1u, file.GetDiagLayerContainer()->GetEcuVariantCount());
    EXPECT_EQ(1u, file.GetDiagLayerContainer()->GetComparamSpecCount());
    // Another key reads nothing.
    const OdxCryptoTest::Bytes wrong(16, 0x11);
    CZovODXFile other;
    EXPECT_NE(0u, other.LoadEncrypted(main, wrong.data(), unsigned(wrong.size()), u"", false));
    EXPECT_FALSE(other.IsDiagLayerContainer());
}

}  // namespace
