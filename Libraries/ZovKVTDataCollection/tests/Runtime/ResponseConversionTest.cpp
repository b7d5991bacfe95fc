// Decoded responses of the sample database converted into StdResponse (200) records, checked
// byte for byte as the server writes them, with the project nodes the full way makes.

#include "Runtime/ResponseTestSupport.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>
#include <ZovKVTOdxReader/Testing/ZovODXModelSetters.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXPosResponse.h>
#include <Zov/Platform/Text.h>



using namespace ResponseTest;

namespace {

// Converts decoded ODX answers into the 200 messages for the client and compares them with records
// assembled by hand. The full way creates the project nodes an answer needs and announces them;
// the legacy way reports the nodes already configured and creates none. A test sets up a Project,
// decodes an answer's bytes, converts the result, then compares announcements through Describe and
// messages through Sent. New nodes take rising ids from 1001, so the expected ids follow the order
// of creation and change with it. A second fixture runs the full way on a small database with
// further kinds of descriptions.
constexpr const char16_t* kEcuStatus = u"BV_DemoEcu.DS_ReadEcuStatus";
constexpr const char16_t* kEcuStatusResponse = u"BV_DemoEcu.PR_ReadEcuStatus";
constexpr const char16_t* kDtcService = u"BV_DemoEcu.DS_ReadDtcByStatusMask";
constexpr const char16_t* kDtcResponseName = u"BV_DemoEcu.PR_ReadDtcByStatusMask";
constexpr const char16_t* kNegative = u"BV_DemoEcu.NR_General";
// The time expected in the records of answers made by Decode. Its four bytes differ, so a wrong
// byte order would show in the comparison.
constexpr int64_t kStamp = 0x01020304;

class ResponseConversionTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so a database that did not load is
    // reported with its own reason and not through a missing service.
    void SetUp() override { ASSERT_EQ(Database().LoadCode(), 0u) << Database().Failure(); }

    // An answer to the request 22 F1 A0. The bytes 04 D2 are 1234, which the database scales to
    // 12.340000 V, and the last byte is the session: 3 reads as "Extended" and 1 as "Default".
    // Tests that change only the session get the same nodes with another text.
    KVTDataResponseList EcuStatus(uint8_t session = 3) {
        CZovODXService* service = OdxService(u"ReadEcuStatus");
        KVTDataResponseList list;
        list.push_back(Decode(*service, kEcuStatusResponse, {0x62, 0xF1, 0xA0, 0x04, 0xD2, session}, {0x22, 0xF1, 0xA0}));
        return list;
    }

    // An empty option list means no selection: all decoded parameters get their units. A filled
    // one names the project ids wanted, so it is of use only once an earlier conversion has made
    // the nodes.
    std::vector<StdResponseMessage> Full(Project& p, const std::u16string& odxService, const KVTDataResponseList& decoded,
                                         std::vector<OdxStructureCountMessage>& announcements,
                                         const std::vector<DataMessage>& options = {}) {
        // The ODX model is read under the container's lock, taken shared after the project lock.
        return CZovKVTResponseConversion::fn_ConvertResponsesFull(*OdxService(odxService), *p.service, decoded,
                                                                  fn_CreateResponseOptions(options), p.project, lock,
                                                                  announcements, &Database().Container()->GetLock());
    }

    // Stands in for the project lock and counts how often it is taken.
    CountingLock lock;
};

