// Long messages (1785 bytes, 255 packets) by broadcast announce and by request to send, both
// ways, and the faults of either side: abort, silence, late clear to send, holds, a sender
// that falls silent half-way. The record's short times change none of the waits.

#include "J1939Fixture.h"

#include <algorithm>

namespace J1939Test {
namespace {

using namespace std::chrono_literals;

constexpr size_t kLong = 1785;

class J1939Transport : public J1939Fixture {
protected:
    static bool SawAbortWithReason3(const J1939Sim::Node& node) {
        for (const Bytes& cm : node.ControlFrames())
            if (cm[0] == 0xFF && cm[1] == 3) return true;
        return false;
    }
    static bool SawAbort(const J1939Sim::Node& node) {
        for (const Bytes& cm : node.ControlFrames())
            if (cm[0] == 0xFF) return true;
        return false;
    }
};

TEST_F(J1939Transport, TheTesterSendsByRequestToSendAndByBroadcast) {
    auto& node = StartNode();
    struct Case {
        bool rts;
        uint8_t destination;
    };
    for (const Case& c : {Case{true, kNodeAddress}, Case{false, 0xFF}}) {
        SCOPED_TRACE(c.rts);
        Record record;
        record.Set8(13, c.destination);
        ASSERT_EQ(Open(kHandle, record), 0u);
        const Bytes data = Pattern(kLong, c.rts ? 3 : 4);
        const size_t before = node.ControlFrames().size();
        ASSERT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, data), 0u);
        J1939Sim::Message m;
        ASSERT_TRUE(node.NextMessage(m, 30s));  // a broadcast takes 255 x 50 ms
        EXPECT_TRUE(m.byTransfer);
        EXPECT_EQ(m.pgn, 0xEF00u);
        EXPECT_EQ(m.source, 249);
        EXPECT_EQ(m.destination, c.destination);
        EXPECT_EQ(m.data, data);
        const Bytes announce = node.ControlFrames().at(before);
        EXPECT_EQ(announce[0], c.rts ? 0x10 : 0x20);
        EXPECT_EQ(announce[1], 0xF9);
        EXPECT_EQ(announce[2], 0x06);
        EXPECT_EQ(announce[3], 255);
        ASSERT_EQ(lib_.close(kHandle, cans_.back().get()), 0u);
        handles_.clear();
        cans_.clear();
    }
}

// A transfer can run longer than the caller's time-out (a broadcast paces its packets 50 ms
// apart; a receiver answers each window with a clear to send): each is a sign of life.
TEST_F(J1939Transport, ATransferGivesTheCallerSignsOfLife) {
    StartNode();
    for (uint8_t destination : {uint8_t(kNodeAddress), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(destination));
        Record record;
        record.Set8(13, destination);
        ASSERT_EQ(Open(kHandle, record), 0u);
        ASSERT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, Bytes(4, 1)), 0u);  // claims the address
        retrigger_.Reset();
        ASSERT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, Pattern(20, 5)), 0u);
        EXPECT_TRUE(retrigger_.IsSet());
        ASSERT_EQ(lib_.close(kHandle, cans_.back().get()), 0u);
        handles_.clear();
        cans_.clear();
    }
}

TEST_F(J1939Transport, TheTesterReceivesBothKinds) {
    auto& node = StartNode();
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0xEF00), 0u);  // to the tester's claimed address
    ASSERT_EQ(FilterPgn(kHandle, 0xFEE0), 0u);
    const Bytes toTester = Pattern(kLong, 5), toAll = Pattern(kLong, 6);
    ASSERT_EQ(node.SendToPeer(0xEF00, 249, toTester), 0);
    Bytes got;
    ASSERT_EQ(Response(kHandle, 2000, got), 0u);
    Bytes expected{0x00, 0xEF, 0x00, 7, kNodeAddress, 249};
    expected.insert(expected.end(), toTester.begin(), toTester.end());
    EXPECT_EQ(got, expected);
    // Acknowledged, and answered with clears to send of the configured 16 packets.
    const auto control = node.ControlFrames();
    ASSERT_GE(control.size(), 2u);
    EXPECT_EQ(control.front()[0], 0x11);
    EXPECT_EQ(control.front()[1], 16);
    EXPECT_EQ(control.back()[0], 0x13);

    ASSERT_EQ(node.SendBroadcast(0xFEE0, toAll), 0);
    ASSERT_EQ(Response(kHandle, 2000, got), 0u);
    expected = {0xE0, 0xFE, 0x00, 0x87, kNodeAddress, 0xFF};
    expected.insert(expected.end(), toAll.begin(), toAll.end());
    EXPECT_EQ(got, expected);
}

