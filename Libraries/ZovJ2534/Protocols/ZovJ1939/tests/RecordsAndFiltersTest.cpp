// The configuration record by id, filter matching and the receive queue's limit, on the
// library's own classes.

#include "FilterTable.h"
#include "J1939Config.h"
#include "J1939Fixture.h"
#include "ReceiveQueue.h"

#include <algorithm>

namespace J1939Test {
namespace {

using namespace Zov::J1939;

// The record sets each word from 44 on to the opposite of its initial value, so a field that was
// taken can be told from one left alone. Each id takes all that the id before it takes, and one
// more group of fields.
TEST(J1939Record, TheIdDecidesHowMuchOfTheRecordIsTaken) {
    Record r;
    r.Set32(44, 1).Set32(48, 1).Set32(52, 1).Set32(56, 1).Set32(60, 1).Set32(64, 1).Set32(68, 1);
    // The two RTS words are 0 and the priority 3 because these fields start at 1 and 7; writing
    // the initial values again would prove nothing.
    r.Set32(72, 0).Set32(76, 0).Set8(80, 3).Set32(84, 1);
    struct Case {
        uint32_t id;
        uint32_t preset, fast, share, names, rts, cmPriority, bamAny;
    };
    // For example 0x20004 takes the fast packet words at 48 and 52 but stops before 56, so both
    // sharing flags stay 0.
    for (const Case& c : {Case{0x20002, 0, 0, 0, 0, 1, 7, 0}, Case{0x20003, 1, 0, 0, 0, 1, 7, 0},
                          Case{0x20004, 1, 1, 0, 0, 1, 7, 0}, Case{0x20005, 1, 1, 1, 0, 1, 7, 0},
                          Case{0x20006, 1, 1, 1, 1, 1, 7, 0}, Case{0x20007, 1, 1, 1, 1, 0, 7, 0},
                          Case{0x20008, 1, 1, 1, 1, 0, 3, 0}, Case{0x20009, 1, 1, 1, 1, 0, 3, 1}}) {
        // A fresh configuration for each id, since Apply leaves what it does not take as it was
        // and an earlier case would show through.
        HandleConfig config = HandleConfig::Initial(3);
        config.Apply(c.id, r.bytes);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(config.claimPresetSaOnly, c.preset);
        EXPECT_EQ(config.fastPacketRx, c.fast);
        EXPECT_EQ(config.fastPacketTx, c.fast);
        EXPECT_EQ(config.txWithoutAddressClaim, c.share);
        EXPECT_EQ(config.shareSa, c.share);
        EXPECT_EQ(config.dontUseTesterName, c.names);
        EXPECT_EQ(config.findUniqueTesterName, c.names);
        EXPECT_EQ(config.pdu1AsRts, c.rts);
        EXPECT_EQ(config.pdu2AsRts, c.rts);
        EXPECT_EQ(config.cmPriority, c.cmPriority);
        EXPECT_EQ(config.bamForAnyDestination, c.bamAny);
    }
    // Initial values; the raw header off with source 255 refuses sending.
    const HandleConfig initial = HandleConfig::Initial(3);
    EXPECT_EQ(initial.sourceAddress, 249);
    EXPECT_EQ(initial.sourceName, uint64_t(2) << 56);
    HandleConfig refused = initial;
    // Without the raw header the source comes from the record, and 255 is J1939's global address,
    // which no sender can hold.
    r.Set8(4, 255).Set8(40, 0);
    refused.Apply(0x20002, r.bytes);
    EXPECT_EQ(refused.sendingRefused, 1);
}

// Four words from offset 24 on are stored without clamping, from 0 up to 0xFFFFFFFF. The third set
// lies just one above each initial value, so even a small correction would show.
TEST(J1939Record, ItsTimingsAreKeptAsGiven) {
    // Whatever they are: the transfers' times are J1939-21's in any case.
    for (const auto& given : {std::array<uint32_t, 4>{0, 0, 0, 0}, std::array<uint32_t, 4>{8, 20, 400, 600},
                              std::array<uint32_t, 4>{201, 501, 751, 1251},
                              std::array<uint32_t, 4>{0xFFFFFFFF, 0xFFFFFFFF, 199, 1}}) {
        Record r;
        for (size_t i = 0; i < 4; ++i) r.Set32(24 + 4 * i, given[i]);
        HandleConfig config = HandleConfig::Initial(1);
        const uint32_t initial[4] = {200, 500, 750, 1250};
        EXPECT_TRUE(std::equal(initial, initial + 4, config.recordTimings));
        config.Apply(0x20002, r.bytes);
        SCOPED_TRACE(given[3]);
        EXPECT_TRUE(std::equal(given.begin(), given.end(), config.recordTimings));
    }
}

TEST(J1939Filters, HeaderFieldsAndDataUnderTheirMasks) {
    FilterTable table;
    Filter f;
    // The header is compared byte by byte: three bytes of group, low byte first, then priority,
    // source and destination. The zero mask for the priority is why the case with priority 3
    // passes.
    f.maskHeader = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF};
    f.patternHeader = {0x00, 0xEF, 0x00, 0, 0x00, 0xF9};  // group EF00 from 00 to F9
    // Only the low half of the second byte counts: 0x34 & 0x0F is 0x04 and matches. The third
    // byte, 0x99, lies beyond the mask and is not compared.
    f.maskData = {0xFF, 0x0F};
    f.patternData = {0x12, 0x04};
    ASSERT_EQ(table.Add(f), 0u);
    const uint8_t data[] = {0x12, 0x34, 0x99};
    struct Case {
        Header header;
        size_t length;
        bool passes;
    };
    // The last two cases are shorter than the data mask. Mask bytes without a message byte are
    // skipped, so a message of 1 byte, or of none, passes on what is there.
    for (const Case& c : {Case{{0xEF00, 6, 0x00, 0xF9}, 3, true}, Case{{0xEF00, 3, 0x00, 0xF9}, 3, true},
                          Case{{0xEF00, 6, 0x01, 0xF9}, 3, false}, Case{{0xEF00, 6, 0x00, 0xF8}, 3, false},
                          Case{{0xEE00, 6, 0x00, 0xF9}, 3, false}, Case{{0xEF00, 6, 0x00, 0xF9}, 1, true},
                          Case{{0xEF00, 6, 0x00, 0xF9}, 0, true}}) {
        EXPECT_EQ(table.Passes(c.header, data, c.length), c.passes) << c.header.pgn << " " << int(c.header.source);
    }
    const uint8_t other[] = {0x13, 0x34};
    EXPECT_FALSE(table.Passes(Header{0xEF00, 6, 0x00, 0xF9}, other, 2));
    // The broadcast form compares the group's low byte instead of the destination.
    FilterTable pdu2;
    Filter g;
    g.maskHeader = {0xFF, 0xFF, 0xFF, 0, 0, 0xFF};
    // The pattern's destination is 0x00 under a full mask while the messages go to 0xFF, so the
    // first one passes only because the destination is left out. The next differs in the group's
    // low byte, 0xED against 0xEC.
    g.patternHeader = {0xEC, 0xFE, 0x00, 0, 0, 0x00};
    pdu2.Add(g);
    EXPECT_TRUE(pdu2.Passes(Header{0xFEEC, 6, 0x33, 0xFF}, data, 3));
    EXPECT_FALSE(pdu2.Passes(Header{0xFEED, 6, 0x33, 0xFF}, data, 3));
    EXPECT_FALSE(FilterTable().Passes(Header{0xFEEC, 6, 0x33, 0xFF}, data, 3));  // no filter, no message
    // 256 slots, then none.
    FilterTable full;
    // Slots are handed out in ascending order, and equal filters are not merged: the same one
    // fills all 256.
    for (uint32_t i = 0; i < FilterTable::kSlots; ++i) ASSERT_EQ(full.Add(g), i);
    EXPECT_FALSE(full.Add(g));
    EXPECT_TRUE(full.Remove(255));
    // A slot can be removed once; an empty slot and a number past the last, 255, are both answered
    // with false.
    EXPECT_FALSE(full.Remove(255));
    EXPECT_FALSE(full.Remove(256));
}

TEST(J1939Queue, AThirtyThirdItemIsDroppedAndReportedOnce) {
    ReceiveQueue q;
    const uint8_t b[1] = {0};
    // The source address numbers the messages in order of arrival, which shows below that the
    // oldest are kept and the newest, source 32, is dropped.
    for (uint8_t i = 0; i < 33; ++i) q.AddMessage(Header{0xFEEC, 6, i, 0xFF}, b, 1);
    EXPECT_EQ(q.Size(), 32u);
    QueueItem item;
    bool overflowed = false;
    ASSERT_TRUE(q.Take(std::chrono::milliseconds(0), item, overflowed));
    // The overflow goes with the first item taken after it, and taking that item clears it.
    EXPECT_TRUE(overflowed);
    EXPECT_EQ(item.header.source, 0);
    ASSERT_TRUE(q.Take(std::chrono::milliseconds(0), item, overflowed));
    EXPECT_FALSE(overflowed);
    EXPECT_EQ(item.header.source, 1);
}

// An error item waiting when items were dropped keeps its own code (an address lost is not
// reported as a full queue); the drop is reported with the next message, and only once.
TEST(J1939Queue, AnErrorItemKeepsItsCodeAndTheDropGoesWithTheNextMessage) {
    ReceiveQueue q;
    const uint8_t b[1] = {0};
    q.AddError(0x40012);
    // The error item counts towards the limit of 32, so sources 0 to 30 fit and 31 is dropped.
    for (uint8_t i = 0; i < 32; ++i) q.AddMessage(Header{0xFEEC, 6, i, 0xFF}, b, 1);  // the last is dropped
    QueueItem item;
    EXPECT_EQ(q.TakeForCaller(std::chrono::milliseconds(0), item), 0x40012u);
    // Code 18 still delivers a message: the item is filled with source 0, and the caller must not
    // discard it.
    EXPECT_EQ(q.TakeForCaller(std::chrono::milliseconds(0), item), 18u);
    EXPECT_EQ(item.header.source, 0);
    EXPECT_EQ(q.TakeForCaller(std::chrono::milliseconds(0), item), 0u);
    EXPECT_EQ(item.header.source, 1);
    // Messages are still waiting here; after Clear a read with no wait answers 16, as for a queue
    // that was never filled.
    q.Clear();
    EXPECT_EQ(q.TakeForCaller(std::chrono::milliseconds(0), item), 16u);
}

}  // namespace
}  // namespace J1939Test
