/*
 * Appends the ID of each layer start tag its element tree reaches; a layer without ID is left out,
 * and IDs accumulate until Reset.
 */
#include "ZovHandlerLayerIndex.h"

CZovHandlerLayerIndex::CZovHandlerLayerIndex()
    : m_elems(&LayerStart, nullptr) {
    SetRootElement(&m_elems.root);
}

CZovHandlerLayerIndex::~CZovHandlerLayerIndex() = default;

void CZovHandlerLayerIndex::LayerStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    auto& self = static_cast<CZovHandlerLayerIndex&>(handler);
    if (const XMLCh* id = attributes.getValue(u"ID")) self.m_layerIds.emplace_back(id);
}
