// The DOP kinds: structures, the four field kinds, multiplexers, DTC DOPs, environment data,
// and the bit mask of a coded type, each coded through model fixtures.

#include "Coding/OdxCodingFixture.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTDopCoder.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParamCoder.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXBitMask.h>
#include <Zov/Platform/Text.h>

#include "Runtime/ZovKVTProjectLoading.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace OdxCoding;
using CodingModel::L;

// Runs f and answers the code and text of the CZovKVTError it raises (0 and "" when none).
std::pair<uint32_t, std::u16string> ErrorOf(const std::function<void()>& f) {
    // Only CZovKVTError is turned into a pair. Any other exception passes through to googletest
    // and fails the test, so a wrong exception type cannot look like an expected refusal.
    try {
        f();
    } catch (const CZovKVTError& e) {
        return {e.fn_GetErrorCode(), e.fn_GetErrorString()};
    }
    // A call that raises nothing answers 0 and an empty text, so a comparison with an expected
    // error code and text fails instead of passing silently.
    return {0, u""};
}

// Counts the items of the field at path. A missing node and a node that is not a field both end in
// a null cast and give 9999, a number no test here expects, so a wrong tree fails equality checks
// and upper bounds alike.
uint32_t ItemCount(CZovKVTDataBase* root, const std::vector<std::u16string>& path) {
    auto* field = dynamic_cast<CZovKVTDataField*>(Find(root, path));
    return field ? field->fn_GetStructureCount() : 9999;
}

// A and B fill two of the four bytes the structure declares. After has no position of its own, so
// it starts where Rec ends: at byte 4 (0x09), not at byte 2 (0xEE). The 0xEE bytes are padding
// that must not show up in a value.
TEST(StructureCoding, ByteSizePadsTheStructure) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* rec = m.Structure(u"RecDop", {m.Value(u"A", u8), m.Value(u"B", u8)}, 4);
    auto* response = m.PosResponse(u"R", {m.Value(u"Rec", rec, 0), m.Value(u"After", u8)});
    const DecodedResponse d = DecodeResponse({response}, {0x01, 0x02, 0xEE, 0xEE, 0x09}, {});
    // A mismatch has to end the test here, because the checks below read the tree that a matched
    // response fills.
    ASSERT_EQ(d.matched, 0);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(TextAt(d.tree.get(), {u"Rec", u"B"}), u"2");
    EXPECT_EQ(TextAt(d.tree.get(), {u"After"}), u"9");
    // The size reported for the node includes the padding: 4 bytes, although its parameters cover
    // 2.
    EXPECT_EQ(Find(d.tree.get(), {u"Rec"})->fn_GetCurrentSize(), 4u);
}

// Positions add up along the nesting: Outer stands at byte 2, Inner one byte into it at 3, and X
// one byte into that at 4. Both directions are checked against the same two structures, so encoder
// and decoder must agree on the offsets.
TEST(StructureCoding, NestedBytePositionsCountFromTheirOwnStructure) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* inner = m.Structure(u"InnerDop", {m.Value(u"X", u8, 1)});
    auto* outer = m.Structure(u"OuterDop", {m.Value(u"Inner", inner, 1)});
    auto* request = m.Request(u"Q", {m.CodedConst(u"SID", 8, u"46", 0), m.Value(u"Outer", outer, 2)});
    auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"110", 0), m.Value(u"Outer", outer, 2)});

    // The tree mirrors the parameter names, not the DOP names. 171 is 0xAB and lands in byte 4;
    // bytes 1 to 3 are covered by no parameter and come out as zero.
    CZovKVTDataStructure tree(u"Request");
    tree.fn_CreateNewStructure(u"Outer")->fn_CreateNewStructure(u"Inner")->fn_CreateNewParameter(u"X", u"171");
    EXPECT_EQ(Hex(EncodeRequest(*request, tree)), "2E000000AB");

    const DecodedResponse d = DecodeResponse({response}, {0x6E, 0x00, 0x00, 0x00, 0x5A}, {});
    ASSERT_EQ(d.matched, 0);
    EXPECT_EQ(TextAt(d.tree.get(), {u"Outer", u"Inner", u"X"}), u"90");
}

// A structure that holds itself would recurse without end, so decoding, encoding and pattern
// building must each give up with DATA_DATA_SIZE. All three paths are tried here because each
// walks the model separately.
TEST(StructureCoding, StructureThatContainsItselfIsRefused) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* loop = m.Structure(u"LoopDop", {});
    // The parameters are set afterwards because Again needs the pointer to the structure that is
    // to contain it, and that exists only once the structure has been created empty.
    static_cast<T::Structure*>(loop)->setParams([&] {
        CZovODXParamContainer::ParamList list;
        list.AddTail(m.Value(u"A", u8));
        list.AddTail(m.Value(u"Again", loop));
        return list;
    }());
    auto* response = m.PosResponse(u"R", {m.Value(u"Loop", loop, 0)});
    auto* request = m.Request(u"Q", {m.Value(u"Loop", loop, 0)});
    const std::pair<uint32_t, std::u16string> refused{DATA_DATA_SIZE, u"Structures nested too deeply"};
    // Each level reads one byte for A, so 300 bytes keep the data from running out before the
    // nesting limit is reached. With a short response the decoder could stop at the end of the
    // data instead.
    EXPECT_EQ(ErrorOf([&] { DecodeResponse({response}, KVTByteArray(300, 1), {}); }), refused);
    CZovKVTDataStructure tree(u"Request");
    CZovKVTDataStructure* level = &tree;
    // The encoder follows the data tree, so the tree itself has to be deeper than the limit. The
    // first level is named Loop after the request parameter, the 149 below it Again after the
    // parameter inside the structure.
    for (int i = 0; i < 150; ++i) {
        level = level->fn_CreateNewStructure(i ? u"Again" : u"Loop");
        level->fn_CreateNewParameter(u"A", u"1");
    }
    EXPECT_EQ(ErrorOf([&] { EncodeRequest(*request, tree); }).first, DATA_DATA_SIZE);
    KVTByteArray pattern, mask;
    CZovKVTDataStructure scratch(u"Pattern");
    bool stop = false;
    // The pattern builder is called directly on the looping parameter, with no data that could end
    // the recursion; only the nesting limit can.
    EXPECT_EQ(ErrorOf([&] {
                  fn_BuildResponsePattern(nullptr, response->GetParamByIndex(0).Get(), {}, pattern, mask, &scratch,
                                          &stop, false);
              }).first,
              DATA_DATA_SIZE);
}

