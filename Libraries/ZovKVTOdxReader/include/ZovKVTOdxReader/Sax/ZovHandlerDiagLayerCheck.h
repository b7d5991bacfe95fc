#pragma once
// Check pass: does a document define the diagnostic layer with a given ID? Only the ID attribute
// of the five layer kinds directly below their lists counts; the content of every layer is
// skipped. The pass ends as a success at the start tag of the matching layer, with
// ODX_E_DIAG_LAYER_ANALYSIS at the end of an ODX document without it, and with
// ODX_E_CATEGORY_NOT_SUPPORTED at once for a document of another category.

#include "ZovKVTOdxReader/Sax/ZovHandlerCheck.h"

#include <string>

class CZovHandlerDiagLayerCheck : public CZovHandlerCheck {
public:
    explicit CZovHandlerDiagLayerCheck(std::u16string wantedId);
    ~CZovHandlerDiagLayerCheck() override;

    const std::u16string& GetWantedId() const { return m_strWantedId; }

    // A document that ends without the pass having found the layer did not define it, also when
    // its root was not ODX (the whole document was skipped then).
    void endDocument() override;

private:
    static void OdxEnd(CZovHandlerXml& handler);
    static void LayerStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes);

    LayerListElements m_elems;
    std::u16string m_strWantedId;
};