TEST_F(J1939Transport, FaultsOfTheReceiverWhileTheTesterSends) {
    using Rts = J1939Sim::NodeOptions::OnRts;
    // 255 packets go in 8 batches of up to 32, each looked before (packets 1, 33 ... 225).
    constexpr int64_t kBatches = 8;
    struct Case {
        const char* what;
        Rts onRts;
        uint32_t ctsDelayMs, holds, holdGapMs, holdAtPacket;
        uint32_t result;
        bool abortReason3;
        int64_t looks;  // reads of 1 ms before a batch, at least
    };
    for (const Case& c : {Case{"abort", Rts::Abort, 0, 0, 0, 0, 0x4000C, false, 0},
                          Case{"silence", Rts::Silent, 0, 0, 0, 0, 0x10001, true, 0},
                          Case{"late clear to send", Rts::Accept, 1600, 0, 0, 0, 0x10001, true, 0},
                          Case{"holds while waiting", Rts::Accept, 0, 2, 120, 0, 0, false, kBatches},
                          Case{"a hold beyond 1050 ms", Rts::Accept, 0, 1, 2500, 0, 0x10001, true, 0},
                          Case{"hold while sending", Rts::Accept, 0, 0, 120, 20, 0, false, kBatches}}) {
        SCOPED_TRACE(c.what);
        J1939Sim::NodeOptions options;
        options.onRts = c.onRts;
        options.ctsDelayMs = c.ctsDelayMs;
        options.holds = c.holds;
        options.holdGapMs = c.holdGapMs;
        options.holdAtPacket = c.holdAtPacket;
        options.window = c.holdAtPacket ? 255 : 16;
        auto& node = StartNode(options);
        ASSERT_EQ(Open(kHandle, Record()), 0u);
        const Bytes data = Pattern(kLong, 7);
        EXPECT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, data), c.result);
        // The clear to send is waited for 1250 ms and each hold 1050 ms, whatever the record
        // says (each wait begins with a read of that time-out).
        const std::vector<int32_t> waits = CanOf(kHandle).ReceiveTimeouts();
        EXPECT_NE(std::find(waits.begin(), waits.end(), 1250), waits.end());
        EXPECT_EQ(std::count_if(waits.begin(), waits.end(), [](int32_t t) { return t > 1250; }), 0);
        EXPECT_GE(std::count(waits.begin(), waits.end(), 1050), int64_t(c.holds));
        // Before each batch of packets one read of 1 ms looks for an abort or clear to send;
        // whatever the outcome, the transfer ends with the receive time-out at 0.
        EXPECT_GE(std::count(waits.begin(), waits.end(), 1), c.looks);
        ASSERT_FALSE(waits.empty());
        EXPECT_EQ(waits.back(), 0);
        EXPECT_EQ(std::count(waits.begin(), waits.end(), 0), 1);
        if (c.result == 0) {
            J1939Sim::Message m;
            ASSERT_TRUE(node.NextMessage(m, 5s));
            EXPECT_EQ(m.data, data);
            EXPECT_FALSE(SawAbort(node));
        } else {
            // The abort reaches the node on its own thread, after the request has returned.
            if (c.abortReason3)
                EXPECT_TRUE(Eventually([&] { return SawAbortWithReason3(node); }));
            else
                EXPECT_FALSE(SawAbortWithReason3(node));
        }
        ASSERT_EQ(lib_.close(kHandle, cans_.back().get()), 0u);
        handles_.clear();
        cans_.clear();
        nodes_.clear();
    }
}

