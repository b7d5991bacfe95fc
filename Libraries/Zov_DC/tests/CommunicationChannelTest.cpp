// The protocol client against a scripted loopback server: the bytes of each exchange, the
// answers it builds, and hostile answers (impossible counts, truncated or stalled messages,
// unexpected ids), after which the connection is closed rather than read out of step.
#include <Zov_DC/Client/CommunicationChannel.h>
#include <Zov_DC/Client/ErrorFromException.h>
#include <Zov_DC/Error.h>

#include <Zov/KVT/CommLayer/ResponseReader.h>

#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iterator>
#include <string>
#include <thread>

using namespace Zov::DC;
using Zov::DC::Testing::Answer;
using Zov::DC::Testing::Request;
using Zov::DC::Testing::ScriptedServer;

namespace {

class Collector : public IStructureCollector {
public:
    void AddEntry(const CMessageOdxStructure* s) override { entries.push_back(*s); }
    std::vector<CMessageOdxStructure> entries;
};

class Channel : public ::testing::Test {
protected:
    void SetUp() override {
        channel.UseSocketFactory(&factory, true);
        channel.SetTimeout(5);
        ASSERT_EQ(channel.Connect(u"127.0.0.1", server.Port()), 1);
        ASSERT_TRUE(server.Accept());
    }
    // Loads `load` on another thread: "time-out" when the exchange ends with its time-out.
    std::future<std::string> LoadFileOutcome(CMessageLoadFile& load) {
        return std::async(std::launch::async, [this, &load] {
            try {
                channel.LoadFile(&load);
                return std::string("no exception");
            } catch (const CExceptionTimeout&) {
                return std::string("time-out");
            }
        });
    }
    CTcpSocketFactory factory;
    CCommunicationChannel channel;
    ScriptedServer server;
    Collector collector;
};

CMessageStandardServiceEx ServiceMessage(int64_t id, int64_t flags, std::vector<CMessageData> data = {}) {
    CMessageStandardServiceEx s;
    s.serviceId = id;
    s.flags = flags;
    s.count = 1;
    s.cycleInterval = 250;
    s.net = 3;
    s.priority = 2;
    s.cacheTime = 7;
    s.data = std::move(data);
    return s;
}

TEST(ChannelBytes, HelpersReadLittleAndWriteBigEndian) {
    uint8_t b[8] = {};
    CCommunicationChannel::WriteLong(b, 0, 1);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
    const uint8_t one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CCommunicationChannel::ReadLong(one, 0), 1);
    const uint8_t text[5] = {'A', 0, 'B', 0, 'C'};
    EXPECT_EQ(CCommunicationChannel::ReadString(text, 0, 5), u"AB");
    EXPECT_EQ(CCommunicationChannel::ReadString(text, 0, 0), u"");
    EXPECT_EQ(CCommunicationChannel::GetByteLength(u""), 0);
    EXPECT_EQ(CCommunicationChannel::GetByteLength(u"abc"), 6);
}

TEST(ChannelResponses, TheIndexNamesTheLaterUnitOfAnId) {
    CMessageStdResponse r;
    CMessageDataUnit a;
    a.id = 5;
    a.value = u"first";
    CMessageDataUnit b = a;
    b.value = u"second";
    r.AddUnit(a);
    r.AddUnit(b);
    ASSERT_EQ(r.units.size(), 2u);
    EXPECT_EQ(r.units[r.unitIndex.at(5)].value, u"second");
}

