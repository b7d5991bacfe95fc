// The parameter grammar: PARAM dispatches on its "xsi:type" to one of eight kinds; fragments in a
// request, and what the request holds once the references are resolved.

#include "LayerLoadSupport.h"

#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace LayerTest;

// Builds exactly one request around the parameters, which is what lets the tests fetch it with
// Only afterwards.
std::string RequestXml(const std::string& params) {
    return "<REQUESTS><REQUEST ID=\"RQ\"><SHORT-NAME>RQ</SHORT-NAME><PARAMS>" + params +
           "</PARAMS></REQUEST></REQUESTS>";
}

// An inline coded type for the kinds that carry one themselves instead of naming a DOP. The
// expected texts show it as ct=1/8: code 1 for A_UINT32 and a length of 8 bits.
const std::string kU8Type =
    "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\" xsi:type=\"STANDARD-LENGTH-TYPE\"><BIT-LENGTH>8</BIT-LENGTH>"
    "</DIAG-CODED-TYPE>";

// A table TAB (rows TAB_R1, TAB_R2) keyed by U8, and a structure ST.
const std::string kTable =
    "<STRUCTURES><STRUCTURE ID=\"ST\"><SHORT-NAME>St</SHORT-NAME><PARAMS/></STRUCTURE></STRUCTURES>"
    "<TABLES><TABLE ID=\"TAB\"><SHORT-NAME>Tab</SHORT-NAME><KEY-DOP-REF ID-REF=\"DOP_U8\"/>"
    "<TABLE-ROW ID=\"TAB_R1\"><SHORT-NAME>R1</SHORT-NAME><KEY>1</KEY><STRUCTURE-REF ID-REF=\"ST\"/></TABLE-ROW>"
    "<TABLE-ROW ID=\"TAB_R2\"><SHORT-NAME>R2</SHORT-NAME><KEY>2</KEY><STRUCTURE-REF ID-REF=\"ST\"/></TABLE-ROW>"
    "</TABLE></TABLES>";

// One PARAMS fragment and the text that describes the parameters loaded from it.
struct ParamCase {
    const char* name;
    std::string params;
    // Parameters are joined by " | " in document order. After the kind and short name comes
    // @byte.bit, where a missing byte position prints as "-" and a missing bit position as 0, so
    // "@2.3" is byte 2, bit 3 and "@-.0" has neither element. A "-" after dop, ct, table or row
    // likewise means that nothing was given.
    std::string expected;
};

// Stateless fixture that binds ParamCase to the suite.
class ParamKindLoad : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamKindLoad, LoadEachKindWithItsChildren) {
    const ParamCase& c = GetParam();
    // The table and structure are loaded for every case, so kinds that refer to TAB or its rows
    // find their targets. The DOP named DOP_U8 is not part of kTable and comes with the document
    // that Load builds around the fragments.
    auto loaded = Load(RequestXml(c.params), kTable);
    ASSERT_EQ(0u, loaded->code);
    // An empty text means that every reference was bound. This has to come before the description,
    // which prints the names of targets, such as dop=U8 or key=Key, and not the IDs written in the
    // document.
    ASSERT_EQ("", loaded->Resolve());
    CPtrOwn<CZovODXRequest> request = loaded->Only<CZovODXRequest>();
    // The request is dereferenced next, so a missing one has to stop the test here.
    ASSERT_TRUE(request);
    EXPECT_EQ(c.expected, DescribeParams(*request, loaded->Layer()));
}

