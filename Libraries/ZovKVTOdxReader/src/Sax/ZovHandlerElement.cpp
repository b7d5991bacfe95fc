/*
 * Holds the edges from one element position to its children and to its xsi:type variants. The maps
 * are the source, and the first lookup copies them into flat lists that are then searched in
 * order.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerElement.h"

#include <cstring>

CZovHandlerElement* CZovHandlerElement::Find(const Map& map, EdgeList& list, std::u16string_view name) {
    if (!list.listed) {
        list.edges.reserve(size_t(map.GetCount()));
        for (const auto& entry : map) list.edges.push_back(Edge{entry.key.text, entry.value});
        list.listed = true;
    }
    // Length and last character are compared first because they rule out most names cheaply,
    // PARENT-REF against PARENT-REFS for instance. An empty name has no last character, hence its
    // own branch above that test.
    const size_t length = name.size();
    if (length == 0) {
        for (const Edge& edge : list.edges)
            if (edge.name.empty()) return edge.target;
        return nullptr;
    }
    const char16_t last = name[length - 1];
    for (const Edge& edge : list.edges)
        if (edge.name.size() == length && edge.name[length - 1] == last &&
            std::memcmp(edge.name.data(), name.data(), length * sizeof(char16_t)) == 0)
            return edge.target;
    return nullptr;
}

void CZovHandlerElement::AddElement(CZovHandlerElement& element, const char16_t* name, CZovHandlerElement& child) {
    element.m_mapElements.SetAt(CZovHandlerElementName{name}, &child);
    // Without this reset, a child added after a lookup would never be found.
    element.m_elementEdges = EdgeList();  // listed again at the next lookup
}

void CZovHandlerElement::AddType(CZovHandlerElement& element, const char16_t* typeName, CZovHandlerElement& typed) {
    element.m_mapTypes.SetAt(CZovHandlerElementName{typeName}, &typed);
    element.m_typeEdges = EdgeList();
}

CZovHandlerElement* CZovHandlerElement::FindElement(std::u16string_view name) const {
    return Find(m_mapElements, m_elementEdges, name);
}

CZovHandlerElement* CZovHandlerElement::FindType(std::u16string_view typeName) const {
    return Find(m_mapTypes, m_typeEdges, typeName);
}
