// The driver in a shared-memory folder with no room left (a container's small tmpfs, filled by
// another program): what it must make for a call, a net, a node's receive ring, a segment for
// the protocol libraries or the table of coupled nets, fails the call with
// kCanErrNoSharedMemoryRoom, which the bus stack tells from a net without a free place; once there
// is room the same calls succeed. The peer program runs in the folder's mount namespace
// (PrivateShmFolder).

#include "NetBus.h"
#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/Process.h"
#include "Zov/TestSupport/PrivateShmFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Zov::CanDrv::Test {
namespace {

// The peer's exit code once it ended within a minute (-1 otherwise): the driver's result negated.
int PeerResult(const Zov::TestSupport::PrivateShmFolder& folder, const std::vector<std::string>& args) {
    auto peer = folder.Start(ZOV_CANDRV_PEER, args);
    if (!peer || !peer->Wait(std::chrono::seconds(60))) return -1;
    return peer->ExitCode().value_or(-1);
}

TEST(CanDrvInAFullSharedMemoryFolder, WhatACallCannotMakeFailsItWithNoRoomUntilThereIsRoom) {
    Zov::TestSupport::PrivateShmFolder folder(4 * 1024 * 1024);
    if (!folder.Available()) GTEST_SKIP() << folder.Reason();
    const std::string queue = std::to_string(kMaxReceiveQueue);
    const std::string open[] = {"open", "1", queue};
    const int noRoom = -kCanErrNoSharedMemoryRoom;
    struct Case {
        const char* what;
        size_t leaveFree;  // bytes of the folder left free
        std::vector<std::string> call;
    };
    // The net's shared part takes NetShared's room when it is made; each node takes its ring's
    // (kMaxReceiveQueue frames here) when it opens.
    const size_t netOnly = sizeof(NetShared) + 64 * 1024;
    ASSERT_LT(netOnly - sizeof(NetShared), size_t(kMaxReceiveQueue) * sizeof(CMSG));
    const Case cases[] = {
        {"no room for the net", 0, {std::begin(open), std::end(open)}},
        {"room for the net, none for the node's receive ring", netOnly, {std::begin(open), std::end(open)}},
        {"no room for a protocol library's segment", 0, {"make", "canDrvFullFolderTest", "16384"}},
        // Last: the table of coupled nets stays once made.
        {"no room for the table of coupled nets", 0, {"couple", "1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(folder.Fill(c.leaveFree));
        EXPECT_EQ(PeerResult(folder, c.call), noRoom) << "255: a general failure; -1: the peer died (SIGBUS)";
        folder.Free();
        EXPECT_EQ(PeerResult(folder, c.call), 0);
    }
}

}  // namespace
}  // namespace Zov::CanDrv::Test