// The field has 3 items of 4 bytes each, while an item's own parameters cover 3 (one for A, two
// for B). Items therefore start at bytes 0, 4 and 8, the 0xEE bytes are skipped, and After is read
// at byte 12 (0x2A, 42).
TEST(FieldCoding, StaticFieldPadsEveryItem) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* u16 = m.Uint(u"U16", 16);
    auto* item = m.Structure(u"ItemDop", {m.Value(u"A", u8), m.Value(u"B", u16)});
    auto* padded = m.StaticField(u"Padded", item, 3, 4);
    auto* response = m.PosResponse(u"R", {m.Value(u"F", padded, 0), m.Value(u"After", u8)});
    const DecodedResponse d = DecodeResponse(
        {response}, {0x01, 0x00, 0x0A, 0xEE, 0x02, 0x00, 0x0B, 0xEE, 0x03, 0x00, 0x0C, 0xEE, 0x2A}, {});
    ASSERT_EQ(d.matched, 0);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(ItemCount(d.tree.get(), {u"F"}), 3u);
    EXPECT_EQ(TextAt(d.tree.get(), {u"F", u"#1", u"A"}), u"2");
    EXPECT_EQ(TextAt(d.tree.get(), {u"F", u"#2", u"B"}), u"12");
    EXPECT_EQ(TextAt(d.tree.get(), {u"After"}), u"42");

    // An item size of 2 cannot hold the 3 bytes of the structure. The 12 zero bytes are more than
    // 3 items of 2 need, so the refusal comes from the sizes and not from a short response.
    auto* tooSmall = m.StaticField(u"TooSmall", item, 3, 2);
    auto* refused = m.PosResponse(u"R2", {m.Value(u"F", tooSmall, 0)});
    EXPECT_EQ(ErrorOf([&] { DecodeResponse({refused}, KVTByteArray(12, 0), {}); }),
              std::make_pair(DATA_DATA_SIZE, std::u16string(u"Item-Byte-Size in Static-Field is small than size of used struct")));
}

// Seven bytes follow the service identifier and an item takes two. That makes three items (1, 2
// and 3) with 0x04 left over; the odd byte starts no fourth item and is not reported as an error
// either.
TEST(FieldCoding, EndOfPduFieldTakesWholeItemsOnly) {
    Model m;
    auto* u16 = m.Uint(u"U16", 16);
    auto* item = m.Structure(u"ItemDop", {m.Value(u"V", u16)});
    // The last two arguments are the minimum and maximum item counts. A maximum of 0 means no
    // upper limit, which is why three items are accepted here.
    auto* field = m.EndOfPduField(u"Items", item, 1, 0);
    auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"89", 0), m.Value(u"F", field, 1)});
    const DecodedResponse d = DecodeResponse({response}, {0x59, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x04}, {});
    ASSERT_EQ(d.matched, 0);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(ItemCount(d.tree.get(), {u"F"}), 3u);
    EXPECT_EQ(TextAt(d.tree.get(), {u"F", u"#2", u"V"}), u"3");
}

TEST(FieldCoding, DynamicLengthFieldReadsItsCount) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* item = m.Structure(u"ItemDop", {m.Value(u"V", u8)});
    // The count is read at byte 0 of the field and the items begin at byte 1, directly behind it.
    auto* field = m.DynamicLengthField(u"Counted", item, u8, 0, 1);
    auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"89", 0), m.Value(u"F", field, 1)});

    // A count of zero is a valid, empty field: the node exists, has no items, and its size is the
    // one byte of the count.
    const DecodedResponse none = DecodeResponse({response}, {0x59, 0x00}, {});
    ASSERT_EQ(none.matched, 0);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(ItemCount(none.tree.get(), {u"F"}), 0u);
    EXPECT_EQ(Find(none.tree.get(), {u"F"})->fn_GetCurrentSize(), 1u);

    const DecodedResponse two = DecodeResponse({response}, {0x59, 0x02, 0x07, 0x08}, {});
    EXPECT_EQ(two.result, 0);
    EXPECT_EQ(ItemCount(two.tree.get(), {u"F"}), 2u);
    EXPECT_EQ(TextAt(two.tree.get(), {u"F", u"#1", u"V"}), u"8");

    // A count the response cannot hold: the items that are there stay, the missing one does not.
    const DecodedResponse cut = DecodeResponse({response}, {0x59, 0xFF, 0x07, 0x08}, {});
    EXPECT_EQ(cut.result, int(DATA_RUNTIME_PDU_SMALL));
    EXPECT_EQ(ItemCount(cut.tree.get(), {u"F"}), 2u);
}

// The marker is looked for where the next item would start, and it belongs to the field: 0xFF ends
// the field after two items, is not decoded as an item, and is consumed, so After reads the 0x2A
// behind it.
TEST(FieldCoding, EndMarkerFieldEndsAtItsMarker) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* item = m.Structure(u"ItemDop", {m.Value(u"V", u8)});
    auto* field = m.EndmarkerField(u"Marked", item, u8, u"255");
    auto* response =
        m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"89", 0), m.Value(u"F", field, 1), m.Value(u"After", u8)});

    const DecodedResponse d = DecodeResponse({response}, {0x59, 0x01, 0x02, 0xFF, 0x2A}, {});
    ASSERT_EQ(d.matched, 0);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(ItemCount(d.tree.get(), {u"F"}), 2u);
    EXPECT_EQ(TextAt(d.tree.get(), {u"F", u"#1", u"V"}), u"2");
    EXPECT_EQ(TextAt(d.tree.get(), {u"After"}), u"42");

    // If the response ends before a marker, the result says the PDU is too small, yet the two
    // items decoded up to then stay in the tree.
    const DecodedResponse unterminated = DecodeResponse({response}, {0x59, 0x01, 0x02}, {});
    EXPECT_EQ(unterminated.result, int(DATA_RUNTIME_PDU_SMALL));
    EXPECT_EQ(ItemCount(unterminated.tree.get(), {u"F"}), 2u);
}

