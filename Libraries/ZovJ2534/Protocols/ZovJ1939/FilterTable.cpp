/*
 * Holds a handle's filters in fixed slots, whose index is the id callers use, and decides whether
 * a message passes: one matching filter is enough, and with none set nothing passes. Passes lays
 * the header out as its six bytes and tries the used slots through Matches. One lock covers both
 * edits and lookups, since the receive thread matches while filters may change.
 */
#include "FilterTable.h"

#include <algorithm>

namespace Zov::J1939 {

std::optional<uint32_t> FilterTable::Add(Filter filter) {
    std::lock_guard lock(lock_);
    for (uint32_t i = 0; i < kSlots; ++i) {
        // The lowest free slot is taken, so the id of a removed filter can be given out again.
        if (slots_[i]) continue;
        slots_[i] = std::move(filter);
        return i;
    }
    return std::nullopt;
}

bool FilterTable::HasFreeSlot() const {
    std::lock_guard lock(lock_);
    return std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return !slot; });
}

bool FilterTable::Remove(uint32_t id) {
    std::lock_guard lock(lock_);
    if (id >= kSlots || !slots_[id]) return false;
    slots_[id].reset();
    return true;
}

void FilterTable::Clear() {
    std::lock_guard lock(lock_);
    for (auto& slot : slots_) slot.reset();
}

bool FilterTable::Matches(const Filter& f, const uint8_t* h, const uint8_t* data, size_t length, bool headerOnly) {
    auto same = [&](size_t i) { return ((h[i] ^ f.patternHeader[i]) & f.maskHeader[i]) == 0; };
    // Priority, source, the group's page byte and PDU format, then its low byte for the broadcast
    // form or the destination for the destination-specific form.
    if (!same(3) || !same(4) || !same(2) || !same(1)) return false;
    // Group 0xEA00 has 234 in byte 1, so the destination is compared and byte 0 is ignored.
    if (!(h[1] >= 240 ? same(0) : same(5))) return false;
    if (headerOnly) return true;
    // maskData must be at least as long as patternData, which alone bounds the loop with the
    // message length.
    const size_t n = std::min(f.patternData.size(), length);
    for (size_t i = 0; i < n; ++i)
        if (((data[i] ^ f.patternData[i]) & f.maskData[i]) != 0) return false;
    return true;
}

bool FilterTable::Passes(const Header& header, const uint8_t* data, size_t length, bool headerOnly) const {
    uint8_t h[kHeaderSize];
    header.Write(h);
    std::lock_guard lock(lock_);
    for (const auto& slot : slots_)
        if (slot && Matches(*slot, h, data, length, headerOnly)) return true;
    return false;
}

}  // namespace Zov::J1939
