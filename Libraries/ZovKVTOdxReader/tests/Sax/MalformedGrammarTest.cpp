// Malformed services, parameters, complex DOPs, DTCs and special data: each ends the pass with a
// reader code, never with a crash or a half-balanced handler.

#include "LayerLoadSupport.h"

#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace LayerTest;

// One malformed fragment and the code its load must end with. The fragment goes into either
// content or dictionary, and the other one stays empty, so the code can come from one place only.
struct BadCase {
    // Becomes the last part of the gtest name, so it has to be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    std::string content;     // inside BV
    std::string dictionary;  // inside its DIAG-DATA-DICTIONARY-SPEC
    uint32_t code;
};

// Wraps parameters in one complete request, so that the fragment passed in is the only malformed
// part of the document.
std::string InRequest(const std::string& params) {
    return "<REQUESTS><REQUEST ID=\"RQ\"><SHORT-NAME>RQ</SHORT-NAME><PARAMS>" + params + "</PARAMS></REQUEST></REQUESTS>";
}
// Does the same for the children of a service, which follow its SHORT-NAME.
std::string InService(const std::string& content) {
    return "<DIAG-COMMS><DIAG-SERVICE ID=\"DS\"><SHORT-NAME>S</SHORT-NAME>" + content + "</DIAG-SERVICE></DIAG-COMMS>";
}
// Gives the parameter the kind VALUE. Without a known xsi:type the PARAM would be skipped together
// with the bad child under test, and the load would succeed.
std::string Value(const std::string& content) {
    return "<PARAM xsi:type=\"VALUE\"><SHORT-NAME>V</SHORT-NAME>" + content + "</PARAM>";
}
// Places the content inside a DTC with its own ID and SHORT-NAME, three levels below DTC-DOPS, for
// the dictionary side of a case.
std::string Dtc(const std::string& content) {
    return "<DTC-DOPS><DTC-DOP ID=\"DD\"><SHORT-NAME>DD</SHORT-NAME><DTCS><DTC ID=\"D\"><SHORT-NAME>D</SHORT-NAME>" + content +
           "</DTC></DTCS></DTC-DOP></DTC-DOPS>";
}
// Builds depth groups inside one another around a single SD. The outer SDGS is not counted: depth
// 2 gives SDGS, SDG, SDG, SD and then the closing tags in reverse.
std::string NestedSdgs(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<SDG>";
        close += "</SDG>";
    }
    return "<SDGS>" + open + "<SD>deep</SD>" + close + "</SDGS>";
}

// The fixture adds no state. It only ties the parameter type to the suite, and each case loads a
// document of its own.
class MalformedGrammar : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedGrammar, EndsThePassWithItsCode) {
    const BadCase& c = GetParam();
    // Resolve is not called, so the code has to come from the pass itself and not from binding
    // references afterwards.
    auto loaded = Load(c.content, c.dictionary);
    EXPECT_EQ(c.code, loaded->code);
}