// A structure with a scaled value and a text-table value: the first conversion makes the
// response entry, its root and a node per decoded parameter, announced in tree order.
TEST_F(ResponseConversionTest, FullWayMakesAndAnnouncesTheNodesOfAStructure) {
    Project p(kEcuStatus);
    std::vector<OdxStructureCountMessage> announcements;
    const std::vector<StdResponseMessage> messages = Full(p, u"ReadEcuStatus", EcuStatus(), announcements);

    ASSERT_EQ(announcements.size(), 1u);
    // Each row reads kind, parent id, own id and name, the order in which AddEntry takes them.
    // Kind 13 is a positive response, 6 a structure and 5 a parameter. A parent comes before its
    // children, so a reader can add the rows one by one.
    EXPECT_EQ(Describe(announcements[0]), (std::vector<std::string>{
                                              "13 2 1001 BV_DemoEcu.PR_ReadEcuStatus",
                                              "6 1001 1002 BV_DemoEcu.PR_ReadEcuStatus",
                                              "5 1002 1003 SID_PR",
                                              "5 1002 1004 DataIdentifier",
                                              "6 1002 1005 EcuStatus",
                                              "5 1005 1006 SupplyVoltage",
                                              "5 1005 1007 ActiveSession",
                                          }));
    // The ids start after 1000 and seven nodes were made, hence 1007.
    EXPECT_EQ(p.project.GetLastIdServer(), 1007);
    ASSERT_NE(p.project.GetResponseById(1001), nullptr);
    EXPECT_FALSE(p.project.GetResponseById(1001)->GetNegResponse());
    EXPECT_NE(p.project.GetParamById(1006), nullptr);
    // The lock is taken once for the whole conversion, not once for each node made.
    EXPECT_EQ(lock.locks, 1);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].hasChildren);
    EXPECT_TRUE(messages[0].isLast);
    // Both forms of the record are compared, with and without the second bytes of a unit, from the
    // same converted message.
    for (const bool secondBytes : {false, true}) {
        // The arguments are the id, the time, the number of units, the units and the number of
        // child messages. Record 1002 has three units but one child, because only the container
        // 1005 is followed by a record of its own. A parent is written before its children.
        const std::vector<uint8_t> expected = Concat({
            Message200(1001, kStamp, 1, {Container(1002)}, 1, secondBytes),
            Message200(1002, kStamp, 3, {Value(1003, u"98"), Value(1004, u""), Container(1005)}, 1, secondBytes),
            Message200(1005, kStamp, 2, {Value(1006, u"12.340000", u"V"), Value(1007, u"Extended")}, 0, secondBytes),
        });
        EXPECT_EQ(Hex(Sent(messages[0], secondBytes)), Hex(expected)) << "second bytes " << secondBytes;
    }
}

TEST_F(ResponseConversionTest, SecondExecutionMakesNothingNew) {
    Project p(kEcuStatus);
    std::vector<OdxStructureCountMessage> announcements;
    const auto first = Full(p, u"ReadEcuStatus", EcuStatus(3), announcements);
    // Emptied so that what the list holds afterwards can only come from the second execution,
    // which is expected to add not even an empty announcement.
    announcements.clear();
    const auto second = Full(p, u"ReadEcuStatus", EcuStatus(1), announcements);
    EXPECT_TRUE(announcements.empty());
    EXPECT_EQ(p.project.GetLastIdServer(), 1007);
    ASSERT_EQ(second.size(), 1u);
    // The ids are those of the first execution; just the session text differs, "Default" for 1.
    EXPECT_EQ(Hex(Sent(second[0], false)),
              Hex(Concat({Message200(1001, kStamp, 1, {Container(1002)}, 1, false),
                          Message200(1002, kStamp, 3, {Value(1003, u"98"), Value(1004, u""), Container(1005)}, 1, false),
                          Message200(1005, kStamp, 2, {Value(1006, u"12.340000", u"V"), Value(1007, u"Default")}, 0, false)})));
}

// Options name the parameters the client wants; containers keep their units and children.
TEST_F(ResponseConversionTest, OptionsSelectTheParametersThatGetUnits) {
    Project p(kEcuStatus);
    std::vector<OdxStructureCountMessage> announcements;
    // This first conversion exists to create the nodes, because the options below name their ids
    // 1003 (SID_PR) and 1007 (ActiveSession).
    Full(p, u"ReadEcuStatus", EcuStatus(), announcements);
    const auto filtered = Full(p, u"ReadEcuStatus", EcuStatus(), announcements,
                               {DataMessage{1003, 0, {}}, DataMessage{1007, 0, {}}});
    ASSERT_EQ(filtered.size(), 1u);
    // Compared with the unfiltered answer, 1004 and 1006 are gone and the unit counts fall from 3
    // to 2 and from 2 to 1. The containers 1002 and 1005 stay although no option names them, since
    // the client needs them to reach 1007.
    EXPECT_EQ(Hex(Sent(filtered[0], true)),
              Hex(Concat({Message200(1001, kStamp, 1, {Container(1002)}, 1, true),
                          Message200(1002, kStamp, 2, {Value(1003, u"98"), Container(1005)}, 1, true),
                          Message200(1005, kStamp, 1, {Value(1007, u"Extended")}, 0, true)})));
}

// A response entry that exists under its ODX id (a client added it) is used, and a root
// without id is given one and announced.
TEST_F(ResponseConversionTest, ExistingEntryWithoutRootIdGetsARoot) {
    Project p(kEcuStatus);
    // The entry gets id 77 and no root structure below it, which is the state under test.
    ASSERT_TRUE(p.project.AddEntry(13, 2, 77, kEcuStatusResponse, u""));
    std::vector<OdxStructureCountMessage> announcements;
    const auto messages = Full(p, u"ReadEcuStatus", EcuStatus(), announcements);
    ASSERT_EQ(announcements.size(), 1u);
    const std::vector<std::string> described = Describe(announcements[0]);
    ASSERT_FALSE(described.empty());
    // The announcement starts with the root, since the response entry was there before. The root
    // takes the first new id, 1001, and hangs below 77.
    EXPECT_EQ(described[0], "6 77 1001 BV_DemoEcu.PR_ReadEcuStatus");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].responseId, 77);
}

