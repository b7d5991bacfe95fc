#pragma once
// One position of a SAX handler's element grammar: up to three callbacks and two maps, from child
// element name and from "xsi:type" value to further positions of the same handler. A handler holds
// all its positions by value and wires them in its constructor; the maps own nothing.

#include "Zov/Collection/HashKey.h"
#include "Zov/Collection/HashTable.h"

#include <xercesc/sax2/Attributes.hpp>

#include <cstddef>
#include <string_view>
#include <vector>

class CZovHandlerXml;

// Key of the grammar maps: refers to a name literal of the grammar builder, never copies it.
struct CZovHandlerElementName {
    std::u16string_view text;
    operator std::u16string_view() const noexcept { return text; }
};

template <>
struct Zov::Collection::CHashKeyTraits<CZovHandlerElementName> {
    static uint64_t Hash(std::u16string_view key) noexcept { return HashWideKey(key); }
    static bool Equal(const CZovHandlerElementName& a, std::u16string_view b) noexcept { return a.text == b; }
};

struct CZovHandlerElement {
    // Callbacks are free functions; they reach the handler's state through their first argument.
    using StartFn = void (*)(CZovHandlerXml& handler, const xercesc::Attributes& attributes);
    using TextFn = void (*)(CZovHandlerXml& handler, const char16_t* text, size_t length);
    using EndFn = void (*)(CZovHandlerXml& handler);
    using Map = Zov::Collection::CHashTable<CZovHandlerElementName, const CZovHandlerElementName&,
                                            CZovHandlerElement*, CZovHandlerElement*>;
    static constexpr uint32_t kBuckets = 5;

    CZovHandlerElement() = default;
    CZovHandlerElement(StartFn start, TextFn text, EndFn end) : m_pfnStart(start), m_pfnText(text), m_pfnEnd(end) {}
    CZovHandlerElement(const CZovHandlerElement&) = delete;
    CZovHandlerElement& operator=(const CZovHandlerElement&) = delete;

    // Enter `name` -> `child` (a repeated name replaces the earlier child). `name` must outlive the
    // grammar: pass literals.
    static void AddElement(CZovHandlerElement& element, const char16_t* name, CZovHandlerElement& child);
    static void AddType(CZovHandlerElement& element, const char16_t* typeName, CZovHandlerElement& typed);

    CZovHandlerElement* FindElement(std::u16string_view name) const;
    CZovHandlerElement* FindType(std::u16string_view typeName) const;

    StartFn m_pfnStart = nullptr;
    TextFn m_pfnText = nullptr;
    EndFn m_pfnEnd = nullptr;
    Map m_mapElements{kBuckets};
    Map m_mapTypes{kBuckets};

private:
    // The maps' entries once more, for the lookups of every element a pass meets: a position has
    // few children, and comparing lengths and last characters rules out most of them before a
    // name is read, where the map hashes the whole name first. Listed at a position's first
    // lookup, so building a grammar costs no more than its maps and a pass pays only for the
    // positions its documents reach.
    struct Edge {
        std::u16string_view name;
        CZovHandlerElement* target;
    };
    struct EdgeList {
        bool listed = false;
        std::vector<Edge> edges;
    };
    static CZovHandlerElement* Find(const Map& map, EdgeList& list, std::u16string_view name);

    mutable EdgeList m_elementEdges;
    mutable EdgeList m_typeEdges;
};