TEST_F(Channel, ServiceCountSendsTheByteCountsAheadOfEachTextAndCollectsTheAnswers) {
    std::thread answer([&] {
        server.Received();
        server.Send(Answer()
                        .Long(702).Long(1)
                        .Long(700).Long(2).Long(10).Long(11).Long(4).Text(u"Rd").Long(0)
                        .Long(200).Long(21).Long(99).Long(1).Long(6).Long(0)
                        .Long(1001).Long(31).Text(u"1.5").Long(4).Text(u"km").Long(0)
                        .Long(200).Long(22).Long(100).Long(0).Long(0).Long(0)
                        .Long(201).Long(1));
    });
    CMessageServiceCount count;
    count.services.push_back(ServiceMessage(42, 0x04, {{1, u"a"}, {2, u"bc"}, {3, u"def"}}));
    const auto end = channel.SendServiceCount(&count, &collector);
    answer.join();
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->finished);
    ASSERT_EQ(end->responses.size(), 2u);
    EXPECT_EQ(end->responses[0].responseId, 21);
    ASSERT_EQ(end->responses[0].units.size(), 1u);
    EXPECT_EQ(end->responses[0].units[0].value, u"1.5");
    EXPECT_EQ(end->responses[0].units[0].unitText, u"km");
    ASSERT_EQ(collector.entries.size(), 1u);
    EXPECT_EQ(collector.entries[0].name, u"Rd");
    EXPECT_EQ(collector.entries[0].id, 11);
}

TEST_F(Channel, ServiceCountRequestBytesAreExact) {
    CMessageServiceCount count;
    count.services.push_back(ServiceMessage(42, 0x08, {{1, u"a"}, {2, u"bc"}, {3, u"def"}}));
    EXPECT_EQ(channel.SendServiceCount(&count, &collector), nullptr);  // send only: nothing read
    const auto expected = Request()
                              .Long(100).Long(1)
                              .Long(109).Long(42).Long(0x08).Long(1).Long(250).Long(3).Long(2).Long(2).Long(7).Long(0)
                              .Long(0).Long(3)
                              .Long(1000).Long(1).Text(u"a").Long(4)
                              .Long(1000).Long(2).Text(u"bc").Long(6)
                              .Long(1000).Long(3).Text(u"def").Long(0)
                              .bytes;
    EXPECT_EQ(server.Received(), expected);
}

// Records what the exchanges hand to SendData, then sends it as every channel does.
class DataRecordingChannel : public CCommunicationChannel {
public:
    void SendData(const CMessageData* d, int64_t next) override {
        data.emplace_back(d->id, next);
        CCommunicationChannel::SendData(d, next);
    }
    std::vector<std::pair<int64_t, int64_t>> data;  // id, next byte count
};

// A service's head goes alone; each datum of both lists follows through SendData with the byte
// count of the next one's text, also for the service of a variant query.
TEST(ChannelServiceData, EachDatumGoesThroughSendDataAndTheBytesStayTheSame) {
    ScriptedServer server;
    CTcpSocketFactory factory;
    DataRecordingChannel channel;
    channel.UseSocketFactory(&factory, true);
    channel.SetTimeout(5);
    ASSERT_EQ(channel.Connect(u"127.0.0.1", server.Port()), 1);
    ASSERT_TRUE(server.Accept());

    CMessageStandardServiceEx service = ServiceMessage(42, 0x08, {{1, u"a"}, {2, u"bc"}, {3, u"def"}});
    service.secondData = {{7, u"xy"}, {8, u"zzz"}};
    channel.SendServiceEx(&service);
    using Sent = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(channel.data, (Sent{{1, 4}, {2, 6}, {3, 0}, {7, 6}, {8, 0}}));
    EXPECT_EQ(server.Received(), Request()
                                     .Long(109).Long(42).Long(0x08).Long(1).Long(250).Long(3).Long(2).Long(2).Long(7)
                                     .Long(2).Long(4).Long(3)
                                     .Long(1000).Long(1).Text(u"a").Long(4)
                                     .Long(1000).Long(2).Text(u"bc").Long(6)
                                     .Long(1000).Long(3).Text(u"def").Long(0)
                                     .Long(1000).Long(7).Text(u"xy").Long(6)
                                     .Long(1000).Long(8).Text(u"zzz").Long(0)
                                     .bytes);

    channel.data.clear();
    server.Send(Answer().Long(151).Long(4).Long(0));
    CMessageQueryECUVariant query;
    query.forceDetection = -1;
    query.service = ServiceMessage(9, 0x04, {{5, u"q"}});
    EXPECT_EQ(channel.QueryECUVariant(&query)->layerKind, 4);
    EXPECT_EQ(channel.data, (Sent{{5, 0}}));
    EXPECT_EQ(server.Received(), Request()
                                     .Long(150).Long(-1)
                                     .Long(109).Long(9).Long(0x04).Long(1).Long(250).Long(1).Long(2).Long(2).Long(7)
                                     .Long(0).Long(0).Long(3)
                                     .Long(1000).Long(5).Text(u"q").Long(0)
                                     .bytes);
}

