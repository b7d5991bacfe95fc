#include "ZovKVTOdxReader/Sax/ZovHandlerCheck.h"

CZovHandlerCheck::~CZovHandlerCheck() = default;

void CZovHandlerCheck::PushNode(CZovHandlerElement* element) { m_stackNodes.push_back(element); }

CZovHandlerElement* CZovHandlerCheck::PopNode() {
    if (m_stackNodes.empty()) return nullptr;
    CZovHandlerElement* element = m_stackNodes.back();
    m_stackNodes.pop_back();
    return element;
}

void CZovHandlerCheck::PushInt(uintptr_t value) { m_stackInts.push_back(value); }

uintptr_t CZovHandlerCheck::PopInt() {
    if (m_stackInts.empty()) return 0;
    const uintptr_t value = m_stackInts.back();
    m_stackInts.pop_back();
    return value;
}

void CZovHandlerCheck::RegisterOdxRoot(CZovHandlerElement& root, CZovHandlerElement& odx) {
    CZovHandlerElement::AddElement(root, u"ODX", odx);
}