// Several expectations rest on details of the input. An empty BYTE-LENGTH loads as 0, and
// REQUEST-BYTE-POS may be negative. The constant " 7 " keeps its blanks, so "pcv= 7  dop" holds
// one blank of the value and one separator. In UnknownKindsAreSkipped the unknown parameters carry
// a reference to NOWHERE and a BYTE-POSITION of x; the case passes only if their children are
// skipped as well, since reading x as a position would end the load with a validation error.
INSTANTIATE_TEST_SUITE_P(
    Fragments, ParamKindLoad,
    ::testing::Values(
        ParamCase{"CodedConst",
                  "<PARAM SEMANTIC=\"SERVICE-ID\" xsi:type=\"CODED-CONST\"><SHORT-NAME>SID</SHORT-NAME>"
                  "<BYTE-POSITION>0</BYTE-POSITION><CODED-VALUE>0x22</CODED-VALUE>" + kU8Type + "</PARAM>",
                  "CODED-CONST SID @0.0 cv=0x22 ct=1/8"},
        ParamCase{"MatchingRequestParamWithoutBytePosition",
                  "<PARAM xsi:type=\"MATCHING-REQUEST-PARAM\"><SHORT-NAME>M</SHORT-NAME>"
                  "<REQUEST-BYTE-POS>-1</REQUEST-BYTE-POS><BYTE-LENGTH></BYTE-LENGTH></PARAM>",
                  "MATCHING-REQUEST-PARAM M @-.0 rbp=-1 len=0"},
        ParamCase{"PhysConstKeepsItsTextAsWritten",
                  "<PARAM xsi:type=\"PHYS-CONST\"><SHORT-NAME>P</SHORT-NAME><BYTE-POSITION>1</BYTE-POSITION>"
                  "<PHYS-CONSTANT-VALUE> 7 </PHYS-CONSTANT-VALUE><DOP-REF ID-REF=\"DOP_U8\"/></PARAM>",
                  "PHYS-CONST P @1.0 pcv= 7  dop=U8"},
        ParamCase{"ValueByShortNameWithDefault",
                  "<PARAM xsi:type=\"VALUE\"><SHORT-NAME>V</SHORT-NAME><LONG-NAME>Value</LONG-NAME><DESC><p>x</p></DESC>"
                  "<BYTE-POSITION>2</BYTE-POSITION><BIT-POSITION>3</BIT-POSITION><DOP-SNREF SHORT-NAME=\"U8\"/>"
                  "<PHYSICAL-DEFAULT-VALUE>255</PHYSICAL-DEFAULT-VALUE></PARAM>",
                  "VALUE V @2.3 dop=U8 default=255"},
        ParamCase{"ValueWithoutDop", "<PARAM xsi:type=\"VALUE\"><SHORT-NAME>V</SHORT-NAME></PARAM>",
                  "VALUE V @-.0 dop=- default="},
        ParamCase{"Reserved",
                  "<PARAM xsi:type=\"RESERVED\"><SHORT-NAME>R</SHORT-NAME><BYTE-POSITION>3</BYTE-POSITION>"
                  "<BIT-POSITION>4</BIT-POSITION><BIT-LENGTH>4</BIT-LENGTH><CODED-VALUE>0</CODED-VALUE>" + kU8Type +
                      "</PARAM>",
                  "RESERVED R @3.4 bits=4 cv=0 ct=1/8"},
        ParamCase{"LengthKeyIsATargetOfReferences",
                  "<PARAM xsi:type=\"LENGTH-KEY\" ID=\"LK\"><SHORT-NAME>Len</SHORT-NAME><BYTE-POSITION>1</BYTE-POSITION>"
                  "<DOP-REF ID-REF=\"DOP_U8\"/></PARAM>",
                  "LENGTH-KEY Len @1.0 id=LK dop=U8"},
        ParamCase{"TableKeyByTableAndTableStruct",
                  "<PARAM xsi:type=\"TABLE-KEY\" ID=\"TK\"><SHORT-NAME>Key</SHORT-NAME><BYTE-POSITION>1</BYTE-POSITION>"
                  "<TABLE-REF ID-REF=\"TAB\"/></PARAM>"
                  "<PARAM xsi:type=\"TABLE-STRUCT\"><SHORT-NAME>Row</SHORT-NAME><BYTE-POSITION>2</BYTE-POSITION>"
                  "<TABLE-KEY-REF ID-REF=\"TK\"/></PARAM>",
                  "TABLE-KEY Key @1.0 id=TK table=Tab row=- | TABLE-STRUCT Row @2.0 key=Key"},
        ParamCase{"TableKeyWithFixedRow",
                  "<PARAM xsi:type=\"TABLE-KEY\" ID=\"TK\"><SHORT-NAME>Key</SHORT-NAME>"
                  "<TABLE-ROW-REF ID-REF=\"TAB_R2\"/></PARAM>",
                  "TABLE-KEY Key @-.0 id=TK table=- row=R2"},
        // Kinds the grammar does not know, and a PARAM without a kind, are left out of the list.
        ParamCase{"UnknownKindsAreSkipped",
                  "<PARAM xsi:type=\"SYSTEM\" SYSPARAM=\"TIMESTAMP\"><SHORT-NAME>S</SHORT-NAME>"
                  "<DOP-REF ID-REF=\"NOWHERE\"/></PARAM>"
                  "<PARAM><SHORT-NAME>NoKind</SHORT-NAME><BYTE-POSITION>x</BYTE-POSITION></PARAM>"
                  "<PARAM xsi:type=\"NRC-CONST\"><SHORT-NAME>N</SHORT-NAME></PARAM>"
                  "<PARAM xsi:type=\"VALUE\"><SHORT-NAME>V</SHORT-NAME><DOP-REF ID-REF=\"DOP_U8\"/></PARAM>",
                  "VALUE V @-.0 dop=U8 default="},
        // The kinds' names are type-map entries: as elements inside a PARAM they are skipped.
        ParamCase{"KindNameAsElementIsSkipped",
                  "<PARAM xsi:type=\"CODED-CONST\"><SHORT-NAME>C</SHORT-NAME><CODED-VALUE>1</CODED-VALUE>"
                  "<CODED-CONST><CODED-VALUE>2</CODED-VALUE></CODED-CONST></PARAM>",
                  "CODED-CONST C @-.0 cv=1 ct=-"}),
    [](const ::testing::TestParamInfo<ParamCase>& info) { return std::string(info.param.name); });