TEST_F(Channel, AnErrorAnswerIsThrownAndLeavesTheConnectionUsable) {
    server.Send(Answer().Long(200).Long(21).Long(99).Long(0).Long(0).Long(0).Long(400).Long(3).Long(0x90010009));
    CMessageServiceCount count;
    count.services.push_back(ServiceMessage(42, 0x04));
    try {
        channel.SendServiceCount(&count, &collector);
        FAIL() << "no exception";
    } catch (const CExceptionDCError& e) {
        EXPECT_EQ(e.GetErrorType(), 3);
        EXPECT_EQ(e.GetErrorCode(), 0x90010009);
    }
    server.Send(Answer().Long(901));
    CMessagePing ping;
    EXPECT_NE(channel.Ping(&ping), nullptr);
}

TEST_F(Channel, SmallExchangesReadWhatTheProtocolPrescribes) {
    server.Send(Answer()
                    .Long(204)
                    .Long(110 - 110 + 400).Long(1).Long(2).Long(400).Long(3).Long(4).Long(110)
                    .Long(750).Long(0)
                    .Long(151).Long(5).Long(8).Text(u"EcuA")
                    .Long(152).Long(1)
                    .Long(704).Long(77)
                    .Long(801).Long(40000));
    CMessageStartDiagSessionEx diag;
    diag.customerCode = 5;
    EXPECT_NE(channel.StartDiagSessionEx(&diag), nullptr);
    CMessageServiceStopCyclic stop;
    EXPECT_NE(channel.ServiceStopCyclic(&stop), nullptr);  // 400, 400, then 110
    CMessageLoadFile load;
    load.text = u"x.odx";
    EXPECT_EQ(channel.LoadFile(&load)->text, u"");
    CMessageQueryECUVariant query;
    query.forceDetection = 1;
    query.service = ServiceMessage(9, 0x04);
    const auto variant = channel.QueryECUVariant(&query);
    EXPECT_EQ(variant->layerKind, 5);
    EXPECT_EQ(variant->layerName, u"EcuA");
    CMessageGenerateTexttableMapping mapping;
    mapping.flag = true;
    EXPECT_TRUE(channel.GenerateTexttableMapping(&mapping)->flag);
    CMessageSuggestOdxStructure suggest;
    suggest.entryType = 6;
    suggest.name = u"S";
    EXPECT_EQ(channel.SuggestOdxStructure(&suggest)->id, 77);
    CMessageRequestKVT_DC broker;
    broker.customerCode = 5;
    broker.version = u"1.0";
    EXPECT_EQ(channel.RequestKVT_DC(&broker)->port, 40000);

    const auto sent = server.Received();
    const auto head = Request().Long(205).Long(5).Long(110).Long(750).Long(10).Text(u"x.odx").Long(150).Long(1).bytes;
    ASSERT_GE(sent.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + ptrdiff_t(head.size())), head);
    const auto tail = Request().Long(800).Long(5).Long(6).Text(u"1.0").bytes;
    EXPECT_EQ(std::vector<uint8_t>(sent.end() - ptrdiff_t(tail.size()), sent.end()), tail);
}

