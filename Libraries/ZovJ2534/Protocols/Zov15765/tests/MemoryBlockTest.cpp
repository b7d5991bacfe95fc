// Memory-block requests (service 0xFF): split into ReadMemoryByAddress / WriteMemoryByAddress
// requests of at most 254 bytes and answered once for the whole list.

#include "Iso15765Fixture.h"

namespace Iso15765Test {
namespace {

struct Area {
    uint32_t address;
    uint32_t length;
    Bytes data;  // write only
};

Bytes MemoryList(uint8_t command, const std::vector<Area>& areas, uint32_t reserved = 0) {
    Bytes out{0xFF};
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(reserved >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(areas.size() >> (8 * i)));
    out.push_back(command);
    for (const Area& a : areas) {
        out.insert(out.end(), {uint8_t(a.address >> 16), uint8_t(a.address >> 8), uint8_t(a.address)});
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(a.length >> (8 * i)));
        out.insert(out.end(), a.data.begin(), a.data.end());
    }
    return out;
}

std::string HexOf(uint8_t byte, size_t count) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) out += {digits[byte >> 4], digits[byte & 15]};
    return out;
}

using MemoryBlock = Iso15765Fixture;

TEST_F(MemoryBlock, ReadIsSplitIntoChunksAndAnsweredWhole) {
    StartEcu("23000000FE = 63" + HexOf(0x11, 254) + "\n230000FEFE = 63" + HexOf(0x22, 254) +
             "\n230001FC5C = 63" + HexOf(0x33, 92));
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    ASSERT_EQ(Request(MemoryList('#', {{0, 600, {}}}), got), 0u);
    Bytes expected{0x63};
    expected.insert(expected.end(), 254, 0x11);
    expected.insert(expected.end(), 254, 0x22);
    expected.insert(expected.end(), 92, 0x33);
    EXPECT_EQ(got, expected);
}

// The response identifier that a handle puts in front of its answers is no part of a chunk's
// answer: the list is answered as without it.
TEST_F(MemoryBlock, ChunksAreAnsweredWithoutTheResponseIdentifierInFront) {
    StartEcu("2300000002 = 63AABB\n2300001001 = 63CC");
    ASSERT_EQ(Connect(), 0u);
    uint32_t prefix = 1;
    ASSERT_EQ(lib_.config(kHandle, 6, kProtConfigLibraryFlag, &prefix, nullptr, can_.get()), 0u);
    Bytes got;
    ASSERT_EQ(Request(MemoryList('#', {{0, 2, {}}, {0x10, 1, {}}}), got), 0u);
    EXPECT_EQ(got, Hex("63AABBCC"));
}

TEST_F(MemoryBlock, WriteAnswersTheLastChunkAddress) {
    StartEcu("3D000000FE* = 7D000000\n3D0000FE2E* = 7D0000FE");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    ASSERT_EQ(Request(MemoryList('=', {{0, 300, Bytes(300, 0x5A)}}), got), 0u);
    EXPECT_EQ(got, Hex("7D0000FE"));
    EXPECT_TRUE(retrigger_.IsSet());  // the pause between the two chunks was announced
}

TEST_F(MemoryBlock, RefusedEntryStopsTheListAndIsNamed) {
    StartEcu("3D00100003AABBCC = 7D001000\n3D002000* = 7F3D31\n3D003000* = 7D003000");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(MemoryList('=', {{0x1000, 3, Hex("AABBCC")}, {0x2000, 2, Hex("DDEE")}, {0x3000, 1, Hex("01")}}),
                      got),
              0x30001u);
    EXPECT_EQ(got, Hex("FF7F3D 01000000 002000 31"));
}

struct Malformed {
    const char* name;
    Bytes request;
    uint32_t expected;
};

class MemoryBlockMalformed : public Iso15765Fixture, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MemoryBlockMalformed, EndsWithItsCodeAndNoAnswer) {
    StartEcu("23* = 6301");  // would answer a read of one byte
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(GetParam().request, got), GetParam().expected);
    EXPECT_TRUE(got.empty());
}

Bytes Cut(Bytes b, size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MemoryBlockMalformed,
    ::testing::Values(Malformed{"TooShort", Hex("FF000000"), 0x30002},
                      Malformed{"ReservedNotZero", MemoryList('#', {{0, 1, {}}}, 1), 0x30003},
                      Malformed{"UnknownCommand", MemoryList('?', {{0, 1, {}}}), 0x30003},
                      Malformed{"ReadEntryCut", Cut(MemoryList('#', {{0, 1, {}}}), 1), 0x30002},
                      Malformed{"ReadEntryMissing", Cut(MemoryList('#', {{0, 1, {}}, {8, 1, {}}}), 7), 0x30002},
                      Malformed{"WriteDataShort", Cut(MemoryList('=', {{0, 4, Hex("01020304")}}), 1), 0x30002},
                      Malformed{"WriteDataLong", MemoryList('=', {{0, 1, Hex("0102")}}), 0x30002},
                      Malformed{"ReadAnswerOfWrongLength", MemoryList('#', {{0, 2, {}}}), 0x30008}),
    [](const auto& info) { return std::string(info.param.name); });

// A request that fails before any transaction (a list too short to be one) has no answer: the
// answer of the request before it, left unread, is gone rather than taken for this one's.
TEST_F(MemoryBlock, ARequestFailingBeforeItsTransactionLeavesNoEarlierAnswer) {
    StartEcu("22F190 = 62F19001");
    ASSERT_EQ(Connect(), 0u);
    Bytes earlier = Hex("000007E0 22F190"), unused(kProtResponseCapacity);
    uint32_t length = 0;
    ASSERT_EQ(lib_.request(kHandle, earlier.data(), uint32_t(earlier.size()), unused.data(), &length, can_.get(),
                           &retrigger_, 1000),
              0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("FF000000"), got), 0x30002u);
    EXPECT_TRUE(got.empty());
}

TEST_F(MemoryBlock, ServiceFFIsSentAsItIsWhenAsked) {
    StartEcu("");
    ASSERT_EQ(Connect({{0x1000A, 1}}), 0u);
    Bytes got;
    EXPECT_EQ(Request(MemoryList('#', {{0, 1, {}}}), got), 0x30001u);
    EXPECT_EQ(got, Hex("7FFF11"));
}

}  // namespace
}  // namespace Iso15765Test