// The same three parameters, of mixed kinds, go into a positive response, a negative response and
// a structure. The RESERVED one in the middle would show up if the kinds were collected separately
// and then joined.
TEST(ParamLoad, ParamsKeepDocumentOrderInEveryContainer) {
    const std::string params =
        "<PARAMS><PARAM xsi:type=\"VALUE\"><SHORT-NAME>A</SHORT-NAME></PARAM>"
        "<PARAM xsi:type=\"RESERVED\"><SHORT-NAME>B</SHORT-NAME></PARAM>"
        "<PARAM xsi:type=\"VALUE\"><SHORT-NAME>C</SHORT-NAME></PARAM></PARAMS>";
    auto loaded = Load("<POS-RESPONSES><POS-RESPONSE ID=\"POS\"><SHORT-NAME>POS</SHORT-NAME>" + params +
                       "</POS-RESPONSE></POS-RESPONSES><NEG-RESPONSES><NEG-RESPONSE ID=\"NEG\"><SHORT-NAME>NEG</SHORT-NAME>" +
                       params + "</NEG-RESPONSE></NEG-RESPONSES>",
                       "<STRUCTURES><STRUCTURE ID=\"ST\"><SHORT-NAME>St</SHORT-NAME>" + params +
                           "</STRUCTURE></STRUCTURES>");
    ASSERT_EQ(0u, loaded->code);
    ASSERT_EQ("", loaded->Resolve());
    // Asking for the base class finds all three containers in one loop, whatever their own type.
    for (const auto& container : loaded->Created<CZovODXParamContainer>()) {
        // Borrowed pointer: container keeps the object alive for this round of the loop.
        auto* params3 = container.Get();
        // Must be an ASSERT, because the indexes 0 to 2 below are dereferenced at once.
        ASSERT_EQ(3u, params3->GetParamCount());
        EXPECT_EQ(u"A", params3->GetParamByIndex(0)->GetShortName());
        EXPECT_EQ(u"B", params3->GetParamByIndex(1)->GetShortName());
        EXPECT_EQ(u"C", params3->GetParamByIndex(2)->GetShortName());
    }
    // Without this count the test would also pass if no container had been created and the loop
    // had never run.
    EXPECT_EQ(3u, loaded->Created<CZovODXParamContainer>().size());
}

