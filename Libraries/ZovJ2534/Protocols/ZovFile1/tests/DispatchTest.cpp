// The entry points, the service table's length checks, the answer store and its pieces, and
// the local time.

#include "FileFixture.h"

#include "FileCodes.h"
#include "LocalTime.h"

#include <Zov/Platform/ByteCodec.h>

namespace FileTest {
namespace {

using namespace Zov::File1;

// Gives these tests their own suite name; the library access and the helpers come from the base. A
// request leaves its answer in the channel's store and a separate read fetches it, so the tests
// can check what a call returns and what the store holds apart from each other.
class DispatchTest : public FileFixture {};

TEST_F(DispatchTest, ConfigurationIds) {
    uint32_t net[2] = {1, 500000};
    EXPECT_EQ(lib_.config(kChannel, 0, kProtConfigNetBaudrate, net, nullptr, nullptr), 0u);
    EXPECT_EQ(lib_.config(kChannel, 0, kProtConfigProtocolSetup, nullptr, nullptr, nullptr), kNullArgument);
    EXPECT_EQ(lib_.config(kChannel, 0, kProtConfigSetConfig, net, nullptr, nullptr), kUnknownConfigId);
    EXPECT_EQ(lib_.config(kChannel, 0, 0x20003, net, nullptr, nullptr), kUnknownConfigId);
}

TEST_F(DispatchTest, ShortRequestsStoreNothingAndKeepThePreviousAnswer) {
    ASSERT_EQ(Call(Request(Service::kLocalTime, {0})).result, 0u);
    const Bytes previous = ReadAnswer();
    // Pins a real answer, so that the comparison at the end cannot pass by matching two empty
    // reads.
    ASSERT_EQ(previous.size(), 24u);

    uint32_t length = 16;
    uint8_t area[16];
    EXPECT_EQ(lib_.request(kChannel, nullptr, 4, area, &length, nullptr, nullptr, 0), kNullArgument);
    EXPECT_EQ(Call(Bytes{0, 0, 0}).result, kRequestTooShort);
    // Each service's shortest request, less one byte.
    const std::pair<uint32_t, size_t> minimums[] = {{1, 8},  {2, 8},  {3, 8},    {4, 8},    {6, 8},    {7, 8},
                                                    {8, 8},  {9, 3076}, {10, 2056}, {11, 3076}, {12, 2056}, {16, 8},
                                                    {17, 8}, {18, 8}, {19, 28},  {20, 28},  {21, 24},  {23, 8},
                                                    {24, 8}, {0x200, 8}, {14, 8}};
    for (const auto& [id, minimum] : minimums) {
        Bytes request = Request(id);
        // The minimum counts the four id bytes as well, because the resize acts on the whole
        // request: for id 9 it leaves 3075 bytes, zeros after the id.
        request.resize(minimum - 1, 0);
        EXPECT_EQ(Call(request).result, kRequestTooShort) << id;
    }
    EXPECT_EQ(ReadAnswer(), previous);
}

TEST_F(DispatchTest, UnknownIdAnswersTheResponseAreaAsPassed) {
    const Answer a = Call(Request(0x7777, {1, 2}), 6);
    EXPECT_EQ(a.result, 0u);
    EXPECT_EQ(a.response, Bytes(6, 0xEE));
    EXPECT_EQ(ReadAnswer(), Bytes(6, 0xEE));
    // With no response area the answer is empty, and it replaces the six bytes stored before.
    Call(Request(0x7777), 0);
    EXPECT_TRUE(ReadAnswer().empty());
}

TEST_F(DispatchTest, AnswersComeInPiecesWithTheRemainingCount) {
    const struct {
        uint32_t size;
        std::vector<std::pair<uint32_t, int64_t>> pieces;  // data bytes, count or -1
    } cases[] = {
        {0, {{0, -1}}},
        {4124, {{4124, -1}}},
        {4125, {{4124, 4125}, {1, -1}}},
        {10000, {{4124, 10000}, {4124, 5876}, {1752, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Call(Request(0x7777), c.size);  // an unknown id keeps the response area as the answer
        // For 10000 bytes the count goes 10000, then 10000 - 4124 = 5876, and the last 1752 bytes
        // carry none. The second round expects the same pieces again: reading on after the last
        // piece starts over from the first.
        for (int round = 0; round < 2; ++round) {
            for (const auto& [bytes, count] : c.pieces) {
                const Piece p = ReadPiece();
                EXPECT_EQ(p.data.size(), bytes);
                EXPECT_EQ(p.hasCount, count >= 0);
                if (count >= 0) {
                    EXPECT_EQ(p.count, uint32_t(count));
                }
            }
        }
    }
}

TEST_F(DispatchTest, AnswerOfTheStoreSizeOrMoreIsNotKept) {
    // 262143 is 2^18 - 1, the largest size kept. One byte more also drops the answer stored
    // before: the read that follows finds nothing, not the rest of the earlier pieces.
    Call(Request(0x7777), 262143);
    EXPECT_EQ(ReadPiece().count, 262143u);
    Call(Request(0x7777), 262144);
    EXPECT_TRUE(ReadAnswer().empty());
}

TEST_F(DispatchTest, LocalTimeAnswersTheSixteenByteRecord) {
    // Arrays compare element by element, so the weekday between month and day would spoil the
    // order: from Saturday to Sunday it falls from 6 to 0 while the date moves on.
    auto key = [](const std::array<uint16_t, 8>& r) {
        return std::array<uint16_t, 7>{r[0], r[1], r[3], r[4], r[5], r[6], r[7]};  // without the weekday
    };
    timespec before{}, after{};
    // Two clock readings enclose the call, so the record has to lie between them and no exact
    // moment is assumed.
    clock_gettime(CLOCK_REALTIME, &before);
    const Answer a = Call(Request(Service::kLocalTime, {0}));
    clock_gettime(CLOCK_REALTIME, &after);
    EXPECT_EQ(a.result, 0u);
    // 24 bytes: the id at 0, eight 16-bit values from 4 to 19, and a zero word at 20.
    ASSERT_EQ(a.response.size(), 24u);
    EXPECT_EQ(Zov::Platform::LoadLE32(a.response.data()), Service::kLocalTime);
    std::array<uint16_t, 8> record{};
    for (size_t i = 0; i < 8; ++i) record[i] = Zov::Platform::LoadLE16(a.response.data() + 4 + 2 * i);
    EXPECT_LE(key(LocalTimeRecord(before)), key(record));
    EXPECT_LE(key(record), key(LocalTimeRecord(after)));
    EXPECT_LE(record[2], 6);
    EXPECT_EQ(Zov::Platform::LoadLE32(a.response.data() + 20), 0u);
    EXPECT_EQ(ReadAnswer(), a.response);
}

TEST_F(DispatchTest, ResponseAreaSmallerThanTheAnswerGetsWhatFits) {
    const Answer a = Call(Request(Service::kLocalTime, {0}), 8);
    EXPECT_EQ(a.response.size(), 8u);
    EXPECT_EQ(ReadAnswer().size(), 24u);
}

TEST_F(DispatchTest, UnknownIdsOfTheEncryptionRangeGetTheRangesErrorAnswer) {
    // Unlike 0x7777 above, this unknown id does not get the area back as passed but an answer in
    // the error layout: 0x5FE first, then the refused id.
    const Answer ranged = Call(Request(0x5F0, {0}));
    ASSERT_EQ(ranged.response.size(), 4108u);
    EXPECT_EQ(Words(ranged.response)[0], 0x5FEu);
    EXPECT_EQ(Words(ranged.response)[1], 0x5F0u);
}

// The closing of a channel leaves its stored answer for the handle's next opening.
TEST_F(DispatchTest, CloseKeepsTheStoredAnswer) {
    ASSERT_EQ(Call(Request(Service::kLocalTime, {0})).result, 0u);
    const Bytes answer = ReadAnswer();
    ASSERT_EQ(answer.size(), 24u);
    EXPECT_EQ(lib_.close(kChannel, nullptr), 0u);
    EXPECT_EQ(ReadAnswer(), answer);
    // Closing answers 0 even for handle 0, which a request refuses, and for 600, which lies past
    // the 512 refused below.
    EXPECT_EQ(lib_.close(0, nullptr), 0u);
    EXPECT_EQ(lib_.close(600, nullptr), 0u);
}

TEST_F(DispatchTest, HandlesOutsideTheTableAreRefused) {
    Bytes request = Request(Service::kLocalTime, {0});
    uint8_t area[64];
    uint32_t length = sizeof area;
    EXPECT_EQ(lib_.request(512, request.data(), uint32_t(request.size()), area, &length, nullptr, nullptr, 0),
              kNullArgument);
    EXPECT_EQ(lib_.request(0, request.data(), uint32_t(request.size()), area, &length, nullptr, nullptr, 0),
              kNullArgument);
    uint32_t size = 0;
    EXPECT_EQ(lib_.response(kChannel, 0, 0, nullptr, &size, nullptr, nullptr, nullptr, 0, nullptr), kNullArgument);
}

}  // namespace
}  // namespace FileTest
