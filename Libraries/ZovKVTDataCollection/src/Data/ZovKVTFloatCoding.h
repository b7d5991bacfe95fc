#pragma once
// Coding of the IEEE float values, shared by the single and the double.

#include "Data/ZovKVTBits.h"
#include "Data/ZovKVTValueErrors.h"

#include <ZovKVTOdxReader/ZovODXEnums.h>

#include <algorithm>
#include <cmath>

namespace ZovKVTData {

// Writes the `width`-bit pattern of a float as bitLength bits. The coded float must have
// room for the whole pattern and the value must lie in the float's range (an infinity or NaN
// is an overflowed or undefined result, not a value to send); a float checked against an
// integer range would refuse most floats and let through bit lengths that cut the pattern.
inline void EncodeFloatPattern(KVTByteArray& bits, int encoding, uint32_t bitLength, uint64_t pattern,
                               uint32_t width, double value) {
    if (bitLength < width || !std::isfinite(value)) ThrowValueLength();
    if (encoding != ENCODING_FLOAT_DEFAULT && encoding != ENCODING_NONE) ThrowUnsupportedEncoding(u"FLOAT32");
    bits.clear();
    bits.reserve(bitLength);
    AppendBits(bits, pattern, width);
    bits.resize(bitLength, 0);
    if (pattern >> (width - 1) & 1u) bits[bitLength - 1] = 1;  // the sign stays the top bit
}

}  // namespace ZovKVTData
