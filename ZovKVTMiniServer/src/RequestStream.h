#pragma once
// The bytes a broker client sends, cut into its requests: RequestKVT_DC (800) messages, read
// big-endian; any other id is passed over 8 bytes at a time. An incomplete request waits for
// more bytes.

#include <Zov/KVT/CommLayer/MessageRecords.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zov::KVT::Broker {

// Bytes one client may have pending; a request is a few dozen bytes.
inline constexpr size_t kMaxPendingBytes = 64 * 1024;

struct ScanResult {
    std::vector<::RequestKVT_DCMessage> requests;
    size_t consumed = 0;     // bytes done with; the rest starts an incomplete request
    bool malformed = false;  // a request that cannot be read: the connection ends
};

ScanResult ScanRequests(const std::vector<uint8_t>& bytes);

}  // namespace Zov::KVT::Broker
