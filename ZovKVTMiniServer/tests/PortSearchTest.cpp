// The free-port search: a block with one taken port is passed over, the search wraps from the
// top of the port range to 1 (where a search from port 0 starts too), and it gives up after one
// round.
#include "LoopbackListener.h"
#include "PortSearch.h"

#include <gtest/gtest.h>

#include <map>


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
    // A version without a configured port searches from port 0: port 0 is no port a runtime can
    // serve on (a bind there takes any free port), so the search starts at 1.
    EXPECT_EQ(FindFreePortBlock(0), fromOne);
}

// With no free block anywhere the search answers 0 once it has looked at every block start, and
// never looks at one twice (a search that went round again would find the block freed meanwhile
// here, and never end where none is freed).
TEST(PortSearch, GivesUpAfterOneRound) {
    std::map<int, int> looks;
    constexpr int kBlockStarts = 0xFFFF / kPortsPerInstance + 2;
    const int found = FindFreePortBlock(40000, [&](int base) { return ++looks[base] > 1 || int(looks.size()) > kBlockStarts; });
    EXPECT_EQ(found, 0);
    EXPECT_LE(int(looks.size()), kBlockStarts);
    for (const auto& [base, count] : looks) EXPECT_EQ(count, 1) << base;
}

}  // namespace
