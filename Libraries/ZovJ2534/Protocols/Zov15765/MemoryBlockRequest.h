#pragma once
// Memory-block requests: one request (service byte 0xFF) that lists memory areas to read or
// write, carried out as a row of KWP 2000 ReadMemoryByAddress (0x23) or WriteMemoryByAddress
// (0x3D) requests of at most 254 data bytes each and answered once for the whole list.
//
// Layout after the service byte: u32 reserved (0), u32 entry count (LE), command byte '#' (read)
// or '=' (write), then per entry a 3-byte start address (MSB first) and a u32 length (LE), for
// '=' followed by that many data bytes.

#include <cstdint>
#include <functional>
#include <vector>

namespace Zov::Iso15765 {

inline constexpr uint8_t kMemoryBlockService = 0xFF;
// Longest chunk of one sub-request.
inline constexpr uint32_t kMemoryChunk = 254;

struct MemoryBlockIo {
    // Runs one sub-request (same header as the request, then the service and its data) and
    // answers its result with the answer, time stamp split off.
    std::function<uint32_t(const std::vector<uint8_t>& request, std::vector<uint8_t>& answer)> transact;
    // Between two chunks of one written entry: the ECU gets its time, the caller hears that
    // the library is still working.
    std::function<void()> betweenWrites;
};

// `header`: the bytes in front of the service byte (identifier, and the extended address).
uint32_t RunMemoryBlockRequest(const uint8_t* request, uint32_t length, uint32_t header, const MemoryBlockIo& io,
                               std::vector<uint8_t>& answer);

}  // namespace Zov::Iso15765
