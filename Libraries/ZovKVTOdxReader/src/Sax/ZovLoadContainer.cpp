// Element actions of the document element and the DIAG-LAYER-CONTAINER with its five layer lists.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXEcuSharedData.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXFunctionalGroup.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"

using namespace ZovLoad;

namespace {

CZovHandlerDlcLoad& Dlc(CZovHandlerXml& handler) { return static_cast<CZovHandlerDlcLoad&>(handler); }

// Start of a layer list: the loader list that collects the layers.
template <class Layer>
void StartLayerList(CZovHandlerXml& handler, const xercesc::Attributes&) {
    Dlc(handler).Create<CZovODXListOwn<Layer>>();
}

}  // namespace

void CZovHandlerDlcLoad::BuildContainerGrammar() {
    m_elemComparamSpec.m_pfnStart = &StartNotSupported;
    m_elemProtocols.m_pfnStart = &StartLayerList<CZovODXProtocol>;
    m_elemFunctionalGroups.m_pfnStart = &StartLayerList<CZovODXFunctionalGroup>;
    m_elemEcuSharedDatas.m_pfnStart = &StartLayerList<CZovODXEcuSharedData>;
    m_elemBaseVariants.m_pfnStart = &StartLayerList<CZovODXBaseVariant>;
    m_elemEcuVariants.m_pfnStart = &StartLayerList<CZovODXEcuVariant>;

    using E = CZovHandlerElement;
    E::AddElement(m_elemRoot, u"ODX", m_elemOdx);
    E::AddElement(m_elemOdx, u"DIAG-LAYER-CONTAINER", m_elemDiagLayerContainer);
    E::AddElement(m_elemOdx, u"COMPARAM-SPEC", m_elemComparamSpec);
    E::AddElement(m_elemOdx, u"VEHICLE-INFO-SPEC", m_elemVehicleInfoSpec);
    E::AddElement(m_elemOdx, u"FLASH", m_elemFlash);
    E::AddElement(m_elemOdx, u"MULTIPLE-ECU-JOB-SPEC", m_elemMultipleEcuJobSpec);
    AddNameElements(m_elemDiagLayerContainer);
    E::AddElement(m_elemDiagLayerContainer, u"PROTOCOLS", m_elemProtocols);
    E::AddElement(m_elemDiagLayerContainer, u"FUNCTIONAL-GROUPS", m_elemFunctionalGroups);
    E::AddElement(m_elemDiagLayerContainer, u"ECU-SHARED-DATAS", m_elemEcuSharedDatas);
    E::AddElement(m_elemDiagLayerContainer, u"BASE-VARIANTS", m_elemBaseVariants);
    E::AddElement(m_elemDiagLayerContainer, u"ECU-VARIANTS", m_elemEcuVariants);
}
