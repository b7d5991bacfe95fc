// The adapter base: neutral defaults and the three comparam readers.

#include "FakeComparams.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>

#include <gtest/gtest.h>

#include <array>

namespace {

using KVTTest::FakeDiagComm;

// Checks the base adapter CZovKVTProtocol on its own, with a FakeDiagComm supplying comparams as
// text. The operations are called with null bindings and must give neutral answers. The three
// readers take a comparam and an optional override table: a non-empty override under the
// comparam's id replaces its own text, which is then converted by the physical type. A comparam
// that is null or lacks a type gives an empty result, while a wrong type or malformed number
// throws.
constexpr const char16_t* kId = u"X.COMPARAM.ID";

TEST(ZovKVTProtocolTest, BaseOperationsAreNeutral) {
    CZovKVTProtocol protocol;
    FakeDiagComm diagComm;
    KVTByteArray pdu{1, 2, 3};
    EXPECT_EQ(protocol.fn_GetBaudrate(&diagComm, nullptr), 0u);
    EXPECT_EQ(protocol.fn_GetTimeout(&diagComm, nullptr), 0u);
    EXPECT_EQ(protocol.fn_InitHardware(&diagComm, nullptr), 1);
    EXPECT_EQ(protocol.fn_Configure(&diagComm, nullptr, nullptr), 0u);
    EXPECT_EQ(protocol.fn_PreService(nullptr), 0u);
    EXPECT_EQ(protocol.fn_PostService(nullptr), 0u);
    EXPECT_EQ(protocol.fn_AddResponseFilter(&pdu, &pdu, nullptr), 0u);
    EXPECT_EQ(protocol.fn_FilterRequest(pdu, nullptr), 0u);
    protocol.fn_FilterRequestIn(pdu);
    protocol.fn_FilterResponseOut(pdu);
    // The two in-place filters take the PDU by itself, so comparing it afterwards shows that
    // neither they nor the calls before them changed a byte.
    EXPECT_EQ(pdu, (KVTByteArray{1, 2, 3}));
    EXPECT_EQ(protocol.fn_GetFillByte(), 0);
    EXPECT_FALSE(protocol.fn_UseResponseFilters());
    EXPECT_FALSE(protocol.fn_ClearRxAfterFilters());
    EXPECT_FALSE(protocol.fn_ClearFiltersFirst());
    EXPECT_EQ(protocol.fn_GetRequestFilterState(), CZovKVTProtocol::REQUEST_FILTERS_OFF);
}

// The optional keeps two situations apart: no entry for the id at all, and an entry whose text is
// empty. Both end at the comparam's own value.
struct ULongCase {
    const char* name;
    std::u16string ownValue;
    std::optional<std::u16string> overrideValue;
    uint32_t expected;
};

class ReadComparamULongTest : public ::testing::TestWithParam<ULongCase> {};

TEST_P(ReadComparamULongTest, OverrideOrOwnValue) {
    const ULongCase& c = GetParam();
    FakeDiagComm diagComm;
    diagComm.Set(kId, c.ownValue);
    // The table is never empty: the unrelated entry would give 77 if a reader took an override
    // without matching the id.
    KVTComparamOverrides overrides{{u"OTHER.ID", u"77"}};
    if (c.overrideValue) overrides[kId] = *c.overrideValue;
    CZovKVTProtocol protocol;
    EXPECT_EQ(protocol.fn_ReadComparamULong(diagComm.GetComParamByID(kId), &overrides), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadComparamULongTest,
                         ::testing::Values(ULongCase{"OwnValue", u"500000", std::nullopt, 500000},
                                           ULongCase{"OverrideWins", u"500000", u"250000", 250000},
                                           ULongCase{"EmptyOverrideFallsBack", u"500000", u"", 500000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZovKVTProtocolTest, ReadersWithoutOverrideTableUseOwnValue) {
    FakeDiagComm diagComm;
    diagComm.Set(kId, u"12");
    CZovKVTProtocol protocol;
    EXPECT_EQ(protocol.fn_ReadComparamULong(diagComm.GetComParamByID(kId), nullptr), 12u);
}

TEST(ZovKVTProtocolTest, ReadersGiveEmptyResultsWithoutDopOrComparam) {
    FakeDiagComm diagComm;
    // The nullopt leaves the comparam without a physical type. The override 34 is present and
    // still not used, so an override cannot make up for the missing type.
    diagComm.Set(kId, u"12", std::nullopt);
    const KVTComparamOverrides overrides{{kId, u"34"}};
    CZovKVTProtocol protocol;
    std::array<uint8_t, 4> buffer{9, 9, 9, 9};
    EXPECT_EQ(protocol.fn_ReadComparamULong(diagComm.GetComParamByID(kId), &overrides), 0u);
    EXPECT_EQ(protocol.fn_ReadComparamString(diagComm.GetComParamByID(kId), &overrides), u"");
    EXPECT_EQ(protocol.fn_ReadComparamBytes(diagComm.GetComParamByID(kId), buffer.data(), 4, &overrides), 0u);
    // A read that gives 0 bytes must leave the caller's buffer alone, hence the filler of nines.
    EXPECT_EQ(buffer, (std::array<uint8_t, 4>{9, 9, 9, 9}));
    EXPECT_EQ(protocol.fn_ReadComparamULong(nullptr, &overrides), 0u);
}

TEST(ZovKVTProtocolTest, ReadBytesDropsHexPrefixAndCopiesAtMostCapacity) {
    FakeDiagComm diagComm;
    diagComm.Set(kId, u"0x1122334455", DATATYPE_A_BYTEFIELD);
    CZovKVTProtocol protocol;
    std::array<uint8_t, 4> buffer{};
    // The result is the full length of the value, not the number of bytes copied: five bytes are
    // reported, three are written, and the fourth buffer byte stays 0. A caller must therefore cap
    // the result at its capacity before using it as a count.
    EXPECT_EQ(protocol.fn_ReadComparamBytes(diagComm.GetComParamByID(kId), buffer.data(), 3, nullptr), 5u);
    EXPECT_EQ(buffer, (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0}));
    // The prefix is dropped in upper case too, leaving AB, which is one byte.
    const KVTComparamOverrides overrides{{kId, u"0XAB"}};
    EXPECT_EQ(protocol.fn_ReadComparamBytes(diagComm.GetComParamByID(kId), buffer.data(), 4, &overrides), 1u);
    EXPECT_EQ(buffer[0], 0xAB);
}

TEST(ZovKVTProtocolTest, ReadStringGivesTheCodedText) {
    FakeDiagComm diagComm;
    diagComm.Set(kId, u"Zov15765.dll", DATATYPE_A_UNICODE2STRING);
    CZovKVTProtocol protocol;
    EXPECT_EQ(protocol.fn_ReadComparamString(diagComm.GetComParamByID(kId), nullptr), u"Zov15765.dll");
}

TEST(ZovKVTProtocolTest, UnsupportedPhysicalTypeOrBadTextIsThrown) {
    FakeDiagComm diagComm;
    diagComm.Set(kId, u"text", DATATYPE_A_ASCIISTRING);
    // Digits followed by a letter are refused as a whole; the reader does not settle for the
    // leading 12.
    diagComm.Set(u"BAD.ID", u"12x");
    CZovKVTProtocol protocol;
    try {
        protocol.fn_ReadComparamULong(diagComm.GetComParamByID(kId), nullptr);
        FAIL() << "no error";
    } catch (const CZovKVTErrorODX& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_TYP_NOT_SUPPORTED);
    }
    EXPECT_THROW(protocol.fn_ReadComparamULong(diagComm.GetComParamByID(u"BAD.ID"), nullptr), CZovKVTErrorODX);
}

}  // namespace
