#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include "Coding/ZovKVTHotPath.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>

#include <algorithm>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace {

// A structure that gets children usually gets several: the lists start with room for a few,
// instead of growing through one, two and four entries.
constexpr size_t kFirstChildren = 8;
// A reservation beyond this many children is left to growth: the count comes from a model.
constexpr size_t kMostReservedChildren = 1024;

// Links `node` behind `last` as the newest entry of a coding order; the node's own next link
// stays. A node appended again right behind itself becomes its own previous sibling, so a
// parameter coded twice in a row follows its first place.
void LinkBehind(CZovKVTDataBase* last, CZovKVTDataBase* node) {
    if (!last) return;
    last->fn_SetNextData(node);
    node->fn_SetPreviousData(last);
}

CZovKVTDataBase* EntryAt(const std::vector<CZovKVTDataBase*>& list, uint32_t index) {
    return index < list.size() ? list[index] : nullptr;
}

// The child as the class of node a create asks for, or null when it is of another class.
template <class Node>
Node* As(CZovKVTDataBase* child) {
    if constexpr (std::is_same_v<Node, CZovKVTDataParameter>) return child->fn_AsParameter();
    else if constexpr (std::is_same_v<Node, CZovKVTDataStructure>) return child->fn_AsStructure();
    else return child->fn_AsField();
}

}  // namespace

ZOV_KVT_HOT_PATH
CZovKVTDataStructure::~CZovKVTDataStructure() { DeleteChain(m_firstChild); }

void CZovKVTDataStructure::DeleteChain(CZovKVTDataBase* first) noexcept {
    while (first) {
        CZovKVTDataBase* next = first->m_pNextOwned;
        delete first;
        first = next;
    }
}

std::unique_ptr<CZovKVTDataBase> CZovKVTDataStructure::Clone() const {
    auto copy = std::make_unique<CZovKVTDataStructure>();
    copy->Clone(this);
    return copy;
}

void CZovKVTDataStructure::Clone(const CZovKVTDataBase* source) {
    const CZovKVTDataStructure* from = source ? source->fn_AsStructure() : nullptr;
    if (!from || from == this) return;

    // Build the copy aside first: the source may lie inside this structure's own subtree.
    // A child that stands several times in the source's coding order is cloned once and
    // stands as often in the copy, so the copy has the source's shape.
    std::vector<std::unique_ptr<CZovKVTDataBase>> owned;
    std::vector<CZovKVTDataBase*> codingOrder;
    CZovKVTNameIndex byName;
    std::unordered_map<const CZovKVTDataBase*, CZovKVTDataBase*> cloneOf;
    for (const CZovKVTDataBase* entry : from->m_codingOrder) {
        CZovKVTDataBase*& clone = cloneOf[entry];
        if (!clone) {
            owned.push_back(entry->Clone());
            clone = owned.back().get();
            clone->fn_SetParentData(this);
        }
        LinkBehind(codingOrder.empty() ? nullptr : codingOrder.back(), clone);
        codingOrder.push_back(clone);
        byName.Set(clone->fn_GetShortname(), clone);
    }
    CZovKVTDataBase::Clone(source);

    // The old children go, except the inputs: the input order is neither copied nor emptied,
    // so the inputs it lists stay, reachable through it alone.
    const std::unordered_set<const CZovKVTDataBase*> inputs(m_inputOrder.begin(), m_inputOrder.end());
    CZovKVTDataBase* child = m_firstChild;
    CZovKVTDataBase* doomed = nullptr;
    m_firstChild = m_lastChild = nullptr;
    while (child) {
        CZovKVTDataBase* next = child->m_pNextOwned;
        if (inputs.count(child)) {
            Adopt(child);
        } else {
            child->m_pNextOwned = doomed;
            doomed = child;
        }
        child = next;
    }
    for (auto& made : owned) Adopt(made.release());
    m_codingOrder.swap(codingOrder);
    m_byName.Swap(byName);
    DeleteChain(doomed);
}

void CZovKVTDataStructure::Adopt(CZovKVTDataBase* child) noexcept {
    child->m_pOwner = this;
    child->m_pNextOwned = nullptr;
    (m_lastChild ? m_lastChild->m_pNextOwned : m_firstChild) = child;
    m_lastChild = child;
}

void CZovKVTDataStructure::fn_ReserveChildren(uint32_t count) {
    const size_t children = std::min<size_t>(count, kMostReservedChildren);
    m_codingOrder.reserve(children);
    m_byName.Reserve(children);
}

template <class Node>
ZOV_KVT_HOT_PATH
Node* CZovKVTDataStructure::Make(const std::u16string& name, uint32_t hash, bool forCoding) {
    auto made = std::make_unique<Node>(name);
    m_byName.AddUnderOwnName(hash, made.get());
    Node* child = made.release();
    Adopt(child);
    if (!forCoding) m_inputOrder.push_back(child);
    return child;
}

template <class Node>
ZOV_KVT_HOT_PATH
Node* CZovKVTDataStructure::FindOrMake(const std::u16string& name, bool forCoding) {
    const uint32_t hash = CZovKVTNameIndex::Hash(name);
    if (CZovKVTDataBase* child = m_byName.Find(name, hash)) return As<Node>(child);
    return Make<Node>(name, hash, forCoding);
}

