#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// A structure that gets children usually gets several: the lists start with room for a few,
// instead of growing through one, two and four entries.
constexpr size_t kFirstChildren = 8;
// A reservation beyond this many children is left to growth: the count comes from a model.
constexpr size_t kMostReservedChildren = 1024;

// Links `node` behind `last` as the newest entry of a coding order. A node that is appended
// again right behind itself keeps its links: linking it to itself would make a walk along
// the links endless.
void LinkBehind(CZovKVTDataBase* last, CZovKVTDataBase* node) {
    if (!last || last == node) return;
    last->fn_SetNextData(node);
    node->fn_SetPreviousData(last);
    node->fn_SetNextData(nullptr);  // it is the last coded entry now
}

CZovKVTDataBase* EntryAt(const std::vector<CZovKVTDataBase*>& list, uint32_t index) {
    return index < list.size() ? list[index] : nullptr;
}

}  // namespace

CZovKVTDataStructure::~CZovKVTDataStructure() = default;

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

    // The old children go; the input order pointed at them, so it is emptied as well.
    m_owned.swap(owned);
    m_codingOrder.swap(codingOrder);
    m_byName.Swap(byName);
    m_inputOrder.clear();
}

CZovKVTDataBase* CZovKVTDataStructure::Adopt(std::unique_ptr<CZovKVTDataBase> child) {
    if (m_owned.empty()) m_owned.reserve(kFirstChildren);
    m_owned.push_back(std::move(child));
    return m_owned.back().get();
}

void CZovKVTDataStructure::fn_ReserveChildren(uint32_t count) {
    const size_t children = std::min<size_t>(count, kMostReservedChildren);
    m_owned.reserve(children);
    m_codingOrder.reserve(children);
    m_byName.Reserve(children);
}

CZovKVTDataBase* CZovKVTDataStructure::FindOrMake(const std::u16string& name, Kind kind, bool forCoding) {
    const uint32_t hash = CZovKVTNameIndex::Hash(name);
    if (CZovKVTDataBase* child = m_byName.Find(name, hash)) {
        switch (kind) {
            case Kind::Parameter: return child->fn_AsParameter();
            case Kind::Structure: return child->fn_AsStructure();
            case Kind::Field: return child->fn_AsField();
        }
        return nullptr;
    }
    std::unique_ptr<CZovKVTDataBase> made;
    switch (kind) {
        case Kind::Parameter: made = std::make_unique<CZovKVTDataParameter>(name); break;
        case Kind::Structure: made = std::make_unique<CZovKVTDataStructure>(name); break;
        case Kind::Field: made = std::make_unique<CZovKVTDataField>(name); break;
    }
    CZovKVTDataBase* child = Adopt(std::move(made));
    m_byName.Add(name, hash, child);
    if (!forCoding) m_inputOrder.push_back(child);
    return child;
}

CZovKVTDataParameter* CZovKVTDataStructure::fn_CreateNewParameter(const std::u16string& name,
                                                                  const std::u16string& valueText) {
    const bool existed = m_byName.Find(name) != nullptr;
    auto* parameter = static_cast<CZovKVTDataParameter*>(FindOrMake(name, Kind::Parameter, false));
    if (parameter && !existed) parameter->fn_SetValue(valueText);
    return parameter;
}

CZovKVTDataStructure* CZovKVTDataStructure::fn_CreateNewStructure(const std::u16string& name) {
    return static_cast<CZovKVTDataStructure*>(FindOrMake(name, Kind::Structure, false));
}

CZovKVTDataField* CZovKVTDataStructure::fn_CreateNewField(const std::u16string& name) {
    return static_cast<CZovKVTDataField*>(FindOrMake(name, Kind::Field, false));
}

void CZovKVTDataStructure::AppendForCoding(CZovKVTDataBase* child, uint32_t depth) {
    CZovKVTDataBase* last = m_codingOrder.empty() ? nullptr : m_codingOrder.back();
    const uint32_t start = fn_GetCurrentPduPos() + fn_GetCurrentSize();
    if (m_codingOrder.empty()) m_codingOrder.reserve(kFirstChildren);
    m_codingOrder.push_back(child);
    child->fn_SetCurrentDepth(depth);
    child->fn_SetCurrentPduPos(start);
    LinkBehind(last, child);
    child->fn_SetParentData(this);
}

CZovKVTDataParameter* CZovKVTDataStructure::fn_CreateNewParameterDc(const std::u16string& name) {
    auto* parameter = static_cast<CZovKVTDataParameter*>(FindOrMake(name, Kind::Parameter, true));
    if (parameter) AppendForCoding(parameter, fn_GetCurrentDepth());
    return parameter;
}

CZovKVTDataStructure* CZovKVTDataStructure::fn_CreateNewStructureDc(const std::u16string& name) {
    auto* structure = static_cast<CZovKVTDataStructure*>(FindOrMake(name, Kind::Structure, true));
    if (structure) AppendForCoding(structure, fn_GetCurrentDepth() + 1);
    return structure;
}

CZovKVTDataField* CZovKVTDataStructure::fn_CreateNewFieldDc(const std::u16string& name) {
    auto* field = static_cast<CZovKVTDataField*>(FindOrMake(name, Kind::Field, true));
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
    for (const auto& child : m_owned) {
        if (isDoomed(child.get())) continue;
        CZovKVTDataBase* previous = child->fn_GetPreviousData();
        for (size_t hops = 0; previous && isDoomed(previous); ++hops)
            previous = hops < doomed.size() ? previous->fn_GetPreviousData() : nullptr;
        child->fn_SetPreviousData(previous);
        CZovKVTDataBase* next = child->fn_GetNextData();
        for (size_t hops = 0; next && isDoomed(next); ++hops)
            next = hops < doomed.size() ? next->fn_GetNextData() : nullptr;
        child->fn_SetNextData(next);
    }
    std::erase_if(m_owned, [&](const auto& child) { return isDoomed(child.get()); });
}
