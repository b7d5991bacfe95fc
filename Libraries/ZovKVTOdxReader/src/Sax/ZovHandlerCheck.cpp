/*
 * Keeps the two stacks a check pass can work with and lays out the element tree for passes that
 * look through a document's layers. LayerListElements takes the pass's layer start and ODX end
 * functions and links ODX, the layer container, its five lists and their layers, so the pass only
 * sets root as its root element and waits for the callbacks.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerCheck.h"

CZovHandlerCheck::~CZovHandlerCheck() = default;

// The stack only borrows the element: PopNode hands the same pointer back and nothing here deletes
// it.
void CZovHandlerCheck::PushNode(CZovHandlerElement* element) { m_stackNodes.push_back(element); }

CZovHandlerElement* CZovHandlerCheck::PopNode() {
    if (m_stackNodes.empty()) return nullptr;
    CZovHandlerElement* element = m_stackNodes.back();
    m_stackNodes.pop_back();
    return element;
}

void CZovHandlerCheck::PushInt(uintptr_t value) { m_stackInts.push_back(value); }

uintptr_t CZovHandlerCheck::PopInt() {
    // A pushed 0 looks the same as an empty stack to the caller.
    if (m_stackInts.empty()) return 0;
    const uintptr_t value = m_stackInts.back();
    m_stackInts.pop_back();
    return value;
}

void CZovHandlerCheck::RegisterOdxRoot(CZovHandlerElement& root, CZovHandlerElement& odx) {
    CZovHandlerElement::AddElement(root, u"ODX", odx);
}

CZovHandlerCheck::LayerListElements::LayerListElements(CZovHandlerElement::StartFn layerStart,
                                                       CZovHandlerElement::EndFn odxEnd)
    : odx(nullptr, nullptr, odxEnd),
      ecuSharedData(layerStart, nullptr, nullptr),
      protocol(layerStart, nullptr, nullptr),
      functionalGroup(layerStart, nullptr, nullptr),
      baseVariant(layerStart, nullptr, nullptr),
      ecuVariant(layerStart, nullptr, nullptr),
      comparamSpec(&StartNotSupported, nullptr, nullptr),
      vehicleInfoSpec(&StartNotSupported, nullptr, nullptr),
      flash(&StartNotSupported, nullptr, nullptr),
      multipleEcuJobSpec(&StartNotSupported, nullptr, nullptr) {
    using E = CZovHandlerElement;
    RegisterOdxRoot(root, odx);
    E::AddElement(odx, u"DIAG-LAYER-CONTAINER", diagLayerContainer);
    // These four categories hold no layers here, but they are linked so that their start tags
    // reach StartNotSupported instead of counting as unknown elements.
    E::AddElement(odx, u"COMPARAM-SPEC", comparamSpec);
    E::AddElement(odx, u"VEHICLE-INFO-SPEC", vehicleInfoSpec);
    E::AddElement(odx, u"FLASH", flash);
    E::AddElement(odx, u"MULTIPLE-ECU-JOB-SPEC", multipleEcuJobSpec);
    E::AddElement(diagLayerContainer, u"PROTOCOLS", protocols);
    E::AddElement(diagLayerContainer, u"FUNCTIONAL-GROUPS", functionalGroups);
    E::AddElement(diagLayerContainer, u"ECU-SHARED-DATAS", ecuSharedDatas);
    E::AddElement(diagLayerContainer, u"BASE-VARIANTS", baseVariants);
    E::AddElement(diagLayerContainer, u"ECU-VARIANTS", ecuVariants);
    // The five layer kinds share layerStart, which is passed just the handler and the attributes,
    // so the call itself does not name the kind.
    E::AddElement(ecuSharedDatas, u"ECU-SHARED-DATA", ecuSharedData);
    E::AddElement(protocols, u"PROTOCOL", protocol);
    E::AddElement(functionalGroups, u"FUNCTIONAL-GROUP", functionalGroup);
    E::AddElement(baseVariants, u"BASE-VARIANT", baseVariant);
    E::AddElement(ecuVariants, u"ECU-VARIANT", ecuVariant);
}