// Three families of fault are listed. A reference element without ID-REF and a number that is not
// plain decimal digits both end in ODX_E_VALIDATION, as does 4294967296, which is 2^32 and so one
// more than 32 unsigned bits can hold. UnclosedParam is not well-formed XML, so it ends in
// ODX_E_SAX_PARSE instead. A new case needs its fragment in the place where the grammar reads that
// element, because an element skipped elsewhere would load with code 0.
INSTANTIATE_TEST_SUITE_P(
    Fragments, MalformedGrammar,
    ::testing::Values(
        BadCase{"RequestRefWithoutIdRef", InService("<REQUEST-REF/>"), "", ODX_E_VALIDATION},
        BadCase{"PosResponseRefWithoutIdRef", InService("<POS-RESPONSE-REFS><POS-RESPONSE-REF/></POS-RESPONSE-REFS>"), "",
                ODX_E_VALIDATION},
        BadCase{"NegResponseRefWithoutIdRef", InService("<NEG-RESPONSE-REFS><NEG-RESPONSE-REF/></NEG-RESPONSE-REFS>"), "",
                ODX_E_VALIDATION},
        BadCase{"DiagCommRefWithoutIdRef", "<DIAG-COMMS><DIAG-COMM-REF/></DIAG-COMMS>", "", ODX_E_VALIDATION},
        BadCase{"DopRefWithoutIdRef", InRequest(Value("<DOP-REF/>")), "", ODX_E_VALIDATION},
        BadCase{"TableRefWithoutIdRef", InRequest("<PARAM xsi:type=\"TABLE-KEY\"><TABLE-REF/></PARAM>"), "",
                ODX_E_VALIDATION},
        BadCase{"TableKeyRefWithoutIdRef", InRequest("<PARAM xsi:type=\"TABLE-STRUCT\"><TABLE-KEY-REF/></PARAM>"), "",
                ODX_E_VALIDATION},
        BadCase{"BytePositionWithBlank", InRequest(Value("<BYTE-POSITION> 1</BYTE-POSITION>")), "", ODX_E_VALIDATION},
        BadCase{"BitPositionWithSign", InRequest(Value("<BIT-POSITION>-1</BIT-POSITION>")), "", ODX_E_VALIDATION},
        BadCase{"BytePositionTooLarge", InRequest(Value("<BYTE-POSITION>4294967296</BYTE-POSITION>")), "",
                ODX_E_VALIDATION},
        BadCase{"RequestBytePosWithPlus",
                InRequest("<PARAM xsi:type=\"MATCHING-REQUEST-PARAM\"><REQUEST-BYTE-POS>+1</REQUEST-BYTE-POS></PARAM>"), "",
                ODX_E_VALIDATION},
        BadCase{"ByteLengthHexadecimal",
                InRequest("<PARAM xsi:type=\"MATCHING-REQUEST-PARAM\"><BYTE-LENGTH>0x2</BYTE-LENGTH></PARAM>"), "",
                ODX_E_VALIDATION},
        BadCase{"ByteSizeLetters", "", "<STRUCTURES><STRUCTURE ID=\"S\"><BYTE-SIZE>two</BYTE-SIZE></STRUCTURE></STRUCTURES>",
                ODX_E_VALIDATION},
        BadCase{"BasicStructureRefWithoutIdRef", "",
                "<END-OF-PDU-FIELDS><END-OF-PDU-FIELD ID=\"F\"><BASIC-STRUCTURE-REF/></END-OF-PDU-FIELD></END-OF-PDU-FIELDS>",
                ODX_E_VALIDATION},
        BadCase{"ItemCountNegative", "",
                "<STATIC-FIELDS><STATIC-FIELD ID=\"F\"><FIXED-NUMBER-OF-ITEMS>-3</FIXED-NUMBER-OF-ITEMS></STATIC-FIELD>"
                "</STATIC-FIELDS>",
                ODX_E_VALIDATION},
        BadCase{"CaseStructureRefWithoutIdRef", "",
                "<MUXS><MUX ID=\"M\"><CASES><CASE><STRUCTURE-REF/></CASE></CASES></MUX></MUXS>", ODX_E_VALIDATION},
        BadCase{"SwitchKeyDopRefWithoutIdRef", "",
                "<MUXS><MUX ID=\"M\"><SWITCH-KEY><DATA-OBJECT-PROP-REF/></SWITCH-KEY></MUX></MUXS>", ODX_E_VALIDATION},
        BadCase{"TableRowRefWithoutIdRef", "", "<TABLES><TABLE ID=\"T\"><TABLE-ROW-REF/></TABLE></TABLES>",
                ODX_E_VALIDATION},
        BadCase{"KeyDopRefWithoutIdRef", "", "<TABLES><TABLE ID=\"T\"><KEY-DOP-REF/></TABLE></TABLES>", ODX_E_VALIDATION},
        BadCase{"DtcRefWithoutIdRef", "", "<DTC-DOPS><DTC-DOP ID=\"DD\"><DTCS><DTC-REF/></DTCS></DTC-DOP></DTC-DOPS>",
                ODX_E_VALIDATION},
        BadCase{"TroubleCodeHexadecimal", "", Dtc("<TROUBLE-CODE>0x1234</TROUBLE-CODE>"), ODX_E_VALIDATION},
        BadCase{"LevelNegative", "", Dtc("<LEVEL>-1</LEVEL>"), ODX_E_VALIDATION},
        BadCase{"EnvDataRefWithoutIdRef", "",
                "<ENV-DATA-DESCS><ENV-DATA-DESC ID=\"E\"><ENV-DATAS><ENV-DATA-REF/></ENV-DATAS></ENV-DATA-DESC>"
                "</ENV-DATA-DESCS>",
                ODX_E_VALIDATION},
        BadCase{"DtcValueWithLetters", "",
                "<ENV-DATAS><ENV-DATA ID=\"E\"><DTC-VALUES><DTC-VALUE>1a</DTC-VALUE></DTC-VALUES></ENV-DATA></ENV-DATAS>",
                ODX_E_VALIDATION},
        // Groups nest in themselves: a hostile depth is refused before anyone has to walk it.
        BadCase{"SpecialDataNestedTooDeep", InService(NestedSdgs(CZovHandlerDlcLoad::MAX_SDG_DEPTH + 1)), "",
                ODX_E_VALIDATION},
        BadCase{"UnclosedParam", "<REQUESTS><REQUEST ID=\"RQ\"><PARAMS><PARAM xsi:type=\"VALUE\"></PARAMS></REQUEST></REQUESTS>",
                "", ODX_E_SAX_PARSE}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Counterpart of SpecialDataNestedTooDeep: MAX_SDG_DEPTH groups load and one more is refused,
// which fixes the limit from both sides. As a plain TEST it uses the name only as a suite label
// and not the fixture class; the parameterised cases register under Fragments/MalformedGrammar, so
// the two do not clash.
TEST(MalformedGrammar, SpecialDataUpToTheLimitLoads) {
    auto loaded = Load(InService(NestedSdgs(CZovHandlerDlcLoad::MAX_SDG_DEPTH)));
    EXPECT_EQ(0u, loaded->code);
}

}  // namespace
