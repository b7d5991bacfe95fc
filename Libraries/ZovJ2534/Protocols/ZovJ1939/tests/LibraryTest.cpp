// The entry points: argument checks, single-frame parameter groups with a node, the queue as
// POnServiceResponse hands it out, and the net's address table, filled at the net's first connect.

#include "J1939Fixture.h"

#include "Zov/Platform/ByteCodec.h"

namespace J1939Test {
namespace {

using namespace std::chrono_literals;

class J1939Library : public J1939Fixture {};

TEST_F(J1939Library, ArgumentsAreChecked) {
    CZovCanDrvApi can;
    // The shared NAME table is made through the call's object, whose driver makes it.
    ASSERT_EQ(can.LoadDriver(), 0u);
    uint8_t record[88] = {};
    EXPECT_EQ(lib_.config(kHandle, 6, 0x20002, record, nullptr, &can), 0x40004u);
    EXPECT_EQ(lib_.config(kHandle, 0x10001, 0x20010, record, nullptr, &can), 0x40005u);
    for (uint32_t id : {0x20001u, 0x20002u, 0x20009u, 0x30003u, 0x30004u, 0x30005u})
        EXPECT_EQ(lib_.config(kHandle, 0x10001, id, nullptr, nullptr, &can), 0x40006u) << id;
    EXPECT_EQ(lib_.config(kHandle, 0x10001, 8, nullptr, nullptr, &can), 0u);
    EXPECT_EQ(lib_.config(kHandle, 0x10001, 10, nullptr, nullptr, &can), 0u);

    uint8_t request[1800] = {};
    uint8_t answer[4];
    uint32_t length = 4;
    EXPECT_EQ(lib_.request(kHandle, nullptr, 6, answer, &length, &can, nullptr, 0), 0x40006u);
    EXPECT_EQ(lib_.request(kHandle, request, 5, answer, &length, &can, nullptr, 0), 0x40002u);
    EXPECT_EQ(lib_.request(kHandle, request, 1792, answer, &length, &can, nullptr, 0), 0x40002u);

    uint8_t data[16];
    uint32_t size = 0;
    EXPECT_EQ(lib_.response(kHandle, 0, 0, nullptr, &size, nullptr, nullptr, nullptr, 0, nullptr), 0x40006u);
    EXPECT_EQ(lib_.response(kHandle, 0, 0, data, &size, nullptr, nullptr, nullptr, 0, nullptr), 16u);

    uint8_t mask[6] = {}, pattern[7] = {};
    uint32_t id = 0;
    EXPECT_EQ(lib_.startFilter(kHandle, 1, nullptr, 6, 0, pattern, 6, 0, nullptr, 0, 0, &id, nullptr), 0x40006u);
    EXPECT_EQ(lib_.startFilter(kHandle, 1, mask, 5, 0, pattern, 5, 0, nullptr, 0, 0, &id, nullptr), 0x40010u);
    EXPECT_EQ(lib_.startFilter(kHandle, 1, mask, 6, 0, pattern, 7, 0, nullptr, 0, 0, &id, nullptr), 0x40010u);
    EXPECT_EQ(lib_.stopFilter(kHandle, 256, nullptr), 13u);
    EXPECT_EQ(lib_.stopFilter(kHandle, 3, nullptr), 13u);
    EXPECT_EQ(lib_.close(kHandle, &can), 0u);
}

// A filter compares at most a whole message: header and 2300 data bytes. A longer one is
// refused before anything of it is kept.
TEST_F(J1939Library, AFilterLongerThanAnyMessageIsRefused) {
    CZovCanDrvApi can;
    ASSERT_EQ(can.LoadDriver(), 0u);
    ASSERT_EQ(lib_.config(kHandle, 0x10001, 8, nullptr, nullptr, &can), 0u);  // the channel object
    Record raw = Record().Set8(40, 1);
    ASSERT_EQ(lib_.config(kHandle, 0x10001, 0x20009, raw.bytes.data(), nullptr, &can), 0u);
    std::vector<uint8_t> mask(6 + 2301, 0), pattern(6 + 2301, 0);
    uint32_t id = 0;
    EXPECT_EQ(lib_.startFilter(kHandle, 1, mask.data(), 6 + 2301, 0, pattern.data(), 6 + 2301, 0, nullptr, 0, 0, &id,
                               nullptr),
              0x40010u);
    EXPECT_EQ(lib_.startFilter(kHandle, 1, mask.data(), 6 + 2300, 0, pattern.data(), 6 + 2300, 0, nullptr, 0, 0, &id,
                               nullptr),
              0u);
    EXPECT_EQ(lib_.close(kHandle, &can), 0u);
}

// Without the raw header a filter's sender comes from the destination NAME: with no net there
// is no table to find it in. A full table answers 12 before that is looked at; a filter that
// cannot be addressed takes no slot (one the caller has no id for would pass messages).
TEST_F(J1939Library, AFilterIsRefusedWholeAndAFullTableFirst) {
    CZovCanDrvApi can;
    ASSERT_EQ(can.LoadDriver(), 0u);
    ASSERT_EQ(lib_.config(kHandle, 0x10001, 8, nullptr, nullptr, &can), 0u);  // the channel object
    Record byName = Record().Set8(1, 1);
    ASSERT_EQ(lib_.config(kHandle, 0x10001, 0x20009, byName.bytes.data(), nullptr, &can), 0u);
    uint8_t mask[6] = {}, pattern[6] = {};
    uint32_t id = 99;
    EXPECT_EQ(lib_.startFilter(kHandle, 1, mask, 6, 0, pattern, 6, 0, nullptr, 0, 0, &id, nullptr), 0x40009u);
    EXPECT_EQ(lib_.stopFilter(kHandle, 0, nullptr), 13u);

    Record raw = Record().Set8(40, 1);
    ASSERT_EQ(lib_.config(kHandle, 0x10001, 0x20009, raw.bytes.data(), nullptr, &can), 0u);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(lib_.startFilter(kHandle, 1, mask, 6, 0, pattern, 6, 0, nullptr, 0, 0, &id, nullptr), 0u) << i;
    EXPECT_EQ(lib_.startFilter(kHandle, 1, mask, 6, 0, pattern, 6, 0, nullptr, 0, 0, &id, nullptr), 12u);
    ASSERT_EQ(lib_.config(kHandle, 0x10001, 0x20009, byName.bytes.data(), nullptr, &can), 0u);
    EXPECT_EQ(lib_.startFilter(kHandle, 1, mask, 6, 0, pattern, 6, 0, nullptr, 0, 0, &id, nullptr), 12u);
    EXPECT_EQ(lib_.close(kHandle, &can), 0u);
}

TEST_F(J1939Library, SingleFrameGroupsBothWays) {
    auto& node = StartNode();
    node.Answer(0xFEEC, Pattern(8, 1));        // broadcast form, answered to the requester
    node.Answer(0xFEDA, Pattern(3, 2), true);  // answered to everyone
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0xFEEC), 0u);  // claims the tester's address on the way
    ASSERT_EQ(FilterPgn(kHandle, 0xFEDA), 0u);

