// The J1939 configuration record: what the engine's adapter writes, the J1939 library reads.

#include "Zov/J2534/J1939ConfigRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

namespace Record = Zov::J2534::J1939Record;
namespace Id = Zov::J2534::J1939ConfigId;

// A record whose every field holds a value of its own, different from its default.
Record::Fields DistinctFields() {
    // No byte value occurs twice across the fields: single bytes count up from 0x01 (the tester
    // address is 0xF9), the NAMEs use 0x10 to 0x17 and 0x20 to 0x27, and the 32-bit values run
    // from 0x30 to 0x67. Two fields swapped or overlapping in a record therefore can't compare
    // equal by chance. A new field needs bytes not yet used here.
    Record::Fields f;
    f.claimSourceAddress = 0x01;
    f.claimDestinationAddress = 0x02;
    f.silentMode = 0x03;
    f.priority = 0x04;
    f.testerAddress = 0xF9;
    f.testerName = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    f.ecuAddress = 0x05;
    f.ecuName = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};
    f.maxPacketsPerCts = 0x06;
    f.timings = {0x30313233, 0x34353637, 0x38393A3B, 0x3C3D3E3F};
    f.rawHeader = 0x07;
    f.claimPresetSaOnly = 0x40414243;
    f.fastPacketRx = 0x44454647;
    f.fastPacketTx = 0x48494A4B;
    f.txWithoutAddressClaim = 0x4C4D4E4F;
    f.sharedSourceAddress = 0x50515253;
    f.dontUseMakerTesterName = 0x54555657;
    f.findUniqueTesterName = 0x58595A5B;
    f.txPdu1AsCtsRts = 0x5C5D5E5F;
    f.txPdu2AsCtsRts = 0x60616263;
    f.priorityRxCm = 0x08;
    f.bam94 = 0x64656667;
    return f;
}

// Pins the bytes that a default Fields produces, so a changed default or a moved field shows here
// even if writer and reader still agree with each other.
TEST(J1939ConfigRecord, ANewRecordHoldsTheFixedValuesOnly) {
    std::array<uint8_t, 88> golden{};
    // The packets per clear to send, next to the timings the only bytes that aren't 0 in a default
    // record.
    golden[22] = 16;
    const uint8_t timings[] = {0xC8, 0x00, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00,   // 200, 500
                               0xEE, 0x02, 0x00, 0x00, 0xE2, 0x04, 0x00, 0x00};  // 750, 1250
    // Starts at 24, not 23, so that the 32-bit values are aligned; the four timings fill bytes 24
    // to 39. Low byte first: E2 04 00 00 is 0x04E2 = 1250.
    std::copy(std::begin(timings), std::end(timings), golden.begin() + 24);
    EXPECT_EQ(Record::Write(Record::Fields{}), golden);
}

// Checks the writer against offsets and bytes spelled out by hand. A round trip alone would miss
// an error that writer and reader share, such as the same wrong byte order in both.
TEST(J1939ConfigRecord, EachFieldLiesAtItsOffsetLittleEndianAndTouchesNoOther) {
    struct Case {
        const char* field;
        size_t offset;
        std::vector<uint8_t> bytes;  // as the record holds them
        std::function<void(Record::Fields&)> set;
    };
    // Of the four timings the first and the last are tried: index 3 lies at 24 + 3 * 4 = 36. The
    // last row ends at 84 + 4 = 88, the record's full size.
    const Case cases[] = {
        {"claim source address", 0, {0xA1}, [](auto& f) { f.claimSourceAddress = 0xA1; }},
        {"claim destination address", 1, {0xA2}, [](auto& f) { f.claimDestinationAddress = 0xA2; }},
        {"silent mode", 2, {0xA3}, [](auto& f) { f.silentMode = 0xA3; }},
        {"priority", 3, {0xA4}, [](auto& f) { f.priority = 0xA4; }},
        {"tester address", 4, {0xA5}, [](auto& f) { f.testerAddress = 0xA5; }},
        {"tester NAME", 5, {1, 2, 3, 4, 5, 6, 7, 8}, [](auto& f) { f.testerName = {1, 2, 3, 4, 5, 6, 7, 8}; }},
        {"ECU address", 13, {0xA6}, [](auto& f) { f.ecuAddress = 0xA6; }},
        {"ECU NAME", 14, {9, 10, 11, 12, 13, 14, 15, 16},
         [](auto& f) { f.ecuName = {9, 10, 11, 12, 13, 14, 15, 16}; }},
        {"packets per clear to send", 22, {0xA7}, [](auto& f) { f.maxPacketsPerCts = 0xA7; }},
        {"first timing", 24, {0x04, 0x03, 0x02, 0x01}, [](auto& f) { f.timings[0] = 0x01020304; }},
        {"last timing", 36, {0x04, 0x03, 0x02, 0x01}, [](auto& f) { f.timings[3] = 0x01020304; }},
        {"raw header", 40, {0xA8}, [](auto& f) { f.rawHeader = 0xA8; }},
        {"claim preset address only", 44, {0x04, 0x03, 0x02, 0x01}, [](auto& f) { f.claimPresetSaOnly = 0x01020304; }},
        {"fast packet receive", 48, {0x04, 0x03, 0x02, 0x01}, [](auto& f) { f.fastPacketRx = 0x01020304; }},
        {"fast packet transmit", 52, {0x04, 0x03, 0x02, 0x01}, [](auto& f) { f.fastPacketTx = 0x01020304; }},
        {"transmit without claim", 56, {0x04, 0x03, 0x02, 0x01},
         [](auto& f) { f.txWithoutAddressClaim = 0x01020304; }},
        {"shared source address", 60, {0x04, 0x03, 0x02, 0x01},
         [](auto& f) { f.sharedSourceAddress = 0x01020304; }},
        {"maker's tester NAME unused", 64, {0x04, 0x03, 0x02, 0x01},
         [](auto& f) { f.dontUseMakerTesterName = 0x01020304; }},
        {"unique tester NAME", 68, {0x04, 0x03, 0x02, 0x01}, [](auto& f) { f.findUniqueTesterName = 0x01020304; }},
        {"PDU1 with RTS/CTS", 72, {0x04, 0x03, 0x02, 0x01}, [](auto& f) { f.txPdu1AsCtsRts = 0x01020304; }},
        {"PDU2 with RTS/CTS", 76, {0x04, 0x03, 0x02, 0x01}, [](auto& f) { f.txPdu2AsCtsRts = 0x01020304; }},
        {"priority of received CM", 80, {0xA9}, [](auto& f) { f.priorityRxCm = 0xA9; }},
        {"BAM94", 84, {0x04, 0x03, 0x02, 0x01}, [](auto& f) { f.bam94 = 0x01020304; }},
    };
    const std::array<uint8_t, 88> plain = Record::Write(Record::Fields{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Record::Fields f;
        c.set(f);
        // Starts from the default record rather than zeros, because the 16 at offset 22 and the
        // timings must survive when another field is set.
        std::array<uint8_t, 88> expected = plain;
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + c.offset);
        // Compares all 88 bytes, so a field written too wide or in a second place fails as well as
        // one at the wrong offset.
        EXPECT_EQ(Record::Write(f), expected);
    }
}

