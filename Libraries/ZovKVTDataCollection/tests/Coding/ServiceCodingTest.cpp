// A read-data-by-identifier service coded end to end: the client's data tree into the request
// PDU, and answers (positive, negative, foreign) into data trees or rejected.

#include "Coding/OdxCodingFixture.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTParamCoder.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <gtest/gtest.h>

#include <utility>

namespace {

using namespace OdxCoding;

// 0x22 DID -> 0x62 DID { speed (0.5 km/h), mode (text), 4 reserved bits, 4 flag bits }, or
// 0x7F 0x22 NRC.
struct ReadDataService {
    // The service is reached through raw pointers to what the model built, so this object must
    // outlive every use of them.
    Model m;
    CZovODXRequest* request;
    CZovODXResponse* positive;
    CZovODXResponse* negative;

    ReadDataService() {
        auto* did = m.Uint(u"DID", 16);
        auto* speed = m.Linear(u"SpeedDop", 8, 0.5, 0, u"km/h");
        auto* mode = m.TextTable(u"ModeDop", 8, {{1, u"Eco"}, {2, u"Sport"}});
        auto* flags = m.Uint(u"FlagsDop", 4);
        auto* nrc = m.Uint(u"NrcDop", 8);
        // Spare and Flags share the third byte of the record: Spare takes the upper four bits and
        // Flags the lower four, so 0xA5 gives Flags 5.
        auto* record = m.Structure(u"RecordDop", {m.Value(u"Speed", speed, 0), m.Value(u"Mode", mode, 1),
                                                  m.Reserved(u"Spare", 4, 2, 4), m.Value(u"Flags", flags, 2, 0)});
        // The SIDs are decimal text: 34 is 0x22, 98 is 0x62 and 127 is 0x7F.
        request = m.Request(u"RQ_Read", {m.CodedConst(u"SID", 8, u"34", 0), m.Value(u"Identifier", did, 1)});
        // The identifier must repeat two request bytes, starting at request byte 1, in response
        // byte 1. This ties an answer to the identifier that was asked for.
        positive = m.PosResponse(u"PR_Read", {m.CodedConst(u"SID", 8, u"98", 0), m.Matching(u"Identifier", 1, 2, 1),
                                              m.Value(u"Record", record, 3)});
        // Here response byte 1 has to equal request byte 0, the SID of the refused service.
        negative = m.NegResponse(u"NR_Read", {m.CodedConst(u"SID", 8, u"127", 0), m.Matching(u"RequestSID", 0, 1, 1),
                                              m.Value(u"NRC", nrc, 2)});
    }
};

TEST(ServiceCoding, RequestTreesEncodeIntoExactBytes) {
    ReadDataService s;
    // 61840 is 0xF190. 513 is 0x0201, whose two different bytes would reveal a swapped byte order.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"61840", "22F190"},
        {u"0", "220000"},
        {u"513", "220201"},
    };
    for (const auto& [identifier, bytes] : cases) {
        CZovKVTDataStructure tree(u"Request");
        tree.fn_CreateNewParameter(u"Identifier", identifier);
        // Starts at -1, so the 0 expected below must have been written by the encoding.
        int result = -1;
        EXPECT_EQ(Hex(EncodeRequest(*s.request, tree, &result)), bytes);
        EXPECT_EQ(result, 0);
        // The client never set SID; the encoding adds the constant to the client's own tree.
        EXPECT_EQ(TextAt(&tree, {u"SID"}), u"34");
    }
}

TEST(ServiceCoding, RequestValueThatDoesNotFitIsRefused) {
    ReadDataService s;
    CZovKVTDataStructure tree(u"Request");
    // 16 bits end at 65535. Cutting 70000 down would silently ask for 0x1170, another identifier.
    tree.fn_CreateNewParameter(u"Identifier", u"70000");
    EXPECT_ANY_THROW(EncodeRequest(*s.request, tree));
}

