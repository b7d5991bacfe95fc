// The data collection channel against a scripted runtime end: what each method sends, how the
// answers reach the service object, the state rules (lost, closed, a connect that failed) and
// the connection opened again after an exchange that failed part-way.
#include "ChannelCalls.h"
#include "ConfiguredServiceBuilder.h"
#include "ScriptedServer.h"

#include <Zov_DC/DataCollectionChannel.h>
#include <Zov_DC/DiagLayer.h>
#include <Zov/ProtEC/TranslateDCError.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Zov::DC;
using namespace Zov::DC;
using namespace DcTest;

namespace {

class ScriptedDataPort : public CCommunicationChannel {
  public:
    int Connect(const std::u16string&, unsigned port) override {
        ++connects;
        lastPort = port;
        if (failConnect) throw CExceptionTimeout();
        if (realPort != 0) CCommunicationChannel::Connect(u"127.0.0.1", realPort);
        return 1;
    }
    void Close() override {
        ++closes;
        log.push_back("close");
    }
    void Reset() override { log.push_back("reset"); }
    bool StopRunsAfterFailure() override {
        log.push_back("stop runs");
        return runsEcho;
    }
    std::unique_ptr<CMessageStartDataSession> StartDataSessionEx(const CMessageStartDataSessionEx* m) override {
        sessions.push_back(m->session);
        if (failJoin) throw CExceptionTimeout();
        return std::make_unique<CMessageStartDataSession>();
    }
    std::unique_ptr<CMessageSocketClose> SocketClose(const CMessageSocketClose*) override {
        ++goodbyes;
        log.push_back("605");
        return std::make_unique<CMessageSocketClose>();
    }
    void SendOdxStructureCount(const CMessageOdxStructureCount*) override {}
    std::unique_ptr<CMessageUseOdxStructure> SuggestOdxStructure(const CMessageSuggestOdxStructure* m) override {
        auto use = std::make_unique<CMessageUseOdxStructure>();
        use->id = m->id;
        return use;
    }
    std::unique_ptr<CMessageOdxStructureCount> RequestOdxStructure(const CMessageRequestOdxStructure* m) override {
        if (realPort != 0) return CCommunicationChannel::RequestOdxStructure(m);
        return std::make_unique<CMessageOdxStructureCount>();
    }
    std::unique_ptr<CMessageEndResponse> SendServiceCount(const CMessageServiceCount* m,
                                                          IStructureCollector*) override {
        sent.push_back(*m);
        ++exchanges;
        const auto& s = m->services.front();
        if (!(s.flags & (0x04 | 0x10))) return nullptr;
        return answer(s);
    }
    std::unique_ptr<CMessageQueryECUVariantResponse> QueryECUVariant(const CMessageQueryECUVariant* m) override {
        ++exchanges;
        queries.push_back(*m);
        auto answer = std::make_unique<CMessageQueryECUVariantResponse>();
        answer->layerKind = layerKind;
        answer->layerName = u"EV1";
        return answer;
    }
    std::unique_ptr<CMessageServiceStopCyclic> ServiceStopCyclic(const CMessageServiceStopCyclic*) override {
        ++exchanges;
        log.push_back("110");
        if (failStop) throw CExceptionTimeout();
        return std::make_unique<CMessageServiceStopCyclic>();
    }
    std::unique_ptr<CMessageGenerateTexttableMapping> GenerateTexttableMapping(
        const CMessageGenerateTexttableMapping* m) override {
        ++exchanges;
        auto answer = std::make_unique<CMessageGenerateTexttableMapping>();
        answer->flag = m->flag;
        return answer;
    }

