// A broker client's byte stream, received in fragments whose sizes the input chooses: cut into
// requests, each version normalised and each answer encoded as the broker does. Nothing may
// crash, read outside the input, or keep more bytes than a client may have pending.
#include "RequestStream.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Zov::KVT::Broker;
    using namespace Zov::KVT::CommLayer;
    if (size < 1) return 0;
    // The first byte chooses the fragment size (a receive of up to 8 KiB, as the broker reads).
    const size_t fragment = size_t(data[0]) * 37 % 8192 + 1;
    ++data;
    --size;

    CRequestReader reader;
    std::vector<RequestKVT_DCMessage> requests;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(fragment, size - at);
        requests.clear();
        const bool open = reader.Add(data + at, n, requests);
        at += n;
        for (const auto& request : requests) {
            // Normalising twice changes nothing: the registry finds what it filed.
            const std::u16string version = NormalizedVersion(request.version);
            if (NormalizedVersion(version) != version) std::abort();
            ResponseKVT_DCMessage response;
            response.port = request.customerNumber & 0xFFFF;
            if (Encode(ByteOrder::LittleEndian, response).empty()) std::abort();
        }
        if (!open) break;
        if (reader.Pending() > kMaxPendingBytes) std::abort();
    }
    return 0;
}
