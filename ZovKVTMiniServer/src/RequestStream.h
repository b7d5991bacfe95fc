#pragma once
// The bytes a broker client sends, cut into its requests: RequestKVT_DC (800) messages, read
// big-endian; any other id is passed over 8 bytes at a time. An incomplete request waits for
// more bytes.

#include <Zov/KVT/CommLayer/MessageRecords.h>

#include <cstddef>
#include <cstdint>
#include <string>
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

// The bytes of one client connection as they arrive.
class CRequestReader {
public:
    // Adds received bytes and appends the requests they complete to `requests`. False when the
    // connection must end: a request cannot be read, or more than kMaxPendingBytes wait for the
    // rest of a request (the requests completed before are still appended).
    bool Add(const uint8_t* data, size_t size, std::vector<::RequestKVT_DCMessage>& requests);
    size_t Pending() const { return pending_.size(); }

private:
    std::vector<uint8_t> pending_;
};

// A requested version as instances are filed: versions written with or without leading zeros
// are one version ("%d.%02d.%04d"); an empty text (any version) stays empty.
std::u16string NormalizedVersion(const std::u16string& version);

}  // namespace Zov::KVT::Broker