// Nodes that the client made of another kind than the decoded data (a field where the answer
// holds a structure, a multiplexer where it holds a parameter) are skipped; the rest converts.
TEST_F(ResponseConversionTest, NodeOfAnotherKindIsSkipped) {
    Project p(kEcuStatus);
    // EcuStatus is added as a field (7) and SID_PR as a multiplexer (16), where the answer holds a
    // structure and a parameter. Of the three decoded children only DataIdentifier is left; it
    // gets the new id 1001, and the root has one unit and no child message.
    ASSERT_TRUE(p.project.AddEntry(13, 2, 20, kEcuStatusResponse, u""));
    ASSERT_TRUE(p.project.AddEntry(6, 20, 21, u"root", u""));
    ASSERT_TRUE(p.project.AddEntry(7, 21, 22, u"EcuStatus", u""));
    ASSERT_TRUE(p.project.AddEntry(16, 21, 23, u"SID_PR", u""));
    std::vector<OdxStructureCountMessage> announcements;
    const auto messages = Full(p, u"ReadEcuStatus", EcuStatus(), announcements);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Hex(Sent(messages[0], false)),
              Hex(Concat({Message200(20, kStamp, 1, {Container(21)}, 1, false),
                          Message200(21, kStamp, 1, {Value(1001, u"")}, 0, false)})));
}

// A response whose parameters the test gives: the conversion looks the decoded children up in it.
struct GivenResponse : CZovODXPosResponse {
    // The raw pointers go into owning holders inside the list, so a caller creates a parameter
    // with new and does not delete it.
    explicit GivenResponse(const std::vector<CZovODXParam*>& params) {
        ParamList list;
        for (CZovODXParam* param : params) list.AddTail(Zov::Pointer::CPtrOwn<CZovODXParam>(param));
        setParams(list);
    }
};

// A decoded child whose ODX parameter has a DOP of no kind the conversion knows (here none) is
// skipped, also where the client made a project node of its name; a child without an ODX
// parameter is a plain parameter.
TEST_F(ResponseConversionTest, AChildWhoseDopIsOfAnotherKindIsSkippedEvenWithANode) {
    Project p(kEcuStatus);
    ASSERT_TRUE(p.project.AddEntry(13, 2, 20, kEcuStatusResponse, u""));
    ASSERT_TRUE(p.project.AddEntry(6, 20, 21, u"root", u""));
    // Without this node, leaving out "Odd" could be put down to a missing entry. With it, the DOP
    // is the only reason left.
    ASSERT_TRUE(p.project.AddEntry(5, 21, 22, u"Odd", u""));
    // No DOP is set on this parameter, and it is the only one the given response knows; "Plain"
    // has no counterpart there.
    auto* odd = new ZovODXTesting::Value();
    odd->setShortName(u"Odd");
    GivenResponse response({odd});
    CZovKVTDataResponse decoded;
    decoded.fn_SetResponseId(kEcuStatusResponse);
    CZovKVTDataStructure* data = decoded.fn_CreateNewDataStructure();
    data->fn_CreateNewParameterDc(u"Odd")->fn_SetValue(u"1");
    data->fn_CreateNewParameterDc(u"Plain")->fn_SetValue(u"2");
    CZovKVTConfigResponseEx* entry = p.project.GetResponseById(20);
    ASSERT_NE(entry, nullptr);
    StdResponseMessage message;
    OdxStructureCountMessage announcements;
    // Converts one response directly, so that the hand-made ODX response can be passed in place of
    // one found in the database.
    CZovKVTResponseConversion::fn_ConvertResponse(nullptr, decoded, *entry, 20, message, &response, announcements, {},
                                                  p.project);
    // Only "Plain" gets a new node. "Odd" yields no unit even though node 22 exists, so the root's
    // record has a single unit. The time is 0 because the response was made by hand and given
    // none.
    EXPECT_EQ(Describe(announcements), std::vector<std::string>{"5 21 1001 Plain"});
    EXPECT_EQ(Hex(Sent(message, false)), Hex(Concat({Message200(20, 0, 1, {Container(21)}, 1, false),
                                                      Message200(21, 0, 1, {Value(1001, u"2")}, 0, false)})));
}