// A clear to send that names packet 0, or one past the last, asks for packets the message does
// not have: the transfer is aborted and ends with 0x4000A.
TEST_F(J1939Transport, AClearToSendNamingNoPacketOfTheMessageAbortsTheTransfer) {
    for (const uint32_t named : {0u, 256u}) {
        SCOPED_TRACE(named);
        J1939Sim::NodeOptions options;
        options.firstCtsPacket = named;
        auto& node = StartNode(options);
        ASSERT_EQ(Open(kHandle, Record()), 0u);
        EXPECT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, Pattern(kLong, 8)), 0x4000Au);
        EXPECT_TRUE(Eventually([&] { return SawAbort(node); }));
        ASSERT_EQ(lib_.close(kHandle, cans_.back().get()), 0u);
        handles_.clear();
        cans_.clear();
        nodes_.clear();
    }
}

// A configured limit of 0 packets per clear to send stands for none: the request to send offers
// 255, and a receiver that keeps the sender's limit, as J1939-21 has it, takes the message (0
// would have it answer with holds, and the transfer would never end). Received the same way.
TEST_F(J1939Transport, AConfiguredLimitOfNoPacketsStandsForNoLimit) {
    J1939Sim::NodeOptions options;
    options.keepsSendersLimit = true;
    auto& node = StartNode(options);
    ASSERT_EQ(Open(kHandle, Record().Set8(22, 0)), 0u);
    const Bytes data = Pattern(kLong, 9);
    ASSERT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, data), 0u);
    J1939Sim::Message m;
    ASSERT_TRUE(node.NextMessage(m, 5s));
    EXPECT_EQ(m.data, data);
    const auto control = node.ControlFrames();
    const auto rts = std::find_if(control.begin(), control.end(), [](const Bytes& cm) { return cm[0] == 0x10; });
    ASSERT_NE(rts, control.end());
    EXPECT_EQ((*rts)[4], 255);

    ASSERT_EQ(FilterPgn(kHandle, 0xEF00), 0u);
    const Bytes toTester = Pattern(kLong, 10);
    ASSERT_EQ(node.SendToPeer(0xEF00, 249, toTester), 0);
    Bytes got;
    ASSERT_EQ(Response(kHandle, 5000, got), 0u);
    EXPECT_EQ(Bytes(got.begin() + 6, got.end()), toTester);
}

// An announcement that no transfer can have (8 bytes or fewer, more than 255 packets of 7, or a
// packet count that does not fit its size) opens no session: its packets make no message. A
// transfer that follows is received as ever.
TEST_F(J1939Transport, AnnouncementsThatNoTransferCanHaveAreIgnored) {
    auto& node = StartNode();
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0xFEE0), 0u);
    struct Announcement {
        uint32_t size, packets;
    };
    for (const Announcement& a : {Announcement{8, 2}, Announcement{1786, 255}, Announcement{20, 2},
                                  Announcement{20, 4}}) {
        SCOPED_TRACE(a.size);
        ASSERT_EQ(node.SendSingle(0xEC00, 0xFF, {0x20, uint8_t(a.size), uint8_t(a.size >> 8), uint8_t(a.packets), 0xFF,
                                                 0xE0, 0xFE, 0x00}, 7),
                  0);
        for (uint32_t n = 1; n <= a.packets; ++n) {
            Bytes packet(8, uint8_t(n));
            packet[0] = uint8_t(n);
            ASSERT_EQ(node.SendSingle(0xEB00, 0xFF, packet, 7), 0);
        }
    }
    const Bytes whole = Pattern(20, 1);
    ASSERT_EQ(node.SendBroadcast(0xFEE0, whole), 0);
    Bytes got;
    ASSERT_EQ(Response(kHandle, 2000, got), 0u);
    EXPECT_EQ(Bytes(got.begin() + 6, got.end()), whole);
    EXPECT_EQ(Response(kHandle, 0, got), 16u);
}

