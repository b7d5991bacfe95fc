// The parameter kinds: constants that decide whether a response fits, parameters that repeat
// request bytes, reserved bits, default values, table keys and table structures, and the
// expected-response pattern.

#include "Coding/OdxCodingFixture.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTParamCoder.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using namespace OdxCoding;

// Runs f and hands back the code and text of the CZovKVTError it raises, or {0, empty} when it
// raises nothing. An exception of another type is not caught here, so it leaves the helper and
// fails the calling test.
std::pair<uint32_t, std::u16string> ParamErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CZovKVTError& e) {
        return {e.fn_GetErrorCode(), e.fn_GetErrorString()};
    }
    return {0, u""};
}

// A response's pattern and mask, built parameter by parameter as the engine builds them.
struct PatternBuild {
    // The members grow over successive calls and are never reset, so each response needs its own
    // PatternBuild. Tests unpack the struct with structured bindings in the order pattern, mask,
    // scratch, stop; reordering the members would silently swap what those names mean.
    KVTByteArray pattern, mask;
    CZovKVTDataStructure scratch{u"Pattern"};
    // Set by fn_BuildResponsePattern when the pattern can't go on, and passed back into the calls
    // for the parameters that follow.
    bool stop = false;
    // Whether the build of every parameter of `response` answered 0.
    bool Of(CZovODXResponse* response, const KVTByteArray& request = {}, bool resume = false) {
        bool all = true;
        // The loop does not break when stop is set or when a build answers nonzero: &= evaluates
        // each call, so later parameters reach the builder too. That is what lets a test check
        // that they add nothing after a stop, or that they resume.
        for (uint32_t i = 0; i < response->GetParamCount(); ++i)
            all &= fn_BuildResponsePattern(nullptr, response->GetParamByIndex(i).Get(), request, pattern, mask, &scratch,
                                           &stop, resume) == 0;
        return all;
    }
};

TEST(ParamCoding, ConstantsDecideWhetherAResponseFits) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    // The layout is SID at byte 0 (98 = 0x62), DID at bytes 1 and 2 (258 = 0x0102, high byte
    // first), Kind at byte 3 and Data at byte 4. Only the first three are constants and can rule a
    // response out.
    auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"98", 0), m.CodedConst(u"DID", 16, u"258", 1),
                                          m.PhysConst(u"Kind", u8, u"7", 3), m.Value(u"Data", u8, 4)});
    struct Case {
        const char* what;
        KVTByteArray bytes;
        bool fits;
    };
    // Each failing row breaks one constant: 0x7F is not 0x62, 0x0103 is not 258, and 8 is not 7.
    // The last two rows end before a constant is complete, which counts as a mismatch and not as a
    // short response.
    const Case cases[] = {
        {"all constants fit", {0x62, 0x01, 0x02, 0x07, 0x2A}, true},
        {"negative response", {0x7F, 0x22, 0x31}, false},
        {"other identifier", {0x62, 0x01, 0x03, 0x07, 0x2A}, false},
        {"other physical constant", {0x62, 0x01, 0x02, 0x08, 0x2A}, false},
        {"identifier beyond the response", {0x62, 0x01}, false},
        {"physical constant beyond the response", {0x62, 0x01, 0x02}, false},
    };
    for (const Case& c : cases) {
        // With a single candidate, matched is 0 when that response fits and -1 when none does.
        const DecodedResponse d = DecodeResponse({response}, c.bytes, {});
        EXPECT_EQ(d.matched == 0, c.fits) << c.what;
    }
    // Constants are not only compared: they get nodes in the decoded tree too, with their values
    // as decimal text. The free value 0x2A reads as 42.
    const DecodedResponse d = DecodeResponse({response}, {0x62, 0x01, 0x02, 0x07, 0x2A}, {});
    EXPECT_EQ(TextAt(d.tree.get(), {u"SID"}), u"98");
    EXPECT_EQ(TextAt(d.tree.get(), {u"DID"}), u"258");
    EXPECT_EQ(TextAt(d.tree.get(), {u"Kind"}), u"7");
    EXPECT_EQ(TextAt(d.tree.get(), {u"Data"}), u"42");
    // A value beyond the response is a short response, not a mismatch.
    EXPECT_EQ(DecodeResponse({response}, {0x62, 0x01, 0x02, 0x07}, {}).result, int(DATA_RUNTIME_PDU_SMALL));
}