TEST_F(Channel, NullArgumentsAndAMissingSocketAreRefusedBeforeSending) {
    EXPECT_THROW(channel.Ping(nullptr), CExceptionNullPointer);
    CMessageServiceCount count;
    EXPECT_THROW(channel.SendServiceCount(&count, nullptr), CExceptionNullPointer);
    CCommunicationChannel bare;
    CMessagePing ping;
    EXPECT_THROW(bare.Ping(&ping), CExceptionTimeout);
    EXPECT_THROW(bare.Connect(u"127.0.0.1", server.Port()), CExceptionTimeout);
}

// Each hostile answer fails the exchange and closes the connection.
TEST_F(Channel, HostileAnswersFailAndCloseTheConnection) {
    struct Case {
        const char* what;
        Answer answer;
        bool protocol;  // else a time-out
        int64_t id;     // the unexpected id a protocol failure names
    };
    std::vector<Case> cases;
    // A count sizes nothing: the units are read as they come, and here none comes.
    cases.push_back({"huge unit count", Answer().Long(200).Long(1).Long(0).Long(int64_t(1) << 40).Long(0).Long(0), false, 0});
    cases.push_back({"negative text count", Answer().Long(200).Long(1).Long(0).Long(1).Long(-6).Long(0), true, 1000});
    cases.push_back({"huge text count", Answer().Long(200).Long(1).Long(0).Long(1).Long(int64_t(1) << 40).Long(0), true, 1000});
    cases.push_back({"unexpected id", Answer().Long(999), true, 999});
    cases.push_back({"stall mid-message", Answer().Long(200).Long(1), false, 0});
    // A unit is looked at once its piece (form, id, text, next length) came whole.
    cases.push_back({"unit of an unknown form", Answer().Long(200).Long(1).Long(0).Long(1).Long(0).Long(0).Long(1002).Long(5).Long(0), true, 1002});
    cases.push_back({"unit of an unknown form cut short", Answer().Long(200).Long(1).Long(0).Long(1).Long(0).Long(0).Long(1002), false, 0});

    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCommunicationChannel channel;
        channel.UseSocketFactory(&factory, true);
        channel.SetTimeout(1);
        ScriptedServer server;
        ASSERT_EQ(channel.Connect(u"127.0.0.1", server.Port()), 1);
        ASSERT_TRUE(server.Accept());
        server.Send(c.answer);
        CMessageServiceCount count;
        count.services.push_back(ServiceMessage(1, 0x04));
        try {
            channel.SendServiceCount(&count, &collector);
            ADD_FAILURE() << "no exception";
        } catch (const CExceptionCommunicationProtocol& e) {
            EXPECT_TRUE(c.protocol);
            EXPECT_EQ(e.GetId(), c.id);
        } catch (const CExceptionTimeout&) {
            EXPECT_FALSE(c.protocol);
        }
        server.Received();
        EXPECT_TRUE(server.ClientClosed());
        CMessagePing ping;
        EXPECT_THROW(channel.Ping(&ping), CExceptionTimeout);  // nothing more is read from that stream
    }
}

TEST_F(Channel, ResponseUnitTextsKeepTheirCharactersAndAnEmptyTextStaysEmpty) {
    struct Case {
        const char* what;
        std::u16string valueOnWire, unitOnWire, value, unit;
    };
    const std::u16string zero(1, u'\0');  // two zero bytes, as the runtime writes an empty text
    const Case cases[] = {
        {"empty texts as the runtime writes them", zero, zero, u"", u""},
        {"texts without bytes", u"", u"", u"", u""},
        {"texts with content", u"1.5", u"km", u"1.5", u"km"},
        {"a zero after content is content", u"A" + zero, u"k" + zero, u"A" + zero, u"k" + zero},
    };
    // One 200 whose units carry the cases' texts, each unit with a second text (1001).
    Answer answer;
    answer.Long(200).Long(21).Long(99).Long(int64_t(std::size(cases))).Long(2 * int64_t(cases[0].valueOnWire.size()))
        .Long(0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int64_t next = i + 1 < std::size(cases) ? 2 * int64_t(cases[i + 1].valueOnWire.size()) : 0;
        answer.Long(1001).Long(int64_t(i) + 1).Text(cases[i].valueOnWire);
        answer.Long(2 * int64_t(cases[i].unitOnWire.size())).Text(cases[i].unitOnWire).Long(next);
    }
    std::thread send([&] { server.Send(answer); });
    const auto response = channel.ReceiveStdResponse(false);
    send.join();
    ASSERT_EQ(response->units.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(response->units[i].id, int64_t(i) + 1);
        EXPECT_EQ(response->units[i].value, cases[i].value);
        EXPECT_EQ(response->units[i].unitText, cases[i].unit);
    }
}