TEST(FieldCoding, EndOfPduFieldRequestsRespectTheItemLimits) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* item = m.Structure(u"ItemDop", {m.Value(u"V", u8)});
    // A fresh request is built for each pair of limits; the field stands behind the service
    // identifier 49 (0x31).
    auto request = [&](uint32_t min, uint32_t max) {
        return m.Request(u"Q", {m.CodedConst(u"SID", 8, u"49", 0), m.Value(u"F", m.EndOfPduField(u"Items", item, min, max), 1)});
    };
    // Builds a request tree whose items hold the values 1, 2, 3 and so on. Each value is a single
    // character counted up from '1', so this works for at most nine items.
    auto tree = [](int items) {
        auto t = std::make_unique<CZovKVTDataStructure>(u"Request");
        CZovKVTDataField* field = t->fn_CreateNewField(u"F");
        for (int i = 0; i < items; ++i)
            field->fn_CreateNewStructure(u"Item")->fn_CreateNewParameter(u"V", std::u16string(1, char16_t(u'1' + i)));
        return t;
    };
    auto three = tree(3);
    // Minimum 1 and no maximum: the identifier is followed by one byte per item, with no count and
    // no end marker written.
    EXPECT_EQ(Hex(EncodeRequest(*request(1, 0), *three)), "31010203");
    // Both limits are checked on encoding: three items break a maximum of 2, and below one item
    // breaks a minimum of 2. The code is the same for both, so the text is what tells them apart.
    EXPECT_EQ(ErrorOf([&] { EncodeRequest(*request(1, 2), *tree(3)); }),
              std::make_pair(DATA_RUNTIME_REQUEST_FIELD, std::u16string(u"Too many Field elements for request")));
    EXPECT_EQ(ErrorOf([&] { EncodeRequest(*request(2, 0), *tree(1)); }),
              std::make_pair(DATA_RUNTIME_REQUEST_FIELD, std::u16string(u"Not enough Field elements for request")));
    // An item that cannot be encoded fails the request.
    auto bad = tree(2);
    // The item with index 1 gets 300, which eight bits cannot hold (their largest value is 255).
    // The first item stays valid, so the error has to surface from the middle of the field. Which
    // exception is raised is left open.
    dynamic_cast<CZovKVTDataField*>(bad->fn_GetParameterBySName(u"F"))
        ->fn_GetStructureByIndex(1)
        ->fn_CreateNewParameter(u"V", u"")
        ->fn_SetValue(u"300");
    EXPECT_ANY_THROW(EncodeRequest(*request(1, 0), *bad));
}

// Items that take no bytes never use up the response: the field ends instead of repeating them
// for ever.
TEST(FieldCoding, ItemsOfNoBytesEndTheField) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* empty = m.Structure(u"EmptyDop", {});
    // Puts the given field at byte 1 behind the identifier 0x59, so the three kinds of field
    // differ in nothing but how they find their end.
    auto decode = [&](const CZovODXDopBase* field, const KVTByteArray& bytes) {
        auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"89", 0), m.Value(u"F", field, 1)});
        return DecodeResponse({response}, bytes, {});
    };
    // The byte 0x01 is never used up by an empty item, so "until the end of the data" alone would
    // not end the loop.
    const DecodedResponse endOfPdu = decode(m.EndOfPduField(u"EF", empty, 0, 0), {0x59, 0x01});
    ASSERT_EQ(endOfPdu.matched, 0);
    EXPECT_EQ(endOfPdu.result, 0);
    // How many empty items are kept is left open up to two; what matters is that decoding ends. A
    // missing field would count as 9999 and fail this bound.
    EXPECT_LE(ItemCount(endOfPdu.tree.get(), {u"F"}), 2u);

    // The next byte is 0x01 and not the marker 255, and an empty item does not move past it, so
    // the marker can never be reached. This is reported like a response that ends without its
    // marker.
    const DecodedResponse marked = decode(m.EndmarkerField(u"MF", empty, u8, u"255"), {0x59, 0x01});
    EXPECT_EQ(marked.result, int(DATA_RUNTIME_PDU_SMALL));

    // A count the response cannot hold, of items of no bytes, is not run through.
    const DecodedResponse counted = decode(m.DynamicLengthField(u"DF", empty, u8, 0, 0), {0x59, 0xFF});
    EXPECT_EQ(counted.result, int(DATA_RUNTIME_PDU_SMALL));
}

// The members depend on their order: initialisers run from top to bottom, so the model must come
// first, then u8, then the structures that use u8.
struct MuxFixture {
    Model m;
    CZovODXDataObjectProp* u8 = m.Uint(u"U8", 8);
    CZovODXStructure* low = m.Structure(u"LowDop", {m.Value(u"Low", u8, 0)});
    CZovODXStructure* high = m.Structure(u"HighDop", {m.Value(u"High", u8, 0)});
    CZovODXStructure* other = m.Structure(u"OtherDop", {m.Value(u"Other", u8, 0)});

    // Builds a response with identifier 113 (0x71) and a multiplexer at byte 1. The key is at byte
    // 0 of the multiplexer and the case data at byte 1, so bytes 1 and 2 of the response. Without
    // a key DOP the key is read as an eight-bit number.
    CZovODXResponse* Response(const std::vector<CaseDef>& cases, std::optional<CaseDef> defaultCase,
                              const CZovODXDataObjectProp* keyDop = nullptr) {
        auto* mux = m.Mux(u"MuxDop", keyDop ? keyDop : u8, 0, 1, cases, defaultCase);
        return m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"113", 0), m.Value(u"M", mux, 1)});
    }
    // The ranges meet at 10 without overlapping: the first is open there and the second closed, so
    // 9 selects LowCase while 10 and 20 select HighCase.
    std::vector<CaseDef> Ranges() {
        return {{u"LowCase", L{0, INTERVAL_CLOSED}, L{10, INTERVAL_OPEN}, low},
                {u"HighCase", L{10, INTERVAL_CLOSED}, L{20, INTERVAL_CLOSED}, high}};
    }
};

