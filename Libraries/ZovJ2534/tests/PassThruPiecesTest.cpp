// The large-request pieces and the answer's time stamp: what one side writes, the other reads.
#include "Zov/J2534/PassThruPieces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

namespace Pieces = Zov::J2534::Pieces;

// The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 gives 0, but index
// 256 gives 1792 + 1, which is 1 as a byte. A piece taken from a wrong offset therefore shows up
// in the comparison.
std::vector<uint8_t> PieceTestBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

// Each request is cut, checked field by field, read back and joined. 4125 bytes, for example,
// travel as pieces of 4124 and 1.
TEST(PassThruPieces, LargeRequestsSurviveTheirPiecesWhole) {
    // Sizes around the piece boundaries, and the largest request.
    for (const size_t size : {size_t(1), size_t(4124), size_t(4125), size_t(4129), size_t(2 * 4124),
                              size_t(2 * 4124 + 1), size_t(Pieces::kLargestRequest)}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> request = PieceTestBytes(size);
        std::vector<uint8_t> joined;
        size_t offset = 0, pieces = 0;
        while (offset < request.size()) {
            PASSTHRU_MSG message;
            std::memset(&message, 0xA5, sizeof message);  // every field the writer does not set must be 0
            const size_t carried = Pieces::WriteLargeRequestPiece(request, offset, 0x1234, message);
            EXPECT_EQ(message.ProtocolID, 0x1234u);
            // The OR is 0 only if all three fields are.
            EXPECT_EQ(message.RxStatus | message.TxFlags | message.Timestamp, 0u);
            EXPECT_EQ(message.ExtraDataIndex, 4u);
            // DataSize includes the 4-byte count in front of the carried bytes.
            EXPECT_EQ(message.DataSize, carried + 4);
            // The count of remaining bytes, least significant byte first.
            const size_t remaining = request.size() - offset;
            // The count includes this piece's own bytes: 4125 (0x101D) starts as 1D 10 00 00, and
            // the second piece announces 1. The top byte is widened before its shift so that it
            // cannot land in an int's sign bit.
            EXPECT_EQ(message.Data[0] | message.Data[1] << 8 | message.Data[2] << 16 | uint32_t(message.Data[3]) << 24,
                      uint32_t(remaining));

            const auto piece = Pieces::ReadLargeRequestPiece(message);
            // Must stop the test here, since the lines below dereference the piece.
            ASSERT_TRUE(piece);
            EXPECT_EQ(piece->remaining, remaining);
            ASSERT_EQ(piece->bytes.size(), carried);
            joined.insert(joined.end(), piece->bytes.begin(), piece->bytes.end());
            offset += carried;
            ++pieces;
        }
        // Division rounded up: 4124 bytes need one piece, 4125 need two.
        EXPECT_EQ(pieces, (size + Pieces::kPieceBytes - 1) / Pieces::kPieceBytes);
        EXPECT_EQ(joined, request);
    }
}

TEST(PassThruPieces, MessagesThatAreNoPieceAreRefused) {
    struct Case {
        uint32_t extraDataIndex;
        uint32_t dataSize;
        bool piece;
    };
    // Accepted sizes run from 4, the count alone, to the full record. The last case would wrap to
    // a small number if a check added to it.
    const Case cases[] = {
        {4, 4, true},                               // a count and no bytes
        {4, PASSTHRU_MSG_DATA_SIZE, true},          // a full piece
        {0, 100, false},                            // a plain message
        {5, 100, false},
        {4, 3, false},                              // too short for the count
        {4, PASSTHRU_MSG_DATA_SIZE + 1, false},     // beyond the record
        {4, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extraDataIndex << "/" << c.dataSize);
        PASSTHRU_MSG message{};
        message.ExtraDataIndex = c.extraDataIndex;
        message.DataSize = c.dataSize;
        // The count is 0 in every case, even for the full piece, so the reader judges index and
        // size alone; comparing the count with the bytes carried is left to the large write.
        EXPECT_EQ(Pieces::ReadLargeRequestPiece(message).has_value(), c.piece);
    }
}

TEST(PassThruPieces, TimeStampsRoundTripAtTheAnswersEnd) {
    for (const size_t size : {size_t(0), size_t(1), size_t(4128)}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> answer = PieceTestBytes(size);
        std::vector<uint8_t> stamped = answer;
        // The stamp has its top bit set and four different bytes, so a sign extension or a swapped
        // byte order would be noticed.
        Pieces::AppendTimeStamp(stamped, 0x89ABCDEFu);
        // Must hold before the next line steps back 4 bytes from the end.
        ASSERT_EQ(stamped.size(), size + 4);
        EXPECT_EQ(std::vector<uint8_t>(stamped.end() - 4, stamped.end()), (std::vector<uint8_t>{0xEF, 0xCD, 0xAB, 0x89}));

        const auto split = Pieces::SplitTimeStamp(stamped);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->stamp, 0x89ABCDEFu);
        EXPECT_EQ(std::vector<uint8_t>(split->bytes.begin(), split->bytes.end()), answer);
    }
    // Fewer than 4 bytes cannot hold a stamp; exactly 4 are a stamp with an empty answer, covered
    // by size 0 above.
    for (size_t size = 0; size < 4; ++size) EXPECT_FALSE(Pieces::SplitTimeStamp(PieceTestBytes(size))) << size;
}

}  // namespace
