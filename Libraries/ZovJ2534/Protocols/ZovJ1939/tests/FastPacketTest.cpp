// NMEA 2000 fast packets: sent in frames of 8 bytes with the sequence counter 3, reassembled
// on reception, and a frame out of order reported as an error item.

#include "J1939Fixture.h"

namespace J1939Test {
namespace {

using namespace std::chrono_literals;

class J1939FastPacket : public J1939Fixture {};

TEST_F(J1939FastPacket, BothWaysAndAFrameOutOfOrder) {
    auto& node = StartNode();
    ASSERT_EQ(Open(kHandle, Record().Set32(48, 1).Set32(52, 1)), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0x1F805), 0u);

    const Bytes data = Pattern(20, 3);
    ASSERT_EQ(Request(kHandle, 0x1F805, 0, 0, 0, data), 0u);
    std::vector<J1939Sim::Message> frames(3);
    for (auto& f : frames) ASSERT_TRUE(node.NextMessage(f, 2s));
    EXPECT_EQ(frames[0].pgn, 0x1F805u);
    EXPECT_EQ(frames[0].data, (Bytes{0x60, 20, data[0], data[1], data[2], data[3], data[4], data[5]}));
    EXPECT_EQ(frames[1].data, (Bytes{0x61, data[6], data[7], data[8], data[9], data[10], data[11], data[12]}));
    EXPECT_EQ(frames[2].data, (Bytes{0x62, data[13], data[14], data[15], data[16], data[17], data[18], data[19]}));

    // From the node: sequence counter 2.
    node.SendSingle(0x1F805, 0xFF, {0x40, 20, data[0], data[1], data[2], data[3], data[4], data[5]});
    node.SendSingle(0x1F805, 0xFF, {0x41, data[6], data[7], data[8], data[9], data[10], data[11], data[12]});
    node.SendSingle(0x1F805, 0xFF, {0x42, data[13], data[14], data[15], data[16], data[17], data[18], data[19]});
    Bytes got;
    ASSERT_EQ(Response(kHandle, 2000, got), 0u);
    EXPECT_EQ(Bytes(got.begin() + 6, got.end()), data);

    // Frame 2 where frame 1 is expected: an error item, which leaves the caller's fields alone.
    node.SendSingle(0x1F805, 0xFF, {0x40, 20, 1, 2, 3, 4, 5, 6});
    node.SendSingle(0x1F805, 0xFF, {0x42, 1, 2, 3, 4, 5, 6, 7});
    uint8_t buffer[16] = {0xAB};
    uint32_t size = 77, status = 9, extra = 88, stamp = 99;
    EXPECT_EQ(lib_.response(kHandle, 0, 0, buffer, &size, &status, &extra, &stamp, 2000, nullptr), 0x4000Au);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(extra, 88u);
    EXPECT_EQ(stamp, 99u);
    EXPECT_EQ(status, 0u);
}

}  // namespace
}  // namespace J1939Test
