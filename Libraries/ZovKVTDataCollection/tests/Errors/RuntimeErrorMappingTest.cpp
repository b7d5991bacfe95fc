/*
 * Pins the mapping from 32-bit error codes to runtime error numbers that
 * CZovKVTError::fn_ConvertErrorCodes gives. One table of code and number pairs is the reference:
 * the first test asks the function for the listed codes, the second sweeps wide ranges around them
 * and expects RT_ERROR_UNKNOWN for what the table does not list. The remaining tests spell out
 * properties that are easy to break when the mapping is edited: unmapped codes, gaps inside
 * numbered runs, and numbers that must not appear. A change to the mapping therefore has to be
 * made in the table as well.
 */
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace {

// The code is unsigned because entries such as 0x90010008 lie above the largest positive 32-bit
// signed value.
struct MapRow {
    uint32_t code;
    int64_t number;
};

// Every entry of the mapping to runtime error numbers: code, number.
const MapRow kAllMappings[] = {
    {0x1u, 18}, {0x2u, 18}, {0x3u, 18}, {0x4u, 18}, {0x5u, 18}, {0x6u, 18}, {0x7u, 18}, {0x8u, 1},
    {0x9u, 4}, {0xAu, 18}, {0xBu, 18}, {0xCu, 18}, {0xDu, 18}, {0xEu, 18}, {0xFu, 18}, {0x10u, 18},
    {0x11u, 8}, {0x12u, 8}, {0x13u, 18}, {0x14u, 18}, {0x15u, 18}, {0x10001u, 4}, {0x10002u, 11},
    {0x10003u, 9}, {0x10004u, 18}, {0x10005u, 18}, {0x10006u, 18}, {0x10007u, 18}, {0x10008u, 18},
    {0x10009u, 18}, {0x1000Au, 1}, {0x1000Bu, 18}, {0x1000Cu, 1}, {0x1000Du, 1}, {0x1000Eu, 18},
    {0x1000Fu, 12}, {0x10010u, 19}, {0x10011u, 1}, {0x10012u, 18}, {0x10013u, 18}, {0x10014u, 18},
    {0x10015u, 1}, {0x10064u, 1}, {0x10065u, 1}, {0x10066u, 1}, {0x10067u, 1}, {0x10068u, 18},
    {0x10069u, 19}, {0x1006Au, 1}, {0x1006Bu, 1}, {0x1006Cu, 18}, {0x1006Du, 18}, {0x100C8u, 1},
    {0x1012Cu, 18}, {0x1012Du, 19}, {0x1012Eu, 19}, {0x1012Fu, 9}, {0x10130u, 12}, {0x10131u, 8},
    {0x10132u, 8}, {0x10133u, 10}, {0x20002u, 7}, {0x20003u, 7}, {0x20004u, 18}, {0x20005u, 18},
    {0x20006u, 18}, {0x20007u, 18}, {0x20008u, 18}, {0x30002u, 7}, {0x30003u, 7}, {0x30004u, 18},
    {0x30005u, 18}, {0x30006u, 18}, {0x30007u, 18}, {0x30008u, 18}, {0x30009u, 4}, {0x3000Au, 5},
    {0x3000Bu, 18}, {0x3000Cu, 29}, {0x3000Du, 30}, {0x3000Eu, 31}, {0x3000Fu, 32}, {0x30010u, 33},
    {0x30011u, 34}, {0x30012u, 35}, {0x30013u, 36}, {0x30014u, 37}, {0x30015u, 38}, {0x30016u, 39},
    {0x30017u, 40}, {0x30018u, 41}, {0x30019u, 42}, {0x30020u, 43}, {0x30021u, 44}, {0x30022u, 45},
    {0x30023u, 46}, {0x30024u, 47}, {0x30025u, 48}, {0x30026u, 49}, {0x30027u, 50}, {0x30028u, 51},
    {0x30029u, 52}, {0x40002u, 7}, {0x40003u, 7}, {0x40004u, 18}, {0x40005u, 18}, {0x40006u, 18},
    {0x40007u, 18}, {0x40008u, 18}, {0x40009u, 18}, {0x4000Au, 5}, {0x4000Bu, 18}, {0x4000Cu, 18},
    {0x4000Du, 18}, {0x4000Eu, 18}, {0x4000Fu, 18}, {0x40010u, 18}, {0x40011u, 21}, {0x40012u, 21},
    {0x40013u, 7}, {0x40014u, 7}, {0x40015u, 21}, {0x40016u, 21}, {0x40017u, 21}, {0x50001u, 18},
    {0x50002u, 18}, {0x50003u, 18}, {0x50004u, 18}, {0x50005u, 18}, {0x50006u, 18}, {0x50007u, 18},
    {0x50008u, 4}, {0x50009u, 20}, {0x5000Au, 20}, {0x70002u, 7}, {0x70003u, 7}, {0x70004u, 18},
    {0x70005u, 18}, {0x70006u, 18}, {0x70007u, 18}, {0x70008u, 7}, {0xA0002u, 22}, {0xA0003u, 7},
    {0xA0004u, 7}, {0xA0006u, 18}, {0x100003u, 53}, {0x100004u, 54}, {0x100005u, 4},
    {0x100006u, 18}, {0x100007u, 7}, {0x100008u, 7}, {0x100009u, 55}, {0x10000Cu, 56},
    {0x10000Du, 57}, {0x10000Eu, 58}, {0x10000Fu, 59}, {0x100010u, 60}, {0x100011u, 61},
    {0x100012u, 62}, {0x100013u, 63}, {0x100014u, 64}, {0x100015u, 65}, {0x100016u, 66},
    {0x100017u, 67}, {0x100018u, 68}, {0x100019u, 69}, {0x100020u, 70}, {0x100021u, 71},
    {0x100022u, 72}, {0x100023u, 73}, {0x100024u, 74}, {0x100025u, 75}, {0x100026u, 76},
    {0x100027u, 77}, {0x100028u, 78}, {0x100029u, 79}, {0x200001u, 7}, {0x200002u, 7},
    {0x200003u, 4}, {0x200004u, 18}, {0x200005u, 18}, {0x90010008u, 3}, {0x90010009u, 3},
    {0x90020001u, 13}, {0x90030001u, 14}, {0x90030002u, 14}, {0x90030003u, 14}, {0x90030004u, 14},
    {0x90030005u, 15}, {0x90030007u, 24}, {0x90040000u, 18}, {0x90070000u, 2}, {0x90070001u, 18},
    {0x90070003u, 7}, {0x90100000u, 16}, {0x90100001u, 16}, {0x90100002u, 16}, {0x90101001u, 17},
    {0x90102000u, 16}, {0x90102001u, 16}, {0x90102002u, 16}, {0x90102003u, 17}, {0x90103000u, 16},
    {0x90103001u, 17},
};

// Pads to eight digits, so 0x9 is shown as 0x00000009 in a failure message. The ten characters and
// the terminating zero fit the buffer of 16.
std::string MappingHex(uint32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", code);
    return buf;
}

TEST(RuntimeErrorMapping, EveryEntryGivesItsNumber) {
    // The count notices a row that was dropped from the table and from the mapping together; the
    // sweep in the next test would accept that silently, since both sides would then agree.
    ASSERT_EQ(std::size(kAllMappings), 204u);
    for (const auto& row : kAllMappings)
        EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(row.code), row.number) << MappingHex(row.code);
}

