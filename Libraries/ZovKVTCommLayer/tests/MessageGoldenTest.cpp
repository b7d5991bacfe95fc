// Golden byte vectors of every message: what the server writes (little-endian) through the
// connection's writers, and what it reads (big-endian) through the decoders.
#include "Hex.h"
#include "RecordingConnection.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace Zov::KVT::CommLayer;

namespace {

// Sets only the value and the bytes. Counts and lengths on the wire come from the encoder, which
// derives them from the units around each one.
DataMessage Unit(int64_t value, std::vector<uint8_t> bytes) {
    DataMessage unit;
    unit.value = value;
    unit.bytes = std::move(bytes);
    return unit;
}

// The first unit has second bytes and the other has no bytes at all, so one sample covers both
// unit forms when second bytes are asked for. The unit count is set by hand here and must match
// the units pushed.
StdResponseMessage SampleResponse() {
    StdResponseMessage r;
    r.responseId = 7;
    r.timestamp = 1000;
    r.unitCount = 2;
    r.units.push_back({1, {0x62}, {0x01, 0x02}});
    r.units.push_back({2, {}, {}});
    return r;
}

// --- What the server writes -----------------------------------------------------------------------
struct WriterCase {
    // Becomes the last part of the test name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    const char* name;
    // Returns the writer's own result, which the test compares with the number of golden bytes. A
    // writer that reports something else needs a test of its own, as the error message has.
    std::function<int(KVTComProtocoll&)> write;
    // Hex text of the whole message including its id, low byte first.
    const char* golden;
};

// GoogleTest finds this by argument lookup and prints the case name on a failure instead of a raw
// dump of the struct, so it has to stay in the namespace of WriterCase.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

// The table below instantiates this suite as Golden/ServerWriters. The plain tests further down
// run under ServerWriters without the prefix, which matters for a test filter.
class ServerWriters : public ::testing::TestWithParam<WriterCase> {};

// Runs one table row on a fresh connection, so bytes or sends of another row can't leak in. A
// message split over several sends would carry the right bytes and still fail here.
TEST_P(ServerWriters, WriteLittleEndianMessagesInOneSend) {
    ScriptedSocketFactory factory;
    RecordingConnection connection(factory);
    const std::vector<uint8_t> expected = Hex(GetParam().golden);
    const int result = GetParam().write(connection);
    EXPECT_EQ(connection.socket->sent, expected);
    ASSERT_EQ(connection.socket->sendCalls.size(), 1u) << "one message, one send";
    EXPECT_EQ(result, int(expected.size()));
}

// Each group of 16 digits is one 8-byte integer, low byte first: 5802000000000000 is 0x258, or
// 600. Flags take a full integer too. A text is preceded by its length in bytes, not characters,
// so the two characters of LoadFile give length 4. With second bytes asked for, the first sample
// unit goes out as form 1001 (E903) with its text 62, length 2, bytes 0102 and the next unit's
// length 0; the unit without second bytes stays form 1000 (E803), as all units do in the plain
// variant.
INSTANTIATE_TEST_SUITE_P(
    Golden, ServerWriters,
    ::testing::Values(
        WriterCase{"SessionStart", [](KVTComProtocoll& c) { return c.SendSessionStartMessage(1); },
                   "5802000000000000 0100000000000000"},
        WriterCase{"SessionStartMinusOne", [](KVTComProtocoll& c) { return c.SendSessionStartMessage(-1); },
                   "5802000000000000 FFFFFFFFFFFFFFFF"},
        WriterCase{"DataSessionStartBare", [](KVTComProtocoll& c) { return c.SendDataSessionStartMessage(); },
                   "5A02000000000000"},
        WriterCase{"ServiceStopCyclic", [](KVTComProtocoll& c) { return c.SendServiceStopCyclicMessage(); },
                   "6E00000000000000"},
        WriterCase{"PageLoad", [](KVTComProtocoll& c) { return c.SendPageLoadMessage(); }, "CC00000000000000"},
        WriterCase{"SessionStop", [](KVTComProtocoll& c) { return c.SendSessionStopMessage(); }, "5C02000000000000"},
        WriterCase{"SocketClose", [](KVTComProtocoll& c) { return c.SendSocketCloseMessage(); }, "5D02000000000000"},
        WriterCase{"Pong", [](KVTComProtocoll& c) { return c.SendPongMessage(); }, "8503000000000000"},
        WriterCase{"EndResponseLast", [](KVTComProtocoll& c) { return c.SendEndResponseMessage(true); },
                   "C900000000000000 0100000000000000"},
        WriterCase{"EndResponseNotLast", [](KVTComProtocoll& c) { return c.SendEndResponseMessage(false); },
                   "C900000000000000 0000000000000000"},
        WriterCase{"GenerateTexttableMapping",
                   [](KVTComProtocoll& c) { return c.SendGenerateTexttableMappingMessage({true}); },
                   "9800000000000000 0100000000000000"},
        WriterCase{"QueryEcuVariantResponse",
                   [](KVTComProtocoll& c) { return c.SendQueryEcuVariantResponseMessage({4, u"V"}); },
                   "9700000000000000 0400000000000000 0200000000000000 5600"},
        WriterCase{"OdxStructure",
                   [](KVTComProtocoll& c) { return c.SendOdxStructureMessage({1, 2, 3, u"A", u""}); },
                   "BC02000000000000 0100000000000000 0200000000000000 0300000000000000 "
                   "0200000000000000 4100 0000000000000000"},
        WriterCase{"UseOdxStructure", [](KVTComProtocoll& c) { return c.SendUseOdxStructureMessage({5}); },
                   "C002000000000000 0500000000000000"},
        WriterCase{"LoadFileEmpty", [](KVTComProtocoll& c) { return c.SendLoadFileMessage({u""}); },
                   "EE02000000000000 0000000000000000"},
        WriterCase{"LoadFile", [](KVTComProtocoll& c) { return c.SendLoadFileMessage({u"a\u00e9"}); },
                   "EE02000000000000 0400000000000000 6100 E900"},
        WriterCase{"IdentityResponse",
                   [](KVTComProtocoll& c) { return c.SendIdentityResponseMessage({12, u"2"}); },
                   "2303000000000000 0C00000000000000 0200000000000000 3200"},
        WriterCase{"StdResponseSecondBytes",
                   [](KVTComProtocoll& c) { return c.fn_SendStdResponseMessage(SampleResponse(), true); },
                   "C800000000000000 0700000000000000 E803000000000000 0200000000000000 0100000000000000 "
                   "0000000000000000 "
                   "E903000000000000 0100000000000000 62 0200000000000000 0102 0000000000000000 "
                   "E803000000000000 0200000000000000 0000000000000000"},
        WriterCase{"StdResponsePlainUnits",
                   [](KVTComProtocoll& c) { return c.fn_SendStdResponseMessage(SampleResponse(), false); },
                   "C800000000000000 0700000000000000 E803000000000000 0200000000000000 0100000000000000 "
                   "0000000000000000 "
                   "E803000000000000 0100000000000000 62 0000000000000000 "
                   "E803000000000000 0200000000000000 0000000000000000"},
        WriterCase{"StdResponseWithoutUnits",
                   [](KVTComProtocoll& c) { return c.fn_SendStdResponseMessage(StdResponseMessage{}, false); },
                   "C800000000000000 0000000000000000 0000000000000000 0000000000000000 0000000000000000 "
                   "0000000000000000"}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// Kept out of the golden table because that test expects the result to equal the byte count, while
// this writer puts 24 bytes on the wire and returns 0.
TEST(ServerWriters, ErrorMessageIsSentButReportsZero) {
    ScriptedSocketFactory factory;
    RecordingConnection connection(factory);
    // 0x90010008 must stay positive when widened to 64 bits: its upper four bytes go out as zeros,
    // not as a sign extension.
    EXPECT_EQ(connection.fn_SendErrorMessage({-1, 0x90010008}), 0);
    EXPECT_EQ(connection.socket->sent,
              Hex("9001000000000000 FFFFFFFFFFFFFFFF 0800019000000000"));
}

// A response tree goes out parent first, then child, then grandchild, each in a send of its own. A
// message only announces that children follow; their content is not nested in its bytes.
TEST(ServerWriters, ResponseChildrenFollowAsMessagesOfTheirOwn) {
    ScriptedSocketFactory factory;
    RecordingConnection connection(factory);
    StdResponseMessage parent;
    // Set for the parent only. The child below leaves it alone and still announces its own child,
    // so filling the children list is enough for that.
    parent.hasChildren = true;
    parent.responseId = 1;
    StdResponseMessage child;
    child.responseId = 2;
    StdResponseMessage grandChild;
    grandChild.responseId = 3;
    child.children.push_back(grandChild);
    parent.children.push_back(child);

    // The result covers the parent's own 48 bytes, six integers of 8, although 144 bytes leave in
    // three sends.
    EXPECT_EQ(connection.fn_SendStdResponseMessage(parent, false), 48);
    // Stops the test here on a wrong count, because the lines below index into the sends.
    ASSERT_EQ(connection.socket->sendCalls.size(), 3u);
    EXPECT_EQ(connection.socket->sendCalls[0],
              Hex("C800000000000000 0100000000000000 0000000000000000 0000000000000000 0000000000000000 "
                  "0100000000000000"));
    // Byte 8 is the low byte of the response id, which follows the 8-byte message id.
    EXPECT_EQ(connection.socket->sendCalls[1][8], 2);
    // Byte 40 is the low byte of the sixth integer, the one that announces children.
    EXPECT_EQ(connection.socket->sendCalls[1][40], 1) << "the child announces its own child";
    EXPECT_EQ(connection.socket->sendCalls[2][8], 3);

    // Reads the three sends back as one run of bytes. The decoder has to follow the announcements
    // to rebuild the nesting, and one Decode call consumes all 144 bytes.
    MessageDecoder decoder(connection.socket->sent, kServerToClient);
    StdResponseMessage decoded;
    const ReadResult r = decoder.Decode(0, decoded);
    ASSERT_EQ(r.status, ReadStatus::Complete);
    EXPECT_EQ(r.end, connection.socket->sent.size());
    ASSERT_EQ(decoded.children.size(), 1u);
    ASSERT_EQ(decoded.children[0].children.size(), 1u);
    EXPECT_EQ(decoded.children[0].children[0].responseId, 3);
}

// The head carries the number of items, taken from the list since the message's count is not set
// here. Each structure then follows in its own send.
TEST(ServerWriters, OdxStructureCountSendsHeadThenEachStructure) {
    ScriptedSocketFactory factory;
    RecordingConnection connection(factory);
    OdxStructureCountMessage message;
    message.items.push_back({1, 0, 0, u"", u""});
    message.items.push_back({2, 0, 0, u"x", u""});
    // Unlike a response with children, the result adds up all the sends: 16 for the head, 48 for a
    // structure with two empty texts (id, three values, two lengths) and 50 for the one whose text
    // "x" adds two bytes.
    EXPECT_EQ(connection.SendOdxStructureCountMessage(message), 16 + 48 + 50);
    ASSERT_EQ(connection.socket->sendCalls.size(), 3u);
    EXPECT_EQ(connection.socket->sendCalls[0], Hex("BE02000000000000 0200000000000000"));
}

// 40000 is 0x9C40, so its low byte 40 comes first. The message is encoded directly, without a
// connection.
TEST(ServerWriters, BrokerAnswerCarriesThePort) {
    EXPECT_EQ(Encode(kServerToClient, ResponseKVT_DCMessage{40000}),
              Hex("2103000000000000 409C000000000000"));
}

// --- What the server reads ------------------------------------------------------------------------
TEST(ClientMessages, IdsAreBigEndian) {
    // The same id 600 that the server writes as 5802000000000000 stands here with its high byte
    // first; only the byte order passed to the encoder differs.
    EXPECT_EQ(EncodeSessionStart(kClientToServer, MessageId::SessionStart, {1}),
              Hex("0000000000000258 0000000000000001"));
    // The form with values puts two integers behind the id, whereas the bare form the server sends
    // consists of the id alone.
    EXPECT_EQ(EncodeDataSessionStart(kClientToServer, 5, -1),
              Hex("000000000000025A 0000000000000005 FFFFFFFFFFFFFFFF"));
}

// The byte order of the direction applies to the integers only. Text units keep their low byte
// first even between big-endian fields: "Hi" is 4800 6900 behind a big-endian length of 4 bytes.
TEST(ClientMessages, TraceTextIsUtf16LowByteFirst) {
    const auto golden = Hex("00000000000001F4 0000000000000004 4800 6900");
    EXPECT_EQ(Encode(kClientToServer, TraceMessage{u"Hi"}), golden);
    TraceMessage decoded;
    const ReadResult r = MessageDecoder(golden, kClientToServer).Decode(0, decoded);
    EXPECT_EQ(r.status, ReadStatus::Complete);
    EXPECT_EQ(r.end, golden.size());
    EXPECT_EQ(decoded.text, u"Hi");
}

// A length of zero is a complete message, not one that waits for text, and it ends right behind
// the length field.
TEST(ClientMessages, EmptyLoadFileIsSixteenBytes) {
    const auto golden = Hex("00000000000002EE 0000000000000000");
    // Starts with old text to show that decoding an empty name clears the field and doesn't leave
    // it as it was.
    LoadFileMessage decoded{u"stale"};
    const ReadResult r = MessageDecoder(golden, kClientToServer).Decode(0, decoded);
    EXPECT_EQ(r.end, 16u);
    EXPECT_TRUE(decoded.fileName.empty());
}

// The length 3 covers one whole character, 4800, and a lone byte 69. The lone byte yields no
// character but still counts as consumed, so the end is 16 + 3 = 19. Ending at 18 would make the
// next message start one byte early.
TEST(ClientMessages, OddTextLengthConsumesEveryByte) {
    const auto golden = Hex("00000000000001F4 0000000000000003 4800 69 00000000000003");
    TraceMessage decoded;
    const ReadResult r = MessageDecoder(golden, kClientToServer).Decode(0, decoded);
    EXPECT_EQ(r.end, 19u);
    EXPECT_EQ(decoded.text, u"H");
}

// Three integers and ten bytes of text make 34. The length field holds 0x0A because it counts
// bytes, two for each of the five characters.
TEST(ClientMessages, BrokerRequestWithFiveCharacterVersion) {
    const auto golden = Hex("0000000000000320 0000000000000007 000000000000000A 3100 2E00 3200 2E00 3300");
    ASSERT_EQ(golden.size(), 34u);
    EXPECT_EQ(Encode(kClientToServer, RequestKVT_DCMessage{7, u"1.2.3"}), golden);
    RequestKVT_DCMessage decoded;
    EXPECT_EQ(MessageDecoder(golden, kClientToServer).Decode(0, decoded).end, 34u);
    EXPECT_EQ(decoded.customerNumber, 7);
    EXPECT_EQ(decoded.version, u"1.2.3");
}

// A unit doesn't carry its own length: the head holds the first unit's length, and each unit ends
// with the length of the next. Here the head says 2 for AABB, the first unit ends with 1 for CC,
// and the last ends with 0. A reader that loses one length can't find the units after it.
TEST(ClientMessages, StartDiagUnitsChainTheirLengths) {
    const auto golden = Hex(
        "000000000000006A 0000000000000005 0000000000000002 0000000000000002 "
        "00000000000003E8 0000000000000001 AABB 0000000000000001 "
        "00000000000003E8 0000000000000002 CC 0000000000000000");
    // The count and the lengths are left unset on purpose; the golden bytes show that the encoder
    // works them out from the data list.
    StartDiagMessage message;
    message.value = 5;
    message.data = {Unit(1, {0xAA, 0xBB}), Unit(2, {0xCC})};
    EXPECT_EQ(Encode(kClientToServer, message), golden);

    StartDiagMessage decoded;
    const ReadResult r = MessageDecoder(golden, kClientToServer).Decode(0, decoded);
    ASSERT_EQ(r.status, ReadStatus::Complete);
    // The head is four integers. Each unit adds three integers, which are its form, value and next
    // length, plus its own bytes: 2 for the first unit and 1 for the second.
    EXPECT_EQ(r.end, 32u + 24 + 2 + 24 + 1);
    EXPECT_EQ(decoded.value, 5);
    EXPECT_EQ(decoded.count, 2);
    ASSERT_EQ(decoded.data.size(), 2u);
    EXPECT_EQ(decoded.data[0].bytes, (std::vector<uint8_t>{0xAA, 0xBB}));
    // The decoded unit keeps the length that stood behind it on the wire, which is the size of the
    // following unit and not its own.
    EXPECT_EQ(decoded.data[0].nextLength, 1);
    EXPECT_EQ(decoded.data[1].value, 2);
    EXPECT_EQ(decoded.data[1].bytes, (std::vector<uint8_t>{0xCC}));
}

// The extended head is twelve integers. Behind the seven that a plain service has come priority,
// cache time, net, the length of the first option and the number of options. That pair has the
// length first, 2 and then 1, while a response head puts its count before the length. The data
// units follow the head, and the option units come after them.
TEST(ClientMessages, ServiceCountWithExtendedServiceReadsBothLists) {
    const auto golden = Hex(
        "0000000000000064 0000000000000001 "
        "000000000000006D 0000000000000011 0000000000000004 0000000000000001 0000000000000064 "
        "0000000000000001 0000000000000001 0000000000000003 0000000000000000 0000000000000001 "
        "0000000000000002 0000000000000001 "
        "00000000000003E8 0000000000000009 01 0000000000000000 "
        "00000000000003E8 000000000000000A 0203 0000000000000000");
    // Checks the golden text itself: 16 bytes for the count head, 96 for the service head, then
    // one data unit with 1 byte and one option unit with 2 bytes.
    ASSERT_EQ(golden.size(), 16u + 96 + 25 + 26);

    StdServiceExMessage item;
    // Selects the extended form with id 0x6D. Without it the service is written as the plain form
    // 0x65, which has no place for priority, cache time, net and options.
    item.isEx = true;
    item.serviceId = 0x11;
    item.flags = 4;
    item.repeatCount = 1;
    item.interval = 100;
    item.priority = 3;
    item.net = 1;
    item.data = {Unit(9, {0x01})};
    item.options = {Unit(10, {0x02, 0x03})};
    ServiceCountMessage message;
    message.items = {item};
    EXPECT_EQ(Encode(kClientToServer, message), golden);

    ServiceCountMessage decoded;
    const ReadResult r = MessageDecoder(golden, kClientToServer).Decode(0, decoded);
    ASSERT_EQ(r.status, ReadStatus::Complete);
    EXPECT_EQ(r.end, golden.size());
    ASSERT_EQ(decoded.items.size(), 1u);
    const StdServiceExMessage& s = decoded.items[0];
    EXPECT_TRUE(s.isEx);
    EXPECT_EQ(s.serviceId, 0x11);
    EXPECT_EQ(s.interval, 100);
    EXPECT_EQ(s.priority, 3);
    EXPECT_EQ(s.cacheTime, 0);
    EXPECT_EQ(s.net, 1);
    ASSERT_EQ(s.data.size(), 1u);
    ASSERT_EQ(s.options.size(), 1u);
    EXPECT_EQ(s.options[0].value, 10);
    EXPECT_EQ(s.options[0].bytes, (std::vector<uint8_t>{0x02, 0x03}));
}

// The plain form is seven integers, 56 bytes, and has none of the extended fields. The decoder
// must set them itself, or a record used before would keep values from an earlier message.
TEST(ClientMessages, PlainServiceGetsDefaultsOfTheExtendedFields) {
    const auto golden = Hex(
        "0000000000000065 0000000000000011 0000000000000004 0000000000000001 0000000000000000 "
        "0000000000000000 0000000000000000");
    StdServiceExMessage decoded;
    // A leftover value that differs from the default 2, so the check below fails if the decoder
    // leaves the field alone.
    decoded.priority = 9;
    const ReadResult r = MessageDecoder(golden, kClientToServer).Decode(0, decoded);
    EXPECT_EQ(r.end, 56u);
    EXPECT_FALSE(decoded.isEx);
    EXPECT_EQ(decoded.priority, 2);
    EXPECT_EQ(decoded.cacheTime, 0);
    EXPECT_EQ(decoded.net, 0);
    EXPECT_TRUE(decoded.options.empty());
}

// The service behind the value is optional and recognized by its id. Here 0x258 follows, a session
// start, so the message ends at 16 and those 8 bytes are left for the next message. The service in
// the record then holds its defaults.
TEST(ClientMessages, QueryEcuVariantWithoutServiceItemEndsAfterItsValue) {
    const auto golden = Hex("0000000000000096 0000000000000003 0000000000000258");
    QueryEcuVariantMessage decoded;
    const ReadResult r = MessageDecoder(golden, kClientToServer).Decode(0, decoded);
    EXPECT_EQ(r.status, ReadStatus::Complete);
    EXPECT_EQ(r.end, 16u);
    EXPECT_EQ(decoded.value, 3);
    EXPECT_EQ(decoded.service.priority, 2);
    EXPECT_EQ(decoded.service.serviceId, 0);
}

// The count is an upper limit, not a promise. It says 5, but after one plain service of 56 bytes
// comes the id 0x384, a ping, and the list ends there. The decoded count stays 5 as sent, so code
// that walks the items must use the size of the list.
TEST(ClientMessages, ServiceCountStopsAtAnItemOfAnotherKind) {
    StdServiceExMessage item;
    item.serviceId = 4;
    const auto stream = Concat({Hex("0000000000000064 0000000000000005"), Encode(kClientToServer, item),
                                Hex("0000000000000384")});
    ServiceCountMessage decoded;
    const ReadResult r = MessageDecoder(stream, kClientToServer).Decode(0, decoded);
    EXPECT_EQ(r.status, ReadStatus::Complete);
    EXPECT_EQ(r.end, 16u + 56) << "the ping after the item is not part of the message";
    EXPECT_EQ(decoded.count, 5);
    EXPECT_EQ(decoded.items.size(), 1u);
}

// A ServiceCount without items (count 0 or below) is complete once the id after its head is
// there; it takes the 16 bytes of its head, and the scan goes on at that id.
TEST(ClientMessages, ServiceCountWithoutItemsWaitsForTheNextId) {
    // Zero and -3. A negative count must not be turned into a huge unsigned number of items.
    for (const char* count : {"0000000000000000", "FFFFFFFFFFFFFFFD"}) {
        SCOPED_TRACE(count);
        const auto head = Concat({Hex("0000000000000064"), Hex(count)});
        ServiceCountMessage decoded;
        const ReadResult waiting = MessageDecoder(head, kClientToServer).Decode(0, decoded);
        EXPECT_EQ(waiting.status, ReadStatus::Incomplete);
        // While the message is incomplete, the end is the size the data must reach before another
        // attempt: the 16 bytes of the head plus the 8 of the next id.
        EXPECT_EQ(waiting.end, 24u);

        const auto stream = Concat({head, Hex("0000000000000384")});
        const ReadResult r = MessageDecoder(stream, kClientToServer).Decode(0, decoded);
        EXPECT_EQ(r.status, ReadStatus::Complete);
        // The id that completed the message is looked at but not consumed, so it is still there
        // for the scan.
        EXPECT_EQ(r.end, 16u);
        EXPECT_TRUE(decoded.items.empty());
    }
}

// Every record survives encoding and decoding in both byte orders.
template <class Record>
void ExpectRoundTrip(const Record& record) {
    for (ByteOrder order : {ByteOrder::BigEndian, ByteOrder::LittleEndian}) {
        const auto bytes = Encode(order, record);
        // A new record for each byte order, so nothing decoded in the first round can hide a field
        // missed in the second.
        Record decoded{};
        const ReadResult r = MessageDecoder(bytes, order).Decode(0, decoded);
        // A failed assertion leaves only this helper, so the caller goes on with its remaining
        // records. The type name is printed because all records share these lines.
        ASSERT_EQ(r.status, ReadStatus::Complete) << typeid(Record).name();
        EXPECT_EQ(r.end, bytes.size()) << typeid(Record).name();
        // Compares encodings and not records, since fields the encoder derives, such as counts and
        // next lengths, are unset in the input but filled in after decoding.
        EXPECT_EQ(Encode(order, decoded), bytes) << typeid(Record).name();
    }
}

TEST(AllRecords, RoundTripInBothByteOrders) {
    StdServiceExMessage service;
    service.isEx = true;
    service.serviceId = -5;
    // The empty unit in the middle puts a next length of 0 in front of a unit that still has a
    // successor. A reader that took zero for the end of the list would lose the third unit.
    service.data = {Unit(1, {1, 2, 3}), Unit(2, {}), Unit(3, {9})};
    service.options = {Unit(-1, {7})};
    ServiceCountMessage count;
    // An extended service followed by a default, plain one: both forms may stand in the same list,
    // and each is told apart by its own id.
    count.items = {service, StdServiceExMessage{}};
    StartProgramMessage program;
    program.value = 8;
    program.data = {Unit(4, {4, 4})};
    QueryEcuVariantMessage query;
    query.value = 1;
    query.service = service;

    ExpectRoundTrip(count);
    ExpectRoundTrip(service);
    ExpectRoundTrip(program);
    ExpectRoundTrip(query);
    ExpectRoundTrip(ChangePageMessage{3});
    ExpectRoundTrip(QueryEcuVariantMessageResponse{2, u"variant"});
    ExpectRoundTrip(GenerateTexttableMappingMessage{true});
    // This and the error message use the ends of the 64-bit range, where a detour through a
    // narrower type would lose bits.
    ExpectRoundTrip(StartDiagSessionExMessage{INT64_MIN});
    ExpectRoundTrip(ErrorMessage{-1, INT64_MAX});
    // The last character has a nonzero high byte, so handling only the low byte of each unit would
    // show up here.
    ExpectRoundTrip(TraceMessage{u"trace \u20ac"});
    ExpectRoundTrip(DataSessionStartExMessage{77});
    ExpectRoundTrip(OdxStructureMessage{1, 2, 3, u"file.odx", u"service"});
    // An empty first text in front of a filled second one: the second length must still be found
    // right behind the first.
    ExpectRoundTrip(SuggestOdxStructureMessage{4, 5, 6, u"", u"x"});
    ExpectRoundTrip(RequestOdxStructureMessage{9});
    ExpectRoundTrip(UseOdxStructureMessage{10});
    ExpectRoundTrip(LoadFileMessage{u"project.dcp"});
    ExpectRoundTrip(RequestKVT_DCMessage{1, u"1.0"});
    ExpectRoundTrip(ResponseKVT_DCMessage{40000});
    ExpectRoundTrip(IdentityResponseMessage{3, u"4.5"});
}

}  // namespace
