/*
 * Holds one answer and hands it out piece by piece, with position_ carrying the progress from one
 * NextPiece call to the next until Store resets it.
 */
#include "AnswerStore.h"

#include "Zov/Platform/ByteCodec.h"

#include <cstring>

namespace Zov::File1 {

void AnswerStore::Store(std::span<const uint8_t> answer) {
    if (buffer_.empty()) buffer_.resize(kAnswerCapacity);
    position_ = length_ = 0;
    if (answer.size() >= kAnswerCapacity) return;
    if (!answer.empty()) std::memcpy(buffer_.data(), answer.data(), answer.size());
    length_ = answer.size();
}

uint32_t AnswerStore::NextPiece(uint8_t* data, uint32_t& pieceBytes) {
    const size_t at = position_;
    const size_t remaining = length_ - at;
    size_t n = remaining;
    // With kPieceBytes + 10 bytes stored, the first call gives kPieceBytes bytes and the count
    // kPieceBytes + 10, the second the last 10 without a count.
    if (remaining > kPieceBytes) {
        n = kPieceBytes;
        position_ += kPieceBytes;
    } else {
        position_ = 0;
    }
    if (n) std::memcpy(data, buffer_.data() + at, n);
    pieceBytes = uint32_t(n);
    if (position_ == 0) return uint32_t(n);
    Zov::Platform::StoreLE32(data + n, uint32_t(remaining));
    return uint32_t(n + 4);
}

}  // namespace Zov::File1
