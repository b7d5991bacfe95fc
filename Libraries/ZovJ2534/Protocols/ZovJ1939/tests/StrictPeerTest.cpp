// The library against a node that keeps to J1939-21 and J1939-81 to the letter: a packet sent
// twice or lost inside a window, transfers that end early, timings the caller left at 0, and
// a request for address claimed while the tester holds no address.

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

TEST_F(J1939StrictPeer, ATransferThatEndsEarlyReachesTheApplication) {
    struct Case {
        const char* what;
        J1939Sim::NodeOptions options;
        bool broadcast;
        uint32_t result;
        uint8_t abortReason;  // the tester's abort the node sees, 0 none
    };
    J1939Sim::NodeOptions silent, aborting, losing;
    silent.stopAfterPackets = 40;
    aborting.abortAfterPackets = 40;
    losing.neverPackets = {20};
    for (const Case& c : {Case{"sender falls silent", silent, false, 0x10001, 3},
                          Case{"sender aborts", aborting, false, 0x4000C, 0},
                          Case{"a packet never comes", losing, false, 0x4000A, 5},
                          Case{"broadcast stops", silent, true, 0x10001, 0}}) {
        SCOPED_TRACE(c.what);
        auto& node = StartNode(c.options);
        ASSERT_EQ(Open(kHandle, Record()), 0u);
        ASSERT_EQ(FilterPgn(kHandle, 0xEF00), 0u);
        ASSERT_EQ(FilterPgn(kHandle, 0xFEE0), 0u);
        if (c.broadcast)
            node.SendBroadcast(0xFEE0, Pattern(kStrictLong));
        else
            node.SendToPeer(0xEF00, 249, Pattern(kStrictLong));
        Bytes got;
        EXPECT_EQ(Response(kHandle, 3000, got), c.result);
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(Response(kHandle, 0, got), 16u);  // one item per lost transfer
        if (c.abortReason) {
            EXPECT_TRUE(Eventually([&] { return SawAbort(node, c.abortReason); }));
        }
        // A group the application does not listen to is lost without an item.
        if (!c.broadcast) {
            ASSERT_EQ(lib_.config(kHandle, 0x10001, 10, nullptr, nullptr, cans_.back().get()), 0u);
            ASSERT_EQ(FilterPgn(kHandle, 0xFEE0), 0u);
            node.SendToPeer(0xEF00, 249, Pattern(kStrictLong));
            EXPECT_EQ(Response(kHandle, 1500, got), 16u);
        }
        ASSERT_EQ(lib_.close(kHandle, cans_.back().get()), 0u);
        handles_.clear();
        cans_.clear();
        nodes_.clear();
    }
}

TEST_F(J1939StrictPeer, TimingsLeftAtZeroAreJ1939Timings) {
    Record record;
    record.Set32(24, 0).Set32(28, 0).Set32(32, 0).Set32(36, 0);
    record.Set32(76, 0);  // the broadcast form by broadcast announce
    J1939Sim::NodeOptions options;
    options.onRts = J1939Sim::NodeOptions::OnRts::Silent;
    auto& node = StartNode(options);
    ASSERT_EQ(Open(kHandle, record), 0u);
    // Broadcast data packets at least 50 ms apart (time stamps of the bus, 100 us units).
    ASSERT_EQ(Request(kHandle, 0xFEE0, 0, 0, 0, Pattern(20)), 0u);
    ASSERT_TRUE(Eventually([&] { return node.DataPackets().size() == 3; }));
    const auto packets = node.DataPackets();
    for (size_t i = 1; i < packets.size(); ++i) EXPECT_GE(packets[i].second - packets[i - 1].second, 490u) << i;
    // A receiver that never answers is given T3 (1250 ms), not no time at all.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, Pattern(20)), 0x10001u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1250ms);
    EXPECT_TRUE(Eventually([&] { return SawAbort(node, 3); }));
}

TEST_F(J1939StrictPeer, ARequestForAddressClaimedWhileNoAddressIsHeld) {
    auto& node = StartNode();
    const uint64_t name = 0x8000000000A0B0C0ull;
    Record record;
    record.Name(5, name).Set32(64, 1);  // claims with its own NAME, on demand
    ASSERT_EQ(Open(kHandle, record), 0u);
    auto answers = [&](uint8_t source) {
        size_t n = 0;
        for (const auto& [from, claimed] : node.Claims()) n += from == source && claimed == name;
        return n;
    };
    // No address yet: a cannot claim from the null address, to a request to all only.
    ASSERT_EQ(node.SendSingle(0xEA00, 0x80, {0x00, 0xEE, 0x00}), 0);
    ASSERT_EQ(node.SendSingle(0xEA00, 0xFF, {0x00, 0xEE, 0x00}), 0);
    EXPECT_TRUE(Eventually([&] { return answers(254) == 1; }));
    // Claimed on demand: the claim itself, then the address claimed as the answer.
    ASSERT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, Pattern(4)), 0u);
    EXPECT_TRUE(Eventually([&] { return answers(249) == 1; }));
    ASSERT_EQ(node.SendSingle(0xEA00, 0xFF, {0x00, 0xEE, 0x00}), 0);
    EXPECT_TRUE(Eventually([&] { return answers(249) == 2; }));
    EXPECT_EQ(answers(254), 1u);
}

}  // namespace
}  // namespace J1939Test