TEST(MuxCoding, KeySelectsCaseOrDefault) {
    MuxFixture f;
    auto* response = f.Response(f.Ranges(), CaseDef{u"Default", std::nullopt, std::nullopt, f.other});
    struct Case {
        uint8_t key;
        std::vector<std::u16string> path;
        std::u16string keyText;
    };
    // The keys sit on the edges of both ranges, plus one outside them. For 25 the default case is
    // taken, and there is no key text to read below it.
    const Case cases[] = {
        {0, {u"M", u"LowCase", u"Low"}, u"0"},
        {9, {u"M", u"LowCase", u"Low"}, u"9"},
        {10, {u"M", u"HighCase", u"High"}, u"10"},
        {20, {u"M", u"HighCase", u"High"}, u"20"},
        {25, {u"M", u"Default", u"Other"}, u"<none>"},
    };
    for (const Case& c : cases) {
        // The data byte stays 0x33 (51) for each key, so the path alone shows which case was
        // chosen.
        const DecodedResponse d = DecodeResponse({response}, {0x71, c.key, 0x33}, {});
        ASSERT_EQ(d.matched, 0);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(TextAt(d.tree.get(), c.path), u"51") << int(c.key);
        std::vector<std::u16string> keyPath = c.path;
        // The key is stored beside the parameters of the chosen case, so replacing the last name
        // of the path leads to it.
        keyPath.back() = u"$Key";
        EXPECT_EQ(TextAt(d.tree.get(), keyPath), c.keyText) << int(c.key);
    }
}

TEST(MuxCoding, UnselectableKeysAndCases) {
    MuxFixture f;
    // 25 is above both ranges and there is no default case, so the decoder raises an error instead
    // of leaving the multiplexer empty.
    EXPECT_EQ(ErrorOf([&] { DecodeResponse({f.Response(f.Ranges(), std::nullopt)}, {0x71, 25, 0x33}, {}); }),
              std::make_pair(DATA_SYSTEM_ERROR, std::u16string(u"Response:Mux - Undefined Case")));

    // A case without a lower limit selects nothing.
    auto* onlyUpper = f.Response({{u"UpperOnly", std::nullopt, L{20}, f.high}}, CaseDef{u"Default", {}, {}, f.other});
    EXPECT_EQ(TextAt(DecodeResponse({onlyUpper}, {0x71, 5, 0x33}, {}).tree.get(), {u"M", u"Default", u"Other"}), u"51");

    // A key DOP without a computation method gives the key no value: only the default case fits.
    auto* rawKey = f.m.Dop(u"RawKey", ParamModel::Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32, {});
    auto* raw = f.Response(f.Ranges(), CaseDef{u"Default", {}, {}, f.other}, rawKey);
    EXPECT_EQ(TextAt(DecodeResponse({raw}, {0x71, 5, 0x33}, {}).tree.get(), {u"M", u"Default", u"Other"}), u"51");
    auto* rawNoDefault = f.Response(f.Ranges(), std::nullopt, rawKey);
    EXPECT_EQ(ErrorOf([&] { DecodeResponse({rawNoDefault}, {0x71, 5, 0x33}, {}); }).second,
              u"Response:Mux - Undefined Case");

    // A string key is refused as such: the two bytes 0x00 0x41 make one valid UTF-16 character, so
    // neither a short response nor the limits are the cause of the error.
    auto* textKey = f.m.Dop(u"TextKey", ParamModel::Std(DATATYPE_A_UNICODE2STRING, 16), DATATYPE_A_UNICODE2STRING,
                            ParamModel::Identical());
    auto* strings = f.Response(f.Ranges(), std::nullopt, textKey);
    EXPECT_EQ(ErrorOf([&] { DecodeResponse({strings}, {0x71, 0x00, 0x41, 0x33}, {}); }).second,
              u"Response:Mux - String key not supported");

    // The key lies beyond the response.
    EXPECT_EQ(DecodeResponse({f.Response(f.Ranges(), std::nullopt)}, {0x71}, {}).result, int(DATA_RUNTIME_PDU_SMALL));

    // A case without a structure, chosen or the default, has nothing to decode the rest with.
    auto* empty = f.Response({{u"Empty", L{0}, std::nullopt, nullptr}}, std::nullopt);
    EXPECT_EQ(ErrorOf([&] { DecodeResponse({empty}, {0x71, 5, 0x33}, {}); }).second, u"Response:Mux - Undefined Case");
    auto* emptyDefault = f.Response({}, CaseDef{u"Default", {}, {}, nullptr});
    EXPECT_EQ(ErrorOf([&] { DecodeResponse({emptyDefault}, {0x71, 5, 0x33}, {}); }).second,
              u"Response:Mux - Undefined Case");
}

// The trouble codes are 24 bits wide, so they take three bytes in a response. Each entry gives the
// code, its display form, its text and its level.
struct DtcFixture {
    Model m;
    CZovODXDtcDop* dtcs = m.Dtcs(u"DtcDop", 24, {{0x012345, u"P0123", u"First", u"1"}, {0x0A0B0C, u"P0A0B", u"Second", u"2"}});
    CZovODXDataObjectProp* u8 = m.Uint(u"U8", 8);
};

TEST(DtcCoding, KnownCodesGetTheirDescription) {
    DtcFixture f;
    auto* response = f.m.PosResponse(u"R", {f.m.CodedConst(u"SID", 8, u"89", 0), f.m.Value(u"Dtc", f.dtcs, 1)});
    // The three bytes are read with the highest first: 0x0A0B0C is 10 * 65536 + 11 * 256 + 12 =
    // 658188. The descriptive values are child nodes of the parameter and their names start with a
    // dollar sign.
    const DecodedResponse known = DecodeResponse({response}, {0x59, 0x0A, 0x0B, 0x0C}, {});
    ASSERT_EQ(known.matched, 0);
    EXPECT_EQ(TextAt(known.tree.get(), {u"Dtc"}), u"658188");
    EXPECT_EQ(TextAt(known.tree.get(), {u"Dtc", u"$Trouble code"}), u"658188");
    EXPECT_EQ(TextAt(known.tree.get(), {u"Dtc", u"$Display trouble code"}), u"P0A0B");
    EXPECT_EQ(TextAt(known.tree.get(), {u"Dtc", u"$Text"}), u"Second");
    EXPECT_EQ(TextAt(known.tree.get(), {u"Dtc", u"$Level"}), u"2");

    // A code that is not in the list does not raise an error. The parameter stays in the tree with
    // an empty text and gets no description.
    const DecodedResponse unknown = DecodeResponse({response}, {0x59, 0x00, 0x00, 0x01}, {});
    EXPECT_EQ(TextAt(unknown.tree.get(), {u"Dtc"}), u"");
    EXPECT_EQ(TextAt(unknown.tree.get(), {u"Dtc", u"$Text"}), u"<none>");
    // One byte is left where the code needs three, which is reported as a PDU that is too small.
    EXPECT_EQ(DecodeResponse({response}, {0x59, 0x00}, {}).result, int(DATA_RUNTIME_PDU_SMALL));
}