TEST(ParamCoding, MatchingRequestParamRepeatsRequestBytes) {
    Model m;
    // The numbers are the position in the request, the byte length and the position in the
    // response. Here request bytes 1 and 2 (F1 90) must reappear at response bytes 1 and 2.
    auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"98", 0), m.Matching(u"Echo", 1, 2, 1)});
    const KVTByteArray request{0x22, 0xF1, 0x90};
    struct Case {
        const char* what;
        KVTByteArray response;
        KVTByteArray request;
        bool fits;
    };
    // The last row holds a complete response, but its request lacks byte 2. Without that byte
    // there is nothing to compare with, so the response must not fit.
    const Case cases[] = {
        {"same bytes", {0x62, 0xF1, 0x90}, request, true},
        {"first byte differs", {0x62, 0xF2, 0x90}, request, false},
        {"second byte differs", {0x62, 0xF1, 0x91}, request, false},
        {"response too short", {0x62, 0xF1}, request, false},
        {"request too short", {0x62, 0xF1, 0x90}, {0x22, 0xF1}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeResponse({response}, c.response, c.request).matched == 0, c.fits) << c.what;

    // The repeated bytes only decide the match: the parameter's node is there without a value
    // text, however many bytes it repeats.
    struct Echo {
        int32_t requestBytePos;
        uint32_t byteLength;
        KVTByteArray request;
    };
    // The lengths run from one byte to nine, one more than a 64-bit integer can hold, so a
    // comparison that went through such an integer would fail on the last row.
    const Echo echoes[] = {
        {1, 2, request},
        {0, 1, {0x2E, 0xF1, 0x90}},
        {1, 8, {0x22, 1, 2, 3, 4, 5, 6, 7, 8}},
        {1, 9, {0x22, 1, 2, 3, 4, 5, 6, 7, 8, 0xAB}},
    };
    for (const Echo& e : echoes) {
        auto* echo = m.PosResponse(u"E", {m.Matching(u"Echo", e.requestBytePos, e.byteLength, 0)});
        // The answer is cut out of the request itself, so it matches by construction. The
        // iterators are valid only while the request holds at least requestBytePos + byteLength
        // bytes; the last row needs 1 + 9 = 10 and has exactly 10.
        const KVTByteArray answer(e.request.begin() + e.requestBytePos,
                                  e.request.begin() + e.requestBytePos + e.byteLength);
        const DecodedResponse decoded = DecodeResponse({echo}, answer, e.request);
        // An ASSERT, because the tree read next is only meaningful for a response that matched.
        ASSERT_EQ(decoded.matched, 0) << e.byteLength;
        EXPECT_EQ(TextAt(decoded.tree.get(), {u"Echo"}), u"") << e.byteLength;
    }

    // The response byte 0x22 equals the request's first byte, so the test would notice if position
    // -1 were treated as 0: the response would then match.
    auto* before = m.PosResponse(u"R2", {m.Matching(u"Echo", -1, 1, 0)});
    EXPECT_EQ(DecodeResponse({before}, {0x22}, request).matched, -1);
    // Position plus length does not fit in 32 bits on either side: 0x7FFFFFFF + 0xFFFFFFFF would
    // wrap to 0x7FFFFFFE. The bounds check has to answer "no match" for such values instead of
    // reading memory.
    auto* huge = m.PosResponse(u"R3", {m.Matching(u"Echo", 0x7FFFFFFF, 0xFFFFFFFFu, 0xFFFFFFF0u)});
    EXPECT_EQ(DecodeResponse({huge}, {0x22}, request).matched, -1);
}

