/*
 * Scans a document for its layers and for the parents of its ECU variants, without building layer
 * objects. Layer start tags add their IDs to the facts; base variant IDs are also kept for the
 * length of the document. Each PARENT-REF inside an ECU variant is then checked against them, and
 * a parent not found there is recorded together with the variant in the table of contents, the
 * facts or both, whichever are set. Documents of the other categories listed in the constructor
 * end the pass with an error.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerTableOfContent.h"

#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"

#include <string_view>

namespace {

constexpr char16_t kTocId[] = u"ID";
constexpr char16_t kTocIdRef[] = u"ID-REF";

CZovHandlerTableOfContent& TocSelf(CZovHandlerXml& handler) { return static_cast<CZovHandlerTableOfContent&>(handler); }

}  // namespace

CZovHandlerTableOfContent::CZovHandlerTableOfContent()
    : m_elemOdx(nullptr, nullptr, &OdxEnd),
      m_elemComparamSpec(&StartNotSupported, nullptr, nullptr),
      m_elemVehicleInfoSpec(&StartNotSupported, nullptr, nullptr),
      m_elemFlash(&StartNotSupported, nullptr, nullptr),
      m_elemMultipleEcuJobSpec(&StartNotSupported, nullptr, nullptr),
      m_elemProtocol(&LayerStart, nullptr, nullptr),
      m_elemFunctionalGroup(&LayerStart, nullptr, nullptr),
      m_elemEcuSharedData(&LayerStart, nullptr, nullptr),
      m_elemBaseVariant(&BaseVariantStart, nullptr, nullptr),
      m_elemEcuVariant(&EcuVariantStart, nullptr, &EcuVariantEnd),
      m_elemParentRef(&ParentRefStart, nullptr, nullptr) {
    using E = CZovHandlerElement;
    RegisterOdxRoot(m_elemRoot, m_elemOdx);
    E::AddElement(m_elemOdx, u"DIAG-LAYER-CONTAINER", m_elemDiagLayerContainer);
    E::AddElement(m_elemOdx, u"COMPARAM-SPEC", m_elemComparamSpec);
    E::AddElement(m_elemOdx, u"VEHICLE-INFO-SPEC", m_elemVehicleInfoSpec);
    E::AddElement(m_elemOdx, u"FLASH", m_elemFlash);
    E::AddElement(m_elemOdx, u"MULTIPLE-ECU-JOB-SPEC", m_elemMultipleEcuJobSpec);

    E::AddElement(m_elemDiagLayerContainer, u"PROTOCOLS", m_elemProtocols);
    E::AddElement(m_elemDiagLayerContainer, u"FUNCTIONAL-GROUPS", m_elemFunctionalGroups);
    E::AddElement(m_elemDiagLayerContainer, u"ECU-SHARED-DATAS", m_elemEcuSharedDatas);
    E::AddElement(m_elemDiagLayerContainer, u"BASE-VARIANTS", m_elemBaseVariants);
    E::AddElement(m_elemDiagLayerContainer, u"ECU-VARIANTS", m_elemEcuVariants);

    E::AddElement(m_elemProtocols, u"PROTOCOL", m_elemProtocol);
    E::AddElement(m_elemFunctionalGroups, u"FUNCTIONAL-GROUP", m_elemFunctionalGroup);
    E::AddElement(m_elemEcuSharedDatas, u"ECU-SHARED-DATA", m_elemEcuSharedData);
    E::AddElement(m_elemBaseVariants, u"BASE-VARIANT", m_elemBaseVariant);
    E::AddElement(m_elemEcuVariants, u"ECU-VARIANT", m_elemEcuVariant);

    // The four kinds share the same PARENT-REFS element, so ParentRefStart cannot tell from its
    // position which kind it is in and relies on m_bInEcuVariant. ECU-SHARED-DATA is left out of
    // the loop as it gets IMPORT-REFS but no PARENT-REFS.
    for (CZovHandlerElement* layer : {&m_elemProtocol, &m_elemFunctionalGroup, &m_elemBaseVariant, &m_elemEcuVariant}) {
        E::AddElement(*layer, u"PARENT-REFS", m_elemParentRefs);
        E::AddElement(*layer, u"IMPORT-REFS", m_elemImportRefs);
    }
    E::AddElement(m_elemEcuSharedData, u"IMPORT-REFS", m_elemImportRefs);
    E::AddElement(m_elemParentRefs, u"PARENT-REF", m_elemParentRef);
    E::AddElement(m_elemImportRefs, u"IMPORT-REF", m_elemImportRef);

    SetRootElement(&m_elemRoot);
}

CZovHandlerTableOfContent::~CZovHandlerTableOfContent() = default;

// A pass may end by an exception in the middle of an ECU variant, in which case neither
// EcuVariantEnd nor OdxEnd runs. Resetting here keeps the flag and the IDs of that document out of
// the next one. The facts and the table are not emptied, so they gather results over several
// passes.
void CZovHandlerTableOfContent::startDocument() {
    CZovHandlerCheck::startDocument();
    m_setBaseVariantIds.RemoveAll();
    m_strEcuVariantId.clear();
    m_bInEcuVariant = false;
}

void CZovHandlerTableOfContent::OdxEnd(CZovHandlerXml& handler) { TocSelf(handler).m_setBaseVariantIds.RemoveAll(); }

void CZovHandlerTableOfContent::LayerStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    CZovHandlerTableOfContent& self = TocSelf(handler);
    if (!self.m_pFacts) return;
    if (const XMLCh* id = attributes.getValue(kTocId)) self.m_pFacts->layerIds.emplace_back(id);
}

void CZovHandlerTableOfContent::BaseVariantStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    LayerStart(handler, attributes);
    // Kept even when no facts are collected, since ParentRefStart needs the set for the table of
    // contents too.
    if (const XMLCh* id = attributes.getValue(kTocId)) TocSelf(handler).m_setBaseVariantIds.SetAt(std::u16string(id), true);
}

void CZovHandlerTableOfContent::EcuVariantStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    LayerStart(handler, attributes);
    CZovHandlerTableOfContent& self = TocSelf(handler);
    // An ECU variant without ID records nothing: there is nothing a load could queue for it.
    if (const XMLCh* id = attributes.getValue(kTocId)) {
        self.m_strEcuVariantId = id;
        self.m_bInEcuVariant = true;
    }
}

// The ID string keeps its old value; the flag alone says whether it is valid.
void CZovHandlerTableOfContent::EcuVariantEnd(CZovHandlerXml& handler) { TocSelf(handler).m_bInEcuVariant = false; }

void CZovHandlerTableOfContent::ParentRefStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    CZovHandlerTableOfContent& self = TocSelf(handler);
    if (!self.m_bInEcuVariant) return;  // parents of protocols, functional groups and base variants
    const XMLCh* idRef = attributes.getValue(kTocIdRef);
    if (!idRef || (!self.m_pTableOfContent && !self.m_pFacts)) return;
    // Example: ECU variant EV1 names parent BV1. If a BASE-VARIANT BV1 was met earlier in this
    // document, nothing is recorded. Otherwise EV1 is filed under BV1, and a loader that looks up
    // BV1 can queue EV1. The test knows base variants alone, so a parent of another kind is
    // recorded even if this document defines it.
    const std::u16string_view parent(idRef);
    if (const bool* isBaseVariant = self.m_setBaseVariantIds.Find(parent); isBaseVariant && *isBaseVariant) return;
    if (self.m_pTableOfContent) self.m_pTableOfContent->Add(std::u16string(parent), self.m_strEcuVariantId);
    if (self.m_pFacts) self.m_pFacts->variantParents.emplace_back(parent, self.m_strEcuVariantId);
}
