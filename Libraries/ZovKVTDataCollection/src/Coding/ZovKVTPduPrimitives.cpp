#include <Zov/KVTDataCollection/Coding/ZovKVTPduPrimitives.h>

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <algorithm>

uint32_t fn_GetByteSpan(uint32_t bitLength, uint32_t bitPosition) {
    const uint32_t bits = bitLength + bitPosition;
    return (bits >> 3) + ((bits & 7u) ? 1u : 0u);
}

int fn_ExtractBytes(const KVTByteArray& source, uint32_t bitLength, uint32_t bytePosition, uint32_t bitPosition,
                    KVTByteArray& out) {
    const uint32_t span = fn_GetByteSpan(bitLength, bitPosition);
    if (uint64_t(bytePosition) + span > source.size()) {
        out.clear();
        return 1;
    }
    const auto first = source.begin() + std::ptrdiff_t(bytePosition);
    out.assign(first, first + std::ptrdiff_t(span));
    return 0;
}

int fn_ChangeByteOrder(KVTByteArray& bytes, bool pairs) {
    if (!pairs) {
        std::reverse(bytes.begin(), bytes.end());
    } else if (bytes.size() % 2 == 0) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    }
    return 0;
}

int fn_PackBits(const KVTByteArray& bits, uint32_t bitPosition, KVTByteArray& bytes) {
    if (bits.empty() || bytes.empty()) return 0;
    size_t i = bytes.size() - 1;
    uint32_t p = bitPosition;
    for (uint8_t bit : bits) {
        if (p >= 8) break;  // past bit 7 of the first byte: nothing left to set
        if (bit) bytes[i] = uint8_t(bytes[i] | (1u << p));
        if (++p == 8 && i > 0) {
            --i;
            p = 0;
        }
    }
    return 0;
}

int fn_UnpackBits(const KVTByteArray& bytes, uint32_t bitPosition, uint32_t bitLength, KVTByteArray& bits,
                  const KVTByteArray& mask) {
    const size_t rounded = (size_t(bitLength) + 7) / 8 * 8;
    if (bytes.empty()) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
    bits.assign(rounded, 0);
    // Byte by byte from the last one: bits p..7 of each, then on to the byte before it. Past
    // bit 7 of the first byte every further bit reads 0.
    size_t i = bytes.size() - 1;
    uint32_t p = bitPosition;
    for (size_t j = 0; j < bitLength && p < 8;) {
        const uint32_t byte = bytes[i];
        const size_t take = std::min<size_t>(8 - p, bitLength - j);
        for (size_t k = 0; k < take; ++k) bits[j + k] = uint8_t((byte >> (p + k)) & 1u);
        j += take;
        if (p + take < 8 || i == 0) break;
        --i;
        p = 0;
    }
    const size_t masked = std::min(mask.size(), bits.size());
    for (size_t k = 0; k < masked; ++k)
        if (!mask[k]) bits[k] = 0;
    return 0;
}

int fn_InsertBytes(const KVTByteArray& source, uint32_t bytePosition, KVTByteArray& target) {
    const size_t end = size_t(bytePosition) + source.size();
    if (end > target.size()) target.resize(end, 0);
    std::copy(source.begin(), source.end(), target.begin() + std::ptrdiff_t(bytePosition));
    return 0;
}

int fn_OrBytesAt(KVTByteArray& pdu, uint32_t bytePosition, bool highLowByteOrder, const KVTByteArray& bytes) {
    const size_t n = bytes.size();
    // What the PDU already holds there, zero where it ends before the sequence does: a PDU
    // that stops inside the sequence keeps its bytes instead of having them overwritten.
    KVTByteArray merged(n, 0);
    for (size_t k = 0; k < n && size_t(bytePosition) + k < pdu.size(); ++k) merged[k] = pdu[bytePosition + k];
    if (!highLowByteOrder) fn_ChangeByteOrder(merged, false);
    for (size_t k = 0; k < n; ++k) merged[k] = uint8_t(merged[k] | bytes[k]);
    if (!highLowByteOrder) fn_ChangeByteOrder(merged, false);
    return fn_InsertBytes(merged, bytePosition, pdu);
}