TEST(ParamCoding, FloatTextsKeepSixDecimalsWhateverThePrecision) {
    Model m;
    struct Case {
        uint32_t precision;
        int physicalType;  // a float64 takes the plain path, a float32 the general one
        std::u16string text;
    };
    const Case cases[] = {
        {0, DATATYPE_A_FLOAT64, u"12.340000"}, {2, DATATYPE_A_FLOAT64, u"12.340000"},
        {1, DATATYPE_A_FLOAT64, u"12.340000"}, {0, DATATYPE_A_FLOAT32, u"12.340000"},
        {2, DATATYPE_A_FLOAT32, u"12.340000"}, {9, DATATYPE_A_FLOAT32, u"12.340000"},
    };
    for (const Case& c : cases) {
        // The raw bytes 04 D2 are 1234, and the factor 0.01 makes 12.34. The text is 12.340000 for
        // each precision in the table, on both paths.
        auto* volts = m.Linear(u"Volts", 16, 0.01, 0, u"V", c.precision, c.physicalType);
        auto* response = m.PosResponse(u"R", {m.Value(u"Supply", volts, 0)});
        const DecodedResponse decoded = DecodeResponse({response}, {0x04, 0xD2}, {});
        ASSERT_EQ(decoded.matched, 0);
        EXPECT_EQ(TextAt(decoded.tree.get(), {u"Supply"}), c.text) << c.precision << " " << c.physicalType;
    }
}

TEST(ParamCoding, ReservedBitsAndDefaultValues) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    // The reserved byte is given the coded value 0, so it is compared like a constant: 0x00 fits
    // and 0x01 does not.
    auto* checked = m.PosResponse(u"R", {m.Reserved(u"Spare", 8, 0, 0, u"0"), m.Value(u"V", u8, 1)});
    EXPECT_EQ(DecodeResponse({checked}, {0x00, 0x05}, {}).matched, 0);
    EXPECT_EQ(DecodeResponse({checked}, {0x01, 0x05}, {}).matched, -1);
    // Without a coded value the reserved bits are not compared, so even 0xFF fits.
    auto* unchecked = m.PosResponse(u"R2", {m.Reserved(u"Spare", 8, 0), m.Value(u"V", u8, 1)});
    EXPECT_EQ(DecodeResponse({unchecked}, {0xFF, 0x05}, {}).matched, 0);
    EXPECT_EQ(DecodeResponse({unchecked}, {}, {}).result, int(DATA_RUNTIME_PDU_SMALL));

    // A default value on a response parameter works as a condition: the byte 3 fits and is
    // decoded, while 4 makes the whole response a mismatch.
    auto* withDefault = m.PosResponse(u"R3", {m.Value(u"Mode", u8, 0, 0, u"3")});
    const DecodedResponse fits = DecodeResponse({withDefault}, {0x03}, {});
    ASSERT_EQ(fits.matched, 0);
    EXPECT_EQ(TextAt(fits.tree.get(), {u"Mode"}), u"3");
    EXPECT_EQ(DecodeResponse({withDefault}, {0x04}, {}).matched, -1);
}

// Reserved bits without a coded type write nothing and do not move the request's end: as the
// last parameter they are cut off; between parameters they keep their place (zero).
TEST(ParamCoding, RequestsCodeConstantsAndCutTrailingReservedBits) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* request = m.Request(u"Q", {m.CodedConst(u"SID", 8, u"49", 0), m.PhysConst(u"Kind", u8, u"7", 1),
                                     m.Reserved(u"Spare", 16, 2)});
    // The tree starts empty because constants need no input. Encoding adds their nodes to it,
    // which the two text checks below rely on.
    CZovKVTDataStructure tree(u"Request");
    EXPECT_EQ(Hex(EncodeRequest(*request, tree)), "3107");
    EXPECT_EQ(TextAt(&tree, {u"SID"}), u"49");
    EXPECT_EQ(TextAt(&tree, {u"Kind"}), u"7");
    // Spare and Kind have no byte position, so each follows the parameter before it: SID at byte
    // 0, two zero bytes for Spare, then Kind at byte 3.
    auto* between = m.Request(u"Q3", {m.CodedConst(u"SID", 8, u"49", 0), m.Reserved(u"Spare", 16),
                                      m.PhysConst(u"Kind", u8, u"7")});
    CZovKVTDataStructure betweenTree(u"Request");
    EXPECT_EQ(Hex(EncodeRequest(*between, betweenTree)), "31000007");

    // Built by hand to get a coded type without a coded value. The encoder then has no value to
    // write and raises an error, whereas the untyped reserved bits above simply leave zeros.
    auto* reservedWithoutValue = new T::Reserved();
    reservedWithoutValue->Identify(u"Spare", u"ID_Spare", 0);
    reservedWithoutValue->setBitLength(8);
    reservedWithoutValue->setDiagCodedType(ParamModel::Std(DATATYPE_A_UINT32, 8));
    auto* refused = m.Request(u"Q2", {P(reservedWithoutValue)});
    CZovKVTDataStructure other(u"Request");
    EXPECT_EQ(ParamErrorOf([&] { EncodeRequest(*refused, other); }).second, u"Missing Coded Const");
}

