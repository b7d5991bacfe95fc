#pragma once
// The message filters of a handle: 256 slots of mask and pattern (each a 6-byte header and up
// to 2300 data bytes). A message reaches the receive queue only when a filter passes it.

#include "J1939Defs.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace Zov::J1939 {

struct Filter {
    std::array<uint8_t, kHeaderSize> maskHeader{};
    std::array<uint8_t, kHeaderSize> patternHeader{};
    std::vector<uint8_t> maskData;
    std::vector<uint8_t> patternData;
};

class FilterTable {
public:
    static constexpr uint32_t kSlots = 256;

    // The slot taken, or nothing when all are used.
    std::optional<uint32_t> Add(Filter filter);
    bool HasFreeSlot() const;
    bool Remove(uint32_t id);
    void Clear();
    // `headerOnly`: compare the header alone (data length 0).
    bool Passes(const Header& header, const uint8_t* data, size_t length, bool headerOnly = false) const;

private:
    static bool Matches(const Filter& f, const uint8_t* header, const uint8_t* data, size_t length, bool headerOnly);

    mutable std::mutex lock_;
    std::array<std::optional<Filter>, kSlots> slots_;
};

}  // namespace Zov::J1939