ZOV_KVT_HOT_PATH
CZovKVTDataParameter* CZovKVTDataStructure::fn_CreateNewParameter(const std::u16string& name,
                                                                  const std::u16string& valueText) {
    const uint32_t hash = CZovKVTNameIndex::Hash(name);
    if (CZovKVTDataBase* child = m_byName.Find(name, hash)) return child->fn_AsParameter();
    CZovKVTDataParameter* parameter = Make<CZovKVTDataParameter>(name, hash, false);
    parameter->fn_SetValue(valueText);
    return parameter;
}

CZovKVTDataStructure* CZovKVTDataStructure::fn_CreateNewStructure(const std::u16string& name) {
    return FindOrMake<CZovKVTDataStructure>(name, false);
}

CZovKVTDataField* CZovKVTDataStructure::fn_CreateNewField(const std::u16string& name) {
    return FindOrMake<CZovKVTDataField>(name, false);
}

inline void CZovKVTDataStructure::AppendForCoding(CZovKVTDataBase* child, uint32_t depth) {
    CZovKVTDataBase* last = m_codingOrder.empty() ? nullptr : m_codingOrder.back();
    const uint32_t start = fn_GetCurrentPduPos() + fn_GetCurrentSize();
    if (m_codingOrder.capacity() == 0) m_codingOrder.reserve(kFirstChildren);
    m_codingOrder.push_back(child);
    child->fn_SetCurrentDepth(depth);
    child->fn_SetCurrentPduPos(start);
    LinkBehind(last, child);
    child->fn_SetParentData(this);
}

ZOV_KVT_HOT_PATH
CZovKVTDataParameter* CZovKVTDataStructure::fn_CreateNewParameterDc(const std::u16string& name) {
    auto* parameter = FindOrMake<CZovKVTDataParameter>(name, true);
    if (parameter) AppendForCoding(parameter, fn_GetCurrentDepth());
    return parameter;
}

CZovKVTDataStructure* CZovKVTDataStructure::fn_CreateNewStructureDc(const std::u16string& name) {
    auto* structure = FindOrMake<CZovKVTDataStructure>(name, true);
    if (structure) AppendForCoding(structure, fn_GetCurrentDepth() + 1);
    return structure;
}

CZovKVTDataField* CZovKVTDataStructure::fn_CreateNewFieldDc(const std::u16string& name) {
    auto* field = FindOrMake<CZovKVTDataField>(name, true);
    if (field) AppendForCoding(field, fn_GetCurrentDepth());
    return field;
}

CZovKVTDataBase* CZovKVTDataStructure::fn_GetParameterBySName(const std::u16string& name) const {
    return m_byName.Find(name);
}

CZovKVTDataBase* CZovKVTDataStructure::fn_GetParameterByIndex(uint32_t index) const {
    return EntryAt(m_codingOrder, index);
}

CZovKVTDataBase* CZovKVTDataStructure::GetParameterInByIndex(uint32_t index) const {
    return EntryAt(m_inputOrder, index);
}

void CZovKVTDataStructure::Rename(const std::u16string& oldName, const std::u16string& newName) {
    if (oldName == newName) return;
    CZovKVTDataBase* child = m_byName.Erase(oldName);
    if (!child) return;
    // A child that was known under newName stays owned (and in the lists); only the name
    // now leads to the renamed one.
    m_byName.Set(newName, child);
}

void CZovKVTDataStructure::fn_Remove(const std::u16string& name) {
    std::unordered_set<CZovKVTDataBase*> doomed;
    if (CZovKVTDataBase* found = m_byName.Find(name)) doomed.insert(found);
    for (CZovKVTDataBase* entry : m_codingOrder)
        if (entry->fn_GetShortname() == name) doomed.insert(entry);
    if (doomed.empty()) return;

    auto isDoomed = [&](CZovKVTDataBase* node) { return doomed.count(node) != 0; };
    m_byName.EraseIf(isDoomed);
    std::erase_if(m_codingOrder, isDoomed);
    std::erase_if(m_inputOrder, isDoomed);

    // Bridge the links of the survivors over the removed nodes, so none is reached again.
    // Duplicated coding entries can link nodes in a ring; the hop count bounds the walk.
    for (CZovKVTDataBase* child = m_firstChild; child; child = child->m_pNextOwned) {
        if (isDoomed(child)) continue;
        CZovKVTDataBase* previous = child->fn_GetPreviousData();
        for (size_t hops = 0; previous && isDoomed(previous); ++hops)
            previous = hops < doomed.size() ? previous->fn_GetPreviousData() : nullptr;
        child->fn_SetPreviousData(previous);
        CZovKVTDataBase* next = child->fn_GetNextData();
        for (size_t hops = 0; next && isDoomed(next); ++hops)
            next = hops < doomed.size() ? next->fn_GetNextData() : nullptr;
        child->fn_SetNextData(next);
    }
    CZovKVTDataBase* removed = nullptr;
    CZovKVTDataBase** link = &m_firstChild;
    m_lastChild = nullptr;
    while (CZovKVTDataBase* child = *link) {
        if (isDoomed(child)) {
            *link = child->m_pNextOwned;
            child->m_pNextOwned = removed;
            removed = child;
        } else {
            m_lastChild = child;
            link = &child->m_pNextOwned;
        }
    }
    DeleteChain(removed);
}