// A chain of response heads, each announcing the next as its only child, `levels` below the top.
Answer NestedResponseAnswer(int levels) {
    Answer answer;
    for (int level = 0; level <= levels; ++level)
        answer.Long(200).Long(level).Long(0).Long(0).Long(0).Long(level < levels ? 1 : 0);
    return answer;
}

TEST_F(Channel, ResponsesNestAsDeepAsTheLimitAndNoDeeper) {
    std::thread atLimit([&] { server.Send(NestedResponseAnswer(Zov::KVT::CommLayer::kMaxResponseNesting)); });
    const auto response = channel.ReceiveStdResponse(false);
    atLimit.join();
    int levels = 0;
    for (const CMessageStdResponse* m = response.get(); !m->nested.empty(); m = &m->nested.front()) {
        ++levels;
        EXPECT_EQ(m->nested.front().responseId, levels);
    }
    EXPECT_EQ(levels, Zov::KVT::CommLayer::kMaxResponseNesting);

    std::thread pastLimit([&] { server.Send(NestedResponseAnswer(Zov::KVT::CommLayer::kMaxResponseNesting + 1)); });
    try {
        channel.ReceiveStdResponse(false);
        ADD_FAILURE() << "no exception";
    } catch (const CExceptionCommunicationProtocol& e) {
        EXPECT_EQ(e.GetId(), 200);
    }
    pastLimit.join();
    CMessagePing ping;
    EXPECT_THROW(channel.Ping(&ping), CExceptionTimeout) << "the connection was closed";
}

TEST_F(Channel, AServerThatClosesMidAnswerIsATimeout) {
    server.Send(Answer().Long(151).Long(5).Long(100).Text(u"short"));
    server.ClosePeer();
    CMessageQueryECUVariant query;
    EXPECT_THROW(channel.QueryECUVariant(&query), CExceptionTimeout);
}

// A runtime that stops reading in the middle of a large request: the request fails with its
// time-out instead of waiting for the runtime without limit, and the torn stream is closed.
TEST_F(Channel, ARequestToAServerThatStopsReadingEndsWithTheTimeOut) {
    channel.SetTimeout(1);
    CMessageLoadFile load;
    load.text = std::u16string(2 << 20, u'x');  // 4 MiB: far more than the socket buffers hold
    auto request = LoadFileOutcome(load);
    if (request.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the request outlived its time-out";
        server.ClosePeer();  // ends the send, so that the test can end
    }
    EXPECT_EQ(request.get(), "time-out");
    EXPECT_LT(server.Received().size(), load.text.size() * 2);
    EXPECT_TRUE(server.ClientClosed());
}

// An answer that comes after its exchange timed out is never taken for the next exchange's: the
// connection closed with the time-out (here the late answer would have reported success).
TEST_F(Channel, ALateAnswerIsNotReadAsTheNextExchangesAnswer) {
    channel.SetTimeout(1);
    CMessageLoadFile load;
    load.text = u"a.odx";
    EXPECT_THROW(channel.LoadFile(&load), CExceptionTimeout);
    server.Send(Answer().Long(750).Long(0));  // a.odx loaded, too late
    server.Received();
    load.text = u"b.odx";
    EXPECT_THROW(channel.LoadFile(&load), CExceptionTimeout);
    EXPECT_TRUE(server.ClientClosed());
}

