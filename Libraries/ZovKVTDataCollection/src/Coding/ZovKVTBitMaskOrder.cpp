/*
 * Reverses the order of a bit mask's hex digits between written and value order, leaving the four
 * bits inside each digit in place.
 */
#include "Coding/ZovKVTBitMaskOrder.h"

#include <algorithm>
#include <cstddef>

namespace ZovKVTCoding {

KVTByteArray MaskInValueOrder(const CZovODXStandardLengthType::BitMask& written) {
    const size_t entries = size_t(std::max(written.GetSize(), 0));
    const size_t digits = (entries + 3) / 4;
    KVTByteArray mask(digits * 4, 1);
    for (size_t j = 0; j < mask.size(); ++j) {
        // With 8 entries, j = 0 reads entry 4 and j = 4 reads entry 0; with 6, j = 2 and 3 find no
        // entry and stay 1.
        const size_t entry = 4 * (digits - 1 - j / 4) + j % 4;
        if (entry < entries) mask[j] = written[int32_t(entry)] ? 1 : 0;
    }
    // A lone digit is cut to its entries: 3 entries give 3 elements, not 4.
    if (digits == 1) mask.resize(entries);
    return mask;
}

CZovODXStandardLengthType::BitMask MaskAsWritten(const CZovODXStandardLengthType::BitMask& valueOrder) {
    const size_t entries = size_t(std::max(valueOrder.GetSize(), 0));
    const size_t digits = (entries + 3) / 4;
    CZovODXStandardLengthType::BitMask written;
    if (digits) written.SetSegmentSize(int32_t(digits * 4));
    for (size_t i = 0; i < digits; ++i) {
        for (size_t k = 0; k < 4; ++k) {
            const size_t bit = 4 * (digits - 1 - i) + k;
            // Six bits are written as bits 4, 5 and two kept ones, then bits 0 to 3.
            written.Add(bit < entries ? valueOrder[int32_t(bit)] : true);
        }
    }
    return written;
}

}  // namespace ZovKVTCoding