    std::function<std::unique_ptr<CMessageEndResponse>(const CMessageStandardServiceEx&)> answer =
        [](const CMessageStandardServiceEx&) { return std::make_unique<CMessageEndResponse>(); };
    std::vector<CMessageServiceCount> sent;
    std::vector<CMessageQueryECUVariant> queries;
    std::vector<int64_t> sessions;
    int connects = 0, closes = 0, goodbyes = 0, exchanges = 0;
    unsigned lastPort = 0;
    int64_t layerKind = 5;
    bool failConnect = false;
    bool failJoin = false;  // the data-session start goes unanswered
    bool failStop = false;
    bool runsEcho = true;  // the stop after a failure is echoed
    // A real server's port: the connection is made there too, and the decoder's structure
    // lookups (701) go there, scripted exchanges aside.
    unsigned realPort = 0;
    std::vector<std::string> log;  // 110, 605, stop runs, reset, close
};

class TestableChannel : public CDataCollectionChannel {
  public:
    using IDataCollectionChannelImpl::ReplaceChannel;
};

class ChannelScripted : public ::testing::Test {
  protected:
    void SetUp() override {
        auto owned = std::make_unique<ScriptedDataPort>();
        port = owned.get();
        channel->ReplaceChannel(std::move(owned));
        channel->SetDC2Support(dc2.Get());
    }
    void Connect() {
        IError* error = nullptr;
        ASSERT_EQ(channel->ConnectToRuntime(u"localhost", 40003, 77, &error), S_OK);
        ASSERT_EQ(error, nullptr);
    }
    // The mirror's ids of the service's positive response "R", its root and its value "V".
    struct Ids {
        int64_t response = 0, root = 0, value = 0;
    };
    Ids MirrorIds(int64_t serviceId) {
        const CProjectLease project = dc2->GetConfigFile();
        Ids ids;
        if (const auto* service = project->GetServiceById(serviceId))
            if (const auto* response = service->GetResponseByName(u"R")) {
                ids.response = response->GetId();
                ids.root = response->GetParams()->GetId();
                if (const auto* value = response->GetParam(u"V")) ids.value = value->GetId();
            }
        return ids;
    }
    // Answers every request with one 200 of the positive response carrying `text`.
    void AnswerWith(std::u16string text, bool finished = true) {
        port->answer = [this, text, finished](const CMessageStandardServiceEx& s) {
            const Ids ids = MirrorIds(s.serviceId);
            CMessageStdResponse root;
            root.responseId = ids.root;
            CMessageDataUnit unit;
            unit.id = ids.value;
            unit.value = text;
            root.AddUnit(unit);
            CMessageStdResponse outer;
            outer.responseId = ids.response;
            outer.AddNested(root);
            auto end = std::make_unique<CMessageEndResponse>();
            end->responses.push_back(outer);
            end->finished = finished;
            return end;
        };
    }
    static ComPtr<IError> Taken(IError*& error) { return ComPtr<IError>::Attach(std::exchange(error, nullptr)); }
    static EErrorCode Code(const ComPtr<IError>& error) {
        EErrorCode code = E_COMM_TIMEOUT;
        if (error) error->GetErrorCode(&code);
        return code;
    }
    static std::u16string Info(const ComPtr<IError>& error) {
        Bstr info;
        if (error) error->GetExtendedInformation(info.Out());
        return info.Str();
    }
    std::u16string ValueOfResponse() {
        ComPtr<IResponse> response;
        service->GetResponseByIndex(0, response.Out());
        ComPtr<IParamStruct> root;
        if (response) response->GetParamResponse(root.Out());
        ComPtr<IParam> param;
        if (root) root->GetParamByIndex(0, param.Out());  // the one value, named or not
        ComPtr<IParamValue> value;
        if (param) param.As(value);
        Bstr text;
        if (value) value->GetValue(text.Out());
        return value ? text.Str() : u"<none>";
    }
    ULONG ResponseCount() {
        ULONG count = 0;
        service->GetResponseCount(&count);
        return count;
    }

