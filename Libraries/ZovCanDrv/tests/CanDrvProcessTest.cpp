// Nodes in separate processes: the peer program joins the bus from its own process.

#include "CanDrvTestSupport.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SharedMemory.h"

#include <bit>
#include <chrono>
#include <csignal>
#include <filesystem>

using namespace Zov::CanDrv;
using namespace Zov::CanDrv::Test;
using namespace std::chrono_literals;
using Zov::Platform::ChildProcess;

TEST_F(CanDrvTest, TwoProcessesExchangeFramesOnOneNetAndNotAcrossNets) {
    nets_.push_back(31);
    nets_.push_back(32);
    int32_t h = Open(31, 2);
    // This process to the peer on the same net; a peer on another net hears nothing.
    auto sameNet = StartListeningPeer(31, 2, 300, 200);
    auto otherNet = StartListeningPeer(32, 2, 0, 300);
    for (uint32_t i = 0; i < 300; ++i) {
        CMSG f = Frame(0x321);
        f.len = 8;
        Zov::Platform::StoreLE32(f.data, i);
        ASSERT_EQ(SendOne(h, f), kCanOk);
    }
    ASSERT_TRUE(sameNet->Wait(kPeerLimit));
    EXPECT_EQ(sameNet->ExitCode(), 0);
    ASSERT_TRUE(otherNet->Wait(kPeerLimit));
    EXPECT_EQ(otherNet->ExitCode(), 0);

    // And back: the peer sends, this process receives all of it in order.
    ASSERT_EQ(canSetTimeout(h, 0, 30000), kCanOk);  // the sender may be held for seconds
    auto sender = StartPeer({"send", "31", "2", "300", "0x123"});
    uint32_t got = 0;
    std::vector<CMSG> buf(64);
    while (got < 300) {
        int32_t n = int32_t(buf.size());
        ASSERT_EQ(canRead(h, buf.data(), &n), kCanOk) << "after " << got;
        for (int32_t i = 0; i < n; ++i, ++got) {
            EXPECT_EQ(buf[i].id, 0x123u);
            EXPECT_EQ(Zov::Platform::LoadLE32(buf[i].data), got);
        }
    }
    ASSERT_TRUE(sender->Wait(kPeerLimit));
    EXPECT_EQ(sender->ExitCode(), 0);
}

TEST_F(CanDrvTest, ADeadProcessHoldingTheBusMutexDoesNotBlockTheOthers) {
    int32_t a = Open(33), b = Open(33);
    auto holder = StartPeer({"hold", "33"});
    ASSERT_TRUE(holder->Wait(kPeerLimit));
    ASSERT_EQ(holder->ExitCode(), 0);
    ASSERT_EQ(SendOne(a, Frame(0x55, {1})), kCanOk);
    EXPECT_EQ(Drain(b).size(), 1u);
}

TEST_F(CanDrvTest, PlacesOfDeadProcessesAreFreed) {
    nets_.push_back(34);
    // Peers that are killed while they listen leave their node places behind...
    for (int i = 0; i < 3; ++i) {
        auto p = StartListeningPeer(34, 2, 1000, 0);
        p->Kill(SIGKILL);
        ASSERT_TRUE(p->Wait(kPeerLimit));
    }
    // ...which the next opener frees, so every place is usable again.
    std::vector<int32_t> mine;
    for (uint32_t i = 0; i < kPlacesPerNet; ++i) {
        int32_t h = 0;
        ASSERT_EQ(canOpen(34, 0, 0, 16, 0, nullptr, nullptr, nullptr, &h), kCanOk) << i;
        mine.push_back(h);
    }
    int32_t h = 0;
    EXPECT_EQ(canOpen(34, 0, 0, 16, 0, nullptr, nullptr, nullptr, &h), kCanErrNoResources);
    for (int32_t x : mine) canClose(x);
}

// A net's segment lasts only while a live process is on the net: a peer killed with SIGKILL does
// not keep it, and a segment that killed peers left alone goes when the next user ends.
TEST_F(CanDrvTest, TheNetsSegmentGoesWithItsLastLiveParticipant) {
    nets_.push_back(35);
    const std::filesystem::path segment =
        "/dev/shm" + Zov::Platform::IpcObjectName("can", NetBus::SegmentName(35));
    int32_t h = 0;
    ASSERT_EQ(canOpen(35, 0, 0, 16, 0, nullptr, nullptr, nullptr, &h), kCanOk);
    auto peer = StartListeningPeer(35, 2, 1000, 0);
    ASSERT_TRUE(peer->Kill(SIGKILL));
    ASSERT_TRUE(peer->Wait(kPeerLimit));
    EXPECT_TRUE(std::filesystem::exists(segment));
    ASSERT_EQ(canClose(h), kCanOk);
    EXPECT_FALSE(std::filesystem::exists(segment));

    auto alone = StartListeningPeer(35, 2, 1000, 0);
    ASSERT_TRUE(alone->Kill(SIGKILL));
    ASSERT_TRUE(alone->Wait(kPeerLimit));
    EXPECT_TRUE(std::filesystem::exists(segment));
    ASSERT_EQ(canOpen(35, 0, 0, 16, 0, nullptr, nullptr, nullptr, &h), kCanOk);
    ASSERT_EQ(canClose(h), kCanOk);
    EXPECT_FALSE(std::filesystem::exists(segment));
}

