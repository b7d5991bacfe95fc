// The hand-written database of a small UDS ECU (tests/data/uds-ecu: a protocol with its comparam
// refs, one base variant with sessions, identification, status, DTC and routine services, two
// ECU variants told apart by their hardware version) loads completely: the documents are chained
// from the base variant's as a project load does, then numbered, resolved, given their
// inheritance and finalized.

#include "LayerLoadSupport.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerComparamCheck.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerComparamSpecLoad.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXProjectFolder.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/Testing/ZovODXModelSetters.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXCodedConst.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXCompuMethod.h"
#include "ZovKVTOdxReader/ZovODXCompuInternalToPhys.h"
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXDtc.h"
#include "ZovKVTOdxReader/ZovODXDtcDop.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"
#include "ZovKVTOdxReader/ZovODXEndOfPduField.h"
#include "ZovKVTOdxReader/ZovODXFinalizable.h"
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXReferenceFailure.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"
#include "ZovKVTOdxReader/ZovODXResponse.h"
#include "ZovKVTOdxReader/ZovODXPosResponse.h"
#include "ZovKVTOdxReader/ZovODXSd.h"
#include "ZovKVTOdxReader/ZovODXSdg.h"
#include "ZovKVTOdxReader/ZovODXSdgCaption.h"
#include "ZovKVTOdxReader/ZovODXSdgs.h"
#include "ZovKVTOdxReader/ZovODXService.h"
#include "ZovKVTOdxReader/ZovODXStructure.h"
#include "ZovKVTOdxReader/ZovODXValue.h"
#include "ZovKVTOdxReader/ZovODXValueString.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using LayerTest::DescribeParams;
using LayerTest::Narrow;
using Zov::Pointer::CPtrOwn;
using IdFlags = CZovHandlerDlcLoad::IdFlags;

// Drives one folder of ODX documents through the passes of a load and checks the object model that
// comes out. UdsEcuProject holds what the passes share: the id references, the flag maps, the
// container and the created objects. LoadDocuments has to run first, because the layers name the
// specs that LoadComparamSpecs looks for; Resolve comes last, because it works on what both have
// gathered. The UdsEcuLoad fixture runs this sequence once for the suite, and the tests then only
// read the finished model.
const fs::path kUdsEcuFolder = fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu";

// The comparams the fixture's comparam spec document defines, with their defaults (the times
// in microseconds).
const std::vector<std::pair<std::u16string, std::u16string>> kComparams = {
    {u"ISO_15765_3.CP_P2Max", u"50000"},
    {u"ISO_15765_3.CP_P2Star", u"5000000"},
    {u"ISO_15765_2.CP_CanPhysReqId", u"2016"},
    {u"ISO_15765_2.CP_CanRespUSDTId", u"2024"},
    {u"ISO_15765_2.CP_CanPhysReqFormat", u"0"},
    {u"ISO_15765_2.CP_CanPhysReqExtAddr", u"0"},
    {u"ISO_15765_2.CP_BlockSize", u"0"},
    {u"ISO_15765_2.CP_StMin", u"0"},
    {u"ISO_15765_2.CP_CanFillerByteHandling", u"1"},
    {u"ISO_11898_2_DWCAN.CP_Baudrate", u"500000"}};

// The passes of a project load over the fixture folder, as far as they exist.
class UdsEcuProject {
public:
    // The table of content is read with m_parser, so m_parser must stay declared ahead of m_table:
    // members are initialized in declaration order, whatever order this list has.
    UdsEcuProject()
        : m_parser(kUdsEcuFolder, false),
          m_documents(CZovODXProjectFolder::ListLayerDocuments(kUdsEcuFolder)),
          m_table(CZovODXProjectFolder::GetTableOfContent(m_parser, kUdsEcuFolder)) {}

    // Loads the main document and every document a pending layer leads to; 0 or the first code.
    uint32_t LoadDocuments(const fs::path& main) {
        fs::path current = main;
        // Each round loads one document, then takes an id that is still flagged pending and looks
        // for the document that defines it. The lambda tells the search which paths have been
        // loaded. The loop ends when no flag is left, when a load gives a code, or when no
        // document is found.
        for (;;) {
            if (const uint32_t result = LoadOne(current)) return result;
            const std::u16string* wanted = FirstPending();
            if (!wanted) return 0;
            auto next = CZovODXProjectFolder::FindLayerDocument(
                m_parser, m_documents, *wanted, [this](const fs::path& p) { return m_loaded.count(p) > 0; });
            // A wanted layer without a document has no parser code of its own. The 1 only has to
            // differ from 0, so that SetUp stops the tests.
            if (!next) return 1;
            current = *next;
        }
    }