TEST_F(ResponseConversionTest, NegativeResponseMakesANegativeEntry) {
    Project p(kEcuStatus);
    CZovODXService* service = OdxService(u"ReadEcuStatus");
    KVTDataResponseList decoded;
    // 7F marks a negative response, 22 repeats the service of the request and 31 is the response
    // code.
    decoded.push_back(Decode(*service, kNegative, {0x7F, 0x22, 0x31}, {0x22, 0xF1, 0xA0}));
    std::vector<OdxStructureCountMessage> announcements;
    const auto messages = Full(p, u"ReadEcuStatus", decoded, announcements);
    ASSERT_EQ(announcements.size(), 1u);
    ASSERT_FALSE(announcements[0].items.empty());
    // The kind is 14 where a positive response has 13; the parent and the first new id are the
    // same as for a positive one.
    EXPECT_EQ(Describe(announcements[0])[0], "14 2 1001 BV_DemoEcu.NR_General");
    ASSERT_NE(p.project.GetResponseById(1001), nullptr);
    EXPECT_TRUE(p.project.GetResponseById(1001)->GetNegResponse());
    ASSERT_EQ(messages.size(), 1u);
}

// A decoded response that no ODX response of the service has is dropped; one without data
// gives an empty message.
TEST_F(ResponseConversionTest, UnmatchedAndEmptyResponses) {
    Project p(kEcuStatus);
    KVTDataResponseList decoded(2);
    // This id belongs to a response of another service, so the lookup among the responses of
    // ReadEcuStatus finds nothing and the first entry yields no message.
    decoded.front().fn_SetResponseId(u"BV_DemoEcu.PR_ReadVin");
    decoded.back().fn_SetResponseId(kEcuStatusResponse);
    decoded.back().fn_SetTimestamp(9);
    std::vector<OdxStructureCountMessage> announcements;
    const auto messages = Full(p, u"ReadEcuStatus", decoded, announcements);
    ASSERT_EQ(messages.size(), 1u);
    // The second response is matched but holds no data structure. Its message keeps id 0 and time
    // 0, so even the timestamp 9 set above does not reach it.
    EXPECT_EQ(Hex(Sent(messages[0], false)), Hex(Message200(0, 0, 0, {}, 0, false)));
}

// The DTC service: a field of DTC records; each record's DTC description names the DTC its
// trouble code selects. A code that no DTC has decodes without "$Trouble code": its description's
// container unit has no child message.
TEST_F(ResponseConversionTest, FieldOfDtcRecords) {
    Project p(kDtcService);
    CZovODXService* service = OdxService(u"ReadDtcByStatusMask");
    KVTDataResponseList decoded;
    // After the three leading bytes each record takes four: a trouble code of three and a status.
    // The code 01 00 00 is 65536, the DTC P0100, with status 2F, which is 47; 12 34 56 matches no
    // DTC and has status 8.
    decoded.push_back(Decode(*service, kDtcResponseName,
                             {0x59, 0x02, 0xFF, 0x01, 0x00, 0x00, 0x2F, 0x12, 0x34, 0x56, 0x08},
                             {0x19, 0x02, 0xFF}));
    std::vector<OdxStructureCountMessage> announcements;
    const auto messages = Full(p, u"ReadDtcByStatusMask", decoded, announcements);
    ASSERT_EQ(announcements.size(), 1u);
    // Both records share the item node 1007, so the second one adds no rows. Kind 7 is a field, 8
    // its item, 15 a DTC description and 11 a DTC. StatusOfDtc gets 1014 because the branch of the
    // DTC before it is numbered first.
    EXPECT_EQ(Describe(announcements[0]), (std::vector<std::string>{
                                              "13 2 1001 BV_DemoEcu.PR_ReadDtcByStatusMask",
                                              "6 1001 1002 BV_DemoEcu.PR_ReadDtcByStatusMask",
                                              "5 1002 1003 SID_PR",
                                              "5 1002 1004 ReportType",
                                              "5 1002 1005 DtcStatusAvailabilityMask",
                                              "7 1002 1006 DtcRecords",
                                              "8 1006 1007 DtcRecord",
                                              "15 1007 1008 Dtc",
                                              "11 1008 1009 P0100",
                                              "5 1009 1010 $Trouble code",
                                              "5 1009 1011 $Display trouble code",
                                              "5 1009 1012 $Text",
                                              "5 1009 1013 $Level",
                                              "5 1007 1014 StatusOfDtc",
                                          }));
    ASSERT_EQ(messages.size(), 1u);
    // The field's record has two units with the same id 1007 and two child messages, one for each
    // decoded record. In the second the container 1008 is still listed, but the number of children
    // is 0, as no description follows it.
    const std::vector<uint8_t> expected = Concat({
        Message200(1001, kStamp, 1, {Container(1002)}, 1, true),
        Message200(1002, kStamp, 4, {Value(1003, u"89"), Value(1004, u""), Value(1005, u"255"), Container(1006)}, 1,
                   true),
        Message200(1006, kStamp, 2, {Container(1007), Container(1007)}, 2, true),
        // First record: P0100 with status 0x2F.
        Message200(1007, kStamp, 2, {Container(1008), Value(1014, u"47")}, 1, true),
        Message200(1008, kStamp, 1, {Container(1009)}, 1, true),
        Message200(1009, kStamp, 4,
                   {Value(1010, u"65536"), Value(1011, u"P0100"), Value(1012, u"Mass or volume air flow circuit"),
                    Value(1013, u"2")},
                   0, true),
        // Second record: 0x123456 is no DTC of the DOP.
        Message200(1007, kStamp, 2, {Container(1008), Value(1014, u"8")}, 0, true),
    });
    EXPECT_EQ(Hex(Sent(messages[0], true)), Hex(expected));
}

