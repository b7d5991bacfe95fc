// Hostile or broken client streams: lengths no message can have end the connection at once (it is
// reported as an aborted connection); nothing is allocated from an unchecked length.
#include "SampleStream.h"

#include <Zov/KVT/CommLayer/ResponseReader.h>
#include <Zov/Socket/SocketErrors.h>

#include <gtest/gtest.h>

using namespace Zov::KVT::CommLayer;
namespace Id = Zov::KVT::CommLayer::MessageId;

namespace {

// One stream that must be refused: the name labels the test, and the hex holds 8-byte fields with
// the high byte first, as clients send them.
struct BadCase {
    const char* name;
    const char* hex;
};

// GoogleTest finds this by its name and prints the case's name instead of the raw pointers.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class MalformedMessages : public ::testing::TestWithParam<BadCase> {};

// The bad message stands between two pings. The first must still be dispatched, which shows that
// the stream was read up to the fault; the second must not, although it is a valid message.
TEST_P(MalformedMessages, CloseTheConnectionWithoutCallingTheirHandler) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.SetSocketStatus(KVTComProtocoll::eSocketAccepted);
    const auto ping = EncodeIdOnly(kClientToServer, Id::Ping);
    // Only the head of the bad message has arrived: it is judged before its bytes.
    c.Receive(Concat({ping, Hex(GetParam().hex), ping}));
    ASSERT_EQ(c.handled.size(), 1u) << "the message before is dispatched, nothing after";
    EXPECT_EQ(c.closes, std::vector<int>{Zov::Socket::WSAECONNABORTED});
    EXPECT_EQ(c.socket->selectedEvents, 0);
    EXPECT_GE(c.socket->closeCalls, 1);
    EXPECT_EQ(c.fn_GetSocketStatus(), KVTComProtocoll::eSocketNotConnected);
}

// Each case stops at the field that is wrong. UnitCountBeyondAnyMessage announces 2^60 units of at
// least 24 bytes, more than 64 bits can count, so a plain multiplication would wrap.
// LengthJustOverTheLimit is 17 MiB plus one byte. In NegativeChainedLength the first of two units
// is valid and empty, but announces a negative length for the second. The last two cases hide the
// fault in a service item inside another message. The names become test names, so they must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lengths, MalformedMessages,
    ::testing::Values(
        BadCase{"NegativeTraceLength", "00000000000001F4 FFFFFFFFFFFFFFFE"},
        BadCase{"HugeTraceLength", "00000000000001F4 4000000000000000"},
        BadCase{"MinimumInt64Length", "00000000000002EE 8000000000000000"},
        BadCase{"LengthJustOverTheLimit", "00000000000002EE 0000000001100001"},
        BadCase{"NegativeFirstStructureText", "00000000000002BC 0000000000000000 0000000000000000 0000000000000000 FFFFFFFFFFFFFFFF"
                                              "0000000000000000 0000000000000000 0000000000000000"},
        BadCase{"HugeSecondStructureText", "00000000000002BF 0000000000000001 0000000000000002 0000000000000003 "
                                           "0000000000000000 7FFFFFFFFFFFFFFF"},
        BadCase{"NegativeUnitLength", "000000000000006A 0000000000000001 0000000000000001 FFFFFFFFFFFFFFF0"},
        BadCase{"UnitCountBeyondAnyMessage", "000000000000006C 0000000000000001 1000000000000000 0000000000000000"},
        BadCase{"NegativeChainedLength", "000000000000006A 0000000000000001 0000000000000002 0000000000000000 "
                                         "00000000000003E8 0000000000000001 8000000000000000"},
        BadCase{"ExtendedServiceWithNegativeOptionLength",
                "0000000000000064 0000000000000001 000000000000006D 0000000000000000 0000000000000000 0000000000000000 0000000000000000 0000000000000000 0000000000000000 "
                "0000000000000000 0000000000000000 0000000000000001 FFFFFFFFFFFFFFFF 0000000000000000"},
        BadCase{"QueryItemWithHugeUnitCount",
                "0000000000000096 0000000000000001 0000000000000065 0000000000000000 0000000000000000 0000000000000000 0000000000000000 7FFFFFFFFFFFFFFF 0000000000000001"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(Limits, MessageLargerThanTheLimitClosesOnceItsSizeIsKnown) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.SetMaxMessageSize(64);
    // 16 bytes of id and length plus 24 * 2 bytes of text make exactly 64, so a message equal to
    // the limit must pass. One more character gives 66 and closes the connection.
    const auto fits = Encode(kClientToServer, TraceMessage{std::u16string(24, u'a')});
    ASSERT_EQ(fits.size(), 64u);
    c.Receive(fits);
    EXPECT_EQ(c.handled.size(), 1u);
    EXPECT_TRUE(c.closes.empty());
    c.Receive(Encode(kClientToServer, TraceMessage{std::u16string(25, u'a')}));
    EXPECT_EQ(c.handled.size(), 1u);
    EXPECT_EQ(c.closes.size(), 1u);
}

// The largest request is split over two units, so its bytes add up to kLargestRequestPdu while the
// heads come on top. The default limit must leave room for those as well.
TEST(Limits, ARequestAsLargeAsTheEngineTakesFitsTheDefaultLimit) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    EXPECT_EQ(c.GetMaxMessageSize(), kDefaultMaxMessageSize);
    StdServiceExMessage request;
    request.serviceId = 7;
    request.dataCount = 2;
    // The 0 is the unit's nextLength, which the encoder ignores: it writes 1024 here, the size of
    // the second unit.
    request.data.push_back(DataMessage{1, 0, std::vector<uint8_t>(kLargestRequestPdu - 1024, 0x5A)});
    request.data.push_back(DataMessage{2, 0, std::vector<uint8_t>(1024, 0xA5)});
    c.socket->Feed(Encode(kClientToServer, ServiceCountMessage{1, {request}}));
    while (!c.socket->incoming.empty() && c.closes.empty()) c.OnReceive(0);
    EXPECT_TRUE(c.closes.empty());
    ASSERT_EQ(c.handled.size(), 1u);
    ASSERT_EQ(c.lastServiceCount.items.size(), 1u);
    EXPECT_EQ(c.lastServiceCount.items[0].data.at(0).bytes.size(), kLargestRequestPdu - 1024);
}