    struct Case {
        uint32_t pgn;
        Bytes data;
    };
    for (const Case& c : {Case{0xFEEC, Pattern(8, 1)}, Case{0xFEDA, Pattern(3, 2)}}) {
        ASSERT_EQ(Request(kHandle, 0xEA00, 0, 0, 0, {uint8_t(c.pgn), uint8_t(c.pgn >> 8), 0}), 0u);
        J1939Sim::Message asked;
        ASSERT_TRUE(node.NextMessage(asked, 2s));
        EXPECT_EQ(asked.pgn, 0xEA00u);
        EXPECT_EQ(asked.source, 249);  // the preferred address, claimed
        EXPECT_EQ(asked.destination, kNodeAddress);
        EXPECT_EQ(asked.priority, 6);
        Bytes got;
        ASSERT_EQ(Response(kHandle, 2000, got), 0u);
        Bytes expected{uint8_t(c.pgn), uint8_t(c.pgn >> 8), 0, 6, kNodeAddress, 0xFF};
        expected.insert(expected.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(got, expected);
    }
    // A message without data, and one to the node's destination-specific group.
    ASSERT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, {}), 0u);
    J1939Sim::Message m;
    ASSERT_TRUE(node.NextMessage(m, 2s));
    EXPECT_EQ(m.pgn, 0xEF00u);
    EXPECT_TRUE(m.data.empty());
    ASSERT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, Pattern(8)), 0u);
    ASSERT_TRUE(node.NextMessage(m, 2s));
    EXPECT_EQ(m.data, Pattern(8));
    // Without a matching filter nothing reaches the queue.
    node.SendSingle(0xFEEE, 0xFF, Pattern(8));
    Bytes none;
    EXPECT_EQ(Response(kHandle, 100, none), 16u);
}