// A time-out while the answer had not begun leaves a connection whose owner keeps it
// (SetCloseOnFailure false) in step: a 110 then is read past every answer still owed, each read
// whole, up to its echo, and the next exchange reads its own answer.
TEST_F(Channel, AStopAfterATimeOutIsReadPastTheAnswersStillOwed) {
    channel.SetCloseOnFailure(false);
    channel.SetTimeout(1);
    CMessageServiceCount count;
    count.services.push_back(ServiceMessage(42, 0x04));
    EXPECT_THROW(channel.SendServiceCount(&count, &collector), CExceptionTimeout);
    EXPECT_TRUE(channel.FailedSinceConnect());
    ASSERT_TRUE(channel.InStepAfterFailure());
    server.Received();
    server.Send(Answer()
                    .Long(702).Long(0)
                    .Long(200).Long(21).Long(99).Long(1).Long(2).Long(0).Long(1000).Long(5).Text(u"v").Long(0)
                    .Long(201).Long(1)
                    .Long(400).Long(-1).Long(4)
                    .Long(704).Long(77)
                    .Long(151).Long(5).Long(8).Text(u"EcuA")
                    .Long(152).Long(1)
                    .Long(605)
                    .Long(110));
    EXPECT_TRUE(channel.StopRunsAfterFailure());
    EXPECT_EQ(server.Received(), Request().Long(110).bytes);
    server.Send(Answer().Long(901));
    CMessagePing ping;
    EXPECT_NE(channel.Ping(&ping), nullptr);
}