// 2048 is taken as it is. 1023 and 99999999999 are numbers outside the accepted range and 12x has
// text after its digits; these must give the default, not the nearest allowed value.
TEST(Limits, TheLimitIsASetting) {
    struct Case {
        const char* value;
        size_t limit;
    };
    for (Case k : {Case{"2048", 2048}, Case{"1023", kDefaultMaxMessageSize}, Case{"12x", kDefaultMaxMessageSize},
                   Case{"99999999999", kDefaultMaxMessageSize}, Case{"", kDefaultMaxMessageSize}}) {
        // Set before the connection is created, as the test expects a new connection to start with
        // this limit.
        setenv("ZOV_KVT_MAX_MESSAGE_BYTES", k.value, 1);
        EXPECT_EQ(MaxMessageSizeSetting(), k.limit) << k.value;
        ScriptedSocketFactory factory;
        RecordingConnection c(factory);
        EXPECT_EQ(c.GetMaxMessageSize(), k.limit) << k.value;
    }
    // The environment belongs to the whole process; a value left behind would change the limit for
    // later tests that count on the default.
    unsetenv("ZOV_KVT_MAX_MESSAGE_BYTES");
}

TEST(Limits, ServiceListGrowingPastTheLimitCloses) {
    // A huge item count is legal (the list ends at the first foreign item), but the kept message
    // may not grow without bound while items keep coming.
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    // The head takes 16 bytes and each empty item 56, so 18 items fill the 1024 exactly and the 40
    // offered below are more than enough to pass it.
    c.SetMaxMessageSize(1024);
    c.Receive(Hex("0000000000000064 7FFFFFFFFFFFFFFF"));
    const auto item = Encode(kClientToServer, StdServiceExMessage{});
    for (int i = 0; i < 40 && c.closes.empty(); ++i) c.Receive(item);
    EXPECT_EQ(c.closes.size(), 1u);
    // The list never ended, so its handler must not have been called with the items gathered so
    // far.
    EXPECT_TRUE(c.handled.empty());
}

// The ping's id is neither 101 nor 109, so it ends the list and is then dispatched as a message of
// its own. The count stays as it was sent, and only the items vector tells how many items came.
TEST(Limits, HugeServiceCountEndsAtTheFirstForeignItem) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    StdServiceExMessage item;
    item.serviceId = 12;
    c.Receive(Concat({Hex("0000000000000064 7FFFFFFFFFFFFFFF"), Encode(kClientToServer, item),
                      EncodeIdOnly(kClientToServer, Id::Ping)}));
    ASSERT_EQ(c.handled.size(), 2u);
    EXPECT_EQ(c.lastServiceCount.count, INT64_MAX);
    ASSERT_EQ(c.lastServiceCount.items.size(), 1u);
    EXPECT_EQ(c.lastServiceCount.items[0].serviceId, 12);
    EXPECT_EQ(c.handled[1].id, Id::Ping);
}

