// The test ports' blocks: tests of parallel processes must never be given overlapping blocks, or
// one runtime refuses to start and a client greets another test's server.
#include "Runtime/FreePorts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

namespace {

using KVTTest::FreeBasePort;
using KVTTest::KeepPortBlock;
using KVTTest::kFirstBlockPort;
using KVTTest::kPortBlock;

// Blocks are drawn in this process, then in a forked child, and KeepPortBlock is tried again on
// each: it must fail while the owner lives. Blocks drawn here stay reserved until the test process
// ends.
TEST(FreePorts, BlocksOfOneProcessLieOnTheGridAndAreKeptOnceGiven) {
    std::set<uint16_t> bases;
    for (int i = 0; i < 20; ++i) {
        const uint16_t base = FreeBasePort();
        ASSERT_NE(base, 0);
        // Bases 10000 and 10007 pass; 10003 would overlap both of their blocks.
        EXPECT_EQ((base - kFirstBlockPort) % kPortBlock, 0) << base;
        // Equality is fine: the last port is base + 6, just below the ephemeral range.
        EXPECT_LE(base + kPortBlock, KVTTest::EphemeralPortStart()) << base;
        EXPECT_FALSE(KeepPortBlock(base)) << base << " was given but is not kept";
        EXPECT_TRUE(bases.insert(base).second) << base << " was given twice";
    }
}

TEST(FreePorts, ABlockGivenToAnotherProcessIsKeptFromThisOneUntilThatProcessEnds) {
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        // Drawn after the fork, so only the child holds the reserving socket and its exit frees
        // the name.
        const uint16_t base = FreeBasePort();
        char done = 0;
        const bool told = ::write(toParent[1], &base, sizeof base) == ssize_t(sizeof base);
        // Holds the block until the parent closes its end.
        while (told && ::read(toChild[0], &done, 1) > 0) {
        }
        ::_exit(told && base != 0 ? 0 : 1);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    uint16_t base = 0;
    const bool read = ::read(toParent[0], &base, sizeof base) == ssize_t(sizeof base);
    ::close(toParent[0]);
    // Tried before toChild closes, while the child still blocks in read. The result is stored, so
    // no failing assertion can skip releasing and reaping the child.
    const bool keptFromUs = read && base != 0 && !KeepPortBlock(base);
    ::close(toChild[1]);
    int status = 0;
    // Once the child is reaped its descriptors are closed, which the last check relies on.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(read && base != 0) << "the other process was given no block";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(keptFromUs) << "the block of a living process was given again";
    EXPECT_TRUE(KeepPortBlock(base)) << "the block of an ended process stays kept (or another process took it)";
}

}  // namespace
