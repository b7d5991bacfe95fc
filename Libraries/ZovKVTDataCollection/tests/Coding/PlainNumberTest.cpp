// A VALUE whose DOP codes a plain number is decoded from its kept plan without a layout object
// (and, for IDENTICAL, LINEAR and TEXTTABLE conversions, without value objects). A LENGTH-KEY of the same
// DOP still takes the general path (layout object, packer values, conversion), so the two must
// leave the same node behind.

#include "Coding/OdxCodingFixture.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParamPlan.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTOdxReader/ZovODXEngineCache.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace OdxCoding;
using CodingModel::L;

// One DOP with the place it is read from and the response bytes. The DOP is given as a function
// because each case builds its own model, and the DOP has to come from that one.
struct PlainCase {
    const char* what;
    // Makes the DOP of the parameter under test.
    std::function<CZovODXDataObjectProp*(Model&)> dop;
    std::optional<uint32_t> byte;  // none: behind the leading one-byte parameter
    uint32_t bit;
    KVTByteArray response;
    // These two flags go to DecodeResponse unchanged; they ask for validity texts and for the
    // number and text pair of a text table.
    bool validityText = false;
    bool textTableMapping = false;
};

// What a decoding leaves behind, flattened so that two decodings can be compared at once. Fields
// that a decoding did not reach keep their defaults, so stopping early on one path and not on the
// other shows up as a difference.
struct NodeSeen {
    int matched = -1;
    int result = 0;
    std::u16string text, unit, mappedText;
    uint32_t position = 0, size = 0, parentSize = 0;
    bool operator==(const NodeSeen&) const = default;
};

// Lets a failed comparison print both nodes as readable text; the UTF-16 strings are converted for
// that.
std::ostream& operator<<(std::ostream& out, const NodeSeen& n) {
    using Zov::Platform::Utf16ToUtf8;
    return out << "matched " << n.matched << " result " << n.result << " text '" << Utf16ToUtf8(n.text) << "' unit '"
               << Utf16ToUtf8(n.unit) << "' mapped '" << Utf16ToUtf8(n.mappedText) << "' at " << n.position << "+" << n.size
               << " in " << n.parentSize;
}

// A decoding that throws (an incomplete model) is seen as this result.
constexpr int kDecodingThrew = -1000;

// Decodes against a single response and an empty request, so matched is 0 for a match and -1
// otherwise. From the case it reads only the response and the two flags. It looks for a parameter
// called V, which the tests must therefore use as the name on both paths.
NodeSeen Decode(const CZovODXResponse& response, const PlainCase& c) {
    NodeSeen seen;
    DecodedResponse decoded;
    try {
        decoded = DecodeResponse({&response}, c.response, {}, c.validityText, c.textTableMapping);
    } catch (...) {
        // matched stays -1 here, and the special result keeps a throw apart from a plain mismatch.
        seen.result = kDecodingThrew;
        return seen;
    }
    seen.matched = decoded.matched;
    seen.result = decoded.result;
    if (!decoded.tree) return seen;
    seen.parentSize = decoded.tree->fn_GetCurrentSize();
    // Read before V itself is examined, so a mapping node is recorded even if V turns out not to
    // be a parameter.
    if (const CZovKVTDataBase* mapped = decoded.tree->fn_GetParameterBySName(u"V__Mappings__"))
        seen.mappedText = mapped->fn_GetValueAsString();
    const CZovKVTDataBase* node = decoded.tree->fn_GetParameterBySName(u"V");
    // V can be absent or a node of another kind; both end in a null pointer and leave the
    // remaining fields at their defaults.
    const CZovKVTDataParameter* parameter = node ? node->fn_AsParameter() : nullptr;
    if (!parameter) return seen;
    seen.text = parameter->fn_GetValueAsString();
    seen.unit = parameter->fn_GetUnit();
    seen.position = parameter->fn_GetCurrentPduPos();
    seen.size = parameter->fn_GetCurrentSize();
    return seen;
}

// Allows 0 to 100, so the response byte 0x40 (64) is valid and 0xC8 (200) is not. The DOP is
// changed in place and handed back, which lets the call wrap its creation.
CZovODXDataObjectProp* WithConstraint(CZovODXDataObjectProp* dop) {
    ZovODXModelTestAccess::SetInternalConstr(*dop, CodingModel::MakeConstraint(L{0}, L{100}));
    return dop;
}

