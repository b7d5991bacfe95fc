#pragma once
// The answer of one channel: replaced by each request, read in pieces of at most 4124 bytes.
// A piece followed by more carries a trailing u32 (LE) with the bytes that remained before it;
// after the last piece the next read starts again at the beginning.

#include "FileCodes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Zov::File1 {

class AnswerStore {
public:
    // Keeps a copy of `answer`; one of kAnswerCapacity bytes or more leaves the store empty.
    void Store(std::span<const uint8_t> answer);

    // Writes the next piece into `data` (room for kPieceBytes + 4) and returns its length
    // with the count; `pieceBytes` is the length without it.
    uint32_t NextPiece(uint8_t* data, uint32_t& pieceBytes);

    size_t Size() const { return length_; }

private:
    std::vector<uint8_t> buffer_;  // kAnswerCapacity bytes, taken at the first answer and kept
    size_t length_ = 0;
    size_t position_ = 0;
};

}  // namespace Zov::File1
