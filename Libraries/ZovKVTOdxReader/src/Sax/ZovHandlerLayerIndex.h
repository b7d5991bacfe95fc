#pragma once
// Check pass that lists the diagnostic layers a document defines: the IDs of the five layer kinds
// directly below their lists in a DIAG-LAYER-CONTAINER, in document order, without reading any
// layer's content. One pass per document answers, for every ID, what a CZovHandlerDiagLayerCheck
// pass for that ID would answer: a layer listed here is one whose start tag that check reaches.
// A pass that fails keeps the layers met before the failure; a document of another category
// lists none.

#include "ZovKVTOdxReader/Sax/ZovHandlerCheck.h"

#include <string>
#include <vector>

class CZovHandlerLayerIndex : public CZovHandlerCheck {
public:
    CZovHandlerLayerIndex();
    ~CZovHandlerLayerIndex() override;

    // Empties the list; the next pass starts from nothing.
    void Reset() { m_layerIds.clear(); }
    const std::vector<std::u16string>& GetLayerIds() const { return m_layerIds; }

private:
    static void LayerStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes);

    LayerListElements m_elems;
    std::vector<std::u16string> m_layerIds;
};
