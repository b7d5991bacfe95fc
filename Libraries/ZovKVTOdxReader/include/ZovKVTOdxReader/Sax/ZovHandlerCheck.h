#pragma once
// Base of the cheap check passes: a check pass answers one question about a document by the way
// its parse ends (CZovHandlerParseFinish for yes, CZovHandlerParseError with a reader code for no
// or for a violation) and keeps the grammar positions on two plain stacks.

#include "ZovKVTOdxReader/Sax/ZovHandlerXml.h"

#include <vector>

class CZovHandlerCheck : public CZovHandlerXml {
public:
    CZovHandlerCheck() = default;
    ~CZovHandlerCheck() override;

    void PushNode(CZovHandlerElement* element) override;
    CZovHandlerElement* PopNode() override;
    void PushInt(uintptr_t value) override;
    uintptr_t PopInt() override;

protected:
    // The one registration the ODX check passes share: "ODX" as the only child of the root.
    static void RegisterOdxRoot(CZovHandlerElement& root, CZovHandlerElement& odx);

    // The grammar of the passes that look at the layers a document defines: ODX, its
    // DIAG-LAYER-CONTAINER, the five layer lists and their layers (each reported to `layerStart`,
    // its content skipped); the other document categories are not supported.
    struct LayerListElements {
        LayerListElements(CZovHandlerElement::StartFn layerStart, CZovHandlerElement::EndFn odxEnd);
        LayerListElements(const LayerListElements&) = delete;
        LayerListElements& operator=(const LayerListElements&) = delete;

        CZovHandlerElement root;
        CZovHandlerElement odx;
        CZovHandlerElement diagLayerContainer;
        CZovHandlerElement ecuSharedDatas;
        CZovHandlerElement ecuSharedData;
        CZovHandlerElement protocols;
        CZovHandlerElement protocol;
        CZovHandlerElement functionalGroups;
        CZovHandlerElement functionalGroup;
        CZovHandlerElement baseVariants;
        CZovHandlerElement baseVariant;
        CZovHandlerElement ecuVariants;
        CZovHandlerElement ecuVariant;
        CZovHandlerElement comparamSpec;
        CZovHandlerElement vehicleInfoSpec;
        CZovHandlerElement flash;
        CZovHandlerElement multipleEcuJobSpec;
    };

private:
    std::vector<CZovHandlerElement*> m_stackNodes;
    std::vector<uintptr_t> m_stackInts;
};