TEST(DtcCoding, EnvironmentDataFollowsItsTroubleCode) {
    DtcFixture f;
    Model& m = f.m;
    // The description finds its trouble code through the parameter name Dtc. The first block is
    // marked as valid for all codes; the other two apply to the one code they list.
    auto* desc = m.EnvDataDesc(u"EnvDesc", u"Dtc",
                               {m.EnvData(u"Common", {m.Value(u"Mileage", f.u8, 0)}, true, {}),
                                m.EnvData(u"ForFirst", {m.Value(u"Voltage", f.u8, 1)}, false, {0x012345}),
                                m.EnvData(u"ForSecond", {m.Value(u"Temperature", f.u8, 1)}, false, {0x0A0B0C})});
    auto* response = m.PosResponse(
        u"R", {m.CodedConst(u"SID", 8, u"89", 0), m.Value(u"Dtc", f.dtcs, 1), m.Value(u"Env", desc, 4)});
    // Every ENV-DATA starts where the description stands; the specific one places its
    // parameters behind the common ones.
    const DecodedResponse d = DecodeResponse({response}, {0x59, 0x0A, 0x0B, 0x0C, 0x07, 0x08}, {});
    ASSERT_EQ(d.matched, 0);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(TextAt(d.tree.get(), {u"Env", u"Common", u"Mileage"}), u"7");
    EXPECT_EQ(TextAt(d.tree.get(), {u"Env", u"ForSecond", u"Temperature"}), u"8");
    EXPECT_EQ(TextAt(d.tree.get(), {u"Env", u"ForFirst"}), u"<none>");
    // Despite its name, this node carries the trouble code itself (658188) and not the level "2"
    // from the list.
    EXPECT_EQ(TextAt(d.tree.get(), {u"Env", u"Common", u"$DTC Level"}), u"658188");

    // No parameter of the second response is called Missing. The lookup of the key fails and
    // raises, even though the one block present would apply to any code.
    auto* noKey = m.EnvDataDesc(u"EnvDesc2", u"Missing", {m.EnvData(u"Common", {m.Value(u"Mileage", f.u8, 0)}, true, {})});
    auto* refused = m.PosResponse(u"R2", {m.CodedConst(u"SID", 8, u"89", 0), m.Value(u"Env", noKey, 1)});
    EXPECT_EQ(ErrorOf([&] { DecodeResponse({refused}, {0x59, 0x01}, {}); }),
              std::make_pair(DATA_SYSTEM_ERROR, std::u16string(u"Response:EnvDataDesc - Switchkey not found")));
}

// A field codes its items with its basic structure only; one that names an environment data
// description instead has no DOP for its items.
TEST(FieldCoding, FieldWithoutBasicStructureIsNotSupported) {
    DtcFixture f;
    Model& m = f.m;
    auto* desc = m.EnvDataDesc(u"EnvDesc", u"Dtc", {m.EnvData(u"Common", {m.Value(u"Mileage", f.u8, 0)}, true, {})});
    auto* field = m.EndOfPduFieldOfEnvData(u"EnvField", desc);
    // Makes sure the field really carries its description, so that the refusals below come from
    // the coder and not from a model that was put together without it.
    ASSERT_NE(field->GetEnvDataDesc().Get(), nullptr);
    auto* response = m.PosResponse(
        u"R", {m.CodedConst(u"SID", 8, u"89", 0), m.Value(u"Dtc", f.dtcs, 1), m.Value(u"Env", field, 4)});
    EXPECT_EQ(ErrorOf([&] { DecodeResponse({response}, {0x59, 0x0A, 0x0B, 0x0C, 0x07, 0x08}, {}); }),
              std::make_pair(DATA_DATA_COMPLEXDOP_NOT_SUPPORTED, std::u16string(u"Response:DopBase: DopBase not supported")));

    auto* request = m.Request(u"Q", {m.CodedConst(u"SID", 8, u"25", 0), m.Value(u"Env", field, 1)});
    CZovKVTDataStructure tree(u"Request");
    // The tree contains an item, so the encoder has something to code and cannot finish early on
    // an empty field.
    tree.fn_CreateNewField(u"Env")->fn_CreateNewStructure(u"Item")->fn_CreateNewParameter(u"Mileage", u"7");
    EXPECT_EQ(ErrorOf([&] { EncodeRequest(*request, tree); }),
              std::make_pair(DATA_DATA_COMPLEXDOP_NOT_SUPPORTED, std::u16string(u"Request:DopBase: DopBase not supported")));
}

// Env is declared before Tail but lies behind it, at byte 2 against byte 1. 187 (0xBB) must still
// go to byte 1 and 170 (0xAA) to byte 2; environment data that shifted the position of the
// enclosing structure would misplace Tail.
TEST(EnvDataCoding, RequestEnvironmentDataLeavesItsStructureInPlace) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto env = m.EnvData(u"EnvDop", {m.Value(u"X", u8, 0)}, true, {});
    auto* request = m.Request(u"Q", {m.CodedConst(u"SID", 8, u"49", 0), m.Value(u"Env", env.Get(), 2),
                                     m.Value(u"Tail", u8, 1)});
    CZovKVTDataStructure tree(u"Request");
    tree.fn_CreateNewStructure(u"Env")->fn_CreateNewParameter(u"X", u"170");
    tree.fn_CreateNewParameter(u"Tail", u"187");
    EXPECT_EQ(Hex(EncodeRequest(*request, tree)), "31BBAA");
    // After encoding, the root still counts from 0, which shows directly that its position was not
    // left changed.
    EXPECT_EQ(tree.fn_GetCurrentPduPos(), 0u);
}