    // Walks the folder's documents as the project load does for the comparam specs the layers
    // named: each still wanted spec is loaded once; 0 or the first load pass's code.
    uint32_t LoadComparamSpecs() {
        // The names are copied before the loop because the wanted map is used up by it: the first
        // test expects m_specs to be empty afterwards and compares this copy instead.
        m_specsWanted.clear();
        for (const auto& entry : m_specs)
            if (entry.value) m_specsWanted.insert(Narrow(entry.key));
        // One check handler serves the whole walk. It gets the address of the same map as the load
        // handler below, so both work from one list of wanted specs.
        CZovHandlerComparamCheck check;
        check.setWantedComparamSpecs(&m_specs);
        for (const fs::path& document : m_documents) {
            // Tested before a document is opened, so the walk stops once the last spec has been
            // found and opens nothing at all when the layers named none.
            if (m_specs.GetCount() == 0) break;
            std::unique_ptr<xercesc::InputSource> source = CZovODXProjectFolder::OpenDocument(document);
            // A non-zero result here means that the document is passed over, not that the load has
            // failed. The check's code never reaches the caller.
            if (m_parser.Parse(check, *source) != 0) continue;
            CZovHandlerComparamSpecLoad load;
            load.SetIdRef(&m_ids);
            load.setWantedComparamSpecs(&m_specs);
            // The load pass gets a newly opened source, not the one the check pass has already
            // parsed.
            source = CZovODXProjectFolder::OpenDocument(document);
            if (const uint32_t result = m_parser.Parse(load, *source)) return result;
            m_order.push_back(document.filename().string());
            m_specRoots.push_back(load.GetRootObject());
            // The load handler ends with this iteration, so its objects are moved over to the list
            // that Resolve finishes together with the layers' objects.
            for (const auto& object : load.GetCreatedObjects()) m_created.AddTail(object);
        }
        return 0;
    }

    // An empty string stands for success. SetUp compares against it, so any other text shows up in
    // the failure message.
    std::string Resolve() { return LayerTest::FinishLoad(m_ids, m_created, Container()); }

    // The cast can come back empty, which is why SetUp asserts the pointer before it asks for the
    // base variant.
    CPtrOwn<CZovODXDiagLayerContainer> Container() const {
        return Zov::Pointer::DynamicPtrCast<CZovODXDiagLayerContainer>(m_root);
    }
    const std::vector<std::string>& LoadOrder() const { return m_order; }
    const IdFlags& ComparamSpecs() const { return m_specs; }
    // The specs the layer documents named, before the comparam specs were loaded.
    const std::set<std::string>& ComparamSpecsWanted() const { return m_specsWanted; }
    const std::vector<CZovHandlerOdxLoad::ObjectPtr>& ComparamSpecRoots() const { return m_specRoots; }

private:
    // Every document gets a new handler, and the shared state joins them. The handler starts from
    // the root the previous document left, empty for the first one, so protocol, base variant and
    // ECU variants end up in one container. The maps are passed by address and carry their flags
    // on to the next document.
    uint32_t LoadOne(const fs::path& document) {
        CZovHandlerDlcLoad handler;
        handler.SetRootObject(m_root);
        handler.SetIdRef(&m_ids);
        handler.SetComparamSpecIds(&m_specs);
        handler.SetPendingIds(&m_pending);
        handler.SetLoadedIds(&m_loadedIds);
        handler.SetTableOfContent(m_table.get());
        std::unique_ptr<xercesc::InputSource> source = CZovODXProjectFolder::OpenDocument(document);
        // Order and path are noted before the parse, so a document that fails still shows in the
        // load order. LoadComparamSpecs notes its document only after a successful load.
        m_order.push_back(document.filename().string());
        m_loaded.insert(document);
        if (const uint32_t result = m_parser.Parse(handler, *source)) return result;
        // Reached only after a successful parse. On a failure m_root and m_created keep what the
        // earlier documents gave.
        m_root = handler.GetRootObject();
        for (const auto& object : handler.GetCreatedObjects()) m_created.AddTail(object);
        return 0;
    }
    // Entries with a false flag are skipped, so an id may stay in the map after its layer has been
    // dealt with. The result points at the map's own key, not at a copy; LoadDocuments is done
    // with it before the next LoadOne can change the map.
    const std::u16string* FirstPending() const {
        for (const auto& entry : m_pending)
            if (entry.value) return &entry.key;
        return nullptr;
    }

