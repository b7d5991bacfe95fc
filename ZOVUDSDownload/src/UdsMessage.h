#pragma once
// The message record that crosses the UDS client and the ISO 15765-2 transport: one record
// carries the request and then holds the answer.

#include <array>
#include <cstdint>
#include <cstring>

namespace Zov::UdsDownload {

struct UdsMessage {
    static constexpr uint32_t kCapacity = 4096;

    bool physical = true;
    uint16_t source = 0;  // logical addresses, filled by the transport
    uint16_t target = 0;
    uint32_t length = 0;
    uint32_t capacity = kCapacity;  // at most kCapacity
    std::array<uint8_t, kCapacity> data{};

    void Assign(const uint8_t* bytes, uint32_t n) {
        length = n > kCapacity ? kCapacity : n;
        if (length) std::memcpy(data.data(), bytes, length);
    }
};

}  // namespace Zov::UdsDownload