// Environment data in a response counts its BYTE-POSITION from the structure that holds it.
TEST(EnvDataCoding, ResponseEnvironmentDataCountsFromItsStructure) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto env = m.EnvData(u"EnvDop", {m.Value(u"X", u8, 0)}, true, {});
    auto* holder = m.Structure(u"HolderDop", {m.Value(u"Env", env.Get(), 1)});
    auto* response = m.PosResponse(u"R", {m.CodedConst(u"SID", 8, u"113", 0), m.Value(u"Holder", holder, 1)});
    // The holder starts at byte 1 and the environment data one byte into it, so X is byte 2: 0x22,
    // which is 34. Counted from the start of the response it would be 0x11, or 17.
    const DecodedResponse d = DecodeResponse({response}, {0x71, 0x11, 0x22, 0x33}, {});
    ASSERT_EQ(d.matched, 0);
    EXPECT_EQ(d.result, 0);
    // In a response the node is named after the environment data itself, EnvDop, while the request
    // test above finds it under its parameter name, Env.
    EXPECT_EQ(TextAt(d.tree.get(), {u"Holder", u"EnvDop", u"X"}), u"34");
}

// A short name the structure already holds for a node of another kind is refused, not coded
// into no node.
TEST(DopDispatch, ANameHeldByAnotherKindOfNodeIsRefused) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* rec = m.Structure(u"RecDop", {m.Value(u"A", u8)});
    // In each pair the first parameter creates the node Twice and the second then needs a node of
    // another kind under that name. The expected text names the kind the second one needs.
    const std::pair<std::vector<P>, std::u16string> cases[] = {
        {{m.Value(u"Twice", u8, 0), m.Value(u"Twice", rec, 1)}, u"DataStructure expected"},
        {{m.Value(u"Twice", u8, 0), m.Value(u"Twice", m.EndOfPduField(u"EF", rec, 0, 0), 1)}, u"DataField expected"},
        {{m.Value(u"Twice", rec, 0), m.Value(u"Twice", u8, 1)}, u"DataParameter expected"},
    };
    for (const auto& [params, text] : cases) {
        auto* response = m.PosResponse(u"R", params);
        EXPECT_EQ(ErrorOf([&] { DecodeResponse({response}, {0x01, 0x02, 0x03}, {}); }),
                  std::make_pair(DATA_SYSTEM_ERROR, text));
    }
}

// Calls the two dispatch functions directly with nodes that do not suit the DOP, which a tree
// built by the normal decoding path would hardly contain. The texts are compared exactly,
// including the trailing blanks that some of them have.
TEST(DopDispatch, UnsupportedKindsAndMisshapenTreesRaiseTheirTexts) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* item = m.Structure(u"ItemDop", {m.Value(u"V", u8)});
    auto* dtcs = m.Dtcs(u"DtcDop", 8, {});
    auto* mux = m.Mux(u"MuxDop", u8, 0, 1, {}, std::nullopt);
    auto* staticField = m.StaticField(u"SF", item, 1, 1);
    auto* endOfPdu = m.EndOfPduField(u"EF", item, 0, 0);
    auto* counted = m.DynamicLengthField(u"DF", item, u8, 0, 0);
    auto* marked = m.EndmarkerField(u"MF", item, u8, u"255");
    P param = m.Value(u"P", u8, 0);
    CZovKVTDataField field(u"F");
    CZovKVTDataParameter leaf(u"L");
    CZovKVTPdu pdu;
    const KVTByteArray bytes{1, 2, 3};
    auto encode = [&](CZovODXDopBase* dop, CZovKVTDataBase* node) {
        // dop and node are captured by copy because the returned function runs after this call has
        // ended, when references to its arguments would dangle. The other captures refer to locals
        // of the test, which live until the loop below is done.
        return [&, dop, node] { fn_EncodeRequestDop(nullptr, param.Get(), dop, node, &pdu); };
    };
    auto decode = [&](CZovODXDopBase* dop, CZovKVTDataBase* node) {
        return [&, dop, node] { fn_DecodeResponseDop(nullptr, param.Get(), dop, bytes, bytes, node, false, false); };
    };
    // Encoding trouble codes and multiplexers is refused as unsupported even with a null node, so
    // the kind of DOP decides before the node matters. On decoding, a null DOP gets the same
    // treatment.
    const std::pair<std::function<void()>, std::pair<uint32_t, std::u16string>> cases[] = {
        {encode(u8, &field), {DATA_SYSTEM_ERROR, u"Request:DopBase:DOP - DataStructure expected  "}},
        {encode(endOfPdu, &field), {DATA_SYSTEM_ERROR, u"Request:DopBase:EndOfPDUField - DataStructure expected"}},
        {encode(dtcs, nullptr), {DATA_DATA_COMPLEXDOP_NOT_SUPPORTED, u"Request:DopBase: DopBase not supported"}},
        {encode(mux, nullptr), {DATA_DATA_COMPLEXDOP_NOT_SUPPORTED, u"Request:DopBase: DopBase not supported"}},
        {encode(item, &leaf), {DATA_SYSTEM_ERROR, u"Request:Structure - - DataStructure expected  "}},
        {decode(u8, &field), {DATA_SYSTEM_ERROR, u"Response:DopBase:DOP - DataStructure expected  "}},
        {decode(dtcs, &field), {DATA_SYSTEM_ERROR, u"Response:DopBase:DTCDop - DataStructure expected  "}},
        {decode(endOfPdu, &field), {DATA_SYSTEM_ERROR, u"Response:DopBase:EndOfPduField - DataStructure expected"}},
        {decode(marked, &field),
         {DATA_SYSTEM_ERROR, u"Response:DopBase:DynamicEndmarkerField - DataStructure expected"}},
        {decode(counted, &field), {DATA_SYSTEM_ERROR, u"Response:DopBase:DynamicLengthField - DataStructure expected"}},
        {decode(mux, &field), {DATA_SYSTEM_ERROR, u"Response:DopBase:Mux - DataStructure expected"}},
        {decode(staticField, &field), {DATA_SYSTEM_ERROR, u"Response:DopBase:StaticField - DataStructure expected"}},
        {decode(item, &leaf), {DATA_SYSTEM_ERROR, u"Response:Structure - DataStructure expected"}},
        {decode(nullptr, &field), {DATA_DATA_COMPLEXDOP_NOT_SUPPORTED, u"Response:DopBase: DopBase not supported"}},
    };
    // The text is copied character by character into a narrow string to label a failure; that is
    // enough because the texts are plain ASCII.
    for (const auto& [call, expected] : cases) EXPECT_EQ(ErrorOf(call), expected) << std::string(expected.second.begin(), expected.second.end());
}