    CZovSaxParser m_parser;
    std::vector<fs::path> m_documents;
    std::shared_ptr<const CZovTableOfContent> m_table;
    // One reference table for layer and comparam spec documents, so that a reference in one
    // document can meet its target in another.
    CZovHandlerIdRef m_ids;
    // Keyed by layer id; a true value keeps the loop of LoadDocuments going.
    IdFlags m_pending{Zov::Collection::BucketCount::Large};
    IdFlags m_loadedIds{Zov::Collection::BucketCount::Large};
    // Filled while the layer documents load and emptied while the comparam specs load.
    IdFlags m_specs{Zov::Collection::BucketCount::Large};
    CZovHandlerOdxLoad::ObjectPtr m_root;
    // Layer objects come first, in load order, then those of the comparam specs.
    CZovODXDiagLayer::CreatedObjects m_created;
    // Lookups compare the paths as they are spelled, not the files they lead to.
    std::set<fs::path> m_loaded;
    std::vector<std::string> m_order;
    std::set<std::string> m_specsWanted;
    std::vector<CZovHandlerOdxLoad::ObjectPtr> m_specRoots;
};

// The project is static because loading is shared by the suite, while gtest makes a new fixture
// object for each test. That is why m_container and m_base are fetched again in SetUp.
class UdsEcuLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_project = new UdsEcuProject();
        s_loadCode = s_project->LoadDocuments(kUdsEcuFolder / "DemoEcu.odx");
        // Each step runs only if the one before gave 0, so s_loadCode keeps the first failure.
        // After such a failure the resolve text says nothing, and SetUp therefore checks the code
        // first.
        if (s_loadCode == 0) s_loadCode = s_project->LoadComparamSpecs();
        if (s_loadCode == 0) {
            s_resolveResult = s_project->Resolve();
        }
    }
    static void TearDownTestSuite() {
        delete s_project;
        s_project = nullptr;
    }
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
    // m_container and m_base without checking them.
    void SetUp() override {
        ASSERT_EQ(0u, s_loadCode);
        ASSERT_EQ("", s_resolveResult);
        m_container = s_project->Container();
        ASSERT_TRUE(m_container);
        m_base = m_container->GetBaseVariantByID(u"BV_DemoEcu").Get();
        ASSERT_TRUE(m_base);
    }

    // Throws for an unknown name, so the test fails with that name in its message instead of going
    // on with a null pointer. The returned reference does not own the service; it relies on the
    // layer to keep it.
    CZovODXService& Service(CZovODXDiagLayer& layer, const std::u16string& shortName) {
        CZovODXService* service = layer.GetServiceBySN(shortName).Get();
        if (!service) throw std::runtime_error("no service " + Narrow(shortName));
        return *service;
    }
    // The positive response's parameter of that short name.
    CZovODXParam* PosParam(CZovODXService& service, const std::u16string& shortName) {
        // Looks at the first positive response only. A null result passes through the callers'
        // dynamic_cast as null and is caught by their ASSERT_TRUE.
        if (service.GetPosResponseCount() == 0) return nullptr;
        return service.GetPosResponseByIndex(0)->GetParamByShortName(shortName).Get();
    }

    static UdsEcuProject* s_project;
    static uint32_t s_loadCode;
    static std::string s_resolveResult;
    CPtrOwn<CZovODXDiagLayerContainer> m_container;
    CZovODXBaseVariant* m_base = nullptr;
};

UdsEcuProject* UdsEcuLoad::s_project = nullptr;
uint32_t UdsEcuLoad::s_loadCode = 0;
std::string UdsEcuLoad::s_resolveResult;