// Works from the table's keys only: a listed code is passed over here because the test above
// already checks its number.
TEST(RuntimeErrorMapping, EveryOtherCodeGivesUnknown) {
    std::map<uint32_t, int64_t> expected;
    for (const auto& row : kAllMappings) expected[row.code] = row.number;
    // Families with entries, families without (0x000B, 0x000C, 0x0030, 0x0050), engine and
    // reader families; the reader's codes sit at 0x9010x00y.
    const uint32_t families[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
                                 0x000A, 0x000B, 0x000C, 0x0010, 0x0020, 0x0030, 0x0050, 0x9000,
                                 0x9001, 0x9002, 0x9003, 0x9004, 0x9007, 0x9010, 0x9019};
    for (uint32_t family : families) {
        // The upper bound 0x4000 is needed for the 0x9010 family, whose codes use the third hex
        // digit group, such as 0x90102003.
        for (uint32_t low = 0; low <= 0x4000; ++low) {
            // Up to 0x400 each low word is tried; above that only the first 17 after each multiple
            // of 0x1000. So 0x1001 is tried (0x1001 & 0xFFF is 1) and 0x1011 is not (0x11 is above
            // 0x10), which keeps the sweep short.
            if (low > 0x400 && (low & 0xFFF) > 0x10) continue;
            uint32_t code = (family << 16) | low;
            if (expected.count(code)) continue;
            // Stops at the first wrong code, as one mistake in a range could otherwise report
            // thousands of failures.
            ASSERT_EQ(CZovKVTError::fn_ConvertErrorCodes(code), RT_ERROR_UNKNOWN) << MappingHex(code);
        }
    }
    // The largest code lies outside the swept families and must fall through to the default too.
    EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(0xFFFFFFFFu), RT_ERROR_UNKNOWN);
}

// Low word 1 is left out in these families only. Elsewhere it is mapped, for example 0x10001 to 4
// and 0x200001 to 7, so no general rule on the low word can replace the single entries.
TEST(RuntimeErrorMapping, NegativeResponsesOfProtocolLibrariesAreNotMapped) {
    for (uint32_t code : {0x20001u, 0x30001u, 0x40001u, 0x70001u, 0xA0001u, 0xB0001u, 0xC0001u})
        EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(code), RT_ERROR_UNKNOWN) << MappingHex(code);
}

// Within a run the number rises with the code: 0x3000C gives 29 and 0x30019, 13 further on, gives
// 42. The numbers go on without a gap where the codes have one: 0x3001A to 0x3001F are unmapped,
// and 0x30020 continues with 43. Computing a number as code minus a constant across such a gap
// would give wrong results.
TEST(RuntimeErrorMapping, NumberedRunsOfTheDpduCodes) {
    EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(0x3000C), 29);
    EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(0x30019), 42);
    EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(0x3001A), RT_ERROR_UNKNOWN);
    EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(0x30020), 43);
    EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(0x30029), 52);
    EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(0x100003), 53);
    EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(0x100009), 55);
    EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(0x10000C), 56);
    EXPECT_EQ(CZovKVTError::fn_ConvertErrorCodes(0x100029), 79);
}

// Looks at the table alone and does not call the function. It says something about the mapping
// only together with the two tests that tie the function to the table.
TEST(RuntimeErrorMapping, NumbersTwentyFiveToTwentyEightAndSixAreNeverProduced) {
    for (const auto& row : kAllMappings) {
        EXPECT_NE(row.number, RT_ERROR_SERVICE_INVALID_PROTOCOL_MESSAGE) << MappingHex(row.code);
        EXPECT_FALSE(row.number >= 25 && row.number <= 28) << MappingHex(row.code);
    }
}

}  // namespace
