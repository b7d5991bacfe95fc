#include <Zov/KVTDataCollection/Data/ZovKVTNameIndex.h>

#include "Coding/ZovKVTHotPath.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataBase.h>

#include <algorithm>
#include <utility>

namespace {

// Up to this many entries (erased ones included) a lookup compares the hashes one by one,
// which costs less than a table of slots for the few children most structures have.
constexpr size_t kScannedEntries = 8;
constexpr size_t kFirstSlotCount = 16;

// The slot a hash starts probing at: the wide-string hash of similar names differs mostly in
// its low bits, so it is spread over all bits before the table size cuts it.
size_t StartSlot(uint32_t hash, size_t slotCount) {
    return size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 32) & (slotCount - 1);
}

}  // namespace

inline std::u16string_view CZovKVTNameIndex::KeyOf(const Entry& entry) const {
    if (entry.keyAt == kNodeNameKey) return entry.node->m_shortName.View();
    return {m_keys.data() + entry.keyAt, entry.keyLength};
}

inline bool CZovKVTNameIndex::Holds(const Entry& entry, std::u16string_view name, uint32_t hash) const {
    return entry.hash == hash && entry.keyAt != kErasedKey && KeyOf(entry) == name;
}

[[gnu::always_inline]] inline int64_t CZovKVTNameIndex::EntryOf(std::u16string_view name, uint32_t hash,
                                                                size_t* slotOut) const {
    if (m_slots.empty()) {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (Holds(m_entries[i], name, hash)) return int64_t(i);
        return -1;
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = StartSlot(hash, m_slots.size());; slot = (slot + 1) & mask) {
        const int32_t at = m_slots[slot];
        if (at == kEmpty) return -1;
        if (at >= 0 && Holds(m_entries[size_t(at)], name, hash)) {
            if (slotOut) *slotOut = slot;
            return at;
        }
    }
}

ZOV_KVT_HOT_PATH
CZovKVTDataBase* CZovKVTNameIndex::Find(std::u16string_view name, uint32_t hash) const {
    const int64_t at = EntryOf(name, hash, nullptr);
    return at < 0 ? nullptr : m_entries[size_t(at)].node;
}

void CZovKVTNameIndex::Set(std::u16string_view name, CZovKVTDataBase* node) {
    const uint32_t hash = Hash(name);
    if (const int64_t at = EntryOf(name, hash, nullptr); at >= 0) {
        Entry& entry = m_entries[size_t(at)];
        // The name stays when the node goes: copied before it is read from another node.
        if (entry.keyAt == kNodeNameKey && entry.node != node) {
            const size_t keyAt = m_keys.size();
            m_keys.append(name);
            entry.keyAt = keyAt;
            entry.keyLength = uint32_t(name.size());
        }
        entry.node = node;
        return;
    }
    Add(name, hash, node);
}

inline void CZovKVTNameIndex::MakeRoom() {
    // Erased entries keep their places until a rebuild. A table of slots is at most three
    // quarters full of both, so every probe sequence reaches an empty slot.
    const bool full =
        m_slots.empty() ? m_entries.size() >= kScannedEntries : (m_entries.size() + 1) * 4 > m_slots.size() * 3;
    if (full) [[unlikely]] {
        size_t slotCount = m_slots.size();
        if (slotCount || m_live + 1 > kScannedEntries) {
            slotCount = std::max(slotCount, kFirstSlotCount);
            while ((m_live + 1) * 2 > slotCount) slotCount *= 2;
        }
        Rebuild(slotCount);
    }
    if (m_entries.capacity() == 0) m_entries.reserve(kScannedEntries);
}

inline void CZovKVTNameIndex::Append(const Entry& entry) {
    m_entries.push_back(entry);
    if (!m_slots.empty()) {
        const size_t mask = m_slots.size() - 1;
        size_t slot = StartSlot(entry.hash, m_slots.size());
        while (m_slots[slot] >= 0) slot = (slot + 1) & mask;
        m_slots[slot] = int32_t(m_entries.size() - 1);
    }
    ++m_live;
}

void CZovKVTNameIndex::Add(std::u16string_view name, uint32_t hash, CZovKVTDataBase* node) {
    MakeRoom();  // first: a rebuild keeps only the names of entries
    const size_t keyAt = m_keys.size();
    m_keys.append(name);
    try {
        Append(Entry{node, keyAt, uint32_t(name.size()), hash});
    } catch (...) {
        m_keys.resize(keyAt);
        throw;
    }
}

void CZovKVTNameIndex::AddUnderOwnName(uint32_t hash, CZovKVTDataBase* node) {
    MakeRoom();
    Append(Entry{node, kNodeNameKey, 0, hash});
}

void CZovKVTNameIndex::KeepName(const CZovKVTDataBase* node) {
    const std::u16string_view name = node->m_shortName.View();
    const int64_t at = EntryOf(name, Hash(name), nullptr);
    if (at < 0) return;
    Entry& entry = m_entries[size_t(at)];
    if (entry.keyAt != kNodeNameKey || entry.node != node) return;
    const size_t keyAt = m_keys.size();
    m_keys.append(name);
    entry.keyAt = keyAt;
    entry.keyLength = uint32_t(name.size());
}

void CZovKVTNameIndex::Reserve(size_t names) {
    m_entries.reserve(names);
    if (std::max(names, m_entries.size()) <= kScannedEntries && m_slots.empty()) return;
    // The same fill limit as Append: at most three quarters of the slots in use.
    size_t slotCount = std::max(m_slots.size(), kFirstSlotCount);
    while (std::max(names, m_entries.size()) * 4 > slotCount * 3) slotCount *= 2;
    if (slotCount > m_slots.size()) Rebuild(slotCount);
}

CZovKVTDataBase* CZovKVTNameIndex::Erase(std::u16string_view name) {
    size_t slot = 0;
    const int64_t at = EntryOf(name, Hash(name), &slot);
    if (at < 0) return nullptr;
    Entry& entry = m_entries[size_t(at)];
    CZovKVTDataBase* node = entry.node;
    Forget(entry);
    if (!m_slots.empty()) m_slots[slot] = kErased;
    return node;
}

void CZovKVTNameIndex::Forget(Entry& entry) {
    entry.node = nullptr;
    entry.keyAt = kErasedKey;
    --m_live;
}

void CZovKVTNameIndex::Rebuild(size_t slotCount) {
    // Everything that may fail comes first, so a failure leaves the index as it was.
    std::vector<int32_t> slots(slotCount, kEmpty);
    if (m_live != m_entries.size()) {
        size_t keyLength = 0;
        for (const Entry& entry : m_entries)
            if (entry.keyAt < kNodeNameKey) keyLength += entry.keyLength;
        std::u16string keys;
        keys.reserve(keyLength);
        size_t kept = 0;
        for (const Entry& entry : m_entries) {
            if (entry.keyAt == kErasedKey) continue;
            Entry moved = entry;
            if (entry.keyAt != kNodeNameKey) {
                moved.keyAt = keys.size();
                keys.append(KeyOf(entry));
            }
            m_entries[kept++] = moved;
        }
        m_entries.resize(kept);
        m_keys.swap(keys);
    }
    const size_t mask = slotCount - 1;
    for (size_t i = 0; i < m_entries.size() && slotCount; ++i) {
        size_t slot = StartSlot(m_entries[i].hash, slotCount);
        while (slots[slot] != kEmpty) slot = (slot + 1) & mask;
        slots[slot] = int32_t(i);
    }
    m_slots.swap(slots);
}
