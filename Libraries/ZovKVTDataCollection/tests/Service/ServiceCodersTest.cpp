// The service's stateless coders over the parameter coders: the request PDU ends where its
// furthest parameter ends, answers decode into the response's last data structure (with the
// optional time stamp), and expected-response patterns hold the fixed bits of a response.

#include "Coding/OdxCodingFixture.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataResponse.h>
#include <Zov/KVTDataCollection/Service/ZovKVTRequest.h>
#include <Zov/KVTDataCollection/Service/ZovKVTResponse.h>

#include <gtest/gtest.h>

namespace {

using namespace OdxCoding;

// 0x31 0x01 RID [4 reserved bytes] -> 0x71 0x01 RID result
struct RoutineService {
    Model m;
    CZovODXRequest* request;
    CZovODXResponse* positive;
    CZovODXResponse* negative;

    RoutineService() {
        auto* rid = m.Uint(u"RID", 16);
        auto* result = m.Uint(u"Result", 8);
        auto* nrc = m.Uint(u"Nrc", 8);
        request = m.Request(u"RQ_Routine", {m.CodedConst(u"SID", 8, u"49", 0), m.CodedConst(u"Type", 8, u"1", 1),
                                            m.Value(u"Identifier", rid, 2), m.Reserved(u"Spare", 32, 4)});
        positive = m.PosResponse(u"PR_Routine", {m.CodedConst(u"SID", 8, u"113", 0), m.Matching(u"Echo", 1, 3, 1),
                                                 m.Value(u"Result", result, 4)});
        negative = m.NegResponse(u"NR_Routine", {m.CodedConst(u"SID", 8, u"127", 0), m.Matching(u"RequestSID", 0, 1, 1),
                                                 m.Value(u"NRC", nrc, 2)});
    }
};

TEST(ServiceCoders, RequestEndsWhereItsFurthestParameterEnds) {
    RoutineService s;
    const CZovKVTRequest coder;
    CZovKVTDataStructure tree(u"Request");
    tree.fn_CreateNewParameter(u"Identifier", u"61453");
    CZovKVTPdu pdu;
    EXPECT_EQ(coder.fn_EncodeRequest(nullptr, s.request, &tree, &pdu), 0);
    // The reserved bytes at the end write nothing and do not move the end: they are cut off.
    EXPECT_EQ(OdxCoding::Hex(pdu.fn_GetBytes()), "3101F00D");
    EXPECT_EQ(pdu.fn_GetMax(), 4);
    // Without a request nothing is written.
    CZovKVTPdu empty;
    EXPECT_EQ(coder.fn_EncodeRequest(nullptr, nullptr, &tree, &empty), 0);
    EXPECT_TRUE(empty.fn_GetBytes().empty());
}

TEST(ServiceCoders, AnswersDecodeIntoTheLastStructureWithTheirTimeStamp) {
    RoutineService s;
    const CZovKVTResponse coder;
    const KVTByteArray request{0x31, 0x01, 0xF0, 0x0D, 0, 0, 0, 0};
    CZovKVTDataResponse result;
    result.fn_SetTimestamp(123456);
    ASSERT_EQ(coder.fn_DecodeResponse(nullptr, s.positive, {0x71, 0x01, 0xF0, 0x0D, 0x05}, request, &result, true,
                                      false, false),
              0);
    ASSERT_EQ(result.fn_GetDataCount(), 1u);
    CZovKVTDataStructure* tree = result.fn_GetDataByIndex(0);
    EXPECT_EQ(TextAt(tree, {u"Result"}), u"5");
    EXPECT_EQ(TextAt(tree, {u"$Time Stamp"}), u"123456");

    // A foreign answer throws the mismatch signal; nothing else escapes.
    CZovKVTDataResponse other;
    EXPECT_THROW(coder.fn_DecodeResponse(nullptr, s.positive, {0x71, 0x02, 0xF0, 0x0D, 0x05}, request, &other, false,
                                         false, false),
                 bool);
    // Without the flag there is no time stamp; a second decode goes into the same structure.
    CZovKVTDataResponse negative;
    negative.fn_CreateNewDataStructure();
    coder.fn_DecodeResponse(nullptr, s.negative, {0x7F, 0x31, 0x22}, request, &negative, false, false, false);
    ASSERT_EQ(negative.fn_GetDataCount(), 1u);
    EXPECT_EQ(TextAt(negative.fn_GetDataByIndex(0), {u"NRC"}), u"34");
    EXPECT_EQ(TextAt(negative.fn_GetDataByIndex(0), {u"$Time Stamp"}), u"<none>");
}

TEST(ServiceCoders, PatternsHoldTheFixedBitsOfEachResponse) {
    RoutineService s;
    const CZovKVTResponse coder;
    const KVTByteArray request{0x31, 0x01, 0xF0, 0x0D, 0, 0, 0, 0};
    struct Case {
        CZovODXResponse* response;
        std::string pattern, mask;
    };
    const Case cases[] = {{s.positive, "7101F00D", "FFFFFFFF"}, {s.negative, "7F31", "FFFF"}};
    for (const Case& c : cases) {
        KVTByteArray pattern, mask;
        CZovKVTDataResponse scratch;
        EXPECT_EQ(coder.fn_AnalyzeResponse(nullptr, c.response, request, pattern, mask, &scratch), 0);
        EXPECT_EQ(OdxCoding::Hex(pattern).substr(0, c.pattern.size()), c.pattern);
        EXPECT_EQ(OdxCoding::Hex(mask).substr(0, c.mask.size()), c.mask);
        EXPECT_EQ(pattern.size(), mask.size());
    }
}

}  // namespace
