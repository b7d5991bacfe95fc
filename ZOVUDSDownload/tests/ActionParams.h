/*
 * Supplies input and expected output for action tests. A test changes the fields of Params it
 * cares about and takes the packed little-endian record from Bytes; StatusRecord gives the eight
 * bytes to compare a queued status with.
 */
#pragma once
// Test support: builds the 45-byte parameter record of an action.

#include "Zov/Platform/ByteCodec.h"

#include <array>
#include <cstdint>

namespace Zov::UdsDownload::Test {

struct Params {
    uint64_t filterValue = 0;
    uint64_t filterMask = ~0ull;
    uint8_t ecuAddress = 0xFE;
    uint64_t ownName = 0;
    uint8_t ownAddress = 0xFE;
    uint8_t paddingByte = 0xAA;
    bool paddingOn = true;
    bool testerPresent = false;
    uint32_t testerInterval = 0;
    uint32_t priority = 0x18DA0000;
    uint8_t stminRequested = 0;
    uint8_t stminKept = 0;

    std::array<uint8_t, 45> Bytes() const {
        std::array<uint8_t, 45> b{};
        Platform::StoreLE64(b.data() + 0, filterValue);
        Platform::StoreLE64(b.data() + 8, filterMask);
        b[16] = ecuAddress;
        // Offset 17 is not aligned for 64 bits, so the record is written field by field; a copy of
        // the struct would carry the compiler's padding.
        Platform::StoreLE64(b.data() + 17, ownName);
        b[25] = ownAddress;
        // Fills bytes 26 to 31 with 0x11, 0x22 up to 0x66, six different values, so a shifted or
        // swapped byte shows.
        for (int i = 0; i < 6; ++i) b[26 + i] = uint8_t(0x11 * (i + 1));
        b[32] = paddingByte;
        b[33] = paddingOn ? 1 : 0;
        b[34] = testerPresent ? 1 : 0;
        Platform::StoreLE32(b.data() + 35, testerInterval);
        Platform::StoreLE32(b.data() + 39, priority);
        b[43] = stminRequested;
        b[44] = stminKept;
        return b;
    }
};

// StatusRecord(2, 50) gives 02 00 00 00 32 00 00 00.
inline std::array<uint8_t, 8> StatusRecord(uint32_t step, uint32_t value) {
    std::array<uint8_t, 8> r{};
    Platform::StoreLE32(r.data(), step);
    Platform::StoreLE32(r.data() + 4, value);
    return r;
}

}  // namespace Zov::UdsDownload::Test