// A known kind and an unknown one follow each other, since they take different ways through the
// handler. Whatever either pushes has to be popped again at its end tag, and a skipped parameter
// must not pop what it never pushed.
TEST(ParamLoad, TypedParamLeavesTheStacksBalanced) {
    auto loaded = Load(RequestXml("<PARAM xsi:type=\"CODED-CONST\"><SHORT-NAME>C</SHORT-NAME>" + kU8Type +
                               "</PARAM><PARAM xsi:type=\"UNKNOWN\"><SHORT-NAME>X</SHORT-NAME></PARAM>"));
    ASSERT_EQ(0u, loaded->code);
    // A depth other than 0 after a successful pass means that some start and end handling do not
    // match, which later elements would meet as a wrong parent object.
    EXPECT_EQ(0u, loaded->handler->GetObjectStackDepth());
    EXPECT_EQ(0u, loaded->handler->GetIntStackDepth());
}

// TABLE-ROW-REF is an element of tables as well as of TABLE-KEY parameters, and the handler keeps
// a collector for the rows of tables. A reference read inside a PARAM must stay with that
// parameter, or it would turn up in a table as an extra row. Nothing is resolved here, so TAB_R1
// need not exist.
TEST(ParamLoad, TableKeyRowReferenceDoesNotReachTheTableCollector) {
    auto loaded = Load(RequestXml("<PARAM xsi:type=\"TABLE-KEY\" ID=\"TK\"><SHORT-NAME>Key</SHORT-NAME>"
                               "<TABLE-ROW-REF ID-REF=\"TAB_R1\"/></PARAM>"));
    ASSERT_EQ(0u, loaded->code);
    EXPECT_TRUE(loaded->handler->GetTableRows().GetRefs().IsEmpty());
}

}  // namespace

namespace {

// The instruction stands inside PARAM, within the request, and must be attached to the innermost
// object. Its target, Scaling, becomes the name of the collection, and intFactor="10" becomes the
// single entry in it.
TEST(ParamLoad, ProcessingInstructionInsideAParamGoesToTheParam) {
    using namespace LayerTest;
    auto loaded = Load("<REQUESTS><REQUEST ID=\"RQ\"><SHORT-NAME>RQ</SHORT-NAME><PARAMS>"
                       "<PARAM xsi:type=\"VALUE\"><SHORT-NAME>V</SHORT-NAME><?Scaling intFactor=\"10\"?></PARAM>"
                       "</PARAMS></REQUEST></REQUESTS>");
    ASSERT_EQ(0u, loaded->code);
    CPtrOwn<CZovODXRequest> request = loaded->Only<CZovODXRequest>();
    // The null check comes first, so the count is read only from an existing request, and index 0
    // is valid afterwards.
    ASSERT_TRUE(request && request->GetParamCount() == 1);
    // The reference is borrowed from the request, so request has to stay in scope until the last
    // check.
    CZovODXParam& param = *request->GetParamByIndex(0);
    ASSERT_EQ(1u, param.GetParaInfoCollectionCount());
    EXPECT_EQ(u"Scaling", param.GetParaInfoCollectionByIndex(0)->GetName());
    ASSERT_EQ(1u, param.GetParaInfoCollectionByIndex(0)->GetAddParaInfoCount());
    EXPECT_EQ(u"10", param.GetParaInfoCollectionByIndex(0)->GetAddParaInfoByIndex(0)->GetValue());
}

}  // namespace
