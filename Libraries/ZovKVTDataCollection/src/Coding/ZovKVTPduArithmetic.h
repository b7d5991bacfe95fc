#pragma once
// Offset arithmetic of the PDU coders that cannot wrap: positions and lengths derived from a
// received PDU may be as large as 32 bits hold, and a sum that wrapped would point back into
// the PDU. A sum beyond 32 bits stays at 0xFFFFFFFF, which lies beyond every PDU.

#include <algorithm>
#include <cstdint>

namespace KVTPduArithmetic {

inline uint32_t Clamp32(uint64_t value) { return uint32_t(std::min<uint64_t>(value, UINT32_MAX)); }

inline uint32_t Add(uint32_t a, uint64_t b) { return Clamp32(uint64_t(a) + b); }

// ceil((bitLength + bitPosition) / 8) without wrapping.
inline uint64_t ByteSpan(uint32_t bitLength, uint32_t bitPosition) {
    return (uint64_t(bitLength) + bitPosition + 7) / 8;
}

}  // namespace KVTPduArithmetic
