#include "ZovKVTOdxReader/Sax/ZovHandlerElement.h"

void CZovHandlerElement::AddElement(CZovHandlerElement& element, const char16_t* name, CZovHandlerElement& child) {
    element.m_mapElements.SetAt(CZovHandlerElementName{name}, &child);
}

void CZovHandlerElement::AddType(CZovHandlerElement& element, const char16_t* typeName, CZovHandlerElement& typed) {
    element.m_mapTypes.SetAt(CZovHandlerElementName{typeName}, &typed);
}

CZovHandlerElement* CZovHandlerElement::FindElement(std::u16string_view name) const {
    CZovHandlerElement* const* child = m_mapElements.Find(name);
    return child ? *child : nullptr;
}

CZovHandlerElement* CZovHandlerElement::FindType(std::u16string_view typeName) const {
    CZovHandlerElement* const* typed = m_mapTypes.Find(typeName);
    return typed ? *typed : nullptr;
}