// A parameter class the coders do not know.
struct SystemParam : T::Positioned<CZovODXPositionableParam> {
    uint32_t GetClassId() const override { return 0x7777; }
    enumDataType fn_GetDiagCodedType() const override { return DATATYPE_NONE; }
};

TEST(ParamCoding, UnsupportedClassesAreRefused) {
    Model m;
    // Well formed and usable in a response, but it has no encoding in a request, so only the
    // encoder is expected to refuse it. The unknown class has to be refused by the encoder, the
    // decoder and the pattern builder alike.
    P matching = m.Matching(u"Echo", 1, 2, 1);
    P system(new SystemParam());
    CZovKVTDataStructure tree(u"Tree");
    CZovKVTPdu pdu;
    KVTByteArray pattern, mask;
    bool stop = false;
    // Raised without a text of its own: the error gives the code's message.
    const uint32_t refused = DATA_DATA_PARAMTYPE_NOT_SUPPORTED;
    EXPECT_EQ(ParamErrorOf([&] { fn_EncodeRequestParam(nullptr, matching.Get(), &tree, &pdu); }).first, refused);
    EXPECT_EQ(ParamErrorOf([&] { fn_EncodeRequestParam(nullptr, system.Get(), &tree, &pdu); }).first, refused);
    EXPECT_EQ(ParamErrorOf([&] { fn_DecodeResponseParam(nullptr, system.Get(), {1}, {1}, &tree, false, false); }).first,
              refused);
    EXPECT_EQ(
        ParamErrorOf([&] { fn_BuildResponsePattern(nullptr, system.Get(), {1}, pattern, mask, &tree, &stop, false); }).first,
        refused);
}

TEST(ParamCoding, PatternStopsAtUnknownLengthAndResumesAtBytePositions) {
    Model m;
    // A zero-terminated text of 0 to 10 characters has no length until real bytes are read, so the
    // builder can't tell where the parameter after it would start.
    auto* text = m.Dop(u"Text", ParamModel::MinMax(DATATYPE_A_ASCIISTRING, 0, 10, TERMINATION_ZERO),
                       DATATYPE_A_UNICODE2STRING, ParamModel::Identical());
    // Tail has its own byte position, 6, so its place is known even though the length of Name at
    // byte 3 is not. That is what makes resuming possible.
    auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"98", 0), m.Matching(u"Echo", 1, 2, 1),
                                          m.Value(u"Name", text, 3), m.CodedConst(u"Tail", 8, u"170", 6)});
    const KVTByteArray request{0x22, 0xF1, 0x90};
    for (bool resume : {false, true}) {
        PatternBuild build;
        ASSERT_TRUE(build.Of(response, request, resume));
        const auto& [pattern, mask, scratch, stop] = build;
        if (resume) {
            // Bytes 3 to 5 are a gap: zero in the pattern and zero in the mask, so they accept
            // whatever the response holds there. Tail then adds 170 = 0xAA at byte 6 with a full
            // mask.
            EXPECT_EQ(Hex(pattern), "62F190000000AA");
            EXPECT_EQ(Hex(mask), "FFFFFF000000FF");
            EXPECT_FALSE(stop);
        } else {
            // Without resuming, the pattern ends before Name and Tail is dropped although its
            // position is known. What remains still holds for the start of a response.
            EXPECT_EQ(Hex(pattern), "62F190");
            EXPECT_EQ(Hex(mask), "FFFFFF");
            EXPECT_TRUE(stop);
        }
        // In both modes the value of unknown length leaves no node in the scratch tree.
        EXPECT_EQ(scratch.fn_GetParameterBySName(u"Name"), nullptr);
    }

    // Request bytes the request does not hold (too short, or before its start) end the pattern.
    for (const auto& [requestBytePos, what] : {std::pair{2, "request too short"}, std::pair{-1, "before the request"}}) {
        // Four bytes from position 2 would need request bytes 2 to 5, but the request has only
        // three. The build still answers 0: this is a stop, not an error, and nothing of the
        // partial match may reach the pattern or the mask.
        auto* beyond = m.PosResponse(u"R2", {m.Matching(u"Echo", requestBytePos, 4, 1)});
        KVTByteArray pattern, mask;
        CZovKVTDataStructure scratch(u"Pattern");
        bool stop = false;
        EXPECT_EQ(fn_BuildResponsePattern(nullptr, beyond->GetParamByIndex(0).Get(), request, pattern, mask, &scratch,
                                          &stop, false),
                  0)
            << what;
        EXPECT_TRUE(stop) << what;
        EXPECT_TRUE(pattern.empty()) << what;
        EXPECT_TRUE(mask.empty()) << what;
    }
}

