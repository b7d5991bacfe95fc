#include "Service/UdsEcuDatabase.h"

#include "Coding/ParamModel.h"

#include <ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h>
#include <ZovKVTOdxReader/Sax/ZovODXProjectFolder.h>
#include <ZovKVTOdxReader/Sax/ZovSaxParser.h>
#include <ZovKVTOdxReader/Testing/ZovODXModelSetters.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXElementIdNotFoundException.h>
#include <ZovKVTOdxReader/ZovODXElementTable.h>
#include <ZovKVTOdxReader/ZovODXFinalizable.h>
#include <ZovKVTOdxReader/ZovODXObjectNotFoundException.h>
#include <ZovKVTOdxReader/ZovODXPostProcessable.h>
#include <ZovKVTOdxReader/ZovODXReferenceFailure.h>

#include <Zov/Platform/Text.h>

#include <xercesc/util/PlatformUtils.hpp>

#include <filesystem>
#include <set>

namespace ServiceTest {

namespace fs = std::filesystem;
using Zov::Pointer::CPtrOwn;
using IdFlags = CZovHandlerDlcLoad::IdFlags;

const std::vector<std::pair<std::u16string, std::u16string>> kComparams = {
    {u"ISO.COMPARAM.BAUDRATE.ID", u"500000"},  {u"ISO.COMPARAM.TIMEOUT.ID", u"1000"},
    {u"ISO.COMPARAM.BSMax.ID", u"0"},          {u"ISO.COMPARAM.STMin.ID", u"0"},
    {u"ISO.COMPARAM.ZOVSA.ID", u"0"},          {u"ISO.COMPARAM.ZOVSREQID.ID", u"2016"},
    {u"ISO.COMPARAM.ZOVSRESID.ID", u"2024"},   {u"ISO.COMPARAM.AddressMode.ID", u"0"},
    {u"ISO.COMPARAM.ZOVS11B29BID.ID", u"0"},   {u"ISO.COMPARAM.ZOVSFDLC.ID", u"0"},
    // Referenced by the protocol layer of the database.
    {u"ISO_15765_3.CP_P2Max", u"50"},          {u"ISO_15765_3.CP_P2Star", u"5000"},
    {u"ISO_15765_2.CP_CanPhysReqId", u"2016"}, {u"ISO_15765_2.CP_CanRespUSDTId", u"2024"}};

namespace {

const fs::path kFolder = fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu";
// The ODX ID under which the protocol of the database refers to its comparam spec.
constexpr const char16_t* kReferencedSpecId = u"CPS_ISO_15765_3";

// An unsigned 32-bit DOP whose physical value is the coded one, for the stand-in's comparams.
CPtrOwn<CZovODXDataObjectProp> MakeUInt32Dop(CZovHandlerIdRef& ids) {
    auto* dop = new ZovODXTesting::Named<CZovODXDataObjectProp>();
    dop->Identify(u"UInt32", u"SVC.DOP_UInt32", ids.Lookup(u"SVC.DOP_UInt32"));
    ZovODXModelTestAccess::SetDiagCodedType(*dop, ParamModel::Std(DATATYPE_A_UINT32, 32));
    ZovODXModelTestAccess::SetPhysicalType(*dop, ParamModel::Physical(DATATYPE_A_UINT32));
    ZovODXModelTestAccess::SetCompuMethod(*dop, ParamModel::Identical());
    return CPtrOwn<CZovODXDataObjectProp>(dop);
}

}  // namespace

UdsEcuDatabase::UdsEcuDatabase() {
    xercesc::XMLPlatformUtils::Initialize();
    m_loadCode = Load();
    if (m_loadCode == 0) m_failure = Finish();
}

UdsEcuDatabase::~UdsEcuDatabase() {
    m_created.RemoveAll();
    m_root = {};
    xercesc::XMLPlatformUtils::Terminate();
}

CZovODXDiagLayerContainer* UdsEcuDatabase::Container() const {
    return dynamic_cast<CZovODXDiagLayerContainer*>(m_root.Get());
}

CZovODXBaseVariant* UdsEcuDatabase::Base() const {
    CZovODXDiagLayerContainer* container = Container();
    return container ? container->GetBaseVariantByID(u"BV_DemoEcu").Get() : nullptr;
}

uint32_t UdsEcuDatabase::Load() {
    CZovSaxParser parser(kFolder, false);
    const std::vector<fs::path> documents = CZovODXProjectFolder::ListLayerDocuments(kFolder);
    const std::shared_ptr<const CZovTableOfContent> table = CZovODXProjectFolder::GetTableOfContent(parser, kFolder);
    IdFlags pending{Zov::Collection::BucketCount::Large};
    IdFlags loadedIds{Zov::Collection::BucketCount::Large};
    IdFlags specs{Zov::Collection::BucketCount::Large};
    std::set<fs::path> loaded;
    fs::path current = kFolder / "DemoEcu.odx";
    for (;;) {
        CZovHandlerDlcLoad handler;
        handler.SetRootObject(m_root);
        handler.SetIdRef(&m_ids);
        handler.SetComparamSpecIds(&specs);
        handler.SetPendingIds(&pending);
        handler.SetLoadedIds(&loadedIds);
        handler.SetTableOfContent(table.get());
        std::unique_ptr<xercesc::InputSource> source = CZovODXProjectFolder::OpenDocument(current);
        if (!source) return 1;
        loaded.insert(current);
        if (const uint32_t result = parser.Parse(handler, *source)) return result;
        m_root = handler.GetRootObject();
        for (const auto& object : handler.GetCreatedObjects()) m_created.AddTail(object);

        const std::u16string* wanted = nullptr;
        for (const auto& entry : pending)
            if (entry.value) {
                wanted = &entry.key;
                break;
            }
        if (!wanted) return 0;
        auto next = CZovODXProjectFolder::FindLayerDocument(parser, documents, *wanted,
                                                            [&](const fs::path& p) { return loaded.count(p) > 0; });
        if (!next) return 1;
        current = *next;
    }
}

std::string UdsEcuDatabase::Finish() {
    // The stand-in for the comparam-spec pass.
    auto* spec = new ZovODXTesting::ComparamSpec();
    spec->setID(kComparamSpecId);
    spec->setShortName(u"ISO_15765_on_CAN");
    spec->setNumericId(m_ids.Lookup(kReferencedSpecId));
    CPtrOwn<CZovODXDataObjectProp> dop = MakeUInt32Dop(m_ids);
    m_created.AddTail(CPtrOwn<CZovODXBase>(dop));
    ZovODXTesting::ComparamSpec::ComparamList comparams;
    for (const auto& [id, value] : kComparams) {
        auto* comparam = new ZovODXTesting::Comparam();
        comparam->setID(id);
        comparam->setShortName(id);
        comparam->setNumericId(m_ids.Lookup(id));
        comparam->setPhysicalDefaultValue(value);
        comparam->setDataObjectPropRef(dop->getNumericId());
        comparams.AddTail(CPtrOwn<CZovODXComparam>(comparam));
        m_created.AddTail(CPtrOwn<CZovODXBase>(comparams.GetTail()));
    }
    spec->setComparams(comparams);
    CZovODXComparamSpec::DopList dops;
    dops.AddTail(CPtrOwn<CZovODXDopBase>(dop));
    spec->setDops(dops);
    m_created.AddTail(CPtrOwn<CZovODXBase>(CPtrOwn<CZovODXComparamSpec>(spec)));

    // What the load driver does after the passes.
    CZovODXElementTable elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    for (const auto& object : m_created)
        if (auto* element = dynamic_cast<CZovODXElementId*>(object.Get())) element->ResolveNumericId(elements);
    try {
        uint32_t failure = 0;
        for (const auto& object : m_created)
            if (auto* processable = dynamic_cast<IZovODXPostProcessable*>(object.Get()))
                processable->PostProcess(elements, failure);
    } catch (const CZovODXElementIdNotFoundException& e) {
        return "unresolved: " + Zov::Platform::Narrow(FormatReferenceFailure(e, m_ids));
    } catch (const CZovODXObjectNotFoundException& e) {
        return "unresolved: " + Zov::Platform::Narrow(FormatReferenceFailure(e, m_ids));
    }
    CPtrOwn<CZovODXDiagLayerContainer> container = Zov::Pointer::DynamicPtrCast<CZovODXDiagLayerContainer>(m_root);
    if (!container) return "no container";
    for (const auto* kind : {&m_ids.GetEcuSharedDataIds(), &m_ids.GetProtocolIds(), &m_ids.GetFunctionalGroupIds(),
                             &m_ids.GetBaseVariantIds(), &m_ids.GetEcuVariantIds()}) {
        for (uint32_t id : *kind) {
            CZovODXElementId* const* found = elements.Find(id);
            auto* layer = found ? dynamic_cast<CZovODXDiagLayer*>(*found) : nullptr;
            if (!layer) continue;
            if (const uint32_t code =
                    layer->BuildInheritanceRelation(container, m_ids, m_created, container->GetComparamManager().Get()))
                return "inheritance of " + Zov::Platform::Narrow(layer->GetID()) + ": " + std::to_string(code);
        }
    }
    for (const auto& object : m_created)
        if (auto* finalizable = dynamic_cast<IZovODXFinalizable*>(object.Get())) finalizable->Finalize();
    container->CollectVolatile();
    return "";
}

}  // namespace ServiceTest