// ---- legacy way ---------------------------------------------------------------------------

// A configured tree: the response entry 20 with root 21, the structure EcuStatus (22) with
// SupplyVoltage (23), a parameter the answer lacks (24) and ActiveSession (25).
TEST_F(ResponseConversionTest, LegacyWayReportsWhatIsConfigured) {
    Project p(kEcuStatus);
    ASSERT_TRUE(p.project.AddEntry(13, 2, 20, kEcuStatusResponse, u""));
    ASSERT_TRUE(p.project.AddEntry(6, 20, 21, u"root", u""));
    ASSERT_TRUE(p.project.AddEntry(6, 21, 22, u"EcuStatus", u""));
    ASSERT_TRUE(p.project.AddEntry(5, 22, 23, u"SupplyVoltage", u""));
    ASSERT_TRUE(p.project.AddEntry(5, 22, 24, u"NotThere", u""));
    ASSERT_TRUE(p.project.AddEntry(5, 22, 25, u"ActiveSession", u""));
    // This way takes the configured service and no ODX service, options or announcement list: the
    // configured tree alone decides what is reported.
    const auto messages = CZovKVTResponseConversion::fn_ConvertResponsesLegacy(*p.service, EcuStatus(), lock);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].hasChildren);
    // The configured children come in the project's order; ActiveSession and SupplyVoltage are
    // both found, NotThere is not and lowers the count.
    const StdResponseMessage& status = messages[0].children.at(0).children.at(0);
    // Three parameters are configured below EcuStatus and the answer holds two of them. The record
    // has to give the lowered count, or a reader would expect a third unit.
    EXPECT_EQ(status.unitCount, 2);
    ASSERT_EQ(status.units.size(), 2u);
    const std::vector<uint8_t> expectedRoot = Concat({Message200(20, kStamp, 1, {Container(21)}, 1, true),
                                                      Message200(21, kStamp, 1, {Container(22)}, 1, true)});
    const std::vector<uint8_t> sent = Sent(messages[0], true);
    // Guards the split below: with fewer bytes than the two upper records take, the iterators
    // would run past the end.
    ASSERT_GE(sent.size(), expectedRoot.size());
    EXPECT_EQ(Hex(std::vector<uint8_t>(sent.begin(), sent.begin() + long(expectedRoot.size()))), Hex(expectedRoot));
    std::vector<Unit> units;
    // The expected units are put in the order found, so the test does not depend on how the
    // project sorts its children. A unit with an id other than 23 is expected to be 25, so a wrong
    // one still fails the comparison of bytes.
    for (const DataMessageUnit& u : status.units)
        units.push_back(u.value == 23 ? Value(23, u"12.340000", u"V", true) : Value(25, u"Extended", u"", true));
    EXPECT_EQ(Hex(std::vector<uint8_t>(sent.begin() + long(expectedRoot.size()), sent.end())),
              Hex(Message200(22, kStamp, 2, units, 0, true)));
    // 1000 is the value before any node is made. The ids given through AddEntry are far below it
    // and do not move it.
    EXPECT_EQ(p.project.GetLastIdServer(), 1000) << "the legacy way makes nothing";
}

TEST_F(ResponseConversionTest, LegacyWayDropsResponsesWithoutEntry) {
    Project p(kEcuStatus);
    // The project has no response entry for the answer, and the legacy way does not create one, so
    // there is nothing to report on.
    EXPECT_TRUE(CZovKVTResponseConversion::fn_ConvertResponsesLegacy(*p.service, EcuStatus(), lock).empty());
}

