#pragma once
// Bit arrays as the typed values and the PDU coders pass them: one element per bit, element 0
// the least significant bit of the value; any non-zero element counts as 1.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZovKVTData {

// Bits first .. first+count-1 (count at most 64) as a number; bits past the end count as 0.
inline uint64_t ReadBits(const std::vector<uint8_t>& bits, size_t first, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count && i < 64 && first + i < bits.size(); ++i)
        if (bits[first + i]) value |= uint64_t(1) << i;
    return value;
}

inline bool BitAt(const std::vector<uint8_t>& bits, size_t index) {
    return index < bits.size() && bits[index] != 0;
}

// Appends the low `count` bits of value (count at most 64), least significant first.
inline void AppendBits(std::vector<uint8_t>& bits, uint64_t value, size_t count) {
    for (size_t i = 0; i < count && i < 64; ++i) bits.push_back(uint8_t((value >> i) & 1u));
}

}  // namespace ZovKVTData
