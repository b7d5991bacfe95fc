/*
 * Turns hexadecimal text into a list of bits, checking each digit first so that bad text returns
 * false and leaves the caller's mask untouched.
 */
#include "ZovKVTOdxReader/ZovODXBitMask.h"

#include <cstddef>

namespace {

int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

bool ZovODXParseBitMask(std::u16string_view text, CZovODXStandardLengthType::BitMask& mask) {
    // Keeps the bit count, four per digit, within int32_t.
    if (text.size() > size_t(INT32_MAX / 4)) return false;
    for (char16_t c : text)
        if (HexDigitValue(c) < 0) return false;
    CZovODXStandardLengthType::BitMask bits;
    if (!text.empty()) bits.SetSegmentSize(int32_t(text.size() * 4));
    for (char16_t c : text) {
        const int digit = HexDigitValue(c);
        // Digits go in text order, each lowest bit first: "A1" adds 0,1,0,1 and then 1,0,0,0.
        for (int k = 0; k < 4; ++k) bits.Add(((digit >> k) & 1) != 0);
    }
    mask = bits;
    return true;
}
