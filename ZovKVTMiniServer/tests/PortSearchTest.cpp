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
    // From 65530 (block 65530..65535, may be free) the next candidate after 65530 would be 65536:
    // the search goes on at 1, which ordinary users cannot bind, and then upwards.
    const int found = FindFreePortBlock(65531);
    EXPECT_GE(found, 1);
    EXPECT_LE(found + kPortsPerInstance - 1, 65535);
}

}  // namespace