TEST_F(J1939Library, RawHeaderRulesForTheSource) {
    auto& node = StartNode();
    Record raw;
    raw.Set8(0, 0).Set8(40, 1);
    ASSERT_EQ(Open(kHandle, raw), 0u);
    // A 9-byte message from an unclaimed address is refused; single frames may use any.
    EXPECT_EQ(Request(kHandle, 0xEF00, 6, 0x80, 0x00, Pattern(9)), 0x40014u);
    EXPECT_EQ(Request(kHandle, 0xEF00, 6, 0xFF, 0x00, Pattern(3)), 0x40014u);
    EXPECT_EQ(Request(kHandle, 0xEF00, 6, 0x80, 0x00, Pattern(8)), 0u);
    J1939Sim::Message m;
    ASSERT_TRUE(node.NextMessage(m, 2s));
    EXPECT_EQ(m.source, 0x80);
    // From the null address: a request to send of 2 packets.
    EXPECT_EQ(Request(kHandle, 0xEF00, 6, 0xFE, 0x00, Pattern(9)), 0u);
    ASSERT_TRUE(node.NextMessage(m, 2s));
    EXPECT_TRUE(m.byTransfer);
    EXPECT_EQ(m.data, Pattern(9));
    const auto control = node.ControlFrames();
    ASSERT_FALSE(control.empty());
    EXPECT_EQ(control.front()[0], 0x10);
    EXPECT_EQ(control.front()[3], 2);
}

TEST_F(J1939Library, ErrorItemsAndTheTableAnswers) {
    J1939Sim::NodeOptions options;
    options.name = 0x00000000000ABCDEull;
    StartNode(options);
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    // Request for address claimed, answered from the table without a frame on the bus.
    ASSERT_EQ(Request(kHandle, 0x80EA00, 0, 0, 0, {0x00, 0xEE, 0x00}), 0u);
    Bytes got;
    ASSERT_EQ(Response(kHandle, 1000, got), 0u);
    const Bytes node{0x00, 0xEE, 0x00, 0, 0, 0, kNodeAddress, 0xDE, 0xBC, 0x0A, 0, 0, 0, 0, 0};
    EXPECT_EQ(got, node);
    // The address of a NAME, and of the only NAME under a mask.
    uint8_t name[16] = {0xDE, 0xBC, 0x0A, 0, 0, 0, 0, 0};
    uint8_t address = 0x77;
    CZovCanDrvApi can;
    EXPECT_EQ(lib_.config(kHandle, 0x10001, 0x30004, name, &address, &can), 0u);
    EXPECT_EQ(address, kNodeAddress);
    uint8_t masked[16] = {0xDE, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    address = 0x77;
    EXPECT_EQ(lib_.config(kHandle, 0x10001, 0x30005, masked, &address, &can), 0u);
    EXPECT_EQ(address, kNodeAddress);
    name[0] = 0x01;
    EXPECT_EQ(lib_.config(kHandle, 0x10001, 0x30004, name, &address, &can), 0x40013u);
}

TEST_F(J1939Library, TheFirstConnectOnANetFillsItsAddressTable) {
    // Nodes that answer the request for address claimed at once and 200 ms late.
    struct Answering {
        uint8_t address;
        uint64_t name;
        uint32_t delayMs;
    };
    const Answering answering[] = {{kNodeAddress, 0x1234, 0}, {0x20, 0x5678, 200}};
    std::vector<J1939Sim::Node*> nodes;
    for (const Answering& a : answering) {
        J1939Sim::NodeOptions options;
        options.address = a.address;
        options.name = a.name;
        options.claimAnswerDelayMs = a.delayMs;
        nodes.push_back(&StartNode(options));
    }
    // When the connect returns, every answer is on the bus and in the table.
    ASSERT_EQ(Open(1, Record()), 0u);
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(answering[i].delayMs);
        EXPECT_EQ(nodes[i]->ClaimRequests(), 1u);
        EXPECT_EQ(nodes[i]->ClaimAnswers(), 1u);
    }
    // A later connect on the net asks nobody again and finds the same table.
    ASSERT_EQ(Open(2, Record()), 0u);
    EXPECT_FALSE(Eventually([&] { return nodes[0]->ClaimRequests() > 1; }, 300ms));
    for (uint32_t handle : {1u, 2u}) {
        for (const Answering& a : answering) {
            uint8_t name[8];
            Zov::Platform::StoreLE64(name, a.name);
            uint8_t address = 0x77;
            EXPECT_EQ(lib_.config(handle, 0x10001, 0x30004, name, &address, &CanOf(handle)), 0u);
            EXPECT_EQ(address, a.address) << handle;
        }
    }
}

}  // namespace
}  // namespace J1939Test
