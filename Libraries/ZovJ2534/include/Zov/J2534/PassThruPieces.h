#pragma once
// The two byte formats that ride on plain pass-through messages, written and read here only:
// - the pieces of a large request (PassThruWriteMsgsLarge): ExtraDataIndex 4, Data = u32 LE count
//   of the request bytes remaining from this piece on, then up to 4124 of them;
// - the time stamp at the end of an answer that a protocol library without POnServiceResponse
//   keeps for its request (u32 LE, the answer's last 4 bytes).

#include "Zov/J2534/PassThruCodes.h"
#include "Zov/J2534/ZovPassThru.h"
#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace Zov::J2534::Pieces {

// Fills `message` with the piece of `request` that starts at `offset` (every other field 0) and
// returns how many request bytes it carries. The request must not exceed 2^32 - 1 bytes and
// `offset` must lie before its end.
inline size_t WriteLargeRequestPiece(std::span<const uint8_t> request, size_t offset, uint32_t protocolId,
                                     PASSTHRU_MSG& message) {
    const size_t remaining = request.size() - offset;
    const size_t bytes = std::min<size_t>(remaining, kPieceBytes);
    std::memset(&message, 0, sizeof message);
    message.ProtocolID = protocolId;
    message.ExtraDataIndex = kPieceExtraDataIndex;
    Zov::Platform::StoreLE32(message.Data, uint32_t(remaining));
    std::memcpy(message.Data + kRemainingCountBytes, request.data() + offset, bytes);
    message.DataSize = uint32_t(bytes + kRemainingCountBytes);
    return bytes;
}

struct LargeRequestPiece {
    uint32_t remaining;               // request bytes from this piece on
    std::span<const uint8_t> bytes;   // this piece's request bytes
};

// The piece that `message` carries; none when it is no piece (another ExtraDataIndex, or a
// DataSize below the count or beyond the record).
inline std::optional<LargeRequestPiece> ReadLargeRequestPiece(const PASSTHRU_MSG& message) {
    if (message.ExtraDataIndex != kPieceExtraDataIndex || message.DataSize < kRemainingCountBytes ||
        message.DataSize > PASSTHRU_MSG_DATA_SIZE)
        return std::nullopt;
    return LargeRequestPiece{Zov::Platform::LoadLE32(message.Data),
                             {message.Data + kRemainingCountBytes, message.DataSize - kRemainingCountBytes}};
}

// Appends the time stamp to an answer.
inline void AppendTimeStamp(std::vector<uint8_t>& answer, uint32_t stamp) {
    uint8_t bytes[kTimeStampBytes];
    Zov::Platform::StoreLE32(bytes, stamp);
    answer.insert(answer.end(), bytes, bytes + kTimeStampBytes);
}

struct StampedAnswer {
    std::span<const uint8_t> bytes;  // the answer without its time stamp
    uint32_t stamp;
};

// An answer and its trailing time stamp; none when it is too short to hold one.
inline std::optional<StampedAnswer> SplitTimeStamp(std::span<const uint8_t> answer) {
    if (answer.size() < kTimeStampBytes) return std::nullopt;
    const size_t size = answer.size() - kTimeStampBytes;
    return StampedAnswer{answer.first(size), Zov::Platform::LoadLE32(answer.data() + size)};
}

}  // namespace Zov::J2534::Pieces
