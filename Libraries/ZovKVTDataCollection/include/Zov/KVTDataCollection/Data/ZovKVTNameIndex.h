#pragma once
// The name map of a data structure: short name (case-sensitive) to child node. The coders look
// up and enter one name per coded parameter, so this is an open-addressing hash table over an
// array of entries: one probe sequence per lookup, no allocation per entry, the hash computed
// once per call. The index only points at the nodes; the structure owns them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CZovKVTDataBase;

class CZovKVTNameIndex {
public:
    // The hash the index files a name under; a caller that looks a name up and then enters it
    // computes it once and passes it to both.
    static uint32_t Hash(std::u16string_view name);

    // The node known under the name, or null.
    CZovKVTDataBase* Find(std::u16string_view name) const { return Find(name, Hash(name)); }
    CZovKVTDataBase* Find(std::u16string_view name, uint32_t hash) const;
    // Enters node under name; a node known under it before is replaced.
    void Set(std::u16string_view name, CZovKVTDataBase* node);
    // Enters node under a name the index does not hold (Find answered null for it).
    void Add(std::u16string_view name, uint32_t hash, CZovKVTDataBase* node);
    // Makes room for `names` names in all, so that entering them does not rehash on the way.
    void Reserve(size_t names);
    // Forgets the name; answers the node that was known under it, or null.
    CZovKVTDataBase* Erase(std::u16string_view name);
    // Forgets every name whose node the predicate picks.
    template <class Pick>
    void EraseIf(Pick pick) {
        bool erased = false;
        for (Entry& entry : m_entries)
            if (entry.node && pick(entry.node)) {
                Forget(entry);
                erased = true;
            }
        if (erased) Rebuild(m_slots.size());
    }
    void Swap(CZovKVTNameIndex& other) noexcept {
        m_entries.swap(other.m_entries);
        m_slots.swap(other.m_slots);
        std::swap(m_live, other.m_live);
    }
    size_t Size() const { return m_live; }

private:
    struct Entry {
        std::u16string name;
        CZovKVTDataBase* node = nullptr;  // null once the name is erased
        uint32_t hash = 0;
    };
    static constexpr int32_t kEmpty = -1;
    static constexpr int32_t kErased = -2;

    // The slot that holds the name, or -1.
    int64_t SlotOf(std::u16string_view name, uint32_t hash) const;
    void Forget(Entry& entry);
    // Drops erased entries and spreads the live ones over slotCount slots (a power of two).
    void Rebuild(size_t slotCount);

    std::vector<Entry> m_entries;  // in the order the names were entered
    std::vector<int32_t> m_slots;  // kEmpty, kErased or an index into m_entries
    size_t m_live = 0;
};
