#include <Zov/KVTDataCollection/Data/ZovKVTNameIndex.h>

#include <algorithm>
#include <utility>

namespace {

// Up to this many entries (erased ones included) a lookup compares the hashes one by one,
// which costs less than a table of slots for the few children most structures have.
constexpr size_t kScannedEntries = 8;
constexpr size_t kFirstSlotCount = 16;
// Room for the names of a new index: short names are the rule.
constexpr size_t kFirstKeyRoom = 64;
constexpr size_t kKeyRoomPerName = 8;

// The slot a hash starts probing at: the wide-string hash of similar names differs mostly in
// its low bits, so it is spread over all bits before the table size cuts it.
size_t StartSlot(uint32_t hash, size_t slotCount) {
    return size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 32) & (slotCount - 1);
}

}  // namespace

int64_t CZovKVTNameIndex::EntryOf(std::u16string_view name, uint32_t hash, size_t* slotOut) const {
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

CZovKVTDataBase* CZovKVTNameIndex::Find(std::u16string_view name, uint32_t hash) const {
    const int64_t at = EntryOf(name, hash, nullptr);
    return at < 0 ? nullptr : m_entries[size_t(at)].node;
}

void CZovKVTNameIndex::Set(std::u16string_view name, CZovKVTDataBase* node) {
    const uint32_t hash = Hash(name);
    if (const int64_t at = EntryOf(name, hash, nullptr); at >= 0) {
        m_entries[size_t(at)].node = node;
        return;
    }
    Add(name, hash, node);
}

void CZovKVTNameIndex::Add(std::u16string_view name, uint32_t hash, CZovKVTDataBase* node) {
    // Erased entries keep their places until a rebuild. A table of slots is at most three
    // quarters full of both, so every probe sequence reaches an empty slot.
    if (m_slots.empty() ? m_entries.size() >= kScannedEntries : (m_entries.size() + 1) * 4 > m_slots.size() * 3) {
        size_t slotCount = m_slots.size();
        if (slotCount || m_live + 1 > kScannedEntries) {
            slotCount = std::max(slotCount, kFirstSlotCount);
            while ((m_live + 1) * 2 > slotCount) slotCount *= 2;
        }
        Rebuild(slotCount);
    }
    if (m_entries.empty()) {
        m_entries.reserve(kScannedEntries);
        m_keys.reserve(kFirstKeyRoom);
    }
    const size_t keyAt = m_keys.size();
    m_keys.append(name);
    try {
        m_entries.push_back(Entry{node, keyAt, uint32_t(name.size()), hash});
    } catch (...) {
        m_keys.resize(keyAt);
        throw;
    }
    if (!m_slots.empty()) {
        const size_t mask = m_slots.size() - 1;
        size_t slot = StartSlot(hash, m_slots.size());
        while (m_slots[slot] >= 0) slot = (slot + 1) & mask;
        m_slots[slot] = int32_t(m_entries.size() - 1);
    }
    ++m_live;
}

void CZovKVTNameIndex::Reserve(size_t names) {
    m_entries.reserve(names);
    m_keys.reserve(std::max(m_keys.size() + names * kKeyRoomPerName, kFirstKeyRoom));
    if (std::max(names, m_entries.size()) <= kScannedEntries && m_slots.empty()) return;
    // The same fill limit as Add: at most three quarters of the slots in use.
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
            if (entry.keyAt != kErasedKey) keyLength += entry.keyLength;
        std::u16string keys;
        keys.reserve(std::max(keyLength, kFirstKeyRoom));
        size_t kept = 0;
        for (const Entry& entry : m_entries) {
            if (entry.keyAt == kErasedKey) continue;
            const std::u16string_view key = KeyOf(entry);
            m_entries[kept++] = Entry{entry.node, keys.size(), entry.keyLength, entry.hash};
            keys.append(key);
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