    ComPtr<TestableChannel> channel = ComPtr<TestableChannel>::Attach(ComObject<TestableChannel>::CreatePlain());
    ComPtr<CDC2Support> dc2 = ComPtr<CDC2Support>::Attach(CreateDC2SupportObject());
    ScriptedDataPort* port = nullptr;
    ComPtr<IServiceConfigured> service =
        Configured(u"BV.S", Struct(u"Q", {}), {Response(CreateResponsePosObject, u"R", Struct(u"RS", {Value(u"V", u"")}))});
};

TEST_F(ChannelScripted, ExecutionReplacesTheResponsesAndTellsWhetherTheRuntimeIsFinished) {
    Connect();
    EXPECT_EQ(port->sessions, std::vector<int64_t>{77});
    for (const bool finished : {true, false}) {
        AnswerWith(finished ? u"first" : u"second", finished);
        IServiceConfigured* s = service.Get();
        VARIANT_BOOL done = 7;
        IError* error = nullptr;
        ASSERT_EQ(channel->ExecuteServiceMultiResponse(&s, &done, 2, 0, -1, &error), S_OK);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(done, finished ? 1 : 0);
        EXPECT_EQ(ResponseCount(), 1u);
        EXPECT_EQ(ValueOfResponse(), finished ? u"first" : u"second");
    }
    const CMessageStandardServiceEx& sent = port->sent.back().services.front();
    EXPECT_EQ(sent.flags & 0x1C, 0x04);
    EXPECT_EQ(sent.count, 1);
    EXPECT_EQ(sent.priority, 2);
}

TEST_F(ChannelScripted, ASendOnlyServiceReturnsAtOnceAndKeepsItsResponses) {
    Connect();
    service->SetType(E_SERVICE_TX);
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    ASSERT_EQ(channel->ExecuteService(&s, 2, 0, -1, &error), S_OK);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(port->sent.back().services.front().flags & 0x1C, 0x08);
    EXPECT_EQ(ResponseCount(), 1u);  // the configured response, untouched
}

TEST_F(ChannelScripted, CyclicExecutionAndFetchingSetTheServiceTypeAndTheCounts) {
    Connect();
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    ASSERT_EQ(channel->ExecuteServiceCyclic(&s, 16, 250, 0, 0, &error), S_OK);
    EXPECT_EQ(error, nullptr);
    const CMessageStandardServiceEx cyclic = port->sent.back().services.front();
    EXPECT_EQ(cyclic.flags & 0x1C, 0x08);
    EXPECT_EQ(cyclic.count, 16);
    EXPECT_EQ(cyclic.cycleInterval, 250);

    AnswerWith(u"cycled");
    ASSERT_EQ(channel->GetCyclicResponse(&s, -1, &error), S_OK);
    EXPECT_EQ(error, nullptr);
    const CMessageStandardServiceEx fetch = port->sent.back().services.front();
    EXPECT_EQ(fetch.flags & 0x1C, 0x10);
    EXPECT_EQ(fetch.count, 4294967295);
    EXPECT_EQ(fetch.serviceId, cyclic.serviceId);
    EServiceType type = E_SERVICE_TRX;
    service->GetType(&type);
    EXPECT_EQ(type, E_SERVICE_RX);
    EXPECT_EQ(ValueOfResponse(), u"cycled");
    // The names flag of the cyclic execution (0) holds for the fetched responses.
    ComPtr<IResponse> response;
    service->GetResponseByIndex(0, response.Out());
    Bstr id;
    response->GetID(id.Out());
    EXPECT_EQ(id.Str(), u"");

    ASSERT_EQ(channel->StopCyclic(&error), S_OK);
    EXPECT_EQ(error, nullptr);
}

TEST_F(ChannelScripted, ARuntimeErrorIsReadableAndLeavesEarlierResponses) {
    Connect();
    AnswerWith(u"kept");
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    channel->ExecuteService(&s, 2, 0, -1, &error);
    ASSERT_EQ(error, nullptr);
    port->answer = [](const CMessageStandardServiceEx&) -> std::unique_ptr<CMessageEndResponse> {
        throw CExceptionDCError(0, 4);
    };
    channel->ExecuteService(&s, 2, 0, -1, &error);
    const auto taken = Taken(error);
    EXPECT_EQ(Code(taken), E_KVT_DC);
    EXPECT_FALSE(Info(taken).empty());
    EXPECT_EQ(ValueOfResponse(), u"kept");
    EXPECT_EQ(port->connects, 1);  // an error answer leaves the connection as it is
}

// An answer the client cannot place is not passed over: a 200 of a response entry nobody knows,
// and a known response none of whose values lands on a parameter, make the call fail with the
// protocol error of the StdResponse; what could be decoded stays with the service.
TEST_F(ChannelScripted, ResponsesThatCannotBePlacedAreAProtocolErrorBesideTheDecodedOnes) {
    Connect();
    AnswerWith(u"decoded");
    const auto decodable = port->answer;
    port->answer = [&](const CMessageStandardServiceEx& s) {
        auto end = decodable(s);
        const Ids ids = MirrorIds(s.serviceId);
        CMessageStdResponse unplaced;  // the known response, its values for an entry nobody has
        unplaced.responseId = ids.response;
        CMessageStdResponse root;
        root.responseId = ids.root;
        CMessageDataUnit unit;
        unit.id = 999999;
        unit.value = u"lost";
        root.AddUnit(unit);
        unplaced.AddNested(root);
        CMessageStdResponse unknown;  // a response entry neither side describes
        unknown.responseId = 888888;
        end->responses.push_back(unplaced);
        end->responses.push_back(unknown);
        return end;
    };
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    ASSERT_EQ(channel->ExecuteService(&s, 2, 0, -1, &error), S_OK);
    const auto taken = Taken(error);
    ASSERT_TRUE(taken);
    EXPECT_EQ(Code(taken), E_COMM_PROTOCOL);
    ULONG extended = 0;
    taken->GetExtendedCode(&extended);
    EXPECT_EQ(extended & 0xFFFFFF, 200u);
    const std::u16string info = Info(taken);
    EXPECT_NE(info.find(u"does not describe"), std::u16string::npos);
    EXPECT_NE(info.find(u"could not be decoded"), std::u16string::npos);
    ASSERT_EQ(ResponseCount(), 2u);  // the decoded one and the known one without parameters
    EXPECT_EQ(ValueOfResponse(), u"decoded");
    ComPtr<IResponse> bare;
    service->GetResponseByIndex(1, bare.Out());
    ASSERT_TRUE(bare);
    ComPtr<IParamStruct> params;
    bare->GetParamResponse(params.Out());
    EXPECT_FALSE(params);
}

// A failed execution leaves the service's responses as they were (the configured ones here);
// a runtime error's text is that of the error-text table, nothing added.
TEST_F(ChannelScripted, AFailedExecutionKeepsTheResponsesAndReportsTheErrorTextAlone) {
    Connect();
    ASSERT_EQ(ResponseCount(), 1u);
    port->answer = [](const CMessageStandardServiceEx&) -> std::unique_ptr<CMessageEndResponse> {
        throw CExceptionDCError(-1, 0x90010008);
    };
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    channel->ExecuteService(&s, 2, 0, -1, &error);
    const auto taken = Taken(error);
    EXPECT_EQ(Code(taken), E_KVT_DC);
    EXPECT_EQ(ResponseCount(), 1u);
    uint32_t code = 0;
    EXPECT_EQ(Info(taken), TranslateDCError(-1, 0x90010008, &code));
    ULONG extended = 0;
    taken->GetExtendedCode(&extended);
    // The runtime's code, with the error code in the top byte.
    EXPECT_EQ(extended, code | (static_cast<ULONG>(E_KVT_DC) << 24));

    port->answer = [](const CMessageStandardServiceEx&) -> std::unique_ptr<CMessageEndResponse> {
        throw CExceptionTimeout();
    };
    channel->ExecuteService(&s, 2, 0, -1, &error);
    EXPECT_EQ(Code(Taken(error)), E_COMM_TIMEOUT);
    EXPECT_EQ(ResponseCount(), 1u);
}

// A time-out closed the connection (a late answer cannot be read as the next one's); the next
// call opens it again, joined to the same session.
TEST_F(ChannelScripted, AfterATimeOutTheNextCallConnectsAgain) {
    Connect();
    port->answer = [](const CMessageStandardServiceEx&) -> std::unique_ptr<CMessageEndResponse> {
        throw CExceptionTimeout();
    };
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    channel->ExecuteService(&s, 2, 0, -1, &error);
    auto taken = Taken(error);
    EXPECT_EQ(Code(taken), E_COMM_TIMEOUT);
    EXPECT_EQ(Info(taken), u"ServiceCount");
    EXPECT_EQ(port->connects, 1);

    AnswerWith(u"again");
    channel->ExecuteService(&s, 2, 0, -1, &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(port->connects, 2);
    EXPECT_EQ(port->sessions, (std::vector<int64_t>{77, 77}));
    EXPECT_EQ(ValueOfResponse(), u"again");

    EXPECT_EQ(std::count(port->log.begin(), port->log.end(), "stop runs"), 0) << "no run was to be ended";

    port->failStop = true;
    channel->StopCyclic(&error);
    taken = Taken(error);
    EXPECT_EQ(Code(taken), E_COMM_TIMEOUT);
    ULONG extended = 0;
    taken->GetExtendedCode(&extended);
    EXPECT_EQ(extended & 0xFFFFFF, 100u);
}

// A call on a channel with a cyclic run fails part-way: the run is ended before the channel leaves
// the connection (a 110 past the answers still owed, closed once echoed; reset without an echo).
// The channel joins anew; fetching the run's responses, and its stop, report the run as ended (or
// as not stopped for sure where only the reset ended it) rather than as one with nothing
// buffered; then the channel serves as ever.
TEST_F(ChannelScripted, ARunOfAConnectionLeftAfterAFailureIsEndedFirstAndThenReportedAsEnded) {
    struct Case {
        const char* name;
        bool echoed;
        const char* leave;
        std::u16string_view stopText;
    };
    const Case cases[] = {
        {"the stop is echoed", true, "close", TestableChannel::kRunEndedText},
        {"no echo", false, "reset", TestableChannel::kRunNotStoppedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel = ComPtr<TestableChannel>::Attach(ComObject<TestableChannel>::CreatePlain());
        SetUp();
        Connect();
        port->runsEcho = c.echoed;
        IServiceConfigured* s = service.Get();
        IError* error = nullptr;
        ASSERT_EQ(channel->ExecuteServiceCyclic(&s, 16, 20, 0, -1, &error), S_OK);
        ASSERT_EQ(error, nullptr);
        port->answer = [](const CMessageStandardServiceEx&) -> std::unique_ptr<CMessageEndResponse> {
            throw CExceptionTimeout();
        };
        channel->GetCyclicResponse(&s, -1, &error);
        EXPECT_EQ(Code(Taken(error)), E_COMM_TIMEOUT);
        EXPECT_EQ(port->log, (std::vector<std::string>{"stop runs", c.leave}));

        AnswerWith(u"fresh");
        const size_t sent = port->sent.size();
        channel->GetCyclicResponse(&s, -1, &error);
        auto taken = Taken(error);
        EXPECT_EQ(Code(taken), E_SERVICE_ABORT);
        EXPECT_EQ(Info(taken), c.stopText);
        EXPECT_EQ(port->connects, 2);
        EXPECT_EQ(port->sent.size(), sent) << "a fetch of the ended run was sent";
        channel->StopCyclic(&error);
        taken = Taken(error);
        EXPECT_EQ(Code(taken), E_SERVICE_ABORT);
        EXPECT_EQ(Info(taken), c.stopText);
        EXPECT_EQ(port->log.back(), "110");

        channel->GetCyclicResponse(&s, -1, &error);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(ValueOfResponse(), u"fresh");
        channel->StopCyclic(&error);
        EXPECT_EQ(error, nullptr);
    }
}

// A call fails while the heartbeat has lost the runtime: its run is not waited for a second time
// (no 110), the connection is reset at once.
TEST_F(ChannelScripted, ARunOfAConnectionLeftWhileTheRuntimeIsLostIsResetAtOnce) {
    Connect();
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    ASSERT_EQ(channel->ExecuteServiceCyclic(&s, 16, 20, 0, -1, &error), S_OK);
    ASSERT_EQ(error, nullptr);
    port->answer = [this](const CMessageStandardServiceEx&) -> std::unique_ptr<CMessageEndResponse> {
        channel->OnHeartBeatFail();
        throw CExceptionTimeout();
    };
    channel->GetCyclicResponse(&s, -1, &error);
    EXPECT_EQ(Code(Taken(error)), E_COMM_TIMEOUT);
    EXPECT_EQ(port->log, std::vector<std::string>{"reset"});
    channel->StopCyclic(&error);
    EXPECT_EQ(Code(Taken(error)), E_COMM_DATA_COLLECTION_LOST);
}

// The decoder asks the runtime for a structure the mirror lacks (701), and that exchange times out:
// the channel leaves the connection as after any exchange that failed part-way, the connection's
// run ended first, so that the lookup's late answer is not read as the next call's. The next call
// joins anew (on the real server as well: a connection made there starts in step).
TEST_F(ChannelScripted, ALookupOfTheDecoderThatTimesOutLeavesTheConnection) {
    for (const bool run : {false, true}) {
        SCOPED_TRACE(run ? "a cyclic run" : "no run");
        channel = ComPtr<TestableChannel>::Attach(ComObject<TestableChannel>::CreatePlain());
        SetUp();
        CTcpSocketFactory factory;
        Zov::DC::Testing::ScriptedServer server;
        port->UseSocketFactory(&factory, true);
        port->realPort = server.Port();
        Connect();
        ASSERT_TRUE(server.Accept());
        channel->SetTimeout(1);
        IServiceConfigured* s = service.Get();
        IError* error = nullptr;
        if (run) {
            ASSERT_EQ(channel->ExecuteServiceCyclic(&s, 16, 20, 0, -1, &error), S_OK);
            ASSERT_EQ(error, nullptr);
        }
        port->answer = [](const CMessageStandardServiceEx&) {
            CMessageStdResponse unknown;  // a response entry the mirror lacks: looked up
            unknown.responseId = 888888;
            auto end = std::make_unique<CMessageEndResponse>();
            end->responses.push_back(unknown);
            end->finished = true;
            return end;
        };
        if (run)
            channel->GetCyclicResponse(&s, -1, &error);
        else
            channel->ExecuteService(&s, 2, 0, -1, &error);
        EXPECT_EQ(Code(Taken(error)), E_COMM_PROTOCOL);
        EXPECT_EQ(server.Received(), Zov::DC::Testing::Request().Long(701).Long(888888).bytes);
        const std::vector<std::string> left =
            run ? std::vector<std::string>{"stop runs", "close"} : std::vector<std::string>{"close"};
        EXPECT_EQ(port->log, left);

        AnswerWith(u"again");
        channel->ExecuteService(&s, 2, 0, -1, &error);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(port->connects, 2);
        EXPECT_EQ(ValueOfResponse(), u"again");
        if (run) {
            channel->StopCyclic(&error);
            auto taken = Taken(error);
            EXPECT_EQ(Code(taken), E_SERVICE_ABORT);
            EXPECT_EQ(Info(taken), TestableChannel::kRunEndedText);
        }
    }
}

// A run started again after the channel left the connection of the first is the one fetched and
// stopped.
TEST_F(ChannelScripted, ARunStartedAgainAfterTheLeaveIsFetchedAndStoppedAsEver) {
    Connect();
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    ASSERT_EQ(channel->ExecuteServiceCyclic(&s, 16, 20, 0, -1, &error), S_OK);
    port->answer = [](const CMessageStandardServiceEx&) -> std::unique_ptr<CMessageEndResponse> {
        throw CExceptionTimeout();
    };
    channel->GetCyclicResponse(&s, -1, &error);
    EXPECT_EQ(Code(Taken(error)), E_COMM_TIMEOUT);

    ASSERT_EQ(channel->ExecuteServiceCyclic(&s, 16, 20, 0, -1, &error), S_OK);
    EXPECT_EQ(error, nullptr);
    AnswerWith(u"again");
    channel->GetCyclicResponse(&s, -1, &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(ValueOfResponse(), u"again");
    channel->StopCyclic(&error);
    EXPECT_EQ(error, nullptr);
}

// Disconnect ends a connection's runs with its 605 (the runtime ends the channel once it has
// answered it), with a run open or not and whatever the heartbeat says. A connection left after a
// failed exchange had its runs ended as it was left: it is only closed.
TEST_F(ChannelScripted, DisconnectEndsTheChannelsRunsWithItsSocketClose) {
    struct Case {
        const char* name;
        bool run;
        bool lost;
        bool leftAfterFailure;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"no run", false, false, false, {"605", "close"}},
        {"a run", true, false, false, {"605", "close"}},
        {"a run on a lost connection", true, true, false, {"605", "close"}},
        {"a run of a connection left after a failure", true, false, true, {"close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel = ComPtr<TestableChannel>::Attach(ComObject<TestableChannel>::CreatePlain());
        SetUp();
        Connect();
        IServiceConfigured* s = service.Get();
        IError* error = nullptr;
        if (c.run) {
            ASSERT_EQ(channel->ExecuteServiceCyclic(&s, 16, 20, 0, -1, &error), S_OK);
            ASSERT_EQ(error, nullptr);
        }
        if (c.leftAfterFailure) {
            port->answer = [](const CMessageStandardServiceEx&) -> std::unique_ptr<CMessageEndResponse> {
                throw CExceptionTimeout();
            };
            channel->GetCyclicResponse(&s, -1, &error);
            EXPECT_EQ(Code(Taken(error)), E_COMM_TIMEOUT);
            EXPECT_EQ(port->log, (std::vector<std::string>{"stop runs", "close"}));
        }
        port->log.clear();
        if (c.lost) channel->OnHeartBeatFail();
        channel->Disconnect();
        EXPECT_EQ(port->log, c.log);
    }
}

// A service that cannot be converted is aborted before anything goes to the runtime: the
// connection stays as it is, and the next call uses it without connecting again.
TEST_F(ChannelScripted, AnAbortThatSentNothingKeepsTheConnection) {
    Connect();
    const auto unconvertible = Configured(u"BV.Bad", Struct(u"Q", {ComPtr<IParam>(Make(CreateParamObject, u"Bare").Get())}), {});
    IServiceConfigured* bad = unconvertible.Get();
    IError* error = nullptr;
    channel->ExecuteService(&bad, 2, 0, -1, &error);
    EXPECT_EQ(Code(Taken(error)), E_SERVICE_ABORT);
    IDiagLayer* layer = nullptr;
    channel->GetCurrentEcuVariant(bad, &layer, 0, &error);
    EXPECT_EQ(Code(Taken(error)), E_SERVICE_ABORT);
    EXPECT_EQ(layer, nullptr);

    AnswerWith(u"kept");
    IServiceConfigured* s = service.Get();
    channel->ExecuteService(&s, 2, 0, -1, &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(ValueOfResponse(), u"kept");
    EXPECT_EQ(port->connects, 1);
    EXPECT_EQ(port->sessions, std::vector<int64_t>{77});
}

// Kind 4 is a base variant, kind 5 an ECU variant, named by the answer; any other kind is no
// layer: a null layer and no error object. A layer the caller's variable held before is let go.
TEST_F(ChannelScripted, EcuVariantKindsBecomeLayersOrNone) {
    Connect();
    struct Case {
        int64_t kind;
        const IID* iid;  // null: no layer
    };
    const Case cases[] = {{4, &IBaseVariant::iid}, {5, &IEcuVariant::iid}, {3, nullptr},
                          {0, nullptr},            {6, nullptr},           {-1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        port->layerKind = c.kind;
        const auto previous = ComPtr<IDiagLayer>::Attach(CreateBaseVariantObject());
        IDiagLayer* layer = previous.Get();
        layer->AddRef();  // the variable's own reference, which the call releases
        IError* error = nullptr;
        ASSERT_EQ(channel->GetCurrentEcuVariant(service.Get(), &layer, 1, &error), S_OK);
        EXPECT_FALSE(Taken(error));
        const auto held = ComPtr<IDiagLayer>::Attach(layer);
        EXPECT_NE(held.Get(), previous.Get());
        EXPECT_EQ(previous->AddRef(), 2u);
        previous->Release();
        EXPECT_EQ(port->queries.back().forceDetection, 1);
        EXPECT_EQ(port->queries.back().service.flags & 0x80, 0);  // asked, not executed
        if (!c.iid) {
            EXPECT_FALSE(held);
            continue;
        }
        ASSERT_TRUE(held);
        IUnknown* typed = nullptr;
        EXPECT_EQ(held->QueryInterface(*c.iid, reinterpret_cast<void**>(&typed)), S_OK);
        if (typed) typed->Release();
        Bstr id;
        held->GetID(id.Out());
        EXPECT_EQ(id.Str(), u"EV1");
    }
}

// Lost, closed and never connected: every exchanging method reports the state and sends nothing,
// nor connects again. A channel whose connect failed is not connected (16, as after Disconnect):
// the connect's own failure went to the connect's caller alone.
TEST_F(ChannelScripted, StateErrorsComeBeforeAnyExchange) {
    IServiceConfigured* s = service.Get();
    VARIANT_BOOL finished = 0;
    IDiagLayer* layer = nullptr;
    const std::vector<ChannelCall> calls = StateTestingCalls(s, finished, layer);
    // A fresh channel object for each state, brought into it by `enter`.
    struct State {
        const char* name;
        std::function<void()> enter;
        EErrorCode code;
    };
    const State states[] = {
        {"connect failed", [&] {
             port->failConnect = true;
             IError* e = nullptr;
             channel->ConnectToRuntime(u"localhost", 40003, 77, &e);
             const auto taken = Taken(e);
             EXPECT_EQ(Code(taken), E_COMM_TIMEOUT);
             EXPECT_EQ(Info(taken), u"Connect");
         }, E_COMM_DATA_COLLECTION_CLOSED},
        {"session not joined", [&] {
             port->failJoin = true;
             IError* e = nullptr;
             channel->ConnectToRuntime(u"localhost", 40003, 77, &e);
             const auto taken = Taken(e);
             EXPECT_EQ(Code(taken), E_COMM_TIMEOUT);
             EXPECT_EQ(Info(taken), u"SessionStart");
         }, E_COMM_DATA_COLLECTION_CLOSED},
        {"disconnected", [&] {
             Connect();
             channel->Disconnect();
             channel->Disconnect();
             EXPECT_EQ(port->goodbyes, 1);
         }, E_COMM_DATA_COLLECTION_CLOSED},
        {"lost", [&] {
             Connect();
             channel->OnHeartBeatFail();
         }, E_COMM_DATA_COLLECTION_LOST},
        {"lost, then disconnected", [&] {
             Connect();
             channel->OnHeartBeatFail();
             channel->Disconnect();
         }, E_COMM_DATA_COLLECTION_LOST},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        channel = ComPtr<TestableChannel>::Attach(ComObject<TestableChannel>::CreatePlain());
        SetUp();
        state.enter();
        const int connects = port->connects;
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(name);
            const int before = port->exchanges;
            IError* error = nullptr;
            ASSERT_EQ(call(channel.Get(), &error), S_OK);
            const auto taken = Taken(error);
            EXPECT_EQ(Code(taken), state.code);
            ULONG extended = 0;
            if (taken) taken->GetExtendedCode(&extended);
            EXPECT_EQ(extended & 0xFFFFFF, 0u);
            // The state's code alone, as the client's other errors without an exchange.
            EXPECT_EQ(Info(taken), u"");
            EXPECT_EQ(port->exchanges, before);
            EXPECT_EQ(call(channel.Get(), nullptr), E_POINTER);
        }
        EXPECT_EQ(port->connects, connects);
    }
}

TEST_F(ChannelScripted, TimeoutIsTheChannelsAndNullArgumentsAreRefused) {
    ULONG timeout = 0;
    channel->GetTimeout(&timeout);
    EXPECT_EQ(timeout, 180u);
    channel->SetTimeout(5);
    channel->GetTimeout(&timeout);
    EXPECT_EQ(timeout, 5u);
    // A value comes back as it was stored, also one beyond any wait.
    for (const ULONG stored : {0x80000000u, 0xFFFFFFFFu}) {
        channel->SetTimeout(stored);
        channel->GetTimeout(&timeout);
        EXPECT_EQ(timeout, stored);
    }
    EXPECT_EQ(channel->GetTimeout(nullptr), E_POINTER);
    EXPECT_EQ(channel->SetDC2Support(nullptr), E_POINTER);
    IServiceConfigured* none = nullptr;
    IError* error = nullptr;
    EXPECT_EQ(channel->ExecuteService(&none, 2, 0, -1, &error), E_POINTER);
    EXPECT_EQ(channel->ExecuteService(nullptr, 2, 0, -1, &error), E_POINTER);
    EXPECT_EQ(error, nullptr);
}

}  // namespace

namespace {

// Script clients reach the members that take the service in and out through IDispatch: the
// service by reference comes back the same object with its responses, the finished flag
// through its by-reference argument, the error object as the result.
TEST_F(ChannelScripted, ServicesGoInAndOutThroughDispatch) {
    Connect();
    AnswerWith(u"dispatched", true);
    IDispatch* serviceRef = service.Get();
    VARIANT_BOOL finished = 0;
    VARIANT args[2];  // reversed: the finished flag, then the service by reference
    args[1].vt = VT_DISPATCH | VT_BYREF;
    args[1].ppdispVal = &serviceRef;
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &finished;
    DISPPARAMS params{args, nullptr, 2, 0};
    Variant result;
    IDispatch* disp = static_cast<IDataCollectionChannel*>(channel.Get());
    ASSERT_EQ(disp->Invoke(8, IUnknown::iid, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(serviceRef, service.Get());
    EXPECT_EQ(ValueOfResponse(), u"dispatched");
    EXPECT_EQ(port->sent.back().services.front().priority, 2);  // the optional arguments' defaults

    // By name, with the service passed plainly; a runtime error comes back as the result.
    port->answer = [](const CMessageStandardServiceEx&) -> std::unique_ptr<CMessageEndResponse> {
        throw CExceptionDCError(0, 4);
    };
    OLECHAR name[] = u"ExecuteService";
    OLECHAR* names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(disp->GetIDsOfNames(IUnknown::iid, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 2);
    VARIANT plain[1];
    plain[0].vt = VT_DISPATCH;
    plain[0].pdispVal = service.Get();
    DISPPARAMS one{plain, nullptr, 1, 0};
    Variant error;
    ASSERT_EQ(disp->Invoke(id, IUnknown::iid, 0, DISPATCH_METHOD, &one, &error, nullptr, nullptr), S_OK);
    ASSERT_EQ(error.vt, VT_DISPATCH);
    ComPtr<IError> typed;
    ASSERT_EQ(error.pdispVal->QueryInterface(IError::iid, reinterpret_cast<void**>(typed.Out())), S_OK);
    EErrorCode code = E_COMM_TIMEOUT;
    typed->GetErrorCode(&code);
    EXPECT_EQ(code, E_KVT_DC);

    // Something that is no configured service is refused before anything is sent.
    const int before = port->exchanges;
    plain[0].pdispVal = disp;
    EXPECT_NE(disp->Invoke(id, IUnknown::iid, 0, DISPATCH_METHOD, &one, &error, nullptr, nullptr), S_OK);
    EXPECT_EQ(port->exchanges, before);
}

}  // namespace