TEST(J1939ConfigRecord, AFullRecordReadsBackAsWritten) {
    const Record::Fields written = DistinctFields();
    const auto bytes = Record::Write(written);
    const auto read = Record::Read(Id::BAM94, bytes);
    // Read with BAM94, the id under which every option group counts; a lower id would replace some
    // of the written values by defaults.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, written);
    // The bytes between the fields stay 0.
    for (size_t gap : {23u, 41u, 42u, 43u, 81u, 82u, 83u}) EXPECT_EQ(bytes[gap], 0) << gap;
}

TEST(J1939ConfigRecord, OptionFieldsBeyondTheIdReadAsTheirDefaults) {
    // The same full record serves every case and only the id changes, so the option bytes beyond
    // an id do hold other values, and the reader has to ignore them.
    const auto bytes = Record::Write(DistinctFields());
    const Record::Fields all = DistinctFields();
    struct Case {
        uint32_t id;
        bool preset, fast, sharing, names, ctsRts, priorityRxCm, bam94;  // valid option groups
    };
    // The groups add up: each id keeps those of the row before and adds one. With FAST_PACKET, for
    // example, offsets 44 to 55 count and the options from 56 on don't.
    const Case cases[] = {
        {Id::BASE, false, false, false, false, false, false, false},
        {Id::CLAIM_PRESET_SA_ONLY, true, false, false, false, false, false, false},
        {Id::FAST_PACKET, true, true, false, false, false, false, false},
        {Id::ADDRESS_SHARING, true, true, true, false, false, false, false},
        {Id::TESTER_NAME, true, true, true, true, false, false, false},
        {Id::CTS_RTS, true, true, true, true, true, false, false},
        {Id::PRIORITY_RX_CM, true, true, true, true, true, true, false},
        {Id::BAM94, true, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto read = Record::Read(c.id, bytes);
        ASSERT_TRUE(read);
        // Fields without a flag, up to the raw header, are expected as written under every id.
        Record::Fields expected = all;
        if (!c.preset) expected.claimPresetSaOnly = 0;
        if (!c.fast) expected.fastPacketRx = expected.fastPacketTx = 0;
        if (!c.sharing) expected.txWithoutAddressClaim = expected.sharedSourceAddress = 0;
        if (!c.names) expected.dontUseMakerTesterName = expected.findUniqueTesterName = 0;
        // These two fall back to 1 and the priority below to 7, although a default Fields writes 0
        // for all three. What a lower id reads as is thus not the same as a new record.
        if (!c.ctsRts) expected.txPdu1AsCtsRts = expected.txPdu2AsCtsRts = 1;
        if (!c.priorityRxCm) expected.priorityRxCm = 7;
        if (!c.bam94) expected.bam94 = 0;
        EXPECT_EQ(*read, expected);
    }
}

TEST(J1939ConfigRecord, OtherIdsAndOtherLengthsAreNoRecord) {
    const auto bytes = Record::Write(DistinctFields());
    // Tries the neighbours just outside the range from BASE to BAM94, and two ids further away.
    for (uint32_t id : {0u, Id::BASE - 1, Id::BAM94 + 1, 0x30003u}) {
        EXPECT_FALSE(Record::IsRecordId(id)) << id;
        // The bytes are a full record of the right length, so only the id can be the reason for
        // the refusal.
        EXPECT_FALSE(Record::Read(id, bytes)) << id;
    }
    // One byte too many. It's a named vector because a span doesn't own its bytes and they must
    // outlive the loop.
    const std::vector<uint8_t> longer(89, 0);
    // Nothing, one byte short and one too long. The length must be exactly 88 even for BASE, which
    // uses none of the option fields at the end.
    for (const std::span<const uint8_t> wrong :
         {std::span<const uint8_t>(), std::span<const uint8_t>(bytes).first(87), std::span<const uint8_t>(longer)})
        EXPECT_FALSE(Record::Read(Id::BASE, wrong)) << wrong.size();
}

}  // namespace