TEST(ServiceCoding, ResponsesDecodeIntoPhysicalValuesOrAreRejected) {
    ReadDataService s;
    const KVTByteArray request{0x22, 0xF1, 0x90};
    // matched is the index in the list of responses tried, 0 for positive and 1 for negative, or
    // -1 if none fits.
    struct Case {
        const char* what;
        KVTByteArray response;
        int matched;
        int result;
        std::vector<std::pair<std::vector<std::u16string>, std::u16string>> values;
    };
    // Speed 0x64 is 100 * 0.5 = 50. A wrong or missing constant or identifier rejects the answer,
    // but a record that ends early still matches: it reports the short PDU and keeps the Speed
    // decoded before the end.
    const Case cases[] = {
        {"positive", {0x62, 0xF1, 0x90, 0x64, 0x02, 0xA5}, 0, 0,
         {{{u"SID"}, u"98"},
          {{u"Record", u"Speed"}, u"50.000000"},
          {{u"Record", u"Mode"}, u"Sport"},
          {{u"Record", u"Flags"}, u"5"}}},
        {"negative", {0x7F, 0x22, 0x31}, 1, 0, {{{u"SID"}, u"127"}, {{u"NRC"}, u"49"}}},
        {"answer to another identifier", {0x62, 0xF1, 0x91, 0x64, 0x02, 0x05}, -1, 0, {}},
        {"negative answer to another service", {0x7F, 0x19, 0x31}, -1, 0, {}},
        {"another service", {0x59, 0x02}, -1, 0, {}},
        {"empty", {}, -1, 0, {}},
        {"identifier cut off", {0x62, 0xF1}, -1, 0, {}},
        {"record cut off", {0x62, 0xF1, 0x90, 0x64}, 0, int(DATA_RUNTIME_PDU_SMALL), {{{u"Record", u"Speed"}, u"50.000000"}}},
    };
    for (const Case& c : cases) {
        const DecodedResponse decoded = DecodeResponse({s.positive, s.negative}, c.response, request);
        EXPECT_EQ(decoded.matched, c.matched) << c.what;
        // Without a match there is no result or tree to judge, so the other fields of the case are
        // not used.
        if (decoded.matched < 0) continue;
        EXPECT_EQ(decoded.result, c.result) << c.what;
        for (const auto& [path, text] : c.values) EXPECT_EQ(TextAt(decoded.tree.get(), path), text) << c.what;
    }
}

TEST(ServiceCoding, DecodedValuesCarryUnitAndPlace) {
    ReadDataService s;
    const DecodedResponse decoded =
        DecodeResponse({s.positive, s.negative}, {0x62, 0xF1, 0x90, 0x64, 0x02, 0xA5}, {0x22, 0xF1, 0x90});
    ASSERT_EQ(decoded.matched, 0);
    auto* speed = dynamic_cast<CZovKVTDataParameter*>(Find(decoded.tree.get(), {u"Record", u"Speed"}));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->fn_GetUnit(), u"km/h");
    // Positions count from the start of the PDU, not of the record: the record begins at byte 3
    // and Speed is its byte 0.
    EXPECT_EQ(speed->fn_GetCurrentPduPos(), 3u);
    CZovKVTDataBase* record = Find(decoded.tree.get(), {u"Record"});
    EXPECT_EQ(record->fn_GetCurrentPduPos(), 3u);
    EXPECT_EQ(record->fn_GetCurrentSize(), 3u);
    // Three bytes of header and three of record.
    EXPECT_EQ(decoded.tree->fn_GetCurrentSize(), 6u);
}