// The unit count is -1, so the list reader returns before it looks at the first length, and even
// the largest possible value there is no fault. The message ends after its 32 bytes and the ping
// behind it is read normally.
TEST(Limits, NegativeCountsMeanNoUnits) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.Receive(Hex("000000000000006A 0000000000000001 FFFFFFFFFFFFFFFF 7FFFFFFFFFFFFFFF 0000000000000384"));
    ASSERT_EQ(c.handled.size(), 2u);
    EXPECT_EQ(c.handled[0].id, Id::StartDiag);
    EXPECT_EQ(c.handled[1].id, Id::Ping);
    EXPECT_TRUE(c.closes.empty());
}

TEST(Limits, LongMessageIsNotReparsedForEveryFragment) {
    // A text announced at 1 MiB arrives in small fragments; the reader waits for the whole
    // message instead of scanning the growing tail again and again.
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    // 512 * 1024 characters of two bytes are 1 MiB, which with the 16 bytes before them arrive in
    // 1049 pieces of up to 1000 bytes.
    const auto trace = Encode(kClientToServer, TraceMessage{std::u16string(512 * 1024, u'z')});
    for (size_t at = 0; at < trace.size(); at += 1000) {
        c.Receive({trace.begin() + std::ptrdiff_t(at), trace.begin() + std::ptrdiff_t(std::min(at + 1000, trace.size()))});
    }
    ASSERT_EQ(c.handled.size(), 1u);
    EXPECT_EQ(c.handled[0].bytes, trace);
}

// A chain of responses, each the only child of the one before, `levels` below the top.
std::vector<uint8_t> NestedResponses(int levels) {
    // Encode writes a response's children only as a count, so the heads are simply put one after
    // the other. For levels = 2 there are three heads, with the child counts 1, 1 and 0.
    std::vector<uint8_t> stream;
    for (int level = 0; level <= levels; ++level) {
        StdResponseMessage r;
        r.responseId = level;
        // The empty child is there only to make the head announce one; its real head comes from
        // the next round.
        if (level < levels) r.children.resize(1);
        const auto head = Encode(kServerToClient, r, false);
        stream.insert(stream.end(), head.begin(), head.end());
    }
    return stream;
}

TEST(Decoder, ResponsesNestedBeyondReasonAreMalformed) {
    // Every head announces a child: the one past the limit is refused before its bytes are there.
    std::vector<uint8_t> stream;
    // The top response and kMaxResponseNesting nested ones, each with id 200 and low byte first.
    // The last one announces a child one level too deep, so the answer must be malformed although
    // the stream simply ends there.
    for (int depth = 0; depth <= kMaxResponseNesting; ++depth) {
        const auto head = Hex("C800000000000000 0000000000000000 0000000000000000 0000000000000000 0000000000000000 "
                              "0100000000000000");
        stream.insert(stream.end(), head.begin(), head.end());
    }
    StdResponseMessage decoded;
    EXPECT_EQ(MessageDecoder(stream, kServerToClient).Decode(0, decoded).status, ReadStatus::Malformed);
}

TEST(Decoder, ResponsesNestAsDeepAsTheLimitAndNoDeeper) {
    const auto atLimit = NestedResponses(kMaxResponseNesting);
    StdResponseMessage decoded;
    const ReadResult r = MessageDecoder(atLimit, kServerToClient).Decode(0, decoded);
    ASSERT_EQ(r.status, ReadStatus::Complete);
    // The end must be the stream's size: every nested head belongs to the one outer message.
    EXPECT_EQ(r.end, atLimit.size());
    int levels = 0;
    // Walks down the only children and counts the steps, so the top response itself is not
    // counted.
    for (const StdResponseMessage* m = &decoded; !m->children.empty(); m = &m->children.front()) ++levels;
    EXPECT_EQ(levels, kMaxResponseNesting);

    // One level more is refused even though all its bytes are there and it closes properly.
    EXPECT_EQ(MessageDecoder(NestedResponses(kMaxResponseNesting + 1), kServerToClient).Decode(0, decoded).status,
              ReadStatus::Malformed);
}