// Members are initialised in declaration order, and each one uses those above it: the model
// creates the DOPs, the structures use the DOPs, and the table uses both. Keep that order. Key 1
// leads to a one-byte structure and key 2 to a two-byte one, so a wrong row shows in the bytes.
struct TableFixture {
    Model m;
    CZovODXDataObjectProp* u8 = m.Uint(u"U8", 8);
    CZovODXDataObjectProp* u16 = m.Uint(u"U16", 16);
    CZovODXStructure* small = m.Structure(u"SmallDop", {m.Value(u"Small", u8)});
    CZovODXStructure* wide = m.Structure(u"WideDop", {m.Value(u"Wide", u16)});
    CZovODXTable* table = m.Table(u"Records", u8, {{u"RowSmall", u"1", small}, {u"RowWide", u"2", wide}});
};

TEST(TableCoding, KeySelectsTheRowStructure) {
    TableFixture f;
    Model& m = f.m;
    // The same key object goes into the parameter list and into the TABLE-STRUCT, which finds its
    // row through it. The key has to come before the structure in both messages.
    P key = m.TableKeyOf(u"Key", f.table, 1);
    auto* request = m.Request(u"Q", {m.CodedConst(u"SID", 8, u"46", 0), key, m.TableStruct(u"Body", key, 2)});
    auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"110", 0), key, m.TableStruct(u"Body", key, 2)});

    CZovKVTDataStructure tree(u"Request");
    tree.fn_CreateNewParameter(u"Key", u"2");
    // Below Body the tree has a level named after the row, RowWide, not after its structure
    // WideDop. 772 is 0x0304, which gives the last two bytes of 2E 02 03 04.
    tree.fn_CreateNewStructure(u"Body")->fn_CreateNewStructure(u"RowWide")->fn_CreateNewParameter(u"Wide", u"772");
    EXPECT_EQ(Hex(EncodeRequest(*request, tree)), "2E020304");

    const DecodedResponse wide = DecodeResponse({response}, {0x6E, 0x02, 0x03, 0x04}, {});
    ASSERT_EQ(wide.matched, 0);
    EXPECT_EQ(wide.result, 0);
    EXPECT_EQ(TextAt(wide.tree.get(), {u"Body", u"RowWide", u"Wide"}), u"772");
    // Key 1 picks the other row, so the body is the single byte 9 and three bytes make a complete
    // response.
    const DecodedResponse small = DecodeResponse({response}, {0x6E, 0x01, 0x09}, {});
    EXPECT_EQ(TextAt(small.tree.get(), {u"Body", u"RowSmall", u"Small"}), u"9");

    // A key that no row has is raised as an error naming the key and the table; it does not count
    // as a response that fails to match.
    EXPECT_EQ(ParamErrorOf([&] { DecodeResponse({response}, {0x6E, 0x05, 0x09}, {}); }),
              std::make_pair(DATA_SYSTEM_ERROR, std::u16string(u"Response:TableStruct - Invalid Key 5 in Records")));
}

