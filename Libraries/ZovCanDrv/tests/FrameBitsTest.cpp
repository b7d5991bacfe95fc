#include "FrameBits.h"

#include <gtest/gtest.h>

#include <random>

using namespace Zov::CanDrv;

TEST(FrameBits, AllZeroStandardFrameNeedsSixStuffBits) {
    // SOF, identifier, RTR, IDE, r0, DLC and the (zero) CRC are 34 dominant bits: a stuff bit
    // after every fifth, then 13 bits of delimiters, end of frame and intermission.
    EXPECT_EQ(FrameBitsOnBus(0, false, 0, nullptr), 34u + 6u + 13u);
}

TEST(FrameBits, LengthsStayWithinTheFrameFormatsBounds) {
    std::mt19937 random(42);
    for (int i = 0; i < 2000; ++i) {
        bool extended = i % 2;
        uint32_t id = random() & (extended ? 0x1FFFFFFFu : 0x7FFu);
        uint8_t len = uint8_t(random() % 9);
        uint8_t data[8];
        for (auto& b : data) b = uint8_t(random());
        uint32_t bare = (extended ? 67u : 47u) + 8u * len;
        uint32_t stuffed = (extended ? 54u : 34u) + 8u * len;  // the part that is stuffed
        uint32_t bits = FrameBitsOnBus(id, extended, len, data);
        EXPECT_GE(bits, bare);
        EXPECT_LE(bits, bare + (stuffed - 1) / 4);
    }
}

TEST(FrameBits, ARemoteFrameHasNoDataField) {
    // The RTR bit is recessive, the length code still counts, no data bits follow.
    const uint8_t data[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (bool extended : {false, true}) {
        uint32_t remote = FrameBitsOnBus(0x123, extended, 8, data, true);
        EXPECT_LT(remote, FrameBitsOnBus(0x123, extended, 8, data));
        EXPECT_GE(remote, extended ? 67u : 47u);
        EXPECT_LE(remote, FrameBitsOnBus(0x123, extended, 0, data) + 2);
    }
}
