#pragma once
// The two orders of a coded type's BIT-MASK. The model keeps the mask as written: entry 4i+k is
// bit k of the i-th hex digit from the left. The coders want element j = bit j of the value, so
// they read the digits from the right ("F0" on a byte keeps bits 4 to 7). One place for both
// directions, so that what one writes the other reads back.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>
#include <ZovKVTOdxReader/ZovODXStandardLengthType.h>

namespace ZovKVTCoding {

// The mask as the coders apply it: element j = bit j of the value. Bits a short last digit does
// not name are kept (1); a single short digit names the low bits only.
KVTByteArray MaskInValueOrder(const CZovODXStandardLengthType::BitMask& written);

// The written form of a mask given in value order (entry j = bit j), padded with kept bits to
// whole digits: MaskInValueOrder of it selects exactly the bits that `valueOrder` selects.
CZovODXStandardLengthType::BitMask MaskAsWritten(const CZovODXStandardLengthType::BitMask& valueOrder);

}  // namespace ZovKVTCoding