TEST(TableCoding, KeyOfAFixedRowIsAConstant) {
    TableFixture f;
    Model& m = f.m;
    // Row index 1 is RowWide, whose key is 2, so this parameter stands for the fixed byte 0x02.
    P key = m.TableKeyAt(u"Key", m.Row(f.table, 1), 1);
    auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"110", 0), key, m.TableStruct(u"Body", key, 2)});
    const DecodedResponse d = DecodeResponse({response}, {0x6E, 0x02, 0x03, 0x04}, {});
    ASSERT_EQ(d.matched, 0);
    EXPECT_EQ(TextAt(d.tree.get(), {u"Key"}), u"2");
    EXPECT_EQ(TextAt(d.tree.get(), {u"Body", u"RowWide", u"Wide"}), u"772");
    // Key 1 exists in the table, but this parameter is tied to the row with key 2, so the response
    // is a mismatch and RowSmall is not tried.
    EXPECT_EQ(DecodeResponse({response}, {0x6E, 0x01, 0x03, 0x04}, {}).matched, -1);

    auto* request = m.Request(u"Q", {m.CodedConst(u"SID", 8, u"46", 0), key, m.TableStruct(u"Body", key, 2)});
    CZovKVTDataStructure tree(u"Request");
    // No Key node is supplied: the encoder takes 2 from the fixed row. Only the body's value comes
    // from the input, and 1 becomes 00 01.
    tree.fn_CreateNewStructure(u"Body")->fn_CreateNewStructure(u"RowWide")->fn_CreateNewParameter(u"Wide", u"1");
    EXPECT_EQ(Hex(EncodeRequest(*request, tree)), "2E020001");

    PatternBuild build;
    EXPECT_TRUE(build.Of(response));
    const auto& [pattern, mask, scratch, stop] = build;
    // The fixed key is known in advance and enters the pattern with a full mask. The table
    // structure after it adds nothing, yet its build still answers 0.
    EXPECT_EQ(Hex(pattern), "6E02");
    EXPECT_EQ(Hex(mask), "FFFF");
}

// A row without a structure (one that names a DOP instead) codes nothing; a TABLE-STRUCT whose
// key is missing decodes to the result 1 and encodes nothing.
TEST(TableCoding, MissingRowStructureOrKeyCodesNothing) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* table = m.Table(u"Records", u8, {{u"RowDop", u"3", nullptr}});
    P key = m.TableKeyOf(u"Key", table, 1);
    auto* request = m.Request(u"Q", {m.CodedConst(u"SID", 8, u"46", 0), key, m.TableStruct(u"Body", key, 2)});
    auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"110", 0), key, m.TableStruct(u"Body", key, 2)});

    CZovKVTDataStructure tree(u"Request");
    tree.fn_CreateNewParameter(u"Key", u"3");
    // The key is written as usual; the row without a structure adds no bytes after it.
    EXPECT_EQ(Hex(EncodeRequest(*request, tree)), "2E03");
    // The trailing 0x09 belongs to no parameter, and the response still matches with result 0.
    const DecodedResponse d = DecodeResponse({response}, {0x6E, 0x03, 0x09}, {});
    ASSERT_EQ(d.matched, 0);
    EXPECT_EQ(d.result, 0);
    // The Body node exists but is empty, so a reader of the tree finds the structure even when the
    // row codes nothing. A missing node would make the cast yield null and stop the test here.
    auto* body = dynamic_cast<CZovKVTDataStructure*>(Find(d.tree.get(), {u"Body"}));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->fn_GetParameterCount(), 0u);
    PatternBuild build;
    EXPECT_TRUE(build.Of(response));
    // Not const, because the last call of this test goes on building into the same pattern, mask,
    // scratch tree and stop flag.
    auto& [pattern, mask, scratch, stop] = build;
    // This key is only known once a response arrives, so it puts no byte into the pattern, unlike
    // the key of a fixed row, which gives 6E02.
    EXPECT_EQ(Hex(pattern), "6E");

    P keyless = m.TableStruct(u"Body", nullptr, 1);
    CZovKVTDataStructure decoded(u"Response");
    EXPECT_EQ(fn_DecodeResponseParam(nullptr, keyless.Get(), {0x6E, 0x03}, {}, &decoded, false, false), 1);
    CZovKVTPdu pdu;
    CZovKVTDataStructure input(u"Request");
    EXPECT_EQ(fn_EncodeRequestParam(nullptr, keyless.Get(), &input, &pdu), 0);
    // A maximum of 0 shows that the encoder wrote nothing to the PDU, not even padding up to the
    // structure's byte position 1.
    EXPECT_EQ(pdu.fn_GetMax(), 0);
    EXPECT_EQ(fn_BuildResponsePattern(nullptr, keyless.Get(), {}, pattern, mask, &scratch, &stop, false), 0);
}