// For these kinds the length depends on the answer, so nothing behind them has a known place. The
// builder sets stop, adds no bytes and still returns 0: stopping is a normal outcome and not an
// error.
TEST(DopDispatch, PatternsStopBeforeDopsOfUnknownLength) {
    Model m;
    auto* u8 = m.Uint(u"U8", 8);
    auto* item = m.Structure(u"ItemDop", {m.Value(u"V", u8)});
    P param = m.Value(u"P", u8, 0);
    for (CZovODXDopBase* dop : std::initializer_list<CZovODXDopBase*>{
             m.EndOfPduField(u"EF", item, 0, 0), m.Mux(u"MuxDop", u8, 0, 1, {}, std::nullopt),
             m.EnvDataDesc(u"ED", u"X", {})}) {
        // Scratch tree, pattern and flag are new for each DOP, so a stop left over from the
        // previous round cannot make this one pass.
        CZovKVTDataStructure scratch(u"Pattern");
        KVTByteArray pattern, mask;
        bool stop = false;
        EXPECT_EQ(fn_BuildResponsePatternDop(nullptr, param.Get(), dop, {}, pattern, mask, &scratch, &stop, false), 0);
        EXPECT_TRUE(stop);
        EXPECT_TRUE(pattern.empty());
    }
}

// The model keeps a BIT-MASK digit by digit from the left; "0F0" on 12 bits uses bits 4 to 7.
TEST(BitMaskCoding, MaskAsWrittenSelectsTheMiddleNibble) {
    auto* type = new CodingModel::StandardLengthType();
    type->setBaseDataType(DATATYPE_A_UINT32);
    type->setBaseTypeEncoding(CZovODXDiagCodedType::DefaultEncoding(DATATYPE_A_UINT32));
    type->setIsHighLowByteOrder(true);
    type->setBitLength(12);
    CZovODXStandardLengthType::BitMask mask;
    ASSERT_TRUE(ZovODXParseBitMask(u"0F0", mask));
    type->setBitMask(mask);
    CPtrOwn<CZovODXDiagCodedType> masked(type);

    Model m;
    auto* dop = m.Dop(u"Masked", masked, DATATYPE_A_UINT32, ParamModel::Identical());
    auto* request = m.Request(u"Q", {m.Value(u"V", dop, 0)});
    auto* response = m.PosResponse(u"R", {m.Value(u"V", dop, 0)});
    CZovKVTDataStructure tree(u"Request");
    tree.fn_CreateNewParameter(u"V", u"4095");
    // 4095 is 0xFFF; under the mask 0x0F0 it leaves 0x0F0. The 12 bits take two bytes with the
    // higher byte first, hence 00F0.
    EXPECT_EQ(Hex(EncodeRequest(*request, tree)), "00F0");
    // The lower 12 bits of 0xABCD are 0xBCD, and the mask leaves 0x0C0, which is 192. The value
    // keeps its place and is not shifted down to 12.
    EXPECT_EQ(TextAt(DecodeResponse({response}, {0xAB, 0xCD}, {}).tree.get(), {u"V"}), u"192");

    auto* constant = m.PosResponse(u"C", {m.CodedConst(u"K", masked, u"160", 0)});
    KVTByteArray pattern, patternMask;
    CZovKVTDataStructure scratch(u"Pattern");
    bool stop = false;
    fn_BuildResponsePattern(nullptr, constant->GetParamByIndex(0).Get(), {}, pattern, patternMask, &scratch, &stop,
                            false);
    // The constant 160 is 0xA0 and lies wholly inside the mask. The pattern mask covers just the
    // nibble that the BIT-MASK selects, so the other bits of both bytes are free in an answer.
    EXPECT_EQ(Hex(pattern), "00A0");
    EXPECT_EQ(Hex(patternMask), "00F0");
    // Only the masked bits decide whether the constant fits, and the expected-response filter
    // (an answer passes where it equals the pattern under the mask) lets exactly those answers
    // through.
    auto passes = [&](const KVTByteArray& answer) {
        for (size_t i = 0; i < pattern.size(); ++i)
            if ((answer[i] & patternMask[i]) != (pattern[i] & patternMask[i])) return false;
        return true;
    };
    // 0x0EAF and the constant share the nibble A and differ in other bits, so the answer fits. In
    // 0x0EBF the nibble is B, and both the decoder and the filter must turn it down.
    EXPECT_EQ(DecodeResponse({constant}, {0x0E, 0xAF}, {}).matched, 0);
    EXPECT_TRUE(passes({0x0E, 0xAF}));
    EXPECT_EQ(DecodeResponse({constant}, {0x0E, 0xBF}, {}).matched, -1);
    EXPECT_FALSE(passes({0x0E, 0xBF}));
}

// The bits of a value of four bits per digit that a BIT-MASK text keeps, decoded out of an
// answer of all ones and encoded from a value of all ones. A customer-code-2 project reverses
// the mask's entries when it loads its files.
struct KeptBits {
    uint32_t decoded;
    uint32_t encoded;
    bool operator==(const KeptBits&) const = default;
};

// googletest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of KeptBits. Without it a failure would print raw bytes.
void PrintTo(const KeptBits& kept, std::ostream* os) {
    *os << std::hex << "decoded 0x" << kept.decoded << ", encoded 0x" << kept.encoded;
}

// Finds the kept bits by experiment: a response of all ones is decoded and a value of all ones
// encoded, and what survives is the effective mask in each direction. Comparing the two shows
// whether reading and writing treat the mask alike.
KeptBits KeptBitsOf(const std::u16string& text, bool customerCode2) {
    const uint32_t bitLength = uint32_t(text.size() * 4);
    auto* type = new CodingModel::StandardLengthType();
    type->setBaseDataType(DATATYPE_A_UINT32);
    type->setBaseTypeEncoding(CZovODXDiagCodedType::DefaultEncoding(DATATYPE_A_UINT32));
    type->setIsHighLowByteOrder(true);
    type->setBitLength(bitLength);
    CZovODXStandardLengthType::BitMask mask;
    EXPECT_TRUE(ZovODXParseBitMask(text, mask));
    type->setBitMask(mask);
    // The reversal works on the mask stored in the type, so it has to come after setBitMask and
    // before the type is used for coding.
    if (customerCode2) ZovKVTProjectLoading::ReverseBitMask(*type);
    CPtrOwn<CZovODXDiagCodedType> masked(type);

    Model m;
    auto* dop = m.Dop(u"Masked", masked, DATATYPE_A_UINT32, ParamModel::Identical());
    auto* request = m.Request(u"Q", {m.Value(u"V", dop, 0)});
    auto* response = m.PosResponse(u"R", {m.Value(u"V", dop, 0)});
    // Rounds up to whole bytes: one digit is 4 bits and needs one byte, four digits are 16 bits
    // and need two.
    const KVTByteArray ones((bitLength + 7) / 8, 0xFF);
    const std::u16string decoded = TextAt(DecodeResponse({response}, ones, {}).tree.get(), {u"V"});
    CZovKVTDataStructure tree(u"Request");
    // The shift is done in 64 bits so that a length of 32 would still be defined. For two digits
    // the value is 2^8 - 1 = 255.
    tree.fn_CreateNewParameter(u"V", Zov::Platform::Widen(std::to_string((uint64_t(1) << bitLength) - 1)));
    // The decoded text is decimal, while the encoded request is a hex string and is read with base
    // 16. A missing or empty value makes stoul throw, which fails the test.
    return {uint32_t(std::stoul(Zov::Platform::Narrow(decoded))),
            uint32_t(std::stoul(Hex(EncodeRequest(*request, tree)), nullptr, 16))};
}