TEST_F(UdsEcuLoad, ChainsTheLayerDocumentsFromTheBaseVariant) {
    const std::vector<std::string>& order = s_project->LoadOrder();
    // Three layer documents and one comparam spec document.
    ASSERT_EQ(4u, order.size());
    EXPECT_EQ("DemoEcu.odx", order[0]);
    // Which of the two middle documents comes first depends on the order in which the pending map
    // is walked, so they are compared as a set. Only the first and the last place are fixed.
    EXPECT_EQ((std::set<std::string>{"UDS_PROT.odx", "DemoEcu_Variants.odx"}), std::set<std::string>(order.begin() + 1, order.end() - 1));
    EXPECT_EQ("ISO_15765_3.odx-c", order.back());
    EXPECT_EQ(std::set<std::string>{"ISO_15765_3_on_ISO_15765_2"}, s_project->ComparamSpecsWanted());
    EXPECT_EQ(0, s_project->ComparamSpecs().GetCount()) << "the loaded spec is wanted no more";
    ASSERT_EQ(1u, s_project->ComparamSpecRoots().size());
    EXPECT_TRUE(Zov::Pointer::DynamicPtrCast<CZovODXComparamSpec>(s_project->ComparamSpecRoots().front()));
    EXPECT_EQ(1u, m_container->GetProtocolCount());
    EXPECT_EQ(1u, m_container->GetBaseVariantCount());
    EXPECT_EQ(2u, m_container->GetEcuVariantCount());
    EXPECT_EQ(2u, m_base->GetECUVariantCount());
}

TEST_F(UdsEcuLoad, RequestsCarryTheirCodedConstants) {
    // Coded values are printed in decimal: 34 is 0x22, 61840 is 0xF190 and 65280 is 0xFF00.
    // Positions are byte.bit, so the 16-bit RoutineIdentifier at 2.0 takes bytes 2 and 3.
    const std::vector<std::pair<std::u16string, std::string>> requests = {
        {u"ExtendedSession", "CODED-CONST SID_RQ @0.0 cv=16 ct=1/8 | CODED-CONST SessionType @1.0 cv=3 ct=1/8"},
        {u"ReadVin", "CODED-CONST SID_RQ @0.0 cv=34 ct=1/8 | CODED-CONST DataIdentifier @1.0 cv=61840 ct=1/16"},
        {u"ReadDtcByStatusMask",
         "CODED-CONST SID_RQ @0.0 cv=25 ct=1/8 | CODED-CONST ReportType @1.0 cv=2 ct=1/8 | "
         "VALUE DtcStatusMask @2.0 dop=UInt8 default=255"},
        {u"StartSelfTest",
         "CODED-CONST SID_RQ @0.0 cv=49 ct=1/8 | CODED-CONST RoutineControlType @1.0 cv=1 ct=1/8 | "
         "CODED-CONST RoutineIdentifier @2.0 cv=65280 ct=1/16"}};
    for (const auto& [name, expected] : requests) {
        CZovODXService& service = Service(*m_base, name);
        ASSERT_TRUE(service.GetRequest()) << Narrow(name);
        EXPECT_EQ(expected, DescribeParams(*service.GetRequest(), m_base)) << Narrow(name);
    }
}

TEST_F(UdsEcuLoad, ReadDataByIdentifierWithStructureAndTextTable) {
    CZovODXService& service = Service(*m_base, u"ReadEcuStatus");
    ASSERT_EQ(1u, service.GetPosResponseCount());
    // 98 is 0x62, the UDS answer to service 0x22 (0x22 + 0x40). The identifier is not a constant
    // here but repeats two request bytes from byte 1 on, so EcuStatus starts at 1 + 2 = 3.
    EXPECT_EQ("CODED-CONST SID_PR @0.0 cv=98 ct=1/8 | MATCHING-REQUEST-PARAM DataIdentifier @1.0 rbp=1 len=2 | "
              "VALUE EcuStatus @3.0 dop=EcuStatus default=",
              DescribeParams(*service.GetPosResponseByIndex(0), m_base));
    auto* value = dynamic_cast<CZovODXValue*>(PosParam(service, u"EcuStatus"));
    ASSERT_TRUE(value);
    auto* structure = dynamic_cast<CZovODXStructure*>(value->GetDop(m_base).Get());
    ASSERT_TRUE(structure);
    // Three bytes agree with the positions checked next: the voltage has bytes 0 and 1, the
    // session byte 2.
    EXPECT_EQ(3u, structure->GetByteSize());
    EXPECT_EQ("VALUE SupplyVoltage @0.0 dop=SupplyVoltage default= | VALUE ActiveSession @2.0 dop=Session default=",
              DescribeParams(*structure, m_base));
    auto* session = dynamic_cast<CZovODXValue*>(structure->GetParamByShortName(u"ActiveSession").Get());
    auto* sessionDop = dynamic_cast<CZovODXDataObjectProp*>(session->GetDop(m_base).Get());
    ASSERT_TRUE(sessionDop && sessionDop->GetCompuMethod());
    EXPECT_EQ(3, int(sessionDop->GetCompuMethod()->GetCategory()));
    ASSERT_TRUE(sessionDop->GetCompuMethod()->GetCompuInternalToPhys());
    EXPECT_EQ(3u, sessionDop->GetCompuMethod()->GetCompuInternalToPhys()->GetCompuScaleCount());
    auto* voltage = dynamic_cast<CZovODXValue*>(structure->GetParamByShortName(u"SupplyVoltage").Get());
    auto* voltageDop = dynamic_cast<CZovODXDataObjectProp*>(voltage->GetDop(m_base).Get());
    ASSERT_TRUE(voltageDop && voltageDop->GetUnit());
    EXPECT_EQ(u"V", voltageDop->GetUnit()->GetDisplayName());
}