// Field items: "$Count", "$Field as String", a variable item and an item by index.
TEST_F(ResponseConversionTest, LegacyFieldItems) {
    Project p(kDtcService);
    ASSERT_TRUE(p.project.AddEntry(13, 2, 20, kDtcResponseName, u""));
    ASSERT_TRUE(p.project.AddEntry(6, 20, 21, u"root", u""));
    ASSERT_TRUE(p.project.AddEntry(7, 21, 30, u"DtcRecords", u""));
    // For a field item the last argument is the index text. "1" for the item "Second" means the
    // second structure, as positions count from 0.
    ASSERT_TRUE(p.project.AddEntry(8, 30, 31, u"$Count", u"c"));
    ASSERT_TRUE(p.project.AddEntry(8, 30, 32, u"$Field as String", u"s"));
    ASSERT_TRUE(p.project.AddEntry(8, 30, 33, u"Second", u"1"));
    ASSERT_TRUE(p.project.AddEntry(5, 33, 34, u"StatusOfDtc", u""));
    ASSERT_TRUE(p.project.AddEntry(8, 30, 35, u"Every", u"v"));
    ASSERT_TRUE(p.project.AddEntry(5, 35, 36, u"StatusOfDtc", u""));
    auto* every = dynamic_cast<CZovKVTConfigParamFieldItem*>(p.project.GetParamById(35));
    ASSERT_NE(every, nullptr);
    // A variable item stands for each structure of the field instead of a single position, so this
    // one gives three units for the three decoded records.
    every->SetIsVariable(true);

    CZovODXService* service = OdxService(u"ReadDtcByStatusMask");
    KVTDataResponseList decoded;
    // Three records of four bytes, with the status bytes 2F, 08 and 01, that is 47, 8 and 1.
    decoded.push_back(Decode(*service, kDtcResponseName,
                             {0x59, 0x02, 0xFF, 0x01, 0x00, 0x00, 0x2F, 0x12, 0x34, 0x56, 0x08, 0xC1, 0x00, 0x00, 0x01},
                             {0x19, 0x02, 0xFF}));
    const auto messages = CZovKVTResponseConversion::fn_ConvertResponsesLegacy(*p.service, decoded, lock);
    ASSERT_EQ(messages.size(), 1u);
    const StdResponseMessage& field = messages[0].children.at(0).children.at(0);
    EXPECT_EQ(field.responseId, 30);
    // 4 configured items, the variable one standing for 3 structures.
    EXPECT_EQ(field.unitCount, 6);
    std::vector<std::pair<int64_t, std::u16string>> units;
    for (const DataMessageUnit& u : field.units) {
        std::u16string text;
        // Puts the characters together from the low and the high byte. The condition i + 1 < size
        // stops before a byte without a partner.
        for (size_t i = 0; i + 1 < u.bytes.size(); i += 2) text += char16_t(u.bytes[i] | (u.bytes[i + 1] << 8));
        units.emplace_back(u.value, text);
    }
    std::vector<std::pair<int64_t, std::u16string>> expected;
    // The expected units are built by walking the project's own list of items, so the comparison
    // follows the order that list has and not the order of the AddEntry calls. The vector returned
    // by the lambda lives until the loop ends.
    for (const CZovKVTConfigParamFieldItem* item : [&] {
             std::vector<CZovKVTConfigParamFieldItem*> items;
             dynamic_cast<CZovKVTConfigParamField*>(p.project.GetParamById(30))->GetParams(items);
             return items;
         }()) {
        switch (item->GetId()) {
            case 31: expected.emplace_back(31, u"3"); break;
            // The statuses 47, 8 and 1 are written one after another without a separator, which
            // gives "4781".
            case 32: expected.emplace_back(32, u"4781"); break;
            case 33: expected.emplace_back(33, u""); break;
            // The variable item is expected once for each of the three structures, next to one
            // another.
            case 35: expected.insert(expected.end(), {{35, u""}, {35, u""}, {35, u""}}); break;
        }
    }
    EXPECT_EQ(units, expected);
}

// ---- descriptions the sample database lacks -----------------------------------------------