// In a pattern a table key is a simple value of its table's KEY-DOP: it has its node, whatever
// that DOP is, so the parameters after it follow its place.
TEST(TableCoding, KeyHasItsPlaceInThePatternWithoutKeyDop) {
    Model m;
    auto* small = m.Structure(u"SmallDop", {m.Value(u"Small", m.Uint(u"U8", 8))});
    auto* table = m.Table(u"Records", nullptr, {{u"RowSmall", u"1", small}});
    // Key is placed at byte 2, and without a KEY-DOP it takes up no bytes. K has no position of
    // its own, so it lands at byte 2 as well (85 = 0x55). Byte 1 belongs to nobody and stays zero
    // with a zero mask.
    auto* response =
        m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"110", 0), m.TableKeyOf(u"Key", table, 2), m.CodedConst(u"K", 8, u"85")});
    PatternBuild build;
    EXPECT_TRUE(build.Of(response));
    auto& [pattern, mask, scratch, stop] = build;
    EXPECT_FALSE(stop);
    EXPECT_EQ(Hex(pattern), "6E0055");
    EXPECT_EQ(Hex(mask), "FF00FF");
    ASSERT_NE(scratch.fn_GetParameterBySName(u"Key"), nullptr);
    EXPECT_EQ(scratch.fn_GetParameterBySName(u"Key")->fn_GetCurrentPduPos(), 2u);
}

TEST(TableCoding, MappedKeysChooseTheirRowByText) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* keyDop = m.TextTable(u"KeyDop", 8, {{1, u"Small"}, {2, u"Wide"}});
    auto* small = m.Structure(u"SmallDop", {m.Value(u"Small", u8)});
    // The row's key is the text Small, not the number 1, so the coded key has to go through the
    // DOP's text table before a row can be found.
    auto* table = m.Table(u"Records", keyDop, {{u"RowSmall", u"Small", small}});
    P key = m.TableKeyOf(u"Key", table, 0);
    auto* response = m.PosResponse(u"R", {key, m.TableStruct(u"Body", key, 1)});
    for (bool mapping : {false, true}) {
        // The last argument changes only how the key is shown: its node reads 1 when set and Small
        // when not. The row must be found by the text either way, so the body decodes the same.
        const DecodedResponse d = DecodeResponse({response}, {0x01, 0x09}, {}, false, mapping);
        ASSERT_EQ(d.matched, 0);
        EXPECT_EQ(TextAt(d.tree.get(), {u"Body", u"RowSmall", u"Small"}), u"9") << mapping;
        EXPECT_EQ(TextAt(d.tree.get(), {u"Key"}), mapping ? u"1" : u"Small");
    }
}

TEST(ParamCoding, ValidityWordsReplaceValuesThatAreNotValid) {
    Model m;
    auto* dop = m.Dop(u"Checked", ParamModel::Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32, ParamModel::Identical());
    // Each entry covers a single value, with equal lower and upper limits: 0xFE means not
    // available and 0xFF not valid. Other values, such as 5, stay ordinary numbers.
    ZovODXModelTestAccess::SetInternalConstr(
        *dop, CodingModel::MakeConstraint(std::nullopt, std::nullopt,
                                          {{CodingModel::L{0xFE}, CodingModel::L{0xFE}, VALIDITY_NOT_AVAILABLE},
                                           {CodingModel::L{0xFF}, CodingModel::L{0xFF}, VALIDITY_NOT_VALID}}));
    auto* response = m.PosResponse(u"R", {m.Value(u"V", dop, 0)});
    EXPECT_EQ(TextAt(DecodeResponse({response}, {0x05}, {}, true).tree.get(), {u"V"}), u"5");
    EXPECT_EQ(TextAt(DecodeResponse({response}, {0xFE}, {}, true).tree.get(), {u"V"}), u"NOT-AVAILABLE");
    EXPECT_EQ(TextAt(DecodeResponse({response}, {0xFF}, {}, true).tree.get(), {u"V"}), u"NOT-VALID");
    // With the fourth argument false the same byte 0xFF comes out as its plain number, so a caller
    // that leaves it off can't tell an invalid value from a real 255 by the text.
    EXPECT_EQ(TextAt(DecodeResponse({response}, {0xFF}, {}, false).tree.get(), {u"V"}), u"255");
}

}  // namespace
