/*
 * Builds a K-Line frame around the given data and computes the checksum that ends it.
 */
#include "KLineFrame.h"

namespace Zov::Iso15765 {

uint8_t KLineChecksum(const uint8_t* bytes, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = uint8_t(sum + bytes[i]);
    return sum;
}

std::vector<uint8_t> BuildKLineFrame(uint8_t target, uint8_t source, const uint8_t* data, uint32_t length) {
    if (length > 0xFF) return {};
    std::vector<uint8_t> frame{kKLineFormat, target, source, uint8_t(length)};
    frame.insert(frame.end(), data, data + length);
    // The sum covers the header too: 80 10 F1 01 81 adds up to 0x203, sent as 03.
    frame.push_back(KLineChecksum(frame.data(), frame.size()));
    return frame;
}

}  // namespace Zov::Iso15765
