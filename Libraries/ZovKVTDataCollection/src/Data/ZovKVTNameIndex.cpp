#include <Zov/KVTDataCollection/Data/ZovKVTNameIndex.h>

#include <Zov/Platform/Text.h>

#include <algorithm>
#include <utility>

namespace {

constexpr size_t kFirstSlotCount = 16;

// The slot a hash starts probing at: the wide-string hash of similar names differs mostly in
// its low bits, so it is spread over all bits before the table size cuts it.
size_t StartSlot(uint32_t hash, size_t slotCount) {
    return size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 32) & (slotCount - 1);
}

}  // namespace

uint32_t CZovKVTNameIndex::Hash(std::u16string_view name) { return Zov::Platform::HashWide(name); }

int64_t CZovKVTNameIndex::SlotOf(std::u16string_view name, uint32_t hash) const {
    if (m_slots.empty()) return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = StartSlot(hash, m_slots.size());; slot = (slot + 1) & mask) {
        const int32_t at = m_slots[slot];
        if (at == kEmpty) return -1;
        if (at >= 0) {
            const Entry& entry = m_entries[size_t(at)];
            if (entry.hash == hash && entry.name == name) return int64_t(slot);
        }
    }
}

CZovKVTDataBase* CZovKVTNameIndex::Find(std::u16string_view name, uint32_t hash) const {
    const int64_t slot = SlotOf(name, hash);
    return slot < 0 ? nullptr : m_entries[size_t(m_slots[size_t(slot)])].node;
}

void CZovKVTNameIndex::Set(std::u16string_view name, CZovKVTDataBase* node) {
    const uint32_t hash = Hash(name);
    if (const int64_t slot = SlotOf(name, hash); slot >= 0) {
        m_entries[size_t(m_slots[size_t(slot)])].node = node;
        return;
    }
    Add(name, hash, node);
}

void CZovKVTNameIndex::Add(std::u16string_view name, uint32_t hash, CZovKVTDataBase* node) {
    // Erased entries keep their slots until a rebuild; the table is at most three quarters full
    // of both, so every probe sequence reaches an empty slot.
    if (m_slots.empty() || (m_entries.size() + 1) * 4 > m_slots.size() * 3) {
        size_t slotCount = m_slots.empty() ? kFirstSlotCount : m_slots.size();
        while ((m_live + 1) * 2 > slotCount) slotCount *= 2;
        Rebuild(slotCount);
    }
    const size_t mask = m_slots.size() - 1;
    size_t slot = StartSlot(hash, m_slots.size());
    while (m_slots[slot] >= 0) slot = (slot + 1) & mask;
    m_slots[slot] = int32_t(m_entries.size());
    m_entries.push_back(Entry{std::u16string(name), node, hash});
    ++m_live;
}

void CZovKVTNameIndex::Reserve(size_t names) {
    // The same fill limit as Add: at most three quarters of the slots in use.
    size_t slotCount = m_slots.empty() ? kFirstSlotCount : m_slots.size();
    while (std::max(names, m_entries.size()) * 4 > slotCount * 3) slotCount *= 2;
    if (m_slots.empty() || slotCount > m_slots.size()) Rebuild(slotCount);
}

CZovKVTDataBase* CZovKVTNameIndex::Erase(std::u16string_view name) {
    const int64_t slot = SlotOf(name, Hash(name));
    if (slot < 0) return nullptr;
    Entry& entry = m_entries[size_t(m_slots[size_t(slot)])];
    CZovKVTDataBase* node = entry.node;
    Forget(entry);
    m_slots[size_t(slot)] = kErased;
    return node;
}

void CZovKVTNameIndex::Forget(Entry& entry) {
    entry.node = nullptr;
    entry.name.clear();
    --m_live;
}

void CZovKVTNameIndex::Rebuild(size_t slotCount) {
    // The entries get room for all that the slots take before the next rebuild, so entering
    // a name never moves the others.
    const size_t room = slotCount / 4 * 3;
    if (m_live != m_entries.size() || m_entries.capacity() < room) {
        std::vector<Entry> live;
        live.reserve(std::max(room, m_live));
        for (Entry& entry : m_entries)
            if (entry.node) live.push_back(std::move(entry));
        m_entries.swap(live);
    }
    m_slots.assign(slotCount, kEmpty);
    const size_t mask = slotCount - 1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        size_t slot = StartSlot(m_entries[i].hash, slotCount);
        while (m_slots[slot] != kEmpty) slot = (slot + 1) & mask;
        m_slots[slot] = int32_t(i);
    }
}