TEST(ServiceCoding, TextTableMappingDeliversNumberAndText) {
    ReadDataService s;
    const KVTByteArray response{0x62, 0xF1, 0x90, 0x64, 0x02, 0xA5};
    const DecodedResponse mapped = DecodeResponse({s.positive}, response, {0x22, 0xF1, 0x90}, false, true);
    ASSERT_EQ(mapped.matched, 0);
    // With mapping, Mode holds the coded number, and the text moves to a sibling whose name has
    // the suffix added.
    EXPECT_EQ(TextAt(mapped.tree.get(), {u"Record", u"Mode"}), u"2");
    EXPECT_EQ(TextAt(mapped.tree.get(), {u"Record", u"Mode__Mappings__"}), u"Sport");
    auto* text = dynamic_cast<CZovKVTDataParameter*>(Find(mapped.tree.get(), {u"Record", u"Mode__Mappings__"}));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->GetIsMapping());
    EXPECT_EQ(text->fn_GetShortname(), u"Mode__Mappings__");
    // The parameters after the mapped one keep their places.
    EXPECT_EQ(TextAt(mapped.tree.get(), {u"Record", u"Flags"}), u"5");

    // The same response without mapping: Mode holds the text itself and no sibling is made.
    const DecodedResponse plain = DecodeResponse({s.positive}, response, {0x22, 0xF1, 0x90}, false, false);
    EXPECT_EQ(TextAt(plain.tree.get(), {u"Record", u"Mode"}), u"Sport");
    EXPECT_EQ(TextAt(plain.tree.get(), {u"Record", u"Mode__Mappings__"}), u"<none>");
}

// The coded number of a mapped value stands where the value was decoded from and covers its
// bytes, so a parameter without BYTE-POSITION after it follows the value, also where the
// structure already reaches further.
TEST(ServiceCoding, MappedNumberStandsWhereItsTextWasDecoded) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* mode = m.TextTable(u"ModeDop", 8, {{1, u"Eco"}, {2, u"Sport"}});
    // Far is decoded first and stretches the record to four bytes. Next must still follow Mode, at
    // record byte 1; placed behind the record's end it would fall outside the response.
    auto* record = m.Structure(u"RecordDop", {m.Value(u"Far", u8, 3), m.Value(u"Mode", mode, 0), m.Value(u"Next", u8)});
    auto* positive = m.PosResponse(u"PR", {m.CodedConst(u"SID", 8, u"98", 0), m.Value(u"Record", record, 1)});
    // The record starts at byte 1, so Mode reads 0x02, Next 0x33 (51) and Far 0x55 (85). No
    // parameter covers 0x44.
    const DecodedResponse mapped = DecodeResponse({positive}, {0x62, 0x02, 0x33, 0x44, 0x55}, {}, false, true);
    ASSERT_EQ(mapped.matched, 0);
    EXPECT_EQ(mapped.result, 0);
    EXPECT_EQ(TextAt(mapped.tree.get(), {u"Record", u"Far"}), u"85");
    EXPECT_EQ(TextAt(mapped.tree.get(), {u"Record", u"Mode"}), u"2");
    EXPECT_EQ(TextAt(mapped.tree.get(), {u"Record", u"Mode__Mappings__"}), u"Sport");
    EXPECT_EQ(TextAt(mapped.tree.get(), {u"Record", u"Next"}), u"51");
    CZovKVTDataBase* number = Find(mapped.tree.get(), {u"Record", u"Mode"});
    EXPECT_EQ(number->fn_GetCurrentPduPos(), 1u);
    EXPECT_EQ(number->fn_GetCurrentSize(), 1u);
}

TEST(ServiceCoding, ExpectedResponsePatternHoldsConstantsAndRequestBytes) {
    ReadDataService s;
    const KVTByteArray request{0x22, 0xF1, 0x90};
    KVTByteArray pattern, mask;
    CZovKVTDataStructure scratch(u"Pattern");
    bool stop = false;
    // Pattern and mask are built up across the calls, one parameter at a time in the response's
    // order.
    for (uint32_t i = 0; i < s.positive->GetParamCount(); ++i)
        ASSERT_EQ(fn_BuildResponsePattern(nullptr, s.positive->GetParamByIndex(i).Get(), request, pattern, mask,
                                          &scratch, &stop, false),
                  0);
    // The record's values are not fixed; its length is known, so nothing stops the pattern.
    EXPECT_EQ(Hex(pattern), "62F190");
    // The mask has full bytes for the SID and the two identifier bytes taken from the request, and
    // ends there because the record adds nothing.
    EXPECT_EQ(Hex(mask), "FFFFFF");
    EXPECT_FALSE(stop);
}

}  // namespace