// Every project but one of customer code 2 reads the digits in value order ("F0" keeps the high
// nibble). A customer-code-2 project keeps exactly the bits its databases were written for:
// entry 4i+k of the text is bit k of digit i from the left, the entries reversed, entry k then
// selecting bit k ("A": 0,1,0,1 reversed 1,0,1,0, bits 0 and 2).
TEST(BitMaskCoding, EachProjectKindKeepsItsBits) {
    // Digits 0 and F read the same in both directions and give equal columns; A, C and 1E tell the
    // two orders apart. For 1E the entries are 1,0,0,0,0,1,1,1, reversed 1,1,1,0,0,0,0,1, which
    // selects bits 0, 1, 2 and 7: 0x87.
    const struct {
        const char16_t* text;
        uint32_t valueOrder;
        uint32_t customerCode2;
    } cases[] = {
        {u"0F", 0x0F, 0x0F}, {u"F0", 0xF0, 0xF0}, {u"A", 0xA, 0x5},
        {u"0FF0", 0x0FF0, 0x0FF0}, {u"C", 0xC, 0x3}, {u"1E", 0x1E, 0x87},
    };
    for (const auto& c : cases) {
        const std::string name = Zov::Platform::Narrow(c.text);
        EXPECT_EQ(KeptBitsOf(c.text, false), (KeptBits{c.valueOrder, c.valueOrder})) << name;
        EXPECT_EQ(KeptBitsOf(c.text, true), (KeptBits{c.customerCode2, c.customerCode2})) << name;
    }
}

}  // namespace

namespace {

// Arbitrary answers through every decoder: each ends in a result, the mismatch signal or a
// CZovKVTError, never outside the bytes it was given.
TEST(DopCoderRobustness, ArbitraryResponsesNeverReadOutsideThem) {
    // Puts structures, fields, a multiplexer, trouble codes, environment data and a table into a
    // single response, so that arbitrary bytes reach many decoders in one pass.
    DtcFixture f;
    Model& m = f.m;
    auto* u8 = f.u8;
    auto* u16 = m.Uint(u"U16", 16);
    auto* item = m.Structure(u"ItemDop", {m.Value(u"V", u8)});
    auto* wideItem = m.Structure(u"WideItemDop", {m.Value(u"W", u16), m.Value(u"X", u8, 1, 4)});
    auto* low = m.Structure(u"LowDop", {m.Value(u"Low", u16, 0)});
    auto* desc = m.EnvDataDesc(u"EnvDesc", u"Dtc",
                               {m.EnvData(u"Common", {m.Value(u"Mileage", u8, 0)}, true, {}),
                                m.EnvData(u"ForFirst", {m.Value(u"Voltage", u16, 1)}, false, {0x012345})});
    auto* table = m.Table(u"Records", u8, {{u"RowSmall", u"1", item}, {u"RowWide", u"2", wideItem}});
    // The key parameter is kept in a variable because the table structure Body refers to this same
    // parameter to pick its row.
    P key = m.TableKeyOf(u"Key", table);
    // Apart from the identifier, the parameters are given no position here, so a random count or
    // an early end marker moves what follows. The order also matters for lookups: Dtc comes before
    // Env, and Key before Body.
    auto* response = m.PosResponse(
        u"R", {m.CodedConst(u"SID", 8, u"89", 0), m.Value(u"Dtc", f.dtcs), m.Value(u"Env", desc),
               m.Value(u"Counted", m.DynamicLengthField(u"DF", wideItem, u8, 0, 1)),
               m.Value(u"Mux", m.Mux(u"MuxDop", u8, 0, 1, {{u"LowCase", L{0}, L{100}, low}},
                                      CaseDef{u"Default", {}, {}, item})),
               m.Value(u"Padded", m.StaticField(u"SF", wideItem, 2, 4)), key, m.TableStruct(u"Body", key),
               m.Matching(u"Echo", 1, 2), m.Value(u"Marked", m.EndmarkerField(u"MF", item, u8, u"255")),
               m.Value(u"Rest", m.EndOfPduField(u"EF", wideItem, 0, 0))});
    // A fixed seed and a simple generator give the same 3000 inputs on each run, so a failure can
    // be repeated. The arithmetic is unsigned, where overflow wraps and is well defined.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 39, so empty and cut-off responses occur along with longer ones.
        KVTByteArray bytes(next() % 40);
        // Takes bits 16 to 23 of the generator, because the lowest bits of such a generator repeat
        // after a few steps.
        for (uint8_t& b : bytes) b = uint8_t(next() >> 16);
        // Without the right identifier the response would be turned down at its first byte and the
        // decoders behind it would rarely run.
        if (!bytes.empty()) bytes[0] = 0x59;
        if (bytes.size() > 1 && round % 2) bytes[1] = 0x0A;  // a known trouble code now and then
        try {
            // The last argument is the request that the Echo parameter is compared with.
            const DecodedResponse d = DecodeResponse({response}, bytes, {0x19, 0x02, 0x08});
            decoded += d.matched == 0;
        } catch (const CZovKVTError&) {
        }
    }
    // Guards against an empty success: if each input were refused or mismatched, the loop would
    // pass without having decoded a response.
    EXPECT_GT(decoded, 0);
}

}  // namespace
