#include "ZovKVTOdxReader/Sax/ZovHandlerOdxLoad.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"

CZovHandlerOdxLoad::~CZovHandlerOdxLoad() = default;

void CZovHandlerOdxLoad::PushNode(CZovHandlerElement* element) {
    m_stackObjects.push_back(StackEntry{element, m_ptrCurrent, m_ptrParent});
    m_ptrParent = m_ptrCurrent;
}

CZovHandlerElement* CZovHandlerOdxLoad::PopNode() {
    if (m_stackObjects.empty()) {
        m_ptrCurrent.Reset();
        m_ptrParent.Reset();
        return nullptr;
    }
    StackEntry& top = m_stackObjects.back();
    CZovHandlerElement* element = top.element;
    m_ptrCurrent = top.current;
    m_ptrParent = top.parent;
    m_stackObjects.pop_back();
    return element;
}

void CZovHandlerOdxLoad::PushInt(uintptr_t value) { m_stackInts.push_back(value); }

uintptr_t CZovHandlerOdxLoad::PopInt() {
    if (m_stackInts.empty()) return 0;
    const uintptr_t value = m_stackInts.back();
    m_stackInts.pop_back();
    return value;
}

std::u16string CZovHandlerOdxLoad::MakeString(const char16_t* chars, size_t length) {
    if (!m_pIdRef) return CZovHandlerXml::MakeString(chars, length);
    std::u16string pooled;
    m_pIdRef->SetAt(chars, length, pooled);
    return pooled;
}

void CZovHandlerOdxLoad::AssignId(CZovODXElementId& element, const std::u16string& id, uint32_t numericId) {
    element.setID(id);
    element.setNumericId(numericId);
}
