// The library against a node that keeps to J1939-21 and J1939-81 to the letter: a packet sent
// twice or lost inside a window, transfers that end early, the record's timings, and a request
// for address claimed while the tester holds no address.

#include "J1939Fixture.h"

#include <algorithm>

namespace J1939Test {
namespace {

using namespace std::chrono_literals;

constexpr size_t kStrictLong = 1785;  // 255 packets, 16 windows of 16

class J1939StrictPeer : public J1939Fixture {
protected:
    static bool SawAbort(const J1939Sim::Node& node, uint8_t reason) {
        for (const Bytes& cm : node.ControlFrames())
            if (cm[0] == 0xFF && cm[1] == reason) return true;
        return false;
    }
    // The packet numbers of the clears to send of whole windows of 16: 1, 17, 33 ... 241.
    static std::vector<uint32_t> WindowsOf16() {
        std::vector<uint32_t> next;
        for (uint32_t n = 1; n <= 255; n += 16) next.push_back(n);
        return next;
    }
    // Sends `data` from the node to the tester and reads what the tester's handle delivers.
    void Transfer(J1939Sim::Node& node, const Bytes& data, int nodeResult = 0) {
        ASSERT_EQ(node.SendToPeer(0xEF00, 249, data), nodeResult);
        Bytes got;
        ASSERT_EQ(Response(kHandle, 2000, got), 0u);
        Bytes expected{0x00, 0xEF, 0x00, 7, kNodeAddress, 249};
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(got, expected);
    }
};

TEST_F(J1939StrictPeer, APacketSentTwiceDoesNotMoveTheWindows) {
    J1939Sim::NodeOptions options;
    options.strictCts = true;
    options.packetGapMs = 1;
    options.duplicatePackets = {5, 32, 200};  // inside a window, a window's last, a later one
    auto& node = StartNode(options);
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0xEF00), 0u);
    Transfer(node, Pattern(kStrictLong, 9));
    EXPECT_EQ(node.ClearToSendNext(), WindowsOf16());
    EXPECT_FALSE(SawAbort(node, 4));
}

TEST_F(J1939StrictPeer, APacketLostInsideAWindowIsAskedForAgain) {
    J1939Sim::NodeOptions options;
    options.strictCts = true;
    options.dropPackets = {20, 90};
    auto& node = StartNode(options);
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0xEF00), 0u);
    Transfer(node, Pattern(kStrictLong, 10));
    // At the end of each window with a hole the tester asks again from the missing packet on.
    const std::vector<uint32_t> next = node.ClearToSendNext();
    EXPECT_EQ(std::count(next.begin(), next.end(), 20u), 1);
    EXPECT_EQ(std::count(next.begin(), next.end(), 90u), 1);
    EXPECT_EQ(next.front(), 1u);
    EXPECT_TRUE(std::is_sorted(next.begin(), next.end()));
}