// A process in a PID namespace of its own (as in a container that shares this machine's shared
// memory) sees none of this machine's processes, and this machine's process ids name other
// processes there, or none: it joins the net beside the others and leaves their places alone.
TEST_F(CanDrvTest, APeerInAPidNamespaceOfItsOwnLeavesTheOthersTheirPlaces) {
    const std::string unavailable = Zov::TestSupport::PidNamespaceUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    int32_t h = Open(37, 2);
    ASSERT_EQ(canSetTimeout(h, 0, 30000), kCanOk);  // the sender may be held for seconds
    auto sender = StartPeer({"send", "37", "2", "50", "0x123"}, PeerPlace::OwnPidNamespace);
    ASSERT_TRUE(sender->Started());
    uint32_t got = 0;
    std::vector<CMSG> buf(64);
    while (got < 50) {
        int32_t n = int32_t(buf.size());
        ASSERT_EQ(canRead(h, buf.data(), &n), kCanOk) << "after " << got;
        for (int32_t i = 0; i < n; ++i, ++got) EXPECT_EQ(Zov::Platform::LoadLE32(buf[i].data), got);
    }
    ASSERT_TRUE(sender->Wait(kPeerLimit));
    EXPECT_EQ(sender->ExitCode(), 0);
    EXPECT_EQ(SendOne(h, Frame(0x55, {1})), kCanOk);
}

// A killed peer's node place and its status event go at the next look of a live process on the
// net, wherever the peer ran: here, or in a PID namespace of its own, where it had an id that
// names a live process here.
class KilledPeer : public CanDrvTest {
protected:
    void ExpectItsPlaceAndStatusEventGo(PeerPlace place, uint32_t net) {
        nets_.push_back(net);
        const std::string statusEvent = "candrv-status-" + std::to_string(getpid()) + "-" + std::to_string(net);
        const std::filesystem::path eventFile = "/dev/shm" + Zov::Platform::IpcObjectName("evt", statusEvent);
        auto peer = StartListeningPeer(net, 2, 1000, 0, place, statusEvent);
        ASSERT_TRUE(peer->Started());
        ASSERT_TRUE(std::filesystem::exists(eventFile));
        ASSERT_TRUE(peer->Kill(SIGKILL));
        ASSERT_TRUE(peer->Wait(kPeerLimit));
        EXPECT_TRUE(std::filesystem::exists(eventFile));  // nobody has looked yet

        Open(net, 2);  // looks
        auto bus = NetBus::Get(net);
        ASSERT_TRUE(bus && bus->Lock());
        const uint64_t used = bus->Shared().usedPlaces;
        bus->Unlock();
        EXPECT_EQ(std::popcount(used), 1) << "the killed peer's place is kept";
        EXPECT_FALSE(std::filesystem::exists(eventFile)) << "the killed peer's status event is kept";
    }
};

TEST_F(KilledPeer, ItsPlaceAndStatusEventGo) { ExpectItsPlaceAndStatusEventGo(PeerPlace::Here, 38); }

TEST_F(KilledPeer, InAPidNamespaceOfItsOwnItsPlaceAndStatusEventGo) {
    const std::string unavailable = Zov::TestSupport::PidNamespaceUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ExpectItsPlaceAndStatusEventGo(PeerPlace::OwnPidNamespace, 39);
}

// A process that may run on one processor only (the peer keeps to one) has no other processor to
// watch the clock for the last stretch of its wait: its confirmed sends still return no sooner
// than their frames' ends of frame. Many frames, since a wait that ends early does so by only
// microseconds, and only when the sleep before it woke on time.
TEST_F(CanDrvTest, AConfirmedSendOnOneProcessorReturnsNotBeforeItsEndOfFrame) {
    setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
    nets_.push_back(36);
    struct Case {
        const char* what;
        uint32_t baud;
    };
    const Case cases[] = {{"500 kbit/s", 2}, {"1 Mbit/s", 0}};
    for (const Case& c : cases) {
        auto peer = StartPeer({"confirm", "36", std::to_string(c.baud), "300"});
        ASSERT_TRUE(peer->Wait(60s)) << c.what;
        EXPECT_EQ(peer->ExitCode(), 0) << c.what;
    }
}