// Where the stream is not known to be in step the stop is not sent; where an answer cannot be read
// whole, or the echo does not come within the time-out, it fails. False either way.
TEST_F(Channel, AStopAfterAFailureIsNeverReadOutOfStep) {
    struct Case {
        const char* name;
        Answer before;  // what comes before the failure: the failed exchange's answer in part
        Answer after;   // what comes after the stop
        bool stopSent;
    };
    const Case cases[] = {
        {"a time-out in the middle of an answer", Answer().Long(200).Long(1), Answer().Long(110), false},
        {"an unexpected answer", Answer().Long(999), Answer().Long(110), false},
        {"an answer the data port has not", Answer(), Answer().Long(999).Long(110), true},
        {"no echo", Answer(), Answer(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCommunicationChannel channel;
        channel.UseSocketFactory(&factory, true);
        channel.SetCloseOnFailure(false);
        channel.SetTimeout(1);
        ScriptedServer server;
        ASSERT_EQ(channel.Connect(u"127.0.0.1", server.Port()), 1);
        ASSERT_TRUE(server.Accept());
        server.Send(c.before);
        CMessageServiceCount count;
        count.services.push_back(ServiceMessage(1, 0x04));
        EXPECT_ANY_THROW(channel.SendServiceCount(&count, &collector));
        server.Received();
        server.Send(c.after);
        EXPECT_FALSE(channel.StopRunsAfterFailure());
        EXPECT_EQ(server.Received(), c.stopSent ? Request().Long(110).bytes : std::vector<uint8_t>());
    }
}

// Counts below 1 announce nothing: no structure, unit or nested response is read for them.
TEST_F(Channel, NegativeCountsAnnounceNothing) {
    server.Send(Answer()
                    .Long(702).Long(-1)
                    .Long(200).Long(21).Long(99).Long(-3).Long(0).Long(-1)
                    .Long(201).Long(1));
    CMessageServiceCount count;
    count.services.push_back(ServiceMessage(42, 0x04));
    const auto end = channel.SendServiceCount(&count, &collector);
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->finished);
    EXPECT_TRUE(collector.entries.empty());
    ASSERT_EQ(end->responses.size(), 1u);
    EXPECT_EQ(end->responses[0].responseId, 21);
    EXPECT_TRUE(end->responses[0].units.empty());
    EXPECT_TRUE(end->responses[0].nested.empty());
}

// Each piece of an answer is one read: its first bytes may take the exchange's time-out, and
// once they came the rest must follow within a second. A pause between two pieces (here after
// the text's byte count) is waited out; a pause inside one (the text) fails the exchange.
TEST_F(Channel, APauseBetweenPiecesIsWaitedOutAndOneInsideAPieceIsNot) {
    channel.SetTimeout(120);
    CMessageLoadFile load;
    load.text = u"a.odx";
    auto between = std::async(std::launch::async, [&] { return channel.LoadFile(&load)->text; });
    server.Received();
    server.Send(Answer().Long(750).Long(12));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.Send(Answer().Text(u"no way"));
    EXPECT_EQ(between.get(), u"no way");

    auto inside = LoadFileOutcome(load);
    server.Received();
    server.Send(Answer().Long(750).Long(12).Text(u"no"));  // the rest of the text never comes
    if (inside.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a pause inside a piece was waited out";
        server.Send(Answer().Text(u" way"));  // ends the exchange, so that the test can end
    }
    EXPECT_EQ(inside.get(), "time-out");
}

// A peer that trickles a piece, each byte within a second of the last, is waited for no longer
// than the exchange's time-out as a whole.
TEST_F(Channel, ATricklingAnswerEndsWithTheTimeOut) {
    channel.SetTimeout(3);
    CMessageLoadFile load;
    load.text = u"a.odx";
    auto answer = LoadFileOutcome(load);
    server.Received();
    server.Send(Answer().Long(750).Long(24));
    const std::u16string text = u"twelve chars";
    for (size_t i = 0; i < text.size() && answer.wait_for(std::chrono::milliseconds(400)) == std::future_status::timeout;
         ++i)
        server.Send(Answer().Text(text.substr(i, 1)));
    EXPECT_EQ(answer.get(), "time-out");
}

TEST(ChannelErrors, ExceptionsBecomeErrorObjects) {
    struct Case {
        std::unique_ptr<CExceptionGeneric> exception;
        Zov::DC::EErrorCode code;
        std::u16string info;
        uint32_t extended;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<CExceptionTimeout>(), Zov::DC::E_COMM_TIMEOUT, u"ServiceCount", 100});
    cases.push_back({std::make_unique<CExceptionCommunicationProtocol>(999), Zov::DC::E_COMM_PROTOCOL, u"999", 999});
    cases.push_back({std::make_unique<CExceptionCommunicationProtocol>(-2), Zov::DC::E_COMM_PROTOCOL, u"-2", 0xFFFFFFFE});
    for (const auto& c : cases) {
        Zov::DC::IError* error = nullptr;
        RaiseErrorFromException(&error, *c.exception, u"ServiceCount", 100);
        ASSERT_NE(error, nullptr);
        Zov::DC::EErrorCode code{};
        error->GetErrorCode(&code);
        EXPECT_EQ(code, c.code);
        Zov::Com::BSTR info = nullptr;
        error->GetExtendedInformation(&info);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info)), c.info);
        Zov::Com::SysFreeString(info);
        Zov::Com::ULONG extended = 0;
        error->GetExtendedCode(&extended);
        // Small codes carry the error code in their top byte as well.
        EXPECT_EQ(extended & 0x00FFFFFFu, c.extended & 0x00FFFFFFu);
        error->Release();
    }
    Zov::DC::IError* error = nullptr;
    RaiseErrorFromException(&error, CExceptionDCError(0, 5), u"ServiceCount", 100);
    Zov::DC::EErrorCode code{};
    error->GetErrorCode(&code);
    EXPECT_EQ(code, Zov::DC::E_KVT_DC);
    Zov::Com::BSTR info = nullptr;
    error->GetExtendedInformation(&info);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info)).find(u"RT_ERROR_"), 0u);
    Zov::Com::SysFreeString(info);
    error->Release();
}

}  // namespace