// A broadcast packet that the driver refuses ends the transfer with the driver's code: the
// message cannot arrive whole, so neither the packets after it go out nor is it a success.
TEST_F(J1939Transport, ABroadcastEndsAtThePacketTheDriverRefuses) {
    auto& node = StartNode();
    ASSERT_EQ(Open(kHandle, Record().Set8(13, 0xFF)), 0u);
    ASSERT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, Bytes(4, 1)), 0u);  // claims the address
    J1939Sim::Message m;
    ASSERT_TRUE(node.NextMessage(m, 5s));
    CanOf(kHandle).RefuseDataPacket(2);
    EXPECT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, Pattern(20, 5)), 0x10002u);
    EXPECT_FALSE(node.NextMessage(m, 300ms));
    std::vector<uint8_t> sent;
    for (const auto& [number, stamp] : node.DataPackets()) sent.push_back(number);
    EXPECT_EQ(sent, std::vector<uint8_t>{1});
}

// A data packet numbered beyond the packets its announcement counts belongs to no place of the
// message: it is passed over, and the message arrives whole as announced.
TEST_F(J1939Transport, APacketNumberedBeyondTheAnnouncedCountIsPassedOver) {
    auto& node = StartNode();
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0xFEE0), 0u);
    const Bytes whole = Pattern(20, 3);
    ASSERT_EQ(node.SendSingle(0xEC00, 0xFF, {0x20, 20, 0, 3, 0xFF, 0xE0, 0xFE, 0x00}, 7), 0);
    for (uint8_t n : {1, 255, 2, 4, 3}) {
        Bytes packet(8, 0xEE);
        packet[0] = n;
        for (size_t i = 0; i < 7 && (n - 1) * 7 + i < whole.size(); ++i) packet[1 + i] = whole[(n - 1) * 7 + i];
        ASSERT_EQ(node.SendSingle(0xEB00, 0xFF, packet, 7), 0);
    }
    Bytes got;
    ASSERT_EQ(Response(kHandle, 2000, got), 0u);
    EXPECT_EQ(Bytes(got.begin() + 6, got.end()), whole);
    EXPECT_EQ(Response(kHandle, 0, got), 16u);
}

TEST_F(J1939Transport, ASenderFallingSilentIsDroppedWithoutAWord) {
    auto& node = StartNode();
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0xEF00), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0xFEE0), 0u);
    node.Options().stopAfterPackets = 40;
    ASSERT_EQ(node.SendToPeer(0xEF00, 249, Pattern(kLong)), 0);
    ASSERT_EQ(node.SendBroadcast(0xFEE0, Pattern(kLong)), 0);
    // Receive sessions have no time-out: nothing reaches the read, and the tester does not abort.
    Bytes got;
    EXPECT_EQ(Response(kHandle, 1500, got), 16u);
    EXPECT_FALSE(SawAbort(node));
    // The next announcement of either sender replaces its unfinished session.
    node.Options().stopAfterPackets = 0;
    ASSERT_EQ(node.SendToPeer(0xEF00, 249, Pattern(kLong, 1)), 0);
    ASSERT_EQ(Response(kHandle, 2000, got), 0u);
    EXPECT_EQ(Bytes(got.begin() + 6, got.end()), Pattern(kLong, 1));
    ASSERT_EQ(node.SendBroadcast(0xFEE0, Pattern(kLong, 2)), 0);
    ASSERT_EQ(Response(kHandle, 2000, got), 0u);
    EXPECT_EQ(Bytes(got.begin() + 6, got.end()), Pattern(kLong, 2));
    EXPECT_EQ(Response(kHandle, 0, got), 16u);
}

}  // namespace
}  // namespace J1939Test