TEST_F(J1939StrictPeer, ATransferThatCannotBeCompletedIsDroppedWithoutAMessage) {
    struct Case {
        const char* what;
        J1939Sim::NodeOptions options;
        bool broadcast;
        size_t asksForPacket20;  // clears to send from packet 20 on
    };
    J1939Sim::NodeOptions silent, aborting, losing;
    silent.stopAfterPackets = 40;
    aborting.abortAfterPackets = 40;
    losing.neverPackets = {20};
    for (const Case& c : {Case{"sender falls silent", silent, false, 0}, Case{"sender aborts", aborting, false, 0},
                          Case{"a packet never comes", losing, false, 2},
                          Case{"broadcast stops", silent, true, 0}}) {
        SCOPED_TRACE(c.what);
        auto& node = StartNode(c.options);
        ASSERT_EQ(Open(kHandle, Record()), 0u);
        ASSERT_EQ(FilterPgn(kHandle, 0xEF00), 0u);
        ASSERT_EQ(FilterPgn(kHandle, 0xFEE0), 0u);
        if (c.broadcast)
            node.SendBroadcast(0xFEE0, Pattern(kStrictLong));
        else
            node.SendToPeer(0xEF00, 249, Pattern(kStrictLong));
        // Nothing reaches the read, not even an error item, and the tester aborts nothing.
        Bytes got;
        EXPECT_EQ(Response(kHandle, 1500, got), 16u);
        for (uint8_t reason : {1, 2, 3, 4, 5}) EXPECT_FALSE(SawAbort(node, reason)) << int(reason);
        // A missing packet is asked for again, twice, before the transfer is given up.
        const std::vector<uint32_t> next = node.ClearToSendNext();
        EXPECT_EQ(size_t(std::count(next.begin(), next.end(), 20u)), c.asksForPacket20);
        // The next transfer of the same sender arrives whole.
        node.Options().stopAfterPackets = node.Options().abortAfterPackets = 0;
        node.Options().neverPackets.clear();
        if (c.broadcast)
            node.SendBroadcast(0xFEE0, Pattern(kStrictLong, 1));
        else
            Transfer(node, Pattern(kStrictLong, 1));
        if (c.broadcast) {
            ASSERT_EQ(Response(kHandle, 3000, got), 0u);
            EXPECT_EQ(Bytes(got.begin() + 6, got.end()), Pattern(kStrictLong, 1));
        }
        ASSERT_EQ(lib_.close(kHandle, cans_.back().get()), 0u);
        handles_.clear();
        cans_.clear();
        nodes_.clear();
    }
}

TEST_F(J1939StrictPeer, TheRecordsTimingsChangeNoneOfTheSendersWaits) {
    struct Case {
        uint32_t timings[4];  // Tr, Th, T1, T2 as the record carries them
    };
    for (const Case& c : {Case{{0, 0, 0, 0}}, Case{{8, 20, 400, 600}}, Case{{1000, 2000, 3000, 4000}}}) {
        SCOPED_TRACE(c.timings[3]);
        Record record;
        for (size_t i = 0; i < 4; ++i) record.Set32(24 + 4 * i, c.timings[i]);
        record.Set32(76, 0);  // the broadcast form by broadcast announce
        J1939Sim::NodeOptions options;
        options.onRts = J1939Sim::NodeOptions::OnRts::Silent;
        auto& node = StartNode(options);
        ASSERT_EQ(Open(kHandle, record), 0u);
        // Broadcast data packets at least 50 ms apart (time stamps of the bus, 100 us units).
        ASSERT_EQ(Request(kHandle, 0xFEE0, 0, 0, 0, Pattern(20)), 0u);
        ASSERT_TRUE(Eventually([&] { return node.DataPackets().size() == 3; }));
        const auto packets = node.DataPackets();
        for (size_t i = 1; i < packets.size(); ++i)
            EXPECT_GE(packets[i].second - packets[i - 1].second, 490u) << i;
        // A receiver that never answers the request to send is waited for 1250 ms, then aborted.
        EXPECT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, Pattern(20)), 0x10001u);
        const std::vector<int32_t> waits = CanOf(kHandle).ReceiveTimeouts();
        EXPECT_NE(std::find(waits.begin(), waits.end(), 1250), waits.end());
        EXPECT_EQ(std::count_if(waits.begin(), waits.end(), [](int32_t t) { return t > 1250; }), 0);
        EXPECT_TRUE(Eventually([&] { return SawAbort(node, 3); }));
        ASSERT_EQ(lib_.close(kHandle, cans_.back().get()), 0u);
        handles_.clear();
        cans_.clear();
        nodes_.clear();
    }
}