TEST_F(UdsEcuLoad, DtcReadDecodesRecordsThroughTheDtcDop) {
    CZovODXService& service = Service(*m_base, u"ReadDtcByStatusMask");
    auto* records = dynamic_cast<CZovODXValue*>(PosParam(service, u"DtcRecords"));
    ASSERT_TRUE(records);
    // The way to the trouble codes leads from the parameter over the field and its structure to
    // the DTC parameter and its DOP. A dynamic_cast to the wrong kind gives null, so each result
    // is asserted before the next step uses it.
    auto* field = dynamic_cast<CZovODXEndOfPduField*>(records->GetDop(m_base).Get());
    ASSERT_TRUE(field && field->GetBasicStructure());
    EXPECT_EQ(u"DtcRecord", field->GetBasicStructure()->GetShortName());
    auto* dtcParam = dynamic_cast<CZovODXValue*>(field->GetBasicStructure()->GetParamByShortName(u"Dtc").Get());
    ASSERT_TRUE(dtcParam);
    auto* dtcDop = dynamic_cast<CZovODXDtcDop*>(dtcParam->GetDop(m_base).Get());
    ASSERT_TRUE(dtcDop);
    ASSERT_EQ(2u, dtcDop->GetDtcCount());
    CZovODXDtc* p0100 = dtcDop->GetDtcByIndex(0).Get();
    // 65536 is 0x010000; its upper two bytes, 0x0100, are the P0100 shown as display code.
    EXPECT_EQ(65536u, p0100->GetTroubleCode());
    EXPECT_EQ(u"P0100", p0100->GetDisplayTroubleCode());
    EXPECT_EQ(u"2", p0100->GetLevel());
    CZovODXDtc* u0100 = dtcDop->GetDtcByIndex(1).Get();
    // The upper two bytes are 0xC100. Their two top bits, 11, stand for the letter U, and the
    // remaining bits read 0100, which gives U0100.
    EXPECT_EQ(0xC10000u, u0100->GetTroubleCode());
    EXPECT_EQ(u"Lost communication with engine control module", u0100->GetText());
    ASSERT_TRUE(u0100->GetSdgs());
    CZovODXSdg& group = *u0100->GetSdgs()->GetSdgByIndex(0);
    EXPECT_EQ(u"Workshop", group.GetCaption()->GetShortName());
    auto* hint = dynamic_cast<CZovODXSd*>(group.GetSdBaseByIndex(0).Get());
    ASSERT_TRUE(hint && hint->GetSemInfo());
    EXPECT_EQ(u"Hint", *hint->GetSemInfo());
}

TEST_F(UdsEcuLoad, NegativeResponsesIncludeTheProtocolsGlobalOne) {
    CZovODXService& service = Service(*m_base, u"ExtendedSession");
    // The order counts as well: the response at index 0 comes before the global one, which is
    // added behind it.
    ASSERT_EQ(2u, service.GetNegResponseCount());
    EXPECT_EQ(u"NR_General", service.GetNegResponseByIndex(0)->GetShortName());
    EXPECT_EQ(u"GNR_General", service.GetNegResponseByIndex(1)->GetShortName());
    // The NRC names its DOP by short name; the base variant sees the protocol's.
    auto* nrc = dynamic_cast<CZovODXValue*>(service.GetNegResponseByIndex(0)->GetParamByShortName(u"NRC").Get());
    ASSERT_TRUE(nrc);
    ASSERT_TRUE(nrc->GetDop(m_base));
    // The prefix of the id shows which layer the DOP was found in.
    EXPECT_EQ(u"PR_UDSOnCAN.DOP_NRC", nrc->GetDop(m_base)->GetID());
}

