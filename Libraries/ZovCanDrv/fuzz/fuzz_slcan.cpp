// SLCAN lines from an adapter or a client: split, decode, and what decodes must survive being
// encoded and decoded again unchanged.

#include "Zov/CanDrv/Slcan.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Zov::CanDrv;
    Slcan::LineReader reader;
    reader.Feed(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string line;
    while (reader.Next(line)) {
        if (line.size() > Slcan::kMaxLine) std::abort();
        CMSG frame;
        if (!Slcan::DecodeFrame(line, frame)) continue;
        std::string again = Slcan::EncodeFrame(frame);
        CMSG back;
        if (again.empty() || again.back() != Slcan::kOk) std::abort();
        again.pop_back();
        if (!Slcan::DecodeFrame(again, back) || std::memcmp(&back, &frame, sizeof frame) != 0) std::abort();
    }
    return 0;
}
