/*
 * Owns an ordered list of structures, chained to their neighbours by raw pointers, together with a
 * position for iterating over them. A new item is placed behind the last one, and
 * fn_GetNextStructure places each item again from its predecessor's position and size, so the
 * predecessor's size has to be final before the next item is fetched. Whatever removes or copies
 * items must mend both the chain and the iteration position.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include <algorithm>

namespace {

// The static cast relies on a structure's Clone giving a CZovKVTDataStructure; release and rewrap
// pass the ownership on.
std::unique_ptr<CZovKVTDataStructure> CloneStructure(const CZovKVTDataStructure& source) {
    return std::unique_ptr<CZovKVTDataStructure>(static_cast<CZovKVTDataStructure*>(source.Clone().release()));
}

// Chains the items in order: each one's previous is the item before it, each one's next the
// item after it.
void RelinkInOrder(const std::vector<std::unique_ptr<CZovKVTDataStructure>>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->fn_SetPreviousData(i > 0 ? items[i - 1].get() : nullptr);
        items[i]->fn_SetNextData(i + 1 < items.size() ? items[i + 1].get() : nullptr);
    }
}

}  // namespace

CZovKVTDataField::CZovKVTDataField() = default;
CZovKVTDataField::CZovKVTDataField(const std::u16string& shortName) : CZovKVTDataBase(shortName) {}
CZovKVTDataField::~CZovKVTDataField() = default;

std::unique_ptr<CZovKVTDataBase> CZovKVTDataField::Clone() const {
    auto copy = std::make_unique<CZovKVTDataField>();
    copy->Clone(this);
    return copy;
}

void CZovKVTDataField::Clone(const CZovKVTDataBase* source) {
    const CZovKVTDataField* from = source ? source->fn_AsField() : nullptr;
    if (!from || from == this) return;
    // Cloned aside first: the source may be one of this field's own items' descendants.
    std::vector<std::unique_ptr<CZovKVTDataStructure>> items;
    for (const auto& item : from->m_structures) {
        items.push_back(CloneStructure(*item));
        items.back()->fn_SetParentData(this);
    }
    RelinkInOrder(items);
    CZovKVTDataBase::Clone(source);
    m_ulIterPos = from->m_ulIterPos;
    // Comes after the last read of the source: the old items are now in the local vector and die
    // with it, and the source may be among their descendants.
    m_structures.swap(items);
}

void CZovKVTDataField::fn_Remove(const std::u16string& name) {
    // Counted before the erase, while the indices still hold. With items A, B, A, C and the
    // position at 3, removing A takes two items from before it; the position becomes 1, which is C
    // again.
    uint32_t removedBeforeIter = 0;
    for (size_t i = 0; i < m_structures.size() && i < m_ulIterPos; ++i)
        if (m_structures[i]->fn_GetShortname() == name) ++removedBeforeIter;
    const size_t before = m_structures.size();
    std::erase_if(m_structures, [&](const auto& item) { return item->fn_GetShortname() == name; });
    if (m_structures.size() == before) return;
    m_ulIterPos -= removedBeforeIter;  // the iteration goes on with the same next item
    RelinkInOrder(m_structures);
}

CZovKVTDataStructure* CZovKVTDataField::fn_CreateNewStructure(const std::u16string& name) {
    CZovKVTDataStructure* last = m_structures.empty() ? nullptr : m_structures.back().get();
    // A last item at position 10 with size 4 puts the new one at 14. The first item starts behind
    // what the field itself already counts as its size.
    const uint32_t start = last ? last->fn_GetCurrentPduPos() + last->fn_GetCurrentSize()
                                : fn_GetCurrentPduPos() + fn_GetCurrentSize();
    auto item = std::make_unique<CZovKVTDataStructure>(name);
    item->fn_SetCurrentDepth(fn_GetCurrentDepth() + 1);
    item->fn_SetCurrentPduPos(start);
    item->fn_SetParentData(this);
    if (last) {
        last->fn_SetNextData(item.get());
        item->fn_SetPreviousData(last);
    }
    // Only the owning pointer moves, not the structure, so the links set above stay valid, also
    // when the vector grows.
    m_structures.push_back(std::move(item));
    return m_structures.back().get();
}

CZovKVTDataStructure* CZovKVTDataField::fn_GetNextStructure() {
    if (m_ulIterPos >= m_structures.size()) return nullptr;
    CZovKVTDataStructure* item = m_structures[m_ulIterPos++].get();
    const CZovKVTDataBase* previous = item->fn_GetPreviousData();
    // Worked out again at each fetch, since the predecessor may have grown after this item was
    // created. The first item goes to the field's own position, without the field's size.
    item->fn_SetCurrentPduPos(previous ? previous->fn_GetCurrentPduPos() + previous->fn_GetCurrentSize()
                                       : fn_GetCurrentPduPos());
    return item;
}

void CZovKVTDataField::fn_DeleteLastElement() {
    if (m_structures.empty()) return;
    m_structures.pop_back();
    if (!m_structures.empty()) m_structures.back()->fn_SetNextData(nullptr);
    // Keeps the position within the list: after all of 3 items were fetched, deleting one sets it
    // to 2, so an item created next is also the next one fetched.
    if (m_ulIterPos > m_structures.size()) m_ulIterPos = uint32_t(m_structures.size());
}

CZovKVTDataStructure* CZovKVTDataField::fn_GetStructureByIndex(uint32_t index) const {
    return index < m_structures.size() ? m_structures[index].get() : nullptr;
}