TEST(Decoder, ResponseFieldsNoResponseCanHaveAreMalformed) {
    // Id 200, response id 1 and timestamp 0, low byte first as the server sends them. Each case
    // below goes on with the unit count.
    const char* const head = "C800000000000000 0100000000000000 0000000000000000 ";
    const char* const cases[] = {
        // unit count, first length, child count, then what follows
        "FFFFFFFFFFFFFFFF 0000000000000000 0000000000000000",
        "0000000000000000 0000000000000000 FFFFFFFFFFFFFFFF",
        "0000000000000000 FFFFFFFFFFFFFFFF 0000000000000000",
        // a unit whose length for the next unit is negative, though no unit follows
        "0100000000000000 0000000000000000 0000000000000000 E803000000000000 0700000000000000 FFFFFFFFFFFFFFFF",
        // a form 1001 unit with a negative second length
        "0100000000000000 0000000000000000 0000000000000000 E903000000000000 0700000000000000 FFFFFFFFFFFFFFFF",
        // a child that is not a response
        "0000000000000000 0000000000000000 0100000000000000 C900000000000000 0100000000000000",
    };
    // Several streams end right after the bad field. Incomplete would be the wrong answer for
    // them, as no further bytes could make the message valid.
    for (const char* rest : cases) {
        SCOPED_TRACE(rest);
        StdResponseMessage decoded;
        EXPECT_EQ(MessageDecoder(Hex(std::string(head) + rest), kServerToClient).Decode(0, decoded).status,
                  ReadStatus::Malformed);
    }
}

// The unit's id is 0x03EA = 1002, while 1000 and 1001 are the forms a response may use. Request
// data lists differ: their reader does not check the unit id.
TEST(Decoder, ResponseUnitOfUnknownFormIsMalformed) {
    const auto stream = Hex("C800000000000000 0000000000000000 0000000000000000 0100000000000000 0000000000000000 "
                            "0000000000000000 EA03000000000000 0000000000000000 0000000000000000");
    StdResponseMessage decoded;
    EXPECT_EQ(MessageDecoder(stream, kServerToClient).Decode(0, decoded).status, ReadStatus::Malformed);
}

TEST(Decoder, OffsetsOutsideTheStreamAreRejected) {
    const auto stream = EncodeIdOnly(kClientToServer, Id::Ping);
    // The stream has 8 bytes, so offset 9 lies behind its end. That is malformed, not a message
    // waiting for more bytes.
    EXPECT_EQ(MessageDecoder(stream, kClientToServer).DecodeIdOnly(9).status, ReadStatus::Malformed);
    KVTComProtocoll c(nullptr);
    int64_t offset = 0;
    c.ReceivePingMessage(stream.data(), 9, 8, offset);
    EXPECT_EQ(offset, KVTComProtocoll::kMalformedMessage);
    c.ReceivePingMessage(nullptr, 0, 8, offset);
    EXPECT_EQ(offset, KVTComProtocoll::kMalformedMessage);
    // Seven bytes from a valid offset are a cut-off id, which more data can complete, so this one
    // is incomplete.
    c.ReceivePingMessage(stream.data(), 0, 7, offset);
    EXPECT_EQ(offset, KVTComProtocoll::kIncompleteMessage);
}

TEST(Garbage, RandomStreamsNeverCrashOrGrowBeyondTheLimit) {
    // A fixed seed gives the same streams on every run, so a failing round can be repeated.
    std::mt19937 random(5);
    const std::vector<SampleMessage> samples = SampleMessages();
    for (int round = 0; round < 200; ++round) {
        ScriptedSocketFactory factory;
        RecordingConnection c(factory);
        c.SetMaxMessageSize(4096);
        std::vector<uint8_t> stream;
        while (stream.size() < 3000) {
            // Valid messages with some bytes flipped, so lengths and ids go astray.
            std::vector<uint8_t> m = samples[random() % samples.size()].wire;
            // Up to two single-bit flips per message; those with none stay valid and keep the
            // stream going between the damaged ones.
            for (int flips = int(random() % 3); flips > 0; --flips) m[random() % m.size()] ^= uint8_t(1u << (random() % 8));
            stream.insert(stream.end(), m.begin(), m.end());
        }
        for (size_t at = 0; at < stream.size() && c.closes.empty();) {
            // Pieces of 1 to 300 bytes, cut to what is left, so that messages are split at
            // arbitrary places, also inside a field.
            const size_t n = std::min<size_t>(stream.size() - at, 1 + random() % 300);
            c.Receive({stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at + n)});
            at += n;
            // Only the start of one message waits for its rest, and no message is longer than
            // the limit; a connection that was closed keeps nothing.
            ASSERT_LT(c.GetKeptByteCount(), c.GetMaxMessageSize()) << "round " << round << " at " << at;
            if (!c.closes.empty()) {
                EXPECT_EQ(c.GetKeptByteCount(), 0u);
            }
        }
        // Random damage need not close the connection, but it must not be closed twice.
        EXPECT_LE(c.closes.size(), 1u);
    }
}

}  // namespace
