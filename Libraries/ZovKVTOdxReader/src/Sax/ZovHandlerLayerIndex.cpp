#include "ZovHandlerLayerIndex.h"

CZovHandlerLayerIndex::CZovHandlerLayerIndex()
    : m_elemEcuSharedData(&LayerStart, nullptr, nullptr),
      m_elemProtocol(&LayerStart, nullptr, nullptr),
      m_elemFunctionalGroup(&LayerStart, nullptr, nullptr),
      m_elemBaseVariant(&LayerStart, nullptr, nullptr),
      m_elemEcuVariant(&LayerStart, nullptr, nullptr),
      m_elemComparamSpec(&StartNotSupported, nullptr, nullptr),
      m_elemVehicleInfoSpec(&StartNotSupported, nullptr, nullptr),
      m_elemFlash(&StartNotSupported, nullptr, nullptr),
      m_elemMultipleEcuJobSpec(&StartNotSupported, nullptr, nullptr) {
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
    E::AddElement(m_elemEcuSharedDatas, u"ECU-SHARED-DATA", m_elemEcuSharedData);
    E::AddElement(m_elemProtocols, u"PROTOCOL", m_elemProtocol);
    E::AddElement(m_elemFunctionalGroups, u"FUNCTIONAL-GROUP", m_elemFunctionalGroup);
    E::AddElement(m_elemBaseVariants, u"BASE-VARIANT", m_elemBaseVariant);
    E::AddElement(m_elemEcuVariants, u"ECU-VARIANT", m_elemEcuVariant);
    SetRootElement(&m_elemRoot);
}

CZovHandlerLayerIndex::~CZovHandlerLayerIndex() = default;

void CZovHandlerLayerIndex::LayerStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    auto& self = static_cast<CZovHandlerLayerIndex&>(handler);
    if (const XMLCh* id = attributes.getValue(u"ID")) self.m_layerIds.emplace_back(id);
}