// A TEXTTABLE DOP into a Unicode string over those scales.
CZovODXDataObjectProp* Texts(Model& m, const std::vector<CodingModel::Scale>& scales,
                             const std::optional<std::u16string>& defaultText = std::nullopt,
                             int32_t codedType = DATATYPE_A_UINT32, const std::u16string& unit = u"") {
    // The coded number is eight bits wide in each of these tables; only its type varies, which
    // decides whether 0x9C is 156 or -100. Without a default text, a value outside the scales has
    // no text to take.
    return m.Dop(u"D", ParamModel::Std(codedType, 8), DATATYPE_A_UNICODE2STRING,
                 CodingModel::MakeMethod(COMPU_TEXTTABLE, scales, defaultText), unit);
}

// A limit or text passed as nullopt stays absent in the scale, which is different from a limit of
// 0 or an empty text.
CodingModel::Scale TextScale(std::optional<L> lower, std::optional<L> upper, std::optional<std::u16string> text) {
    CodingModel::Scale s;
    s.lower = lower;
    s.upper = upper;
    s.text = std::move(text);
    return s;
}

// Ranges with open, closed and infinite limits, a closed lower limit standing alone, and a
// range open to the top.
CZovODXDataObjectProp* TextRanges(Model& m) {
    // By these limits 5 falls in Low, 10 is excluded there and belongs to Ten, 11 and 200 fall in
    // Mid, and 201 falls in High. The values used by the cases sit on or next to the limits, where
    // a slip between open and closed would change the text.
    return Texts(m, {TextScale(L{0, INTERVAL_INFINITE}, L{10, INTERVAL_OPEN}, u"Low"),
                     TextScale(L{10}, std::nullopt, u"Ten"),
                     TextScale(L{10, INTERVAL_OPEN}, L{200}, u"Mid"),
                     TextScale(L{200, INTERVAL_OPEN}, std::nullopt, u"High")});
}

