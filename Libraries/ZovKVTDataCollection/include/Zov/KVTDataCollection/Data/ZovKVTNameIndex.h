#pragma once
// The name map of a data structure: short name (case-sensitive) to child node. The coders look
// up and enter one name per coded parameter, so the map is kept cheap to fill: the entries lie
// in one array in the order they were entered; a node entered under its own short name is not
// copied but read from the node, other names lie one behind the other in one text (no string
// per entry); the hash is computed once per call. A map of a few names is searched entry by
// entry, a larger one is an open-addressing hash table over the entries. The index only points
// at the nodes; the structure owns them.

#include <Zov/Platform/Text.h>

#include <cstddef>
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
    static uint32_t Hash(std::u16string_view name) { return Zov::Platform::HashWide(name); }

    // The node known under the name, or null.
    CZovKVTDataBase* Find(std::u16string_view name) const { return Find(name, Hash(name)); }
    CZovKVTDataBase* Find(std::u16string_view name, uint32_t hash) const;
    // Enters node under name; a node known under it before is replaced.
    void Set(std::u16string_view name, CZovKVTDataBase* node);
    // Enters node under a name the index does not hold (Find answered null for it).
    void Add(std::u16string_view name, uint32_t hash, CZovKVTDataBase* node);
    // Enters node under its own short name, which the index does not hold and reads from the
    // node from now on: KeepName(node) must come before that name changes, and the node must
    // outlive its entry.
    void AddUnderOwnName(uint32_t hash, CZovKVTDataBase* node);
    // Where the index reads a name from node, it keeps a copy of the name instead.
    void KeepName(const CZovKVTDataBase* node);
    // Makes room for `names` names in all, so that entering them does not grow the index on the way.
    void Reserve(size_t names);
    // Forgets the name; answers the node that was known under it, or null.
    CZovKVTDataBase* Erase(std::u16string_view name);
    // Forgets every name whose node the predicate picks.
    template <class Pick>
    void EraseIf(Pick pick) {
        bool erased = false;
        for (Entry& entry : m_entries)
            if (entry.keyAt != kErasedKey && entry.node && pick(entry.node)) {
                Forget(entry);
                erased = true;
            }
        if (erased) Rebuild(m_slots.size());
    }
    void Swap(CZovKVTNameIndex& other) noexcept {
        m_entries.swap(other.m_entries);
        m_keys.swap(other.m_keys);
        m_slots.swap(other.m_slots);
        std::swap(m_live, other.m_live);
    }
    size_t Size() const { return m_live; }

private:
    struct Entry {
        CZovKVTDataBase* node;
        size_t keyAt;  // where the name starts in m_keys; kNodeNameKey or kErasedKey
        uint32_t keyLength;
        uint32_t hash;
    };
    static constexpr size_t kErasedKey = SIZE_MAX;
    static constexpr size_t kNodeNameKey = SIZE_MAX - 1;  // the name is the node's short name
    static constexpr int32_t kEmpty = -1;
    static constexpr int32_t kErased = -2;

    std::u16string_view KeyOf(const Entry& entry) const;
    bool Holds(const Entry& entry, std::u16string_view name, uint32_t hash) const;
    // Makes room for one more entry; then Append enters it.
    void MakeRoom();
    void Append(const Entry& entry);
    // The entry that holds the name, or -1; with slots, *slotOut is its slot.
    int64_t EntryOf(std::u16string_view name, uint32_t hash, size_t* slotOut) const;
    void Forget(Entry& entry);
    // Drops erased entries and their names, then spreads the live ones over slotCount slots (a
    // power of two), or over none: a map without slots is searched entry by entry.
    void Rebuild(size_t slotCount);

    std::vector<Entry> m_entries;  // in the order the names were entered
    std::u16string m_keys;         // the copied names, one behind the other
    std::vector<int32_t> m_slots;  // kEmpty, kErased or an index into m_entries; or none
    size_t m_live = 0;
};