TEST_F(J1939StrictPeer, ARequestForAddressClaimedWhileNoAddressIsHeld) {
    const uint64_t name = 0x8000000000A0B0C0ull;
    constexpr uint64_t kContenderName = 0x01;
    enum class Before { Nothing, ClaimRefused, AddressLost };
    struct Case {
        const char* what;
        Before before;
        Record record;
    };
    // Claims with its own NAME, on demand.
    const Record own = Record().Name(5, name).Set32(64, 1);
    for (const Case& c : {Case{"no NAME yet", Before::Nothing, Record()},
                          Case{"a NAME of its own, not registered yet", Before::Nothing, own},
                          Case{"its NAME registered, the preferred address taken", Before::ClaimRefused,
                               Record(own).Set8(4, kNodeAddress).Set32(44, 1)},
                          Case{"two handles sharing the address they lost", Before::AddressLost,
                               Record(own).Set32(60, 1)}}) {
        SCOPED_TRACE(c.what);
        auto& node = StartNode();
        ASSERT_EQ(Open(1, c.record), 0u);
        // The requests to all reach the read: once one is there, the handle has answered it.
        ASSERT_EQ(Filter(1, {0xFF, 0xFF, 0xFF, 0, 0, 0xFF}, {0x00, 0xEA, 0x00, 0, 0, 0xFF}), 0u);
        Bytes got;
        if (c.before == Before::ClaimRefused) {
            EXPECT_EQ(Request(1, 0xEF00, 0, 0, 0, Pattern(4)), 0x40017u);
        } else if (c.before == Before::AddressLost) {
            ASSERT_EQ(Open(2, c.record), 0u);
            ASSERT_EQ(Request(1, 0xEF00, 0, 0, 0, Pattern(4)), 0u);
            ASSERT_EQ(Request(2, 0xEF00, 0, 0, 0, Pattern(4)), 0u);  // takes the address over
            J1939Sim::NodeOptions contender;
            contender.address = 249;
            contender.name = kContenderName;
            StartNode(contender);
            // Both give the address up; only the handle whose receive thread saw the claim first
            // is told.
            int told = 0;
            ASSERT_TRUE(Eventually([&] {
                for (uint32_t h : {1u, 2u}) told += Response(h, 0, got) == 0x40012u;
                return told > 0;
            }, 10s));
            for (uint32_t h : {1u, 2u}) told += Response(h, 500, got) == 0x40012u;
            EXPECT_EQ(told, 1);
        }
        // The claims (cannot claims included) the node sees from the tester.
        auto fromTester = [&] {
            size_t n = 0;
            for (const auto& [source, claimed] : node.Claims()) n += claimed != kContenderName;
            return n;
        };
        // The loss itself is told with a cannot claim when the owner of the address sees the
        // contending claim first.
        if (c.before == Before::AddressLost) {
            Eventually([&] {
                const auto claims = node.Claims();
                return std::any_of(claims.begin(), claims.end(), [](const auto& seen) { return seen.first == 0xFE; });
            }, 300ms);
        }
        const size_t before = fromTester();
        for (int round = 1; round <= 2; ++round) {
            ASSERT_EQ(node.SendSingle(0xEA00, 0x80, {0x00, 0xEE, 0x00}), 0);
            ASSERT_EQ(node.SendSingle(0xEA00, 0xFF, {0x00, 0xEE, 0x00}), 0);
            ASSERT_EQ(Response(1, 2000, got), 0u);
            // Without an address the handle answers neither request, not even with a cannot claim.
            EXPECT_FALSE(Eventually([&] { return fromTester() > before; }, 300ms));
        }
        // A cannot claim of the loss carries the NAME the handle claimed with.
        for (const auto& [source, claimed] : node.Claims())
            EXPECT_TRUE(source != 0xFE || claimed == name) << std::hex << claimed;
        ASSERT_EQ(lib_.close(1, cans_.front().get()), 0u);
        if (handles_.size() > 1) {
            ASSERT_EQ(lib_.close(2, cans_.back().get()), 0u);
        }
        handles_.clear();
        cans_.clear();
        nodes_.clear();
    }
}

}  // namespace
}  // namespace J1939Test