// The records database: one response with a DTC, an environment data block, a multiplexer case
// and a table row.
class DescriptionConversionTest : public ::testing::Test {
protected:
    // The file is loaded once and shared by the tests of the suite. Its result code is kept and
    // checked in SetUp, so a failed load fails each test there, before a service is looked up.
    static void SetUpTestSuite() {
        s_file = new CZovODXFile();
        s_code = s_file->Load(Zov::Platform::Utf8ToUtf16(std::string(ZOV_RUNTIME_TEST_DATA) + "/Records.odx"),
                              Zov::Platform::Utf8ToUtf16(std::string(ZOV_ODX_TEST_DATA) + "/uds-ecu"), u"", false);
    }
    // The pointer is set to null after the delete, so that nothing refers to the old file if the
    // suite is set up again in the same process.
    static void TearDownTestSuite() {
        delete s_file;
        s_file = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_code, 0u); }
    // Gives null when the file has no container, so tests assert the result before use. The raw
    // pointer relies on s_file keeping the service, which lasts until the suite is torn down.
    static CZovODXService* Service() {
        CZovODXDiagLayerContainer* container = s_file->GetDiagLayerContainer().Get();
        return container ? container->GetServiceById(u"DS_ReadRecords").Get() : nullptr;
    }

    // The 200 messages of one PR_ReadRecords answer (`pdu`), under `options`; the descriptions
    // the conversion announces go to `announcements`.
    std::vector<StdResponseMessage> Convert(CZovODXService& service, Project& p, const std::vector<uint8_t>& pdu,
                                            std::vector<OdxStructureCountMessage>& announcements,
                                            const KVTResponseOptions& options = {}) {
        KVTDataResponseList decoded;
        decoded.push_back(Decode(service, u"PR_ReadRecords", pdu, {0x31}));
        return CZovKVTResponseConversion::fn_ConvertResponsesFull(service, *p.service, decoded, options, p.project,
                                                                  lock, announcements);
    }

    static inline CZovODXFile* s_file = nullptr;
    static inline uint32_t s_code = 0;
    CountingLock lock;
};

TEST_F(DescriptionConversionTest, DtcEnvironmentDataMultiplexerAndTable) {
    CZovODXService* service = Service();
    ASSERT_NE(service, nullptr);
    Project p(u"DS_ReadRecords");
    std::vector<OdxStructureCountMessage> announcements;
    // Byte by byte: 71 is 113 for SID_PR, 01 the trouble code that selects D1, 2A the temperature
    // 42, 03 the key that selects the case Three, 07 its CaseValue, 01 the key that selects the
    // row R1 and 09 its RowValue.
    const auto messages = Convert(*service, p, {0x71, 0x01, 0x2A, 0x03, 0x07, 0x01, 0x09}, announcements);
    ASSERT_EQ(announcements.size(), 1u);
    // Each description takes two levels: the node of the description, and below it the DTC, block,
    // case or row that the answer selected. The selected nodes have kinds of their own, 11, 10, 12
    // and 18. Choices that this answer did not select are not created.
    EXPECT_EQ(Describe(announcements[0]), (std::vector<std::string>{
                                              "13 2 1001 PR_ReadRecords",
                                              "6 1001 1002 PR_ReadRecords",
                                              "5 1002 1003 SID_PR",
                                              "15 1002 1004 Dtc",
                                              "11 1004 1005 D1",
                                              "5 1005 1006 $Trouble code",
                                              "5 1005 1007 $Display trouble code",
                                              "5 1005 1008 $Text",
                                              "5 1005 1009 $Level",
                                              "9 1002 1010 Env",
                                              "10 1010 1011 ForOne",
                                              "5 1011 1012 Temperature",
                                              "16 1002 1013 Mux",
                                              "12 1013 1014 Three",
                                              "5 1014 1015 CaseValue",
                                              "5 1002 1016 Key",
                                              "17 1002 1017 Row",
                                              "18 1017 1018 R1",
                                              "5 1018 1019 RowValue",
                                          }));
    ASSERT_EQ(messages.size(), 1u);
    // The containers of blocks, cases and rows carry the "$DTC Level", the "$Key" and the row key.
    const Unit level{1011, Wire::Utf16(u"1"), {}};
    // The unit has the id of the selected case, not of the multiplexer 1013, and its text is the
    // key byte 03 from the answer.
    const Unit key{1014, Wire::Utf16(u"3"), {}};
    const Unit rowKey{1018, Wire::Utf16(u"1"), {}};
    // The root has six units but four child messages, since SID_PR and Key are plain values. The
    // child records follow in the order of their containers: DTC, environment data, multiplexer
    // and table row, each with the record of the selected node behind it.
    const std::vector<uint8_t> expected = Concat({
        Message200(1001, kStamp, 1, {Container(1002)}, 1, false),
        Message200(1002, kStamp, 6,
                   {Value(1003, u"113"), Container(1004), Container(1010), Container(1013), Value(1016, u"1"),
                    Container(1017)},
                   4, false),
        Message200(1004, kStamp, 1, {Container(1005)}, 1, false),
        Message200(1005, kStamp, 4,
                   {Value(1006, u"1"), Value(1007, u"D0001"), Value(1008, u"Sensor"), Value(1009, u"3")}, 0, false),
        Message200(1010, kStamp, 1, {level}, 1, false),
        Message200(1011, kStamp, 1, {Value(1012, u"42")}, 0, false),
        Message200(1013, kStamp, 1, {key}, 1, false),
        Message200(1014, kStamp, 1, {Value(1015, u"7")}, 0, false),
        Message200(1017, kStamp, 1, {rowKey}, 1, false),
        Message200(1018, kStamp, 1, {Value(1019, u"9")}, 0, false),
    });
    EXPECT_EQ(Hex(Sent(messages[0], false)), Hex(expected));
}