TEST_F(UdsEcuLoad, ServicesTakeTheProtocolsComparams) {
    CZovODXService& service = Service(*m_base, u"ReadVin");
    ASSERT_TRUE(service.GetComparamSpec());
    EXPECT_EQ(u"ISO_15765_3_on_ISO_15765_2", service.GetComparamSpec()->GetID());
    // Values are compared as text, the way the document gives them: the u"50000" of CP_P2Max is 50
    // ms.
    for (const auto& [id, value] : kComparams) {
        CZovODXComparam* comparam = service.GetComParamByID(id).Get();
        ASSERT_TRUE(comparam) << Narrow(id);
        ASSERT_TRUE(comparam->GetValue()) << Narrow(id);
        EXPECT_EQ(value, comparam->GetValue()->GetValue()) << Narrow(id);
    }
    ASSERT_TRUE(service.GetSdgs());
    CZovODXSdg& access = *service.GetSdgs()->GetSdgByIndex(0);
    EXPECT_EQ(u"Access", access.GetCaption()->GetShortName());
    EXPECT_EQ(2u, access.GetSdBaseCount());
}

TEST_F(UdsEcuLoad, EcuVariantsInheritTheServicesAndCarryTheirPatterns) {
    CZovODXEcuVariant* hw1 = m_container->GetEcuVariantByID(u"EV_DemoEcu_HW1").Get();
    CZovODXEcuVariant* hw2 = m_container->GetEcuVariantByID(u"EV_DemoEcu_HW2").Get();
    ASSERT_TRUE(hw1 && hw2);
    for (const char16_t* name : {u"ExtendedSession", u"ReadVin", u"ReadHardwareVersion", u"ReadEcuStatus",
                                 u"ReadDtcByStatusMask", u"StartSelfTest"}) {
        EXPECT_TRUE(hw1->GetServiceBySN(name)) << Narrow(name);
        EXPECT_TRUE(hw2->GetServiceBySN(name)) << Narrow(name);
    }
    // A service that one variant defines itself must not reach its sibling through the base
    // variant they share.
    EXPECT_FALSE(hw1->GetServiceBySN(u"ReadBootVersion"));
    ASSERT_TRUE(hw2->GetServiceBySN(u"ReadBootVersion"));
    // 61824 is 0xF180. The request is described from hw2, the layer that defines the service.
    EXPECT_EQ("CODED-CONST SID_RQ @0.0 cv=34 ct=1/8 | CODED-CONST DataIdentifier @1.0 cv=61824 ct=1/16",
              DescribeParams(*hw2->GetServiceBySN(u"ReadBootVersion")->GetRequest(), hw2));

    const std::vector<std::pair<CZovODXEcuVariant*, std::u16string>> expected = {{hw1, u"H01"}, {hw2, u"H02"}};
    for (const auto& [variant, value] : expected) {
        ASSERT_EQ(1u, variant->GetEcuVariantPatternCount());
        CZovODXEcuVariantPattern* pattern = variant->GetEcuVariantPatternByIndex(0).Get();
        ASSERT_EQ(1u, pattern->GetMatchingParameterCount());
        CZovODXMatchingParameter* parameter = pattern->GetMatchingParameterByIndex(0).Get();
        // The two patterns differ only in the expected value. Service and output parameter are
        // given by short name, so they have to be looked up from the variant, where the service is
        // an inherited one.
        EXPECT_EQ(value, parameter->GetExpectedValue());
        EXPECT_EQ(u"ReadHardwareVersion", parameter->GetDiagCommSnRef());
        EXPECT_EQ(u"HardwareVersion", parameter->GetOutParamIfSnRef());
        // What the identification runs is found from the variant.
        CZovODXService* identify = variant->GetServiceBySN(parameter->GetDiagCommSnRef()).Get();
        ASSERT_TRUE(identify);
        EXPECT_TRUE(PosParam(*identify, parameter->GetOutParamIfSnRef()));
    }
}

}  // namespace