TEST(PlainNumberDecoding, ValueLeavesTheNodeTheGeneralPathLeaves) {
    using ParamModel::Std;
    // Holds the single scale 1 to 1, so the byte 0x07 used below lies outside it and leads to the
    // default text or to none.
    const auto onOff = [] { return std::vector<CodingModel::Scale>{TextScale(L{1}, L{1}, u"On")}; };
    // The fields are name, DOP, byte, bit, response and the two flags. The leading 0x11 belongs to
    // the parameter before V. Thirteen bits at bit 5 reach across 18 bits and so need three bytes;
    // 0x0F9C read as 12 signed bits is -100. No expected text is written down, since the general
    // path supplies it.
    const std::vector<PlainCase> cases = {
        {"byte, identical", [](Model& m) { return m.Uint(u"D", 8); }, 1, 0, {0x11, 0xAB}},
        {"behind the previous parameter", [](Model& m) { return m.Uint(u"D", 16); }, std::nullopt, 0,
         {0x11, 0xAB, 0xCD}},
        {"low byte first", [](Model& m) { return m.Uint(u"D", 16, false); }, 1, 0, {0x11, 0xAB, 0xCD}},
        {"nibble at bit 4", [](Model& m) { return m.Uint(u"D", 4); }, 1, 4, {0x11, 0x5A}},
        {"bits across bytes", [](Model& m) { return m.Uint(u"D", 13); }, 1, 5, {0x11, 0xF3, 0x7E, 0x81}},
        {"32 bits", [](Model& m) { return m.Uint(u"D", 32); }, 1, 0, {0x11, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"masked bits",
         [](Model& m) {
             // The mask has five entries for twelve bits, so both paths must also agree on the
             // bits it does not cover.
             return m.Dop(u"D", Std(DATATYPE_A_UINT32, 12, true, std::nullopt, {true, false, true, true, false}),
                          DATATYPE_A_UINT32, ParamModel::Identical());
         },
         1, 0, {0x11, 0xFF, 0xFF}},
        {"negative two's complement",
         [](Model& m) { return m.Dop(u"D", Std(DATATYPE_A_INT32, 12), DATATYPE_A_INT32, ParamModel::Identical()); },
         1, 0, {0x11, 0x0F, 0x9C}},
        {"signed 32 bits",
         [](Model& m) { return m.Dop(u"D", Std(DATATYPE_A_INT32, 32), DATATYPE_A_INT32, ParamModel::Identical()); },
         1, 0, {0x11, 0x80, 0x00, 0x00, 0x01}},
        {"linear with a unit", [](Model& m) { return m.Linear(u"D", 16, 0.01, -40, u"km/h"); }, 1, 0,
         {0x11, 0x12, 0x34}},
        {"linear of a signed number",
         [](Model& m) {
             // The signed reading matters: 0x9C is -100 and gives 3 + 50 = 53, while an unsigned
             // 156 would give -75.
             return m.Dop(u"D", Std(DATATYPE_A_INT32, 8), DATATYPE_A_FLOAT64, CodingModel::MakeLinear({3, -0.5}),
                          u"V");
         },
         1, 0, {0x11, 0x9C}},
        {"linear into an integer",
         [](Model& m) {
             // The first coefficient is the offset and the second the factor, so 7 becomes 1 + 3 *
             // 7 = 22, kept as an integer.
             return m.Dop(u"D", Std(DATATYPE_A_UINT32, 8), DATATYPE_A_UINT32, CodingModel::MakeLinear({1, 3}));
         },
         1, 0, {0x11, 0x07}},
        {"identical into a float",
         [](Model& m) { return m.Dop(u"D", Std(DATATYPE_A_UINT32, 8), DATATYPE_A_FLOAT64, ParamModel::Identical()); },
         1, 0, {0x11, 0x07}},
        {"constrained, valid", [](Model& m) { return WithConstraint(m.Uint(u"D", 8)); }, 1, 0, {0x11, 0x40}, true},
        {"constrained, not valid", [](Model& m) { return WithConstraint(m.Uint(u"D", 8)); }, 1, 0, {0x11, 0xC8},
         true},
        {"validity texts asked for", [](Model& m) { return m.Uint(u"D", 8); }, 1, 0, {0x11, 0xC8}, true},
        {"text table", [](Model& m) { return m.TextTable(u"D", 8, {{1, u"On"}, {2, u"Off"}}); }, 1, 0,
         {0x11, 0x02}},
        {"text table with mapping", [](Model& m) { return m.TextTable(u"D", 8, {{1, u"On"}, {2, u"Off"}}); }, 1, 0,
         {0x11, 0x02}, false, true},
        {"text ranges, below the first limit", TextRanges, 1, 0, {0x11, 0x05}},
        {"text ranges, the single point", TextRanges, 1, 0, {0x11, 0x0A}},
        {"text ranges, above an open lower limit", TextRanges, 1, 0, {0x11, 0x0B}},
        {"text ranges, on a closed upper limit", TextRanges, 1, 0, {0x11, 0xC8}},
        {"text ranges, open to the top", TextRanges, 1, 0, {0x11, 0xC9}},
        {"text table, on an open lower limit",
         [&](Model& m) { return Texts(m, {TextScale(L{5, INTERVAL_OPEN}, L{9}, u"Above")}); }, 1, 0, {0x11, 0x05}},
        {"text table, on an open upper limit",
         [&](Model& m) { return Texts(m, {TextScale(L{0}, L{5, INTERVAL_OPEN}, u"Below")}); }, 1, 0, {0x11, 0x05}},
        {"text table, the default text", [&](Model& m) { return Texts(m, onOff(), u"Unknown"); }, 1, 0, {0x11, 0x07}},
        {"text table, no text for the value", [&](Model& m) { return Texts(m, onOff()); }, 1, 0, {0x11, 0x07}},
        {"text table with a unit", [&](Model& m) { return Texts(m, onOff(), std::nullopt, DATATYPE_A_UINT32, u"u"); },
         1, 0, {0x11, 0x01}},
        {"text table of a signed number",
         [](Model& m) {
             // -100 lies in the first scale; read unsigned, the byte would be 156 and miss both
             // scales.
             return Texts(m, {TextScale(L{-128}, L{-1}, u"Negative"), TextScale(L{0}, L{127}, u"Positive")},
                          std::nullopt, DATATYPE_A_INT32);
         },
         1, 0, {0x11, 0x9C}},
        {"text table with a scale without text, before it",
         [](Model& m) { return Texts(m, {TextScale(L{0}, L{5}, u"A"), TextScale(L{6}, L{9}, std::nullopt)}); }, 1, 0,
         {0x11, 0x03}},
        {"text table with a scale without text, on it",
         [](Model& m) { return Texts(m, {TextScale(L{0}, L{5}, u"A"), TextScale(L{6}, L{9}, std::nullopt)}); }, 1, 0,
         {0x11, 0x08}},
        {"mapping asked for, identical", [](Model& m) { return m.Uint(u"D", 8); }, 1, 0, {0x11, 0x02}, false, true},
        {"beyond the response", [](Model& m) { return m.Uint(u"D", 16); }, 1, 0, {0x11, 0x22}},
        {"far beyond the response", [](Model& m) { return m.Uint(u"D", 8); }, 0xFFFFFFF0u, 0, {0x11, 0x22}},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case keeps a plan from one case out of the next.
        Model m;
        CZovODXDataObjectProp* dop = c.dop(m);
        // Called once per response, so that each has a leading parameter of its own. A V without a
        // byte position is placed behind it, at byte 1.
        const auto lead = [&] { return m.Value(u"Lead", m.Uint(u"LeadDop", 8), 0); };
        // Both responses hold a V with the same DOP, byte and bit; the kind of parameter is the
        // one difference, and it selects the path.
        const CZovODXResponse* value = m.PosResponse(u"RV", {lead(), m.Value(u"V", dop, c.byte, c.bit)});
        const CZovODXResponse* general = m.PosResponse(u"RK", {lead(), m.LengthKey(u"V", dop, c.byte, c.bit)});
        // The general path sets the expectation, including its result code and whether it threw,
        // so cases beyond the response are compared in the same way as good ones.
        const NodeSeen expected = Decode(*general, c);
        EXPECT_EQ(Decode(*value, c), expected);
        // The second decoding uses the plan kept by the first.
        EXPECT_EQ(Decode(*value, c), expected);
    }
}

// A CODED-CONST is read the same way; a RESERVED with a coded value (the general path) is
// compared alike.
TEST(PlainNumberDecoding, CodedConstLeavesTheNodeTheGeneralPathLeaves) {
    // The constant is given as decimal text, as the model holds it, and matches tells whether the
    // response bytes carry that number.
    struct Case {
        uint32_t bits;
        std::optional<uint32_t> byte;
        uint32_t bit;
        const char16_t* value;
        KVTByteArray response;
        bool matches;
    };
    // 171 is 0xAB and 43981 is 0xABCD. Three bits at bit 5 of 0xA0 are 101, which is 5. Twelve
    // bits at bit 6 of 0xC3C000 are 0xF00, which is 3840.
    const std::vector<Case> cases = {
        {8, 1, 0, u"171", {0x11, 0xAB}, true},
        {8, 1, 0, u"170", {0x11, 0xAB}, false},
        {16, std::nullopt, 0, u"43981", {0x11, 0xAB, 0xCD}, true},
        {3, 1, 5, u"5", {0x11, 0xA0}, true},
        {12, 1, 6, u"3840", {0x11, 0xC3, 0xC0, 0x00}, true},
        {16, 1, 0, u"0", {0x11, 0x00}, false},  // beyond the response
    };
    for (const Case& c : cases) {
        // A constant without a byte position appears as byte 99 in the trace.
        SCOPED_TRACE(::testing::Message() << c.bits << " bits at " << c.byte.value_or(99) << "." << c.bit);
        Model m;
        const auto lead = [&] { return m.Value(u"Lead", m.Uint(u"LeadDop", 8), 0); };
        const CZovODXResponse* constant = m.PosResponse(u"RC", {lead(), m.CodedConst(u"V", c.bits, c.value, c.byte, c.bit)});
        const CZovODXResponse* general =
            m.PosResponse(u"RR", {lead(), m.Reserved(u"V", c.bits, c.byte, c.bit, std::u16string(c.value))});
        // Merely carries the response and the default flags into Decode; the DOP function is null
        // and is not called there.
        const PlainCase asCase{"", nullptr, c.byte, c.bit, c.response};
        NodeSeen expected = Decode(*general, asCase);
        NodeSeen seen = Decode(*constant, asCase);
        // A RESERVED reports no short PDU of its own; its mismatch ends the decoding all the same.
        expected.result = seen.result = 0;
        // Checked against the case itself, since two paths that wrongly agree would pass the
        // comparison that follows.
        EXPECT_EQ(expected.matched, c.matches ? 0 : -1);
        EXPECT_EQ(seen, expected);
        // seen.result was set to 0 above, so this also requires that the repeated decoding itself
        // reports 0.
        EXPECT_EQ(Decode(*constant, asCase), seen);
    }
}

// A CODED-CONST of a plain number is encoded from the bits its plan keeps; the packer's own
// encoding (value object, text, bits), as it was done for every constant, must give the same
// request and node.
TEST(PlainNumberEncoding, KeptCodedConstWritesWhatThePackerWrites) {
    using ParamModel::Std;
    // One constant to encode: its coded type, its value as text, and its place in the request.
    struct Case {
        const char* what;
        // A function, because the coded type is an owning pointer that is given away to the
        // parameter; each call makes a new one.
        std::function<CPtrOwn<CZovODXDiagCodedType>()> codedType;
        std::u16string value;
        std::optional<uint32_t> byte;
        uint32_t bit;
    };
    // 4660 is 0x1234 and -100 in 12 bits is 0xF9C. Four bits end at 15, so 16 does not fit. For
    // values that cannot be encoded the cases name no outcome: whatever the packer does, the kept
    // plan must do as well.
    const std::vector<Case> cases = {
        {"byte", [] { return Std(DATATYPE_A_UINT32, 8); }, u"52", 1, 0},
        {"behind the previous parameter", [] { return Std(DATATYPE_A_UINT32, 16); }, u"4660", std::nullopt, 0},
        {"low byte first", [] { return Std(DATATYPE_A_UINT32, 16, false); }, u"4660", 1, 0},
        {"three bits at bit 5", [] { return Std(DATATYPE_A_UINT32, 3); }, u"5", 1, 5},
        {"bits across bytes", [] { return Std(DATATYPE_A_UINT32, 12); }, u"3840", 1, 6},
        {"masked bits", [] { return Std(DATATYPE_A_UINT32, 8, true, std::nullopt, {true, false, true, true, false}); },
         u"255", 1, 0},
        {"negative two's complement", [] { return Std(DATATYPE_A_INT32, 12); }, u"-100", 1, 0},
        {"too large for its bits", [] { return Std(DATATYPE_A_UINT32, 4); }, u"16", 1, 0},
        {"not a number", [] { return Std(DATATYPE_A_UINT32, 8); }, u"x1", 1, 0},
        {"no coded value", [] { return Std(DATATYPE_A_UINT32, 8); }, u"", 1, 0},
        {"beyond the largest request", [] { return Std(DATATYPE_A_UINT32, 8); }, u"1", 0xFFFFFFF0u, 0},
    };
    // Besides the bytes this records whether encoding threw, so a refusal is compared together
    // with what had been written up to then.
    struct Encoded {
        bool threw = false;
        KVTByteArray bytes;
        std::u16string text;
        uint32_t position = 0, size = 0;
        bool operator==(const Encoded&) const = default;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        const P lead = m.Value(u"Lead", m.Uint(u"LeadDop", 8), 0);
        const P constant = m.CodedConst(u"C", c.codedType(), c.value, c.byte, c.bit);
        // Encodes the lead and then the constant into a new tree and PDU, so the runs share
        // nothing but the parameters and the plans kept with them. The flag chooses between the
        // packer called directly and the normal request encoding.
        const auto encode = [&](bool throughThePacker) {
            Encoded seen;
            CZovKVTDataStructure tree(u"Request");
            // The lead is the client's one value, 17 or 0x11. The constant is left out on purpose,
            // as its value comes from the model.
            tree.fn_CreateNewParameter(u"Lead", u"17");
            CZovKVTPdu pdu;
            try {
                // Has to come first: a constant without a byte position is placed behind what is
                // already in the PDU.
                fn_EncodeRequestParam(nullptr, lead.Get(), &tree, &pdu);
                if (throughThePacker) {
                    // The packer writes into a node it is given, so this path makes the node
                    // itself; on the other path the encoding has to supply it.
                    CZovKVTDataParameter* node = tree.fn_CreateNewParameterDc(u"C");
                    CZovKVTPackExtractPDU packer;
                    packer.fn_PackValue(CZovKVTOdxParamPlan(nullptr, constant.Get()).Get(), pdu, node);
                    packer.fn_SetInternalText(node);
                } else {
                    fn_EncodeRequestParam(nullptr, constant.Get(), &tree, &pdu);
                }
            } catch (...) {
                // The error is only noted. The code below still reads the PDU and the tree, so
                // that partial output is compared too.
                seen.threw = true;
            }
            seen.bytes = pdu.fn_GetBytes();
            // Brings the bytes to the furthest end the PDU has recorded, padding with 0 or
            // cutting, so that the request's real length is compared. A negative end is raised to
            // 0 before the cast, which would otherwise make it a huge size.
            seen.bytes.resize(size_t(std::max(pdu.fn_GetMax(), 0)), 0);
            if (const CZovKVTDataBase* node = tree.fn_GetParameterBySName(u"C")) {
                seen.text = node->fn_GetValueAsString();
                seen.position = node->fn_GetCurrentPduPos();
                seen.size = node->fn_GetCurrentSize();
            }
            return seen;
        };
        const Encoded expected = encode(true);
        const Encoded seen = encode(false);
        // Compared member by member, so a failure names the part that differs; the text is
        // converted to UTF-8 to be readable in the message.
        EXPECT_EQ(seen.threw, expected.threw);
        EXPECT_EQ(seen.bytes, expected.bytes);
        EXPECT_EQ(Zov::Platform::Utf16ToUtf8(seen.text), Zov::Platform::Utf16ToUtf8(expected.text));
        EXPECT_EQ(seen.position, expected.position);
        EXPECT_EQ(seen.size, expected.size);
        // Again from the kept plan.
        EXPECT_EQ(encode(false), seen);
    }
}

// The plain number and its conversion come from the plan kept with the parameter; reading an ECU
// variant changes the DOP in place and advances the model generation.
TEST(PlainNumberDecoding, DopChangedInPlaceIsDecodedAnewOnceTheGenerationAdvances) {
    // One response is decoded again and again while its DOP changes underneath, so each new
    // expectation fails if any part of the former plan survives.
    Model m;
    auto* dop = m.Uint(u"D", 8);
    const CZovODXResponse* response = m.PosResponse(u"R", {m.Value(u"V", dop, 0)});
    const KVTByteArray bytes{0x12, 0x34};
    // Decodes from scratch on every call; only what is kept with the parameter lasts from one call
    // to the next.
    const auto text = [&] { return TextAt(DecodeResponse({response}, bytes, {}).tree.get(), {u"V"}); };
    EXPECT_EQ(text(), u"18");
    // The same text again, now with a plan already kept, so the change below meets a plan in use.
    EXPECT_EQ(text(), u"18");
    // Two bytes are read from here on: 0x1234 is 4660. The generation is advanced after the
    // change, so the next decoding is laid out from the changed DOP.
    ZovODXModelTestAccess::SetDiagCodedType(*dop, ParamModel::Std(DATATYPE_A_UINT32, 16));
    CZovODXEngineCache::AdvanceGeneration();
    EXPECT_EQ(text(), u"4660");
    // Method and physical type change together before one advance: 1 + 2 * 4660 = 9321, printed
    // with six decimals as a float.
    ZovODXModelTestAccess::SetCompuMethod(*dop, CodingModel::MakeLinear({1, 2}));
    ZovODXModelTestAccess::SetPhysicalType(*dop, ParamModel::Physical(DATATYPE_A_FLOAT64));
    CZovODXEngineCache::AdvanceGeneration();
    EXPECT_EQ(text(), u"9321.000000");
    // Back to one byte, with the linear method still in place: 1 + 2 * 18 = 37.
    ZovODXModelTestAccess::SetDiagCodedType(*dop, ParamModel::Std(DATATYPE_A_INT32, 8));
    CZovODXEngineCache::AdvanceGeneration();
    EXPECT_EQ(text(), u"37.000000");
    // The coded number is still 18, which lies in the scale from 0 to 20. The method now yields
    // text, so the physical type has to follow it.
    ZovODXModelTestAccess::SetCompuMethod(
        *dop, CodingModel::MakeMethod(COMPU_TEXTTABLE, {TextScale(L{0}, L{20}, u"Small"), TextScale(L{21}, L{99}, u"Big")}));
    ZovODXModelTestAccess::SetPhysicalType(*dop, ParamModel::Physical(DATATYPE_A_UNICODE2STRING));
    CZovODXEngineCache::AdvanceGeneration();
    EXPECT_EQ(text(), u"Small");
    // The kind of method and the limits stay the same and just the text differs, so a kept copy of
    // the old text would show here.
    ZovODXModelTestAccess::SetCompuMethod(*dop, CodingModel::MakeMethod(COMPU_TEXTTABLE, {TextScale(L{0}, L{20}, u"Few")}));
    CZovODXEngineCache::AdvanceGeneration();
    EXPECT_EQ(text(), u"Few");
}

}  // namespace
