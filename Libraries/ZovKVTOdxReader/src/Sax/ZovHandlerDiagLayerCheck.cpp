/*
 * Tells whether a document defines the layer with a wanted ID, and answers by the way the pass
 * ends: the first match finishes it early, while reaching the end of ODX or of the document raises
 * ODX_E_DIAG_LAYER_ANALYSIS.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerDiagLayerCheck.h"

#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <string_view>
#include <utility>

CZovHandlerDiagLayerCheck::CZovHandlerDiagLayerCheck(std::u16string wantedId)
    : m_elems(&LayerStart, &OdxEnd),
      m_strWantedId(std::move(wantedId)) {
    SetRootElement(&m_elems.root);
}

CZovHandlerDiagLayerCheck::~CZovHandlerDiagLayerCheck() = default;

void CZovHandlerDiagLayerCheck::OdxEnd(CZovHandlerXml&) { RaiseError(ODX_E_DIAG_LAYER_ANALYSIS); }

void CZovHandlerDiagLayerCheck::endDocument() { RaiseError(ODX_E_DIAG_LAYER_ANALYSIS); }

void CZovHandlerDiagLayerCheck::LayerStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    const auto& self = static_cast<const CZovHandlerDiagLayerCheck&>(handler);
    const XMLCh* id = attributes.getValue(u"ID");
    // A layer without an ID is passed over and the search goes on.
    if (id && std::u16string_view(id) == self.m_strWantedId) FinishParse();
}
