/*
 * Cuts a client's pending bytes into requests and brings versions into one written form. Add
 * appends what arrived, lets ScanRequests decode from the front and erases what was consumed, so
 * the next call begins at the incomplete rest.
 */
#include "RequestStream.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/VersionEntry.h>
#include <Zov/Platform/ByteCodec.h>

namespace Zov::KVT::Broker {

using namespace Zov::KVT::CommLayer;

ScanResult ScanRequests(const std::vector<uint8_t>& bytes) {
    ScanResult result;
    const MessageDecoder decoder(bytes, ByteOrder::BigEndian, kMaxPendingBytes);
    size_t at = 0;
    // Fewer than 8 bytes cannot hold an id and stay pending: 20 bytes of other ids end with `at`
    // at 16 and 4 bytes left.
    while (bytes.size() - at >= 8) {
        const auto id = int64_t(Zov::Platform::LoadBE64(bytes.data() + at));
        if (id != MessageId::RequestKVT_DC) {
            at += 8;
            continue;
        }
        RequestKVT_DCMessage request;
        const ReadResult r = decoder.Decode(at, request);
        // `at` still points to the request's id, so the next scan decodes the request again from
        // its start.
        if (r.status == ReadStatus::Incomplete) break;
        if (r.status == ReadStatus::Malformed) {
            result.malformed = true;
            break;
        }
        result.requests.push_back(std::move(request));
        at = r.end;
    }
    result.consumed = at;
    return result;
}

bool CRequestReader::Add(const uint8_t* data, size_t size, std::vector<RequestKVT_DCMessage>& requests) {
    pending_.insert(pending_.end(), data, data + size);
    ScanResult scan = ScanRequests(pending_);
    for (auto& request : scan.requests) requests.push_back(std::move(request));
    if (scan.malformed) return false;
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(scan.consumed));
    return pending_.size() <= kMaxPendingBytes;
}

std::u16string NormalizedVersion(const std::u16string& version) {
    if (version.empty()) return version;
    Zov::KVT::CVersionEntry parsed;
    parsed.Parse(version);
    return parsed.Format();
}

}  // namespace Zov::KVT::Broker