// An answer whose trouble code is none of the DOP's DTCs decodes without "$Trouble code": the DTC
// description's container unit stands alone, without a child message.
TEST_F(DescriptionConversionTest, ADtcDescriptionWithoutTroubleCodeHasItsContainerUnitOnly) {
    CZovODXService* service = Service();
    ASSERT_NE(service, nullptr);
    Project p(u"DS_ReadRecords");
    std::vector<OdxStructureCountMessage> announcements;
    // Run first with a known trouble code to create the nodes, so that the description is sure to
    // have the id 1004 when the second answer is converted.
    Convert(*service, p, {0x71, 0x01, 0x2A, 0x03, 0x07, 0x01, 0x09}, announcements);
    announcements.clear();
    // Only the second byte differs from the first answer: 02 is the trouble code that matches no
    // DTC.
    const auto messages = Convert(*service, p, {0x71, 0x02, 0x2A, 0x03, 0x07, 0x01, 0x09}, announcements);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].children.size(), 1u);
    const StdResponseMessage& root = messages[0].children[0];
    EXPECT_EQ(root.responseId, 1002);
    ASSERT_GE(root.units.size(), 2u);
    // Position 1 is the unit right after SID_PR. The size was asserted before, so the access stays
    // inside the vector.
    EXPECT_EQ(root.units[1].value, 1004);  // the DTC description's container unit
    for (const StdResponseMessage& child : root.children) EXPECT_NE(child.responseId, 1004);
}

// The default case carries no key; options filter inside cases and rows, and a DTC description
// not in the options is left out whole.
TEST_F(DescriptionConversionTest, DefaultCaseAndOptions) {
    CZovODXService* service = Service();
    ASSERT_NE(service, nullptr);
    Project p(u"DS_ReadRecords");
    std::vector<OdxStructureCountMessage> announcements;
    // The ids in the options below, 1012 for Temperature and 1019 for RowValue, exist only after
    // this conversion has created their nodes.
    Convert(*service, p, {0x71, 0x01, 0x2A, 0x03, 0x07, 0x01, 0x09}, announcements);
    announcements.clear();
    const auto messages =
        Convert(*service, p, {0x71, 0x01, 0x2A, 0x05, 0x08, 0x01, 0x09}, announcements,
                fn_CreateResponseOptions({DataMessage{1019, 0, {}}, DataMessage{1012, 0, {}}}));
    ASSERT_EQ(announcements.size(), 1u);
    // The key 05 has no case of its own and selects the default case Other. Only that case and its
    // value are new and continue the ids after 1019. CaseValue is announced although the options
    // leave it out: the options restrict the units, not the making of nodes.
    EXPECT_EQ(Describe(announcements[0]),
              (std::vector<std::string>{"12 1013 1020 Other", "5 1020 1021 CaseValue"}));
    ASSERT_EQ(messages.size(), 1u);
    // Of the root's six units three remain: SID_PR and Key are not in the options, and neither is
    // any part of the DTC, so its container goes as well. The case 1020 is kept with no units,
    // because its only value was not asked for. Its container has no key text, while the block
    // 1011 and the row 1018 still carry theirs.
    const std::vector<uint8_t> expected = Concat({
        Message200(1001, kStamp, 1, {Container(1002)}, 1, false),
        Message200(1002, kStamp, 3, {Container(1010), Container(1013), Container(1017)}, 3, false),
        Message200(1010, kStamp, 1, {Unit{1011, Wire::Utf16(u"1"), {}}}, 1, false),
        Message200(1011, kStamp, 1, {Value(1012, u"42")}, 0, false),
        Message200(1013, kStamp, 1, {Container(1020)}, 1, false),
        Message200(1020, kStamp, 0, {}, 0, false),
        Message200(1017, kStamp, 1, {Unit{1018, Wire::Utf16(u"1"), {}}}, 1, false),
        Message200(1018, kStamp, 1, {Value(1019, u"9")}, 0, false),
    });
    EXPECT_EQ(Hex(Sent(messages[0], false)), Hex(expected));
}

}  // namespace
