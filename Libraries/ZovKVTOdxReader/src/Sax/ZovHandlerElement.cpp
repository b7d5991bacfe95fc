#include "ZovKVTOdxReader/Sax/ZovHandlerElement.h"

#include <cstring>

void CZovHandlerElement::Enter(std::vector<Edge>& edges, std::u16string_view name, CZovHandlerElement& target) {
    for (Edge& edge : edges) {
        if (edge.name == name) {
            edge.target = &target;
            return;
        }
    }
    edges.push_back(Edge{name, &target});
}

CZovHandlerElement* CZovHandlerElement::Find(const std::vector<Edge>& edges, std::u16string_view name) {
    const size_t length = name.size();
    if (length == 0) {
        for (const Edge& edge : edges)
            if (edge.name.empty()) return edge.target;
        return nullptr;
    }
    const char16_t last = name[length - 1];
    for (const Edge& edge : edges)
        if (edge.name.size() == length && edge.name[length - 1] == last &&
            std::memcmp(edge.name.data(), name.data(), length * sizeof(char16_t)) == 0)
            return edge.target;
    return nullptr;
}

void CZovHandlerElement::AddElement(CZovHandlerElement& element, const char16_t* name, CZovHandlerElement& child) {
    element.m_mapElements.SetAt(CZovHandlerElementName{name}, &child);
    Enter(element.m_elementEdges, name, child);
}

void CZovHandlerElement::AddType(CZovHandlerElement& element, const char16_t* typeName, CZovHandlerElement& typed) {
    element.m_mapTypes.SetAt(CZovHandlerElementName{typeName}, &typed);
    Enter(element.m_typeEdges, typeName, typed);
}

CZovHandlerElement* CZovHandlerElement::FindElement(std::u16string_view name) const {
    return Find(m_elementEdges, name);
}

CZovHandlerElement* CZovHandlerElement::FindType(std::u16string_view typeName) const {
    return Find(m_typeEdges, typeName);
}
