/*
 * Checks TranslateDCError against expected rows kept apart from the library's own tables. The
 * table tests walk those rows, one sweep looks for codes that are named without being expected,
 * and a parameterised suite covers range limits and 64-bit values. Most tests go through one
 * helper that presets the output code, so each result shows both the text and whether a code was
 * stored. The last tests call the function directly, once through the loaded library and otherwise
 * with a null pCode.
 */
#include "Zov/ProtEC/TranslateDCError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ExpectedErrorTexts.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/Text.h"

namespace {

using ExpectedErrorTexts::kFamilyRows;
using ExpectedErrorTexts::kRuntimeRows;

constexpr int64_t kRuntime = 0;
constexpr int64_t kFamily = -1;
// Preset before each call made through the helper, so that "nothing stored" can be told from a
// stored 0, which is a valid result.
constexpr uint32_t kUntouched = 0xDEADBEEFu;

struct Translated {
    std::string text;
    uint32_t code;
};

// Converts the text to UTF-8 so that it compares with the narrow expected strings. The code is
// whatever the call left in the preset variable.
Translated Translate(int64_t type, int64_t code) {
    uint32_t stored = kUntouched;
    const std::u16string text = TranslateDCError(type, code, &stored);
    return {Zov::Platform::Utf16ToUtf8(text), stored};
}

// The format must take exactly one unsigned int. The longest result used here, "0x%08X", needs 10
// characters and the terminator, which fits; snprintf would cut a longer one short.
std::string Hex(const char* format, uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Runtime texts have a space before the bracket and no padding: 24 ends in " (0x18)".
std::string RuntimeText(const char* name, uint32_t low32) { return std::string(name) + " (0x" + Hex("%X", low32) + ")"; }
// Named family texts have no space and always eight digits: 0x30009 ends in "(0x00030009)".
std::string FamilyText(const char* name, uint32_t low32) { return std::string(name) + "(0x" + Hex("%08X", low32) + ")"; }
// Unlike a named row, the undefined text does have the space, along with the eight digits.
std::string FamilyUndefined(uint32_t low32) { return "DC_ERROR_UNDEFINED (0x" + Hex("%08X", low32) + ")"; }

// --- Every row of both tables -----------------------------------------------------------------

TEST(TranslateDCErrorRuntime, EveryNumberGivesItsTextAndStoresTheNumber) {
    // Walks the expected rows only, so a row added to the library alone passes here; the edge case
    // for 25 would catch it.
    for (const auto& row : kRuntimeRows) {
        SCOPED_TRACE(row.number);
        const Translated result = Translate(kRuntime, row.number);
        EXPECT_EQ(result.text, RuntimeText(row.name, row.number));
        EXPECT_EQ(result.code, row.number);
    }
}

TEST(TranslateDCErrorFamily, EveryRowGivesItsNameAndStoresTheCode) {
    for (const auto& row : kFamilyRows) {
        SCOPED_TRACE(Hex("0x%08X", row.Code()));
        const Translated result = Translate(kFamily, row.Code());
        EXPECT_EQ(result.text, FamilyText(row.name, row.Code()));
        EXPECT_EQ(result.code, row.Code());
    }
}

// No row beyond the documented ones: every number of every family in use (and of some
// neighbouring families) is either a documented row or undefined.
TEST(TranslateDCErrorFamily, NoCodeOutsideTheTableIsNamed) {
    // Starts with families to probe in addition to those of the expected rows, which are added
    // below. Being a set, it visits each family once, and the final count relies on that.
    std::set<uint32_t> families{0x0008, 0x0009, 0x0010, 0x0040, 0x9005, 0x9006, 0x9008, 0x9010, 0xFFFF};
    std::set<uint32_t> documented;
    for (const auto& row : kFamilyRows) {
        families.insert(row.family);
        documented.insert(row.Code());
    }
    std::vector<uint32_t> numbers;
    for (uint32_t number = 0; number < 0x400; ++number) numbers.push_back(number);
    // Adds numbers far above the contiguous range, around the 16-bit sign bit and at the 16-bit
    // maximum.
    numbers.insert(numbers.end(), {0x7FFF, 0x8000, 0xFFFF});

    size_t named = 0;
    for (uint32_t family : families) {
        for (uint32_t number : numbers) {
            // The shift binds tighter than the OR: family 3 and number 9 give 0x30009.
            const uint32_t code = family << 16 | number;
            if (documented.count(code)) {
                ++named;
                continue;
            }
            const Translated result = Translate(kFamily, code);
            // ASSERT ends the test at the first wrong code; the sweep makes thousands of calls,
            // and one fault could otherwise flood the log.
            ASSERT_EQ(result.text, FamilyUndefined(code)) << Hex("0x%08X", code);
            ASSERT_EQ(result.code, code);
        }
    }
    // Proves that the sweep met every expected row. A row whose number is not among those tried,
    // or a code listed twice, leaves the count short.
    EXPECT_EQ(named, kFamilyRows.size());
}

// --- Fallbacks and codes at the edges -------------------------------------------------------

struct EdgeCase {
    // Only labels the case in failure output; it takes no part in the comparison.
    const char* what;
    int64_t type;
    int64_t code;
    std::string text;
    uint32_t stored;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EdgeCase. Failures then show the label instead of a raw dump of the struct.
void PrintTo(const EdgeCase& edge, std::ostream* os) { *os << edge.what; }

class TranslateDCErrorEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(TranslateDCErrorEdges, GivesTextAndStoresLow32Bits) {
    const EdgeCase& edge = GetParam();
    const Translated result = Translate(edge.type, edge.code);
    EXPECT_EQ(result.text, edge.text);
    EXPECT_EQ(result.code, edge.stored);
}

// The low 32 bits of the minimum are all zero and those of the maximum all ones, hence the
// expected codes 0 and 0xFFFFFFFF.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Mimics a caller that held the code in a signed 32-bit integer: 0x90000001 becomes
// 0xFFFFFFFF90000001, a negative value. Codes below 0x80000000 come out unchanged.
constexpr int64_t SignExtended(uint32_t code) { return int64_t(int32_t(code)); }

// The row is chosen by the full 64-bit value, while the text and the stored code use the low 32
// bits. So 5 with bit 32 set prints 0x5 but stays undefined. Tests are named by index because the
// labels contain spaces, which GoogleTest rejects in names; inserting a case renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(
    Runtime, TranslateDCErrorEdges,
    ::testing::Values(
        EdgeCase{"documented 5", kRuntime, 5, "RT_ERROR_SERVICE_INVALID_PROTOCOL_SEQUENCE (0x5)", 5},
        EdgeCase{"first number", kRuntime, 1, "RT_ERROR_HARDWARE_INIT_FAILED (0x1)", 1},
        EdgeCase{"last number", kRuntime, 24, "RT_ERROR_ODX_NO_MATCHING_RESPONSE (0x18)", 24},
        EdgeCase{"zero", kRuntime, 0, "RT_ERROR_UNDEFINED (0x0)", 0},
        EdgeCase{"one past the last", kRuntime, 25, "RT_ERROR_UNDEFINED (0x19)", 25},
        EdgeCase{"thirty", kRuntime, 30, "RT_ERROR_UNDEFINED (0x1E)", 30},
        EdgeCase{"family code as number", kRuntime, 0x30009, "RT_ERROR_UNDEFINED (0x30009)", 0x30009},
        EdgeCase{"5 with upper bits set", kRuntime, int64_t(0xFFFFFFFF00000005), "RT_ERROR_UNDEFINED (0x5)", 5},
        EdgeCase{"5 with bit 32 set", kRuntime, int64_t(1) << 32 | 5, "RT_ERROR_UNDEFINED (0x5)", 5},
        EdgeCase{"minus one", kRuntime, -1, "RT_ERROR_UNDEFINED (0xFFFFFFFF)", 0xFFFFFFFF},
        EdgeCase{"minus 24", kRuntime, -24, "RT_ERROR_UNDEFINED (0xFFFFFFE8)", 0xFFFFFFE8},
        EdgeCase{"low 32 bits all set", kRuntime, 0xFFFFFFFF, "RT_ERROR_UNDEFINED (0xFFFFFFFF)", 0xFFFFFFFF},
        EdgeCase{"int64 min", kRuntime, kMin, "RT_ERROR_UNDEFINED (0x0)", 0},
        EdgeCase{"int64 max", kRuntime, kMax, "RT_ERROR_UNDEFINED (0xFFFFFFFF)", 0xFFFFFFFF}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Covers both ways to be undefined. Negative values and those above 32 bits fail the range check
// before the search. Others reach the search and match no row: 0x3001A lands on the next row,
// 0x30020, and the equality test refuses it, while 0x90070004 runs past the last row.
INSTANTIATE_TEST_SUITE_P(
    Family, TranslateDCErrorEdges,
    ::testing::Values(
        EdgeCase{"ISO 15765 time-out", kFamily, 0x30009, "ISO15765_TIMEOUT(0x00030009)", 0x30009},
        EdgeCase{"zero is a row", kFamily, 0, "STATUS_NOERROR(0x00000000)", 0},
        EdgeCase{"runtime service error", kFamily, 0x90000001, "SERVICE_IS_RUNNING(0x90000001)", 0x90000001},
        EdgeCase{"highest row", kFamily, 0x90070003, "DATA_RUNTIME_REQUEST_FIELD(0x90070003)", 0x90070003},
        EdgeCase{"sign-extended runtime code", kFamily, SignExtended(0x90000001),
                 "DC_ERROR_UNDEFINED (0x90000001)", 0x90000001},
        EdgeCase{"sign-extended highest row", kFamily, SignExtended(0x90070003),
                 "DC_ERROR_UNDEFINED (0x90070003)", 0x90070003},
        EdgeCase{"row code with bit 32 set", kFamily, int64_t(1) << 32 | 0x30009,
                 "DC_ERROR_UNDEFINED (0x00030009)", 0x30009},
        EdgeCase{"zero with bit 32 set", kFamily, int64_t(1) << 32, "DC_ERROR_UNDEFINED (0x00000000)", 0},
        EdgeCase{"gap after 0x30019", kFamily, 0x3001A, "DC_ERROR_UNDEFINED (0x0003001A)", 0x3001A},
        EdgeCase{"gap before 0x30020", kFamily, 0x3001F, "DC_ERROR_UNDEFINED (0x0003001F)", 0x3001F},
        EdgeCase{"row after the gap", kFamily, 0x30020, "ISO15765_PDU_PROT_ERROR(0x00030020)", 0x30020},
        EdgeCase{"database gap", kFamily, 0xA0005, "DC_ERROR_UNDEFINED (0x000A0005)", 0xA0005},
        EdgeCase{"number 0 of a family", kFamily, 0x50000, "DC_ERROR_UNDEFINED (0x00050000)", 0x50000},
        EdgeCase{"one past the status codes", kFamily, 0x16, "DC_ERROR_UNDEFINED (0x00000016)", 0x16},
        EdgeCase{"family without rows", kFamily, 0x100005, "DC_ERROR_UNDEFINED (0x00100005)", 0x100005},
        EdgeCase{"one past the highest row", kFamily, 0x90070004, "DC_ERROR_UNDEFINED (0x90070004)", 0x90070004},
        EdgeCase{"low 32 bits all set", kFamily, 0xFFFFFFFF, "DC_ERROR_UNDEFINED (0xFFFFFFFF)", 0xFFFFFFFF},
        EdgeCase{"minus one", kFamily, -1, "DC_ERROR_UNDEFINED (0xFFFFFFFF)", 0xFFFFFFFF},
        EdgeCase{"int64 min", kFamily, kMin, "DC_ERROR_UNDEFINED (0x00000000)", 0},
        EdgeCase{"int64 max", kFamily, kMax, "DC_ERROR_UNDEFINED (0xFFFFFFFF)", 0xFFFFFFFF}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// --- Other error types and a null pCode ------------------------------------------------------

TEST(TranslateDCErrorOtherTypes, GiveAnEmptyTextAndLeavePCodeAlone) {
    // 0xFFFFFFFF shares its low 32 bits with type -1, and 1 << 32 shares them with type 0, so
    // comparing types in 32 bits would wrongly accept both.
    for (int64_t type : {int64_t(1), int64_t(2), int64_t(-2), int64_t(0xFFFFFFFF), int64_t(1) << 32, kMin, kMax}) {
        for (int64_t code : {int64_t(0), int64_t(5), int64_t(0x30009), int64_t(-1)}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", code " << code);
            const Translated result = Translate(type, code);
            EXPECT_EQ(result.text, "");
            EXPECT_EQ(result.code, kUntouched);
        }
    }
}

// Callers that load the library bind the function by its plain name.
TEST(TranslateDCErrorExport, IsBoundByItsName) {
    Zov::Platform::SharedLibrary library;
    // The library has to lie in the folder of the test program. ASSERT stops here on failure, as
    // there would be nothing to bind.
    ASSERT_EQ(library.Load("ZovProtEC", Zov::Platform::ExecutableFolder()), Zov::Platform::LibraryStatus::Success)
        << library.LastError();
    using Translate = std::u16string (*)(int64_t, int64_t, uint32_t*);
    // The lookup goes by name alone, so the compiler cannot check the signature: the alias must be
    // kept equal to the real declaration. Inside this test it also hides the Translate helper.
    const auto bound = library.FunctionNamed<Translate>("TranslateDCError");
    ASSERT_NE(bound, nullptr) << library.LastError();
    uint32_t code = 0;
    EXPECT_EQ(bound(kFamily, 0x30009, &code), u"ISO15765_TIMEOUT(0x00030009)");
    EXPECT_EQ(code, 0x30009u);
}

TEST(TranslateDCErrorNullCode, GivesTheSameTextsWithoutStoring) {
    EXPECT_EQ(TranslateDCError(kRuntime, 4, nullptr), u"RT_ERROR_SERVICE_TIMEOUT (0x4)");
    // 99 is past the last row, and a null pCode must not disturb the fallback either: 99 prints as
    // 0x63.
    EXPECT_EQ(TranslateDCError(kRuntime, 99, nullptr), u"RT_ERROR_UNDEFINED (0x63)");
    EXPECT_EQ(TranslateDCError(kFamily, 0x50008, nullptr), u"PROT_TIMEOUT_ERROR(0x00050008)");
    EXPECT_EQ(TranslateDCError(kFamily, SignExtended(0x90000001), nullptr), u"DC_ERROR_UNDEFINED (0x90000001)");
    EXPECT_EQ(TranslateDCError(1, 5, nullptr), u"");
}

}  // namespace
