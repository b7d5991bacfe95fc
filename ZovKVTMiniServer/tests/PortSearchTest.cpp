// The free-port search: a block with one taken port is passed over, and the search wraps from
// the top of the port range to 1.
#include "LoopbackListener.h"
#include "PortSearch.h"

#include <gtest/gtest.h>


using namespace Zov::KVT::Broker;

namespace {

TEST(PortSearch, PassesOverABlockWithATakenPort) {
    // Listening on loopback takes the port for every address.
    LoopbackListener taken;
    // A block that holds the taken port as its fourth port.
    const int base = int(taken.Port()) - 3;
    ASSERT_GT(base, 0);
    EXPECT_FALSE(IsPortBlockFree(base));
    const int found = FindFreePortBlock(base);
    EXPECT_GE(found, base + kPortsPerInstance);
    EXPECT_EQ((found - base) % kPortsPerInstance, 0);
    EXPECT_TRUE(IsPortBlockFree(found));
}

TEST(PortSearch, BlocksPastTheTopWrapToOne) {
    EXPECT_FALSE(IsPortBlockFree(65533));  // would end above 65535
    EXPECT_FALSE(IsPortBlockFree(0));
    // The first free block counted from 1 (ports below 1024 are free only to the superuser; the
    // low range is outside the system's ephemeral ports, so it does not change meanwhile).
    int fromOne = 1;
    while (fromOne + kPortsPerInstance - 1 <= 65535 && !IsPortBlockFree(fromOne)) fromOne += kPortsPerInstance;
    ASSERT_LE(fromOne + kPortsPerInstance - 1, 65535);
    // From 65531 no block fits below the top: the search goes on at 1 and upwards, so it finds
    // that same block, far below where it started.
    EXPECT_EQ(FindFreePortBlock(65531), fromOne);
    // From the last candidate that fits, the next one (65536) is past the top as well.
    EXPECT_EQ(FindFreePortBlock(65525), IsPortBlockFree(65525) ? 65525 : fromOne);
}

}  // namespace
