/*
 * Keeps the objects under construction in step with the element stack. Objects lie in one list,
 * and the current and parent objects are positions in it; each stack entry remembers both and the
 * list's length on entry, so leaving an element restores them and drops what it added.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerOdxLoad.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"

#include <cstddef>

CZovHandlerOdxLoad::~CZovHandlerOdxLoad() = default;

const CZovHandlerOdxLoad::ObjectPtr& CZovHandlerOdxLoad::OwnerAt(size_t position) const {
    // Read by loading threads, which may still run while the process exits: never destroyed.
    static const auto* none = new ObjectPtr;
    return position == kNoOwner ? *none : m_owners[position];
}

// Example: a parent object sits at 0 and a child element is entered with ownersBefore 1. Its first
// object is appended at 1; a second one replaces it there, and 0 is untouched.
void CZovHandlerOdxLoad::MakeCurrent(const ObjectPtr& object) {
    // A level replaces the object it made current itself; the enclosing levels' objects stay.
    const size_t levelStart = m_stackObjects.empty() ? 0 : m_stackObjects.back().ownersBefore;
    if (m_current != kNoOwner && m_current >= levelStart) {
        m_owners[m_current] = object;
        return;
    }
    m_owners.push_back(object);
    m_current = m_owners.size() - 1;
}

void CZovHandlerOdxLoad::PushNode(CZovHandlerElement* element) {
    m_stackObjects.push_back(StackEntry{element, m_current, m_parent, m_owners.size()});
    // The current object stays as it is, so an element that creates none works on the enclosing
    // one.
    m_parent = m_current;
}

CZovHandlerElement* CZovHandlerOdxLoad::PopNode() {
    if (m_stackObjects.empty()) {
        m_owners.clear();
        m_current = m_parent = kNoOwner;
        return nullptr;
    }
    const StackEntry top = m_stackObjects.back();
    m_stackObjects.pop_back();
    m_owners.erase(m_owners.begin() + std::ptrdiff_t(top.ownersBefore), m_owners.end());
    m_current = top.current;
    m_parent = top.parent;
    return top.element;
}

void CZovHandlerOdxLoad::PushInt(uintptr_t value) { m_stackInts.push_back(value); }

uintptr_t CZovHandlerOdxLoad::PopInt() {
    // The 0 becomes a null element in ReturnFromType, which then runs no end action.
    if (m_stackInts.empty()) return 0;
    const uintptr_t value = m_stackInts.back();
    m_stackInts.pop_back();
    return value;
}

CZovODXText CZovHandlerOdxLoad::MakeString(const char16_t* chars, size_t length) {
    if (!m_pIdRef) return CZovHandlerXml::MakeString(chars, length);
    return m_pIdRef->Pool(chars ? std::u16string_view(chars, length) : std::u16string_view());
}

void CZovHandlerOdxLoad::AssignId(CZovODXElementId& element, const CZovODXText& id, uint32_t numericId) {
    element.setID(id);
    element.setNumericId(numericId);
}
