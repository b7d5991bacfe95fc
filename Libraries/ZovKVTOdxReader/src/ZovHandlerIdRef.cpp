#include "ZovKVTOdxReader/ZovHandlerIdRef.h"

#include "Zov/Platform/Text.h"

#include <cstring>

namespace {

// A project of some size meets a few thousand IDs; the table doubles from there.
constexpr size_t kInitialIdSlots = 2048;

// The text hash is a plain multiply-add; the table takes the upper bits of its product with the
// golden ratio, so IDs differing in their last characters spread over the slots.
size_t IdSlotIndex(uint32_t hash, size_t mask) { return size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

}  // namespace

CZovHandlerIdRef::CZovHandlerIdRef() : m_idSlots(kInitialIdSlots) { m_mapPool.reserve(1024); }

CZovHandlerIdRef::~CZovHandlerIdRef() = default;

size_t CZovHandlerIdRef::Hash::operator()(std::u16string_view s) const noexcept {
    return Zov::Platform::HashWide(s);
}

// Counts on in 32 bits: no load comes near 2^32 numbers (each takes an element or an ID in memory).
uint32_t CZovHandlerIdRef::TakeNumber() { return m_nNextNumericId++; }

CZovHandlerIdRef::IdSlot& CZovHandlerIdRef::SlotFor(std::u16string_view id, uint32_t hash) {
    const size_t mask = m_idSlots.size() - 1;
    for (size_t i = IdSlotIndex(hash, mask);; i = (i + 1) & mask) {
        IdSlot& slot = m_idSlots[i];
        if (slot.number == 0) return slot;
        if (slot.hash != hash) continue;
        const std::u16string& text = *m_idTextByNumber[slot.number];
        if (text.size() == id.size() &&
            (id.empty() || std::memcmp(text.data(), id.data(), id.size() * sizeof(char16_t)) == 0))
            return slot;
    }
}

void CZovHandlerIdRef::GrowIdTable() {
    std::vector<IdSlot> slots(m_idSlots.size() * 2);
    const size_t mask = slots.size() - 1;
    for (const IdSlot& slot : m_idSlots) {
        if (slot.number == 0) continue;
        size_t i = IdSlotIndex(slot.hash, mask);
        while (slots[i].number != 0) i = (i + 1) & mask;
        slots[i] = slot;
    }
    m_idSlots.swap(slots);
}

uint32_t CZovHandlerIdRef::Lookup(std::u16string_view id) {
    const uint32_t hash = Zov::Platform::HashWide(id);
    if (const IdSlot& found = SlotFor(id, hash); found.number != 0) return found.number;
    const uint32_t number = TakeNumber();
    // Everything that can fail comes before the table names the number.
    if ((m_nIdsStored + 1) * 2 > m_idSlots.size()) GrowIdTable();
    if (m_idTextByNumber.size() <= number) m_idTextByNumber.resize(size_t(number) + 1, nullptr);
    m_idTextByNumber[number] = &m_idTexts.emplace_back(id);
    IdSlot& slot = SlotFor(id, hash);
    slot.number = number;
    slot.hash = hash;
    ++m_nIdsStored;
    return number;
}

uint32_t CZovHandlerIdRef::NextNumericId() { return TakeNumber(); }

const std::u16string* CZovHandlerIdRef::FindIdString(uint32_t numericId) const {
    return numericId < m_idTextByNumber.size() ? m_idTextByNumber[numericId] : nullptr;
}

const CZovODXText& CZovHandlerIdRef::Pool(std::u16string_view text) {
    if (const auto found = m_mapPool.find(text); found != m_mapPool.end()) return *found->second;
    // Entered into the list first: the index refers to the list's copy.
    const CZovODXText& pooled = m_listPool.emplace_back(text);
    try {
        m_mapPool.emplace(std::u16string_view(pooled.str()), &pooled);
    } catch (...) {
        m_listPool.pop_back();
        throw;
    }
    return pooled;
}

void CZovHandlerIdRef::SetAt(std::u16string_view text, CZovODXText& out) { out = Pool(text); }

void CZovHandlerIdRef::SetAt(const char16_t* chars, size_t length, CZovODXText& out) {
    SetAt(chars ? std::u16string_view(chars, length) : std::u16string_view(), out);
}

void CZovHandlerIdRef::PoolString(const std::u16string& text, CZovODXText& out) { out = Pool(text); }
