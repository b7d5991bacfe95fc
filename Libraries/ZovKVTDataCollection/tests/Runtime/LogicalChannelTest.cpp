// Logical channels over loopback TCP: services of the UDS ECU database run through the real bus
// stack (pass-through library, protocol layer, ISO 15765) to simulated ECUs on virtual CAN nets,
// queued, repeated, paused, cleared and delivered as the data port's clients see it.
#include "Runtime/LogicalHarness.h"
#include "Service/UdsEcuDatabase.h"
#include "Support/LogLines.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTRequestData.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadStart.h>

#include "EcuSimulator.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTErrorCodes.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/Platform/SharedLibrary.h>
#include <Zov/Platform/Text.h>
#include <Zov/Platform/SharedMemory.h>

#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXEcuVariant.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

using namespace KVTTest;
using namespace std::chrono_literals;

namespace {

// Project ids.
constexpr int64_t kReadVin = 10, kVinResponse = 12, kVinNode = 13;
constexpr int64_t kReadHardware = 20, kHardwareResponse = 22;
constexpr int64_t kReadDtcs = 30, kDtcMaskNode = 31, kDtcResponse = 32;
constexpr int64_t kSelfTest = 40, kSelfTestResponse = 42;
constexpr int64_t kMissingOdxService = 50;
constexpr int64_t kUnknownService = 999;

const std::u16string kVin = u"WVZZZ1JZXW0000001";

std::string HexOfAscii(const std::u16string& ascii) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char16_t c : ascii) {
        out += digits[(c >> 4) & 15];
        out += digits[c & 15];
    }
    return out;
}

// The ECU's answers, as the test protocol library gives them (requests framed by the ISO 15765
// adapter: CAN identifier 7E0, then the PDU). Identified as hardware H01; the DTC read answers
// the mask 08 only; the self test answers after 1.5 s, asking for more time every 20 ms.
std::string EcuScript() {
    return "000007E022F193 = 62F193483031\n"
           "000007E022F190 = 62F190" + HexOfAscii(kVin) + "\n"
           "000007E0190208 = 590208\n"
           "000007E03101FF00 = 7101FF0000 @1500 ^20\n";
}

void AddService(CZovKVTConfigOdxEx& odx, int64_t id, const std::u16string& odxId, int64_t responseId,
                const std::u16string& responseOdxId, int64_t valueNode = 0, const std::u16string& valueName = {}) {
    auto service = std::make_unique<CZovKVTConfigServiceEx>();
    service->SetId(id);
    service->SetODXId(odxId);
    service->SetNet(1);
    auto request = std::make_unique<CZovKVTConfigRequestEx>();
    request->SetId(id + 1);
    service->SetRequest(std::move(request));
    auto response = std::make_unique<CZovKVTConfigResponseEx>();
    response->SetId(responseId);
    response->SetODXId(responseOdxId);
    if (valueNode) {
        auto node = std::make_unique<CZovKVTConfigParamBase>();
        node->SetName(valueName);
        node->SetId(valueNode);
        response->SetParam(std::move(node), valueName);
    }
    service->AddResponse(std::move(response));
    odx.AddService(std::move(service));
}

// The UDS ECU database with P2 raised from 50 ms to 1 s: the tests run many bus transactions
// side by side on a loaded machine, and a late answer must not turn into a time-out.
ServiceTest::UdsEcuDatabase* LoadUdsDatabase() {
    using ServiceTest::UdsEcuDatabase;
    return new UdsEcuDatabase(UdsEcuDatabase::Form::Xml, {}, UdsEcuDatabase::P2::Raised);
}

// The test project: the services above, on net 1, of the ODX file DemoEcu.odx.
void BuildProject(CZovKVTConfigFileEx& project) {
    CZovKVTConfigOdxEx* odx = project.AddOdxFile(u"DemoEcu.odx", {}, {});
    AddService(*odx, kReadVin, u"BV_DemoEcu.DS_ReadVin", kVinResponse, u"BV_DemoEcu.PR_ReadVin", kVinNode, u"Vin");
    AddService(*odx, kReadHardware, u"BV_DemoEcu.DS_ReadHardwareVersion", kHardwareResponse,
               u"BV_DemoEcu.PR_ReadHardwareVersion");
    AddService(*odx, kReadDtcs, u"BV_DemoEcu.DS_ReadDtcByStatusMask", kDtcResponse,
               u"BV_DemoEcu.PR_ReadDtcByStatusMask");
    auto mask = std::make_unique<CZovKVTConfigParamBase>();
    mask->SetName(u"DtcStatusMask");
    mask->SetId(kDtcMaskNode);
    odx->GetServiceByName(u"BV_DemoEcu.DS_ReadDtcByStatusMask")->GetRequest()->SetParam(std::move(mask),
                                                                                      u"DtcStatusMask");
    AddService(*odx, kSelfTest, u"BV_DemoEcu.DS_StartSelfTest", kSelfTestResponse, u"BV_DemoEcu.PR_StartSelfTest");
    AddService(*odx, kMissingOdxService, u"BV_DemoEcu.DS_NotThere", 52, u"BV_DemoEcu.PR_NotThere");
    project.CreatePtrMap();
}

class LogicalChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_database = LoadUdsDatabase(); }
    static void TearDownTestSuite() {
        delete s_database;
        s_database = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(s_database->LoadCode(), 0u) << s_database->Failure();
        m_domain = "kvtlogical" + std::to_string(getpid());
        setenv("ZOV_CANDRV_DOMAIN", m_domain.c_str(), 1);

        BuildProject(m_project);
        m_served.project = &m_project;
        m_served.odxName = u"DemoEcu.odx";
        m_served.container = s_database->Container();
        StartEcu();
    }
    // The ECU the sessions' services reach: the test protocol library's script.
    virtual void StartEcu() {
        const std::filesystem::path stack = Zov::Platform::ExecutableFolder() / "passthru-real";
        m_served.passThruFolder = stack;
        ASSERT_EQ(m_protocol.Load("Zov15765", stack), Zov::Platform::LibraryStatus::Success) << m_protocol.LastError();
        m_setScript = m_protocol.FunctionNamed<int (*)(const char*)>("ZovTestProt_SetSharedScript");
        ASSERT_TRUE(m_setScript);
        ASSERT_EQ(m_setScript(EcuScript().c_str()), 1);
    }
    void TearDown() override {
        ZovKVTThreadStart::FailStartsAfter(-1);
        ZovKVTRuntime::SetResponseBufferLimit(ZovKVTRuntime::kDefaultResponseBufferLimit);
        m_cacheKeys.Open();  // a test that ended early may have left keys held
        m_clients.clear();
        m_control.reset();
        m_harness.reset();
        if (m_setScript) m_setScript("");
        Zov::Platform::SharedMemory::Remove("can", "candrv." + m_domain + ".net1");
        unsetenv("ZOV_CANDRV_DOMAIN");
    }

    // Starts the runtime and a session; the served settings are fixed from then on.
    void StartSession() {
        m_harness = std::make_unique<ServingHarness>(m_served);
        ASSERT_TRUE(m_harness->runtime->listening);
        m_control = std::make_unique<RuntimeClient>(m_harness->Control());
        const auto session = m_control->ReadSessionGreeting();
        ASSERT_TRUE(session);
        m_session = *session;
    }
    DataClient& NewDataClient() {
        m_clients.push_back(std::make_unique<DataClient>(m_harness->Data()));
        EXPECT_TRUE(m_clients.back()->Join(m_session));
        return *m_clients.back();
    }
    CZovKVTLogicalChannel* Channel(size_t index) {
        const auto channels = m_harness->runtime->data->GetSessionChannels(m_session);
        return index < channels.size() ? dynamic_cast<CZovKVTLogicalChannel*>(channels[index]) : nullptr;
    }

    // The next message that is not an error report: a failed execution of a run that buffers
    // only (a bus hiccup on a loaded machine) reports a 400 between the messages a test waits for.
    // A run whose every execution fails ends the look after a while with the last report.
    static std::optional<ServerMessage> NextOfRun(DataClient& client) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            auto message = client.Next();
            if (!message || message->id != MessageId::Error || std::chrono::steady_clock::now() >= deadline)
                return message;
        }
    }
    static void ExpectResponse(const std::optional<ServerMessage>& message, int64_t responseId) {
        ASSERT_TRUE(message);
        ASSERT_EQ(message->id, MessageId::StdResponse) << std::hex << "error 0x" << message->error.errorCode;
        EXPECT_EQ(message->response.responseId, responseId);
    }
    static void ExpectEnd(const std::optional<ServerMessage>& message, bool last = true) {
        ASSERT_TRUE(message);
        ASSERT_EQ(message->id, MessageId::EndResponse);
        EXPECT_EQ(message->last, last);
    }
    // `vin` and an end are the last answers of a client that ended its sending: then the runtime
    // closes its connection and the channel leaves the session.
    void ExpectTheVinThenTheClose(DataClient& client, const std::optional<ServerMessage>& vin) {
        ExpectResponse(vin, kVinResponse);
        if (vin) {
            EXPECT_EQ(VinOf(*vin), kVin);
        }
        ExpectEnd(client.Next());
        EXPECT_TRUE(client.Raw().ClosedByPeer(30s));
        EXPECT_TRUE(Eventually([&] { return m_harness->runtime->data->GetSessionChannels(m_session).empty(); }, 30s));
    }
    // The echo of a 110 (stop cyclic).
    static void ExpectStopEcho(const std::optional<ServerMessage>& message) {
        ASSERT_TRUE(message);
        EXPECT_EQ(message->id, MessageId::ServiceStopCyclic);
    }
    static void ExpectError(const std::optional<ServerMessage>& message, uint32_t code) {
        ASSERT_TRUE(message);
        ASSERT_EQ(message->id, MessageId::Error);
        EXPECT_EQ(message->error.errorType, -1);
        EXPECT_EQ(message->error.errorCode, int64_t(code));
    }
    // The VIN text of a ReadVin response (the unit of the configured node).
    static std::u16string VinOf(const ServerMessage& message) { return VinIn(message.response); }
    static std::u16string VinIn(const StdResponseMessage& response) {
        for (const DataMessageUnit& unit : response.units)
            if (unit.value == kVinNode) return TextOf(unit.bytes);
        for (const StdResponseMessage& child : response.children)
            if (auto text = VinIn(child); text != u"<none>") return text;
        return u"<none>";
    }

    static inline ServiceTest::UdsEcuDatabase* s_database = nullptr;
    std::string m_domain;
    CacheKeyGate m_cacheKeys;
    CZovKVTConfigFileEx m_project;
    ServedSession m_served;
    Zov::Platform::SharedLibrary m_protocol;
    int (*m_setScript)(const char*) = nullptr;
    std::unique_ptr<ServingHarness> m_harness;
    std::unique_ptr<RuntimeClient> m_control;
    std::vector<std::unique_ptr<DataClient>> m_clients;
    int64_t m_session = 0;
};

TEST_F(LogicalChannelTest, TwoUnitsToDeliverGetTheir200sThenOne201Each) {
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x04), ServiceUnit(kReadHardware, 0x04)}));
    const auto vin = client.Next();
    ExpectResponse(vin, kVinResponse);
    EXPECT_EQ(VinOf(*vin), kVin);
    EXPECT_TRUE(vin->response.hasChildren);
    ExpectEnd(client.Next());
    ExpectResponse(client.Next(), kHardwareResponse);
    ExpectEnd(client.Next());
    EXPECT_TRUE(client.Silent(100ms));
}

TEST_F(LogicalChannelTest, RequestDataReachTheEcu) {
    StartSession();
    DataClient& client = NewDataClient();
    // The ECU answers the mask 08 only; the default mask FF would fail.
    StdServiceExMessage dtcs = ServiceUnit(kReadDtcs, 0x04);
    AddData(dtcs, ValueUnit(kDtcMaskNode, u"8"));
    ASSERT_TRUE(client.Send({dtcs}));
    ExpectResponse(client.Next(), kDtcResponse);
    ExpectEnd(client.Next());
}

// The one rule of the net, for executions and ECU variant queries alike.
TEST(RequestNet, TheLastNetUnitCountsUnlessNegativeElseTheConfiguredOne) {
    struct Case {
        std::vector<std::u16string> netTexts;
        bool isEx;
        uint32_t expected;
    };
    const Case cases[] = {
        {{u"3"}, false, 3},          {{u"3"}, true, 3},           {{u"4", u"6"}, false, 6},
        {{u" 7x"}, false, 7},        {{u"\n+8"}, false, 8},       {{u"-1"}, false, 9},
        {{u"-1"}, true, 2},          {{u"6", u"-1"}, false, 9},   {{}, false, 9},
        {{}, true, 2},               {{u"abc"}, false, 0},        {{u"2147483647"}, false, 0x7FFFFFFF},
        // Beyond the int range the number stays at its end, as _wtoi reads it.
        {{u"99999999999"}, false, 0x7FFFFFFF}, {{u"-99999999999"}, false, 9},
    };
    for (const Case& c : cases) {
        StdServiceExMessage request = ServiceUnit(1, 0x04, 1, 0, 2, 2);
        request.isEx = c.isEx;
        AddData(request, ValueUnit(77, u"value"));
        for (const std::u16string& text : c.netTexts) AddData(request, ValueUnit(0, text));
        EXPECT_EQ(CZovKVTRequestData::fn_GetRequestNet(request, 9), c.expected)
            << (c.netTexts.empty() ? "none" : std::string(c.netTexts.back().begin(), c.netTexts.back().end()));
    }
    // Only the units the message announces count.
    StdServiceExMessage request = ServiceUnit(1, 0x04, 1, 0, 2, 2);
    AddData(request, ValueUnit(0, u"5"));
    request.data.push_back(ValueUnit(0, u"6"));
    EXPECT_EQ(CZovKVTRequestData::fn_GetRequestNet(request, 9), 5u);
}

TEST_F(LogicalChannelTest, ACyclicRunStopsAt110AndItsEchoFollowsTheClear) {
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x08, 0, 5)}));
    CZovKVTLogicalChannel* channel = Channel(0);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(Eventually([&] { return channel->GetExecutionCount() >= 4; }, 10s));
    // A fetch gets the one response the buffer keeps (capacity 1, newer ones refused). A failed
    // execution of the run (a bus hiccup on a loaded machine) answers a fetch with its 400.
    std::vector<ServerMessage> answer;
    const auto failed = [&] { return answer.empty() || answer.front().id == MessageId::Error; };
    for (int attempt = 0; attempt < 10 && failed(); ++attempt) {
        ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x10)}));
        answer = client.Answer();
    }
    ASSERT_EQ(answer.size(), 2u);
    ExpectResponse(answer[0], kVinResponse);
    ExpectEnd(answer[1]);

    ASSERT_TRUE(client.SendIdOnly(MessageId::ServiceStopCyclic));
    ExpectStopEcho(NextOfRun(client));
    const uint64_t stopped = channel->GetExecutionCount();
    EXPECT_TRUE(client.Silent(100ms));
    EXPECT_EQ(channel->GetExecutionCount(), stopped);
    // The clear took the buffers: a fetch gets only the 201.
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x10)}));
    ExpectEnd(client.Next());
}

TEST_F(LogicalChannelTest, AFetchDeliversAsManyAsItsCountAndKeepsTheRest) {
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x08, 5)}));
    CZovKVTLogicalChannel* channel = Channel(0);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(Eventually([&] { return channel->GetBufferedCount(kReadVin) == 5; }, 10s));
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x10, 3)}));
    for (int i = 0; i < 3; ++i) ExpectResponse(client.Next(), kVinResponse);
    ExpectEnd(client.Next());
    EXPECT_EQ(channel->GetBufferedCount(kReadVin), 2u);
}

// One execution of a service that takes several answers (IS-MULTIPLE) keeps all four of them in
// a buffer of capacity 1: the buffer grows for them, and the delivery of the fourth, which alone
// ends the execution, gives the buffer its capacity back.
TEST_F(LogicalChannelTest, AnExecutionWithFourAnswersIsBufferedWholeAndItsFetchShrinksTheBuffer) {
    ASSERT_EQ(m_setScript(("000007E022F193 = 62F193483031\n"
                           "000007E022F190 = 62F190" + HexOfAscii(kVin) + " x4\n")
                              .c_str()),
              1);
    // The executed service is the identified variant's copy of the base variant's.
    std::vector<CZovODXService*> vins;
    for (CZovODXDiagLayer* layer : {static_cast<CZovODXDiagLayer*>(s_database->Base()),
                                    static_cast<CZovODXDiagLayer*>(
                                        s_database->Container()->GetEcuVariantByID(u"EV_DemoEcu_HW1").Get())})
        if (layer)
            if (CZovODXService* vin = layer->GetServiceBySN(u"ReadVin").Get()) vins.push_back(vin);
    ASSERT_EQ(vins.size(), 2u);
    struct SeveralAnswers {
        std::vector<CZovODXService*> services;
        explicit SeveralAnswers(std::vector<CZovODXService*> s) : services(std::move(s)) {
            for (CZovODXService* service : services) service->SetIsMultiple(true);
        }
        ~SeveralAnswers() {
            for (CZovODXService* service : services) service->SetIsMultiple(false);
        }
    } several(vins);

    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x08)}));
    CZovKVTLogicalChannel* channel = Channel(0);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(Eventually([&] { return channel->GetBufferedCount(kReadVin) == 4 && !channel->IsWorking(); }, 20s));
    EXPECT_EQ(channel->GetBufferCapacity(kReadVin), 4u);
    // Fetched one at a time, the end of each fetch tells whether its response ended the
    // execution: only the fourth did, and its fetch gives the buffer its capacity back.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x10, 1)}));
        const auto message = client.Next();
        ExpectResponse(message, kVinResponse);
        ASSERT_TRUE(message);
        EXPECT_EQ(VinOf(*message), kVin);
        ExpectEnd(client.Next(), i == 3);
        EXPECT_EQ(channel->GetBufferCapacity(kReadVin), i == 3 ? 1u : 4u) << i;
    }
    EXPECT_EQ(channel->GetBufferedCount(kReadVin), 0u);
}

// A request's count sizes its response buffer only up to the buffer limit: a run at priority 0
// that delivers and repeats until a 110 (count -1, a buffer of 2^32 - 1 by its count) would
// otherwise keep every response of every execution until the client stops it.
TEST_F(LogicalChannelTest, ARunKeepsNoMoreResponsesThanTheBufferLimitWhateverItsCount) {
    ZovKVTRuntime::SetResponseBufferLimit(3);
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x04, -1, 0, 0)}));
    CZovKVTLogicalChannel* channel = Channel(0);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(Eventually([&] { return channel->GetExecutionCount() >= 8; }, 20s));
    EXPECT_EQ(channel->GetBufferedCount(kReadVin), 3u);
    ASSERT_TRUE(client.SendIdOnly(MessageId::ServiceStopCyclic));
    ExpectEnd(NextOfRun(client));
    ExpectStopEcho(NextOfRun(client));
}

TEST_F(LogicalChannelTest, FailuresAnswerOnlyTheirOwnService) {
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kUnknownService, 0x04), ServiceUnit(kReadVin, 0x04),
                             ServiceUnit(kUnknownService, 0x04), ServiceUnit(kReadHardware, 0x04)}));
    ExpectError(client.Next(), DATA_SERVICE_ID_NOT_DEFINED);
    ExpectResponse(client.Next(), kVinResponse);
    ExpectEnd(client.Next());
    ExpectError(client.Next(), DATA_SERVICE_ID_NOT_DEFINED);
    ExpectResponse(client.Next(), kHardwareResponse);
    ExpectEnd(client.Next());
    EXPECT_TRUE(client.Silent(100ms));
}

// Each failed execution of a run that keeps its responses stands for one fetch of them: its 400
// answers that fetch in place of the responses, which stay for the next one. Counted per service:
// a fetch of another service is answered as ever. Every fetch gets one answer, and the response of
// every execution that did not fail arrives.
TEST_F(LogicalChannelTest, EachFailureOfARunThatKeepsItsResponsesAnswersOneFetchOfThem) {
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_EQ(m_setScript(("000007E022F190 = 00 f786436\n" + EcuScript()).c_str()), 1);
    constexpr size_t kExecutions = 20;
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x08, kExecutions, 20)}));
    // Two failures, then the ECU answers again.
    size_t failures = 0;
    for (; failures < 2; ++failures) {
        const auto report = client.Next();
        ASSERT_TRUE(report);
        ASSERT_EQ(report->id, MessageId::Error);
    }
    ASSERT_EQ(m_setScript(EcuScript().c_str()), 1);
    CZovKVTLogicalChannel* channel = Channel(0);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(
        Eventually([&] { return channel->GetExecutionCount() == kExecutions && !channel->IsWorking(); }, 30s));
    // Every report went out before a fetch of another service is answered: those not read yet come
    // before its end of responses.
    ASSERT_TRUE(client.Send({ServiceUnit(kReadHardware, 0x10)}));
    auto answer = client.Next();
    for (; answer && answer->id == MessageId::Error; answer = client.Next()) ++failures;
    ExpectEnd(answer);
    ASSERT_LT(failures, kExecutions);
    // One fetch for each failure, answered by its 400 already here, and one for the responses.
    ASSERT_TRUE(client.Send(std::vector<StdServiceExMessage>(failures + 1, ServiceUnit(kReadVin, 0x10, -1))));
    for (size_t i = failures; i < kExecutions; ++i) ExpectResponse(client.Next(), kVinResponse);
    ExpectEnd(client.Next());
    EXPECT_TRUE(client.Silent(200ms));
}

// A run that ends with a delivery has one answer: the 400 of its first failed execution stands for
// the delivery, and the run's later failures go to the error port. The next request of the
// service is answered by its own 400, and the next of another service by its responses.
TEST_F(LogicalChannelTest, ADeliveringRunWithSeveralFailuresIsAnsweredByOne400) {
    StartSession();
    RuntimeClient errors(m_harness->Error());
    ASSERT_TRUE(errors.SendIdValue(MessageId::ErrorSessionStart, m_session));
    ASSERT_EQ(errors.ReadId(), MessageId::DataSessionStart);
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kUnknownService, 0x04, 3, 5), ServiceUnit(kUnknownService, 0x04),
                             ServiceUnit(kReadVin, 0x04)}));
    ExpectError(client.Next(), DATA_SERVICE_ID_NOT_DEFINED);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(errors.ReadId(), MessageId::Error);
        EXPECT_EQ(errors.ReadLong(), 0);
        EXPECT_EQ(errors.ReadLong(), RT_ERROR_SERVICE_INIT_FAILED);
    }
    ExpectError(client.Next(), DATA_SERVICE_ID_NOT_DEFINED);
    ExpectResponse(client.Next(), kVinResponse);
    ExpectEnd(client.Next());
    EXPECT_TRUE(client.Silent(100ms));
    EXPECT_TRUE(errors.Silent(100ms));
}

TEST_F(LogicalChannelTest, AServiceMissingFromTheOdxFileFailsAfterThreeLookups) {
    StartSession();
    DataClient& client = NewDataClient();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Send({ServiceUnit(kMissingOdxService, 0x04)}));
    ExpectError(client.Next(), DATA_SERVICE_ID_NOT_FOUND);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
    EXPECT_TRUE(client.Silent(100ms));
    // The error carries no text of its own: the log has the engine's text for its code.
    const std::string expected =
        "0x90010008:   " + Zov::Platform::Utf16ToUtf8(CZovKVTError::fn_CreateErrorString(DATA_SERVICE_ID_NOT_FOUND));
    bool logged = false;
    for (const auto& line : ReadLines(CZovKVTLog::Instance().Path())) logged |= TextOf(line) == expected;
    EXPECT_TRUE(logged) << expected;
}

// A 110 that comes while a single request waits for its ODX service does not cut the request
// short, whether it delivers or only executes (an execute-only request is the client's command to
// the ECU): it fails after its three lookups, the 400 answers it, and the echo follows.
TEST_F(LogicalChannelTest, A110DuringTheOdxLookupOfASingleRequestFollowsItsAnswer) {
    StartSession();
    for (const int64_t flags : {0x04, 0x08}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        DataClient& client = NewDataClient();
        CZovKVTLogicalChannel* channel = nullptr;
        ASSERT_TRUE(client.Send({ServiceUnit(kMissingOdxService, flags)}));
        // In its lookups (three, some 1.5 s): a 110 that came before the service thread took the
        // request would clear the queue instead.
        ASSERT_TRUE(Eventually([&] {
            channel = Channel(m_clients.size() - 1);
            return channel != nullptr && channel->IsWorking();
        }, 10s));
        ASSERT_TRUE(client.SendIdOnly(MessageId::ServiceStopCyclic));
        ExpectError(client.Next(), DATA_SERVICE_ID_NOT_FOUND);
        ExpectStopEcho(client.Next());
        EXPECT_TRUE(client.Silent(100ms));
    }
}

// A 110 is carried out before the messages behind it are read: the serving thread waits for the
// service thread's clear, which comes after the current execution, and echoes it; a fetch sent
// right behind the 110 is answered after the echo (by an end of responses alone: the clear took
// the buffers).
TEST_F(LogicalChannelTest, MessagesBehindA110AreReadOnceItIsEchoed) {
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kSelfTest, 0x04)}));
    CZovKVTLogicalChannel* channel = nullptr;
    ASSERT_TRUE(Eventually([&] {
        channel = Channel(0);
        return channel != nullptr && channel->IsEngineRunning();
    }, 10s));
    std::vector<uint8_t> bytes = EncodeIdOnly(kClientToServer, MessageId::ServiceStopCyclic);
    const std::vector<uint8_t> fetch =
        Encode(kClientToServer, ServiceCountMessage{1, {ServiceUnit(kSelfTest, 0x10)}});
    bytes.insert(bytes.end(), fetch.begin(), fetch.end());
    ASSERT_TRUE(client.Raw().Send(bytes));
    ExpectResponse(client.Next(), kSelfTestResponse);
    ExpectEnd(client.Next());
    ExpectStopEcho(client.Next());
    ExpectEnd(client.Next());
    EXPECT_TRUE(client.Silent(100ms));
}

// A run that ends with a delivery still ends with it when a 110 cuts it short: the clear took its
// buffers, so its end of responses comes alone, and before the echo.
TEST_F(LogicalChannelTest, ADeliveringRunThatA110CutsShortEndsWithItsEndOfResponsesBeforeTheEcho) {
    struct Case {
        const char* name;
        int64_t repeatCount;
        int64_t priority;
    };
    const Case cases[] = {{"a counted run at priority 2", 100000, 2}, {"a run until a command at priority 0", -1, 0}};
    StartSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataClient& client = NewDataClient();
        ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x04, c.repeatCount, 5, c.priority)}));
        CZovKVTLogicalChannel* channel = nullptr;
        ASSERT_TRUE(Eventually([&] {
            channel = Channel(m_clients.size() - 1);
            return channel != nullptr && channel->GetExecutionCount() >= 2;
        }, 10s));
        ASSERT_TRUE(client.SendIdOnly(MessageId::ServiceStopCyclic));
        // A failed execution on a loaded bus answers the run's delivery with its 400 instead.
        bool failed = false;
        auto message = client.Next();
        while (message && message->id == MessageId::Error) {
            failed = true;
            message = client.Next();
        }
        ASSERT_TRUE(message);
        if (!failed || message->id == MessageId::EndResponse) {
            ExpectEnd(message);
            message = client.Next();
        }
        ASSERT_TRUE(message);
        EXPECT_EQ(message->id, MessageId::ServiceStopCyclic);
        EXPECT_TRUE(client.Silent(100ms));
    }
}

// A 110 that comes while a request waits for its turn at the session's response cache (another
// execution of the same request holds its key) does not cut the request short either, whether it
// delivers or only executes: once the key is its own, it executes and is answered; then the clear
// drops the request queued behind it, and the echo follows.
TEST_F(LogicalChannelTest, A110WhileARequestWaitsForItsCacheKeyFollowsItsAnswer) {
    struct Case {
        const char* name;
        int64_t serviceId;  // one of its own each: nothing cached by an earlier case is found
        int64_t flags;
        int64_t responseId;  // 0: nothing delivered
    };
    const Case cases[] = {{"a delivering request", kReadVin, 0x24, kVinResponse},
                          {"an execute-only request", kReadHardware, 0x28, 0}};
    CacheKeyGate& keys = m_cacheKeys;
    m_served.cacheKeys = &keys;
    StartSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys.Close();
        const uint64_t refused = keys.Refusals();
        DataClient& client = NewDataClient();
        CZovKVTLogicalChannel* const channel = Channel(m_clients.size() - 1);
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(client.Send({ServiceUnit(c.serviceId, c.flags), ServiceUnit(kReadDtcs, 0x04)}));
        // It waits for the key that the gate took first; the next request waits behind it.
        ASSERT_TRUE(
            Eventually([&] { return keys.Refusals() > refused && channel->GetQueuedCount() == 1; }, 10s));
        ASSERT_TRUE(client.SendIdOnly(MessageId::ServiceStopCyclic));
        // The 110 has come (it empties the queue at once) while the request still waits.
        ASSERT_TRUE(Eventually([&] { return channel->GetQueuedCount() == 0; }, 10s));
        EXPECT_EQ(channel->GetExecutionCount(), 0u);
        keys.Open();
        if (c.responseId != 0) {
            ExpectResponse(client.Next(), c.responseId);
            ExpectEnd(client.Next());
        }
        ExpectStopEcho(client.Next());
        EXPECT_TRUE(client.Silent(100ms));
        EXPECT_EQ(channel->GetExecutionCount(), 1u);
    }
}

// Two channels of a session ask for the same shared result before either has identified the
// ECU's variant: the first executes, and its identification loads the variant, for which it takes
// the ODX container's lock exclusively, while the second waits for the cache key. Both get the
// answer: the second from the cache, without an execution of its own.
TEST_F(LogicalChannelTest, ARequestWaitingForACacheKeyLetsTheKeysExecutionLoadItsEcuVariant) {
    // The identifying answer comes after 1.5 s (the ECU asks for more time meanwhile): the second
    // request is waiting for the key by then.
    std::string script = EcuScript();
    const std::string identification = "000007E022F193 = 62F193483031";
    script.insert(script.find(identification) + identification.size(), " @1500 ^20");
    ASSERT_EQ(m_setScript(script.c_str()), 1);
    std::atomic<uint64_t> lookups{0};
    m_served.cacheLookups = &lookups;
    StartSession();
    DataClient& first = NewDataClient();
    DataClient& second = NewDataClient();
    CZovKVTLogicalChannel* const firstChannel = Channel(0);
    CZovKVTLogicalChannel* const secondChannel = Channel(1);
    ASSERT_NE(firstChannel, nullptr);
    ASSERT_NE(secondChannel, nullptr);
    StdServiceExMessage request = ServiceUnit(kReadVin, 0x24);
    request.cacheTime = 600000;
    ASSERT_TRUE(first.Send({request}));
    ASSERT_TRUE(Eventually([&] { return firstChannel->GetExecutionCount() == 1; }, 10s));  // the key is its own
    ASSERT_TRUE(second.Send({request}));
    ASSERT_TRUE(Eventually([&] { return lookups.load() == 2; }, 10s));

    const auto answer = first.Next(30s);
    if (!answer) {
        // Both channels hang and their session could not end: every key let go frees them.
        auto* control = dynamic_cast<CZovKVTControlChannel*>(m_harness->runtime->control->FindConnection(m_session));
        if (control) control->PurgeResponseCaches(false);
    }
    ASSERT_TRUE(answer) << "the execution that holds the key does not end";
    ExpectResponse(answer, kVinResponse);
    EXPECT_EQ(VinOf(*answer), kVin);
    ExpectEnd(first.Next());
    const auto shared = second.Next();
    ASSERT_TRUE(shared);
    ExpectResponse(shared, kVinResponse);
    EXPECT_EQ(VinOf(*shared), kVin);
    ExpectEnd(second.Next());
    EXPECT_EQ(secondChannel->GetExecutionCount(), 0u);
}

// A host that makes its data channels itself gives each the runtime object; such a channel serves
// its session as any other, finding the session's project through its manager.
TEST_F(LogicalChannelTest, AChannelMadeWithTheRuntimeObjectServesAsAnyOther) {
    m_served.makeChannel = [](IZovKVTMain* main, Zov::KVT::Communication::ISocketFactory* factory) {
        return static_cast<CZovKVTCommBase*>(new CZovKVTLogicalChannel(main, 7, factory));
    };
    StartSession();
    DataClient& client = NewDataClient();
    CZovKVTLogicalChannel* const channel = Channel(0);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetMain(), static_cast<IZovKVTMain*>(m_harness->runtime.get()));
    EXPECT_EQ(channel->GetChannelPriority(), 2u);
    ASSERT_TRUE(client.Send({ServiceUnit(kUnknownService, 0x04)}));
    ExpectError(client.Next(), DATA_SERVICE_ID_NOT_DEFINED);
    ASSERT_TRUE(client.SendIdOnly(MessageId::ServiceStopCyclic));
    ExpectStopEcho(client.Next());
    EXPECT_TRUE(client.Silent(100ms));

    // The data port's manager gives its channels none.
    CZovKVTLogicalChannel plain(&m_harness->runtime->factory);
    EXPECT_EQ(plain.GetMain(), nullptr);
}

// A counted run waits its interval after every execution, the last one too, and only then
// delivers, or lets the request behind it start: its client's 201 comes no earlier than the
// count times the interval after the request.
TEST_F(LogicalChannelTest, ACountedRunWaitsItsIntervalAfterItsLastExecutionToo) {
    struct Case {
        const char* name;
        std::vector<StdServiceExMessage> units;
        int responses;  // before the 201
        std::chrono::milliseconds earliest;
    };
    const Case cases[] = {
        {"a delivering run at priority 2", {ServiceUnit(kReadVin, 0x04, 2, 1500, 2)}, 2, 3000ms},
        {"a delivering run at priority 0", {ServiceUnit(kReadVin, 0x04, 2, 1000, 0)}, 2, 2000ms},
        {"an execute-only run, then a single request",
         {ServiceUnit(kReadHardware, 0x08, 2, 1000, 2), ServiceUnit(kReadVin, 0x04)},
         1,
         2000ms},
    };
    StartSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataClient& client = NewDataClient();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.Send(c.units));
        for (int i = 0; i < c.responses; ++i) ExpectResponse(client.Next(), kVinResponse);
        ExpectEnd(client.Next());
        EXPECT_GE(std::chrono::steady_clock::now() - sent, c.earliest);
        EXPECT_TRUE(client.Silent(100ms));
    }
}

// A 110 in the interval after a delivering run's last execution ends the wait at once: the clear
// takes the run's responses, so the run ends with its end of responses alone, before the echo.
TEST_F(LogicalChannelTest, A110InTheIntervalAfterTheLastExecutionEndsTheRunWithItsEndAlone) {
    StartSession();
    DataClient& client = NewDataClient();
    CZovKVTLogicalChannel* const channel = Channel(0);
    ASSERT_NE(channel, nullptr);
    // One execution, then an interval far longer than the test waits for any message.
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x04, 1, 600000, 0)}));
    ASSERT_TRUE(Eventually([&] { return channel->GetBufferedCount(kReadVin) == 1; }, 10s))
        << "the run's response did not stay buffered";
    ASSERT_TRUE(client.SendIdOnly(MessageId::ServiceStopCyclic));
    ExpectEnd(client.Next());
    ExpectStopEcho(client.Next());
    EXPECT_TRUE(client.Silent(100ms));
    EXPECT_EQ(channel->GetExecutionCount(), 1u);
}

// An error client sends nothing after its session start, so it may well end its sending side
// while it reads: its session's reports reach it all the same, and its connection stays open.
// Whatever else fails inside an execution (here a lookup of the response cache that throws) fails
// that request as a system error, answered as any failed execution; the channel serves on.
TEST_F(LogicalChannelTest, AnUnexpectedFailureInsideAnExecutionFailsOnlyThatRequest) {
    std::atomic<bool> fail{true};
    m_served.onCacheLookup = [&] {
        if (fail.exchange(false)) throw std::runtime_error("cache out of order");
    };
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x04 | 0x20)}));
    ExpectError(client.Next(), DATA_SYSTEM_ERROR);
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x04 | 0x20)}));
    ExpectResponse(client.Next(), kVinResponse);
    ExpectEnd(client.Next());
}

// A channel whose service thread cannot be started (the system has no thread to give) fails its
// requests to execute as system errors; once threads are to be had again, it serves them.
TEST_F(LogicalChannelTest, RequestsOfAChannelWithoutAServiceThreadFail) {
    StartSession();
    DataClient& client = NewDataClient();
    ZovKVTThreadStart::FailStartsAfter(0);
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x04)}));
    const auto failed = client.Next();
    ZovKVTThreadStart::FailStartsAfter(-1);
    ExpectError(failed, DATA_SYSTEM_ERROR);
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x04)}));
    ExpectResponse(client.Next(), kVinResponse);
    ExpectEnd(client.Next());
}

// A unit refused for want of a service thread: the 400 of one that would have delivered is its
// answer, and that of one that keeps its responses answers their next fetch in its place. Every
// fetch gets one answer.
TEST_F(LogicalChannelTest, ARefusedUnitsErrorAnswersOneDeliveryOfItsService) {
    struct Case {
        const char* name;
        int64_t flags;
        bool fetchAnsweredBy400;
    };
    const Case cases[] = {{"a unit that delivers", 0x04, false}, {"a unit that keeps its responses", 0x08, true}};
    StartSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataClient& client = NewDataClient();
        ZovKVTThreadStart::FailStartsAfter(0);
        ASSERT_TRUE(client.Send({ServiceUnit(kReadHardware, c.flags)}));
        const auto refused = client.Next();
        ZovKVTThreadStart::FailStartsAfter(-1);
        ExpectError(refused, DATA_SYSTEM_ERROR);
        ASSERT_TRUE(client.Send({ServiceUnit(kReadHardware, 0x10), ServiceUnit(kReadHardware, 0x10)}));
        ExpectEnd(client.Next());
        if (!c.fetchAnsweredBy400) ExpectEnd(client.Next());
        EXPECT_TRUE(client.Silent(200ms));
    }
}

TEST_F(LogicalChannelTest, WithoutTheExtendedFlagErrorsGoToTheErrorPort) {
    m_served.extended = false;
    StartSession();
    for (const bool endsItsSending : {false, true}) {
        SCOPED_TRACE(endsItsSending ? "an error client that ended its sending" : "an error client that did not");
        // A later error connection of the session takes the place of an earlier one.
        RuntimeClient errors(m_harness->Error());
        ASSERT_TRUE(errors.SendIdValue(MessageId::ErrorSessionStart, m_session));
        ASSERT_EQ(errors.ReadId(), MessageId::DataSessionStart);
        if (endsItsSending) errors.ShutDownSending();
        DataClient& client = NewDataClient();
        ASSERT_TRUE(client.Send({ServiceUnit(kUnknownService, 0x04), ServiceUnit(kReadVin, 0x04)}));
        ASSERT_EQ(errors.ReadId(), MessageId::Error);
        EXPECT_EQ(errors.ReadLong(), 0);                             // runtime error table
        EXPECT_EQ(errors.ReadLong(), RT_ERROR_SERVICE_INIT_FAILED);  // 0x90010009
        // The failed request is answered by its delivery, the next one is not suppressed.
        ExpectEnd(client.Next());
        ExpectResponse(client.Next(), kVinResponse);
        ExpectEnd(client.Next());
        // A second failure of the session reaches the same connection.
        ASSERT_TRUE(client.Send({ServiceUnit(kUnknownService, 0x04)}));
        ASSERT_EQ(errors.ReadId(), MessageId::Error);
        EXPECT_EQ(errors.ReadLong(), 0);
        EXPECT_EQ(errors.ReadLong(), RT_ERROR_SERVICE_INIT_FAILED);
        ExpectEnd(client.Next());
    }
}

TEST_F(LogicalChannelTest, AFloodedQueueRefusesTheSurplusAndKeepsTheRest) {
    StartSession();
    DataClient& client = NewDataClient();
    // An endless run holds the service thread; what follows waits in the queue.
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x08, 0, 20)}));
    ASSERT_TRUE(Eventually([&] { return Channel(0) && Channel(0)->GetExecutionCount() >= 2; }, 10s));
    constexpr size_t kSurplus = 3;
    std::vector<StdServiceExMessage> flood(CZovKVTLogicalChannel::kMaxQueuedRequests + kSurplus,
                                           ServiceUnit(kReadHardware, 0x08));
    ASSERT_TRUE(client.Send(flood));
    // The refusals (the run may report a failed execution of its own in between).
    size_t refused = 0;
    while (refused < kSurplus) {
        const auto message = client.Next();
        ASSERT_TRUE(message && message->id == MessageId::Error);
        if (message->error.errorCode == DATA_SYSTEM_ERROR) ++refused;
    }
    CZovKVTLogicalChannel* channel = Channel(0);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetQueuedCount(), CZovKVTLogicalChannel::kMaxQueuedRequests);
    // The refused units keep their responses: each refusal's 400 answered one fetch of them, so of
    // one fetch more than refusals only the last is answered (nothing buffered yet: its 201 alone).
    ASSERT_TRUE(client.Send(std::vector<StdServiceExMessage>(kSurplus + 1, ServiceUnit(kReadHardware, 0x10))));
    ExpectEnd(NextOfRun(client));
    ASSERT_TRUE(client.SendIdOnly(MessageId::ServiceStopCyclic));
    ExpectStopEcho(NextOfRun(client));
    EXPECT_EQ(channel->GetQueuedCount(), 0u);
}

// The channel leaves (and its connection closes) no sooner than kSocketClosePause after the 605.
TEST_F(LogicalChannelTest, SocketCloseIsAnsweredAndTheChannelLeavesItsSessionAfterItsPause) {
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x08, 0, 5)}));
    ASSERT_TRUE(Eventually([&] { return Channel(0) && Channel(0)->GetExecutionCount() >= 2; }, 10s));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.SendIdOnly(MessageId::SocketClose));
    const auto answer = NextOfRun(client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, MessageId::SocketClose);
    EXPECT_TRUE(Eventually([&] { return m_harness->runtime->data->GetSessionChannels(m_session).empty(); }));
    EXPECT_TRUE(client.Raw().ClosedByPeer());
    EXPECT_GE(std::chrono::steady_clock::now() - sent, CZovKVTCommBase::kSocketClosePause);
}

// A data connection whose client closes leaves its session once its run has ended, and its
// service thread ends.
TEST_F(LogicalChannelTest, AClosedConnectionLeavesItsSessionAfterItsRun) {
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x08, 3, 5)}));
    ASSERT_TRUE(Eventually([&] { return Channel(0) && Channel(0)->GetExecutionCount() >= 1; }, 10s));
    client.Raw().Close();
    EXPECT_TRUE(Eventually([&] { return m_harness->runtime->data->GetSessionChannels(m_session).empty(); }, 20s));
}

// A client that ends its sending side right after its requests still receives every answer, in
// order, and then the close. A run that buffers for a fetch still runs (it ends by itself); one
// that only a 110 would end is ended before it starts, as a 110 would end it: the client cannot
// send that any more.
TEST_F(LogicalChannelTest, AClientThatEndsItsSendingReceivesEveryAnswerThenTheClose) {
    StartSession();
    DataClient& client = NewDataClient();
    // The self test answers after 1.5 s: the end of the stream is read while it runs.
    ASSERT_TRUE(client.Send({ServiceUnit(kSelfTest, 0x04), ServiceUnit(kReadHardware, 0x08, 3, 5),
                             ServiceUnit(kReadVin, 0x04), ServiceUnit(kReadHardware, 0x08, 0, 5)}));
    client.Raw().ShutDownSending();
    ExpectResponse(client.Next(), kSelfTestResponse);
    ExpectEnd(client.Next());
    const auto vin = client.Next();
    ExpectTheVinThenTheClose(client, vin);
}

// The failures of an endless run that keeps its responses stand for fetches of them; a client
// that ends its sending can fetch nothing more, and its end ends the run as a 110 would, with its
// buffers and those 400s' marks. The request of the same service queued behind it then runs and
// is answered by its own responses, not swallowed by a mark of the ended run.
TEST_F(LogicalChannelTest, ARequestQueuedBehindAFailingEndlessRunIsAnsweredAfterTheClientsEnd) {
    StartSession();
    DataClient& client = NewDataClient();
    ASSERT_EQ(m_setScript(("000007E022F190 = 00 f786436\n" + EcuScript()).c_str()), 1);
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x08, 0, 20)}));
    const auto report = client.Next();
    ASSERT_TRUE(report);
    ASSERT_EQ(report->id, MessageId::Error);
    ASSERT_EQ(m_setScript(EcuScript().c_str()), 1);
    ASSERT_TRUE(client.Send({ServiceUnit(kReadVin, 0x04)}));
    client.Raw().ShutDownSending();
    // Failures of the run until the ECU answers again, then the queued request's answer.
    const auto vin = NextOfRun(client);
    ExpectTheVinThenTheClose(client, vin);
}

// The runtime stops (SIGTERM) while requests run on the bus or wait for their ODX service: each
// execution under way finishes, and its client gets the answer (the responses with their end, or
// the error that the execution ended with) before the close, never an end of responses that
// answers nothing.
TEST_F(LogicalChannelTest, RequestsUnderWayWhenTheRuntimeStopsAreAnsweredBeforeTheClose) {
    StartSession();
    for (int i = 0; i < 6; ++i) {
        DataClient& client = NewDataClient();
        // The immediate delivery behind the request (of a service without responses) says that
        // the request is queued.
        ASSERT_TRUE(client.Send({ServiceUnit(i % 2 ? kSelfTest : kMissingOdxService, 0x04),
                                 ServiceUnit(kUnknownService, 0x10)}));
        ExpectEnd(client.Next());
    }
    // The service threads have taken the requests (a request still queued does not start), and
    // the self tests are on the bus.
    ASSERT_TRUE(Eventually([&] {
        for (size_t i = 0; i < 6; ++i)
            if (!Channel(i) || Channel(i)->GetQueuedCount() > 0 || (i % 2 && Channel(i)->GetExecutionCount() == 0))
                return false;
        return true;
    }));
    m_harness.reset();
    for (size_t i = 0; i < m_clients.size(); ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        if (i % 2) {
            ExpectResponse(m_clients[i]->Next(), kSelfTestResponse);
            ExpectEnd(m_clients[i]->Next());
        } else {
            // The service is missing; had the session ended before the execution found it, the
            // session is gone: either is the execution's own error.
            const auto error = m_clients[i]->Next();
            ASSERT_TRUE(error && error->id == MessageId::Error);
            EXPECT_TRUE(error->error.errorCode == DATA_SERVICE_ID_NOT_FOUND ||
                        error->error.errorCode == DATA_SERVICE_ID_NOT_DEFINED)
                << std::hex << error->error.errorCode;
        }
        const auto more = m_clients[i]->Next(10s);
        EXPECT_FALSE(more) << "message " << more->id << " after the answer";
        EXPECT_TRUE(m_clients[i]->Raw().ClosedByPeer(1s));
    }
}

// A priority-5 execution (the self test, 1.5 s) pauses the repeating runs of channels below
// priority 4 between their executions, and not those of priority 4.
class PriorityFiveTest : public LogicalChannelTest, public ::testing::WithParamInterface<int> {};

TEST_P(PriorityFiveTest, PausesOnlyChannelsBelowFour) {
    const int priority = GetParam();
    StartSession();
    DataClient& repeating = NewDataClient();
    DataClient& urgent = NewDataClient();
    CZovKVTLogicalChannel* runner = Channel(0);
    CZovKVTLogicalChannel* suspender = Channel(1);
    ASSERT_TRUE(runner && suspender);
    ASSERT_TRUE(repeating.Send({ServiceUnit(kReadVin, 0x08, 0, 5, priority)}));
    ASSERT_TRUE(Eventually([&] { return runner->GetExecutionCount() >= 3; }, 10s));

    ASSERT_TRUE(urgent.Send({ServiceUnit(kSelfTest, 0x04, 1, 0, 5)}));
    ASSERT_TRUE(Eventually([&] { return suspender->IsEngineRunning(); }, 10s));
    const uint64_t before = runner->GetExecutionCount();
    if (priority < 4) {
        // The run finishes the execution it was in, then waits.
        std::this_thread::sleep_for(200ms);
        EXPECT_LE(runner->GetExecutionCount(), before + 1) << "the repeating run went on";
        EXPECT_TRUE(suspender->IsEngineRunning());
    } else {
        uint64_t seen = before;
        Eventually([&] {
            const bool urgentRuns = suspender->IsEngineRunning();
            seen = runner->GetExecutionCount();
            return seen >= before + 2 || !urgentRuns;
        }, 10s);
        EXPECT_GE(seen, before + 2) << "the repeating run was held";
    }
    const uint64_t during = runner->GetExecutionCount();

    ExpectResponse(urgent.Next(), kSelfTestResponse);
    ExpectEnd(urgent.Next());
    // Afterwards the repeating run goes on.
    EXPECT_TRUE(Eventually([&] { return runner->GetExecutionCount() >= during + 3; }, 10s));
    ASSERT_TRUE(repeating.SendIdOnly(MessageId::ServiceStopCyclic));
    ExpectStopEcho(NextOfRun(repeating));
}

INSTANTIATE_TEST_SUITE_P(Priorities, PriorityFiveTest, ::testing::Values(2, 4));

// A 110 for a paused run is carried out when the priority-5 execution that holds the run resumes
// it: the echo comes once the run is no longer held.
TEST_F(LogicalChannelTest, APausedRunIsClearedWhenItIsResumed) {
    StartSession();
    DataClient& repeating = NewDataClient();
    DataClient& urgent = NewDataClient();
    CZovKVTLogicalChannel* runner = Channel(0);
    CZovKVTLogicalChannel* suspender = Channel(1);
    ASSERT_TRUE(runner && suspender);
    ASSERT_TRUE(repeating.Send({ServiceUnit(kReadVin, 0x08, 0, 5)}));
    ASSERT_TRUE(Eventually([&] { return runner->GetExecutionCount() >= 2; }, 10s));
    ASSERT_TRUE(urgent.Send({ServiceUnit(kSelfTest, 0x04, 1, 0, 5)}));
    ASSERT_TRUE(Eventually([&] { return suspender->IsEngineRunning(); }, 10s));
    ASSERT_TRUE(Eventually([&] { return runner->IsHeldByPause(); }, 10s));
    ASSERT_TRUE(repeating.SendIdOnly(MessageId::ServiceStopCyclic));
    ExpectStopEcho(NextOfRun(repeating));
    EXPECT_FALSE(runner->IsSuspended()) << "echoed while the urgent execution held the run";
    ExpectResponse(urgent.Next(), kSelfTestResponse);
    ExpectEnd(urgent.Next());
}

// Two priority-5 executions under way at once (of channels whose runs overlap, so that some
// execution holds the run at every moment) do not hold a 110 for the paused run until both have
// resumed it: it is carried out at the first resume after it, and the run stays cleared.
TEST_F(LogicalChannelTest, A110ForARunPausedTwiceIsCarriedOutAtTheNextResume) {
    StartSession();
    DataClient& repeating = NewDataClient();
    CZovKVTLogicalChannel* runner = Channel(0);
    ASSERT_TRUE(runner);
    // An endless run, and a request queued behind it: the queue empties once the 110 is taken.
    ASSERT_TRUE(repeating.Send({ServiceUnit(kReadVin, 0x08, 0, 5), ServiceUnit(kReadVin, 0x04)}));
    ASSERT_TRUE(Eventually([&] { return runner->GetExecutionCount() >= 2; }, 10s));
    ASSERT_EQ(runner->GetQueuedCount(), 1u);
    CZovKVTDataConnectionManager& data = *m_harness->runtime->data;
    data.SuspendAllChannels();
    data.SuspendAllChannels();
    ASSERT_TRUE(Eventually([&] { return runner->IsHeldByPause(); }, 10s));
    ASSERT_TRUE(repeating.SendIdOnly(MessageId::ServiceStopCyclic));
    ASSERT_TRUE(Eventually([&] { return runner->GetQueuedCount() == 0; }, 10s));
    EXPECT_TRUE(repeating.Silent(200ms)) << "echoed before the run was resumed";
    data.ResumeAllChannels();
    ExpectStopEcho(NextOfRun(repeating));
    EXPECT_TRUE(runner->IsSuspended());
    const uint64_t cleared = runner->GetExecutionCount();
    data.ResumeAllChannels();
    EXPECT_FALSE(runner->IsSuspended());
    EXPECT_TRUE(repeating.Silent(100ms));
    EXPECT_EQ(runner->GetExecutionCount(), cleared);
}

// The whole road of a request, from the data port to the bus and back, for two sessions at once:
// their service threads and data-port workers take their session's project and ODX container
// locks, then those of the pass-through library, the protocol layer, the ISO 15765 library with
// the request queue the sessions share, and the CAN driver, to a simulated ECU on a virtual CAN
// net. In the thread build (scripts/test --tsan) every lock of the chain is then taken on the
// threads of both sessions, and any two of them taken in both orders are reported (the order is
// written down in ZovKVTLockOrder.h).
// Two priority-5 executions pause a channel at once: it stays paused until both have resumed it,
// not only until the first has. A channel of priority 4 or more is not held by any pause.
TEST(LogicalChannelPause, AChannelRunsOnOnceEverySuspendIsResumed) {
    CZovKVTLogicalChannel channel(nullptr);
    channel.fn_SuspendServiceThread();
    channel.fn_SuspendServiceThread();
    EXPECT_TRUE(channel.IsSuspended());
    channel.fn_ResumeServiceThread();
    EXPECT_TRUE(channel.IsSuspended());
    channel.fn_SetPriority(4);
    EXPECT_FALSE(channel.IsSuspended());
    channel.fn_SetPriority(2);
    EXPECT_TRUE(channel.IsSuspended());
    channel.fn_ResumeServiceThread();
    EXPECT_FALSE(channel.IsSuspended());
}

class LockChainTest : public LogicalChannelTest {
protected:
    static void SetUpTestSuite() {
        LogicalChannelTest::SetUpTestSuite();
        s_otherDatabase = LoadUdsDatabase();
    }
    static void TearDownTestSuite() {
        delete s_otherDatabase;
        s_otherDatabase = nullptr;
        LogicalChannelTest::TearDownTestSuite();
    }
    void StartEcu() override {
        // The second session has a project and ODX file of its own, as sessions load theirs.
        ASSERT_EQ(s_otherDatabase->LoadCode(), 0u) << s_otherDatabase->Failure();
        BuildProject(m_otherProject);
        m_served.laterSessions.push_back({&m_otherProject, s_otherDatabase->Container()});
        m_served.passThruFolder = Zov::Platform::ExecutableFolder() / "passthru-iso";
        // The libraries stay loaded until the runtime has ended: the last unload runs their
        // static destructors, which the dynamic loader's own lock orders after every other
        // thread's use; the thread build does not see that lock, so the last unload must not
        // fall to one of the sessions' threads.
        for (const char* name : {"ZOV00132", "ZovProt", "Zov15765"}) {
            m_stack.emplace_back(std::make_unique<Zov::Platform::SharedLibrary>());
            ASSERT_EQ(m_stack.back()->Load(name, m_served.passThruFolder), Zov::Platform::LibraryStatus::Success)
                << m_stack.back()->LastError();
        }
        std::string error;
        auto table =
            Zov::EcuSim::ParseTable("22F193 = 62F193483031\n22F190 = 62F190" + HexOfAscii(kVin) + "\n", error);
        ASSERT_TRUE(table) << error;
        m_ecu = std::make_unique<Zov::EcuSim::Simulator>(std::move(*table));
        ASSERT_TRUE(m_ecu->Start(error)) << error;
    }
    void TearDown() override {
        // The runtime leaves the bus before the ECU does.
        m_clients.clear();
        m_control.reset();
        m_harness.reset();
        m_ecu.reset();
        m_stack.clear();
        LogicalChannelTest::TearDown();
    }

    static inline ServiceTest::UdsEcuDatabase* s_otherDatabase = nullptr;
    CZovKVTConfigFileEx m_otherProject;
    std::vector<std::unique_ptr<Zov::Platform::SharedLibrary>> m_stack;
    std::unique_ptr<Zov::EcuSim::Simulator> m_ecu;
};

TEST_F(LockChainTest, TwoSessionsTakeTheirRequestsThroughTheWholeChainAtOnce) {
    StartSession();
    RuntimeClient otherControl(m_harness->Control());
    const auto otherSession = otherControl.ReadSessionGreeting();
    ASSERT_TRUE(otherSession);
    DataClient& first = NewDataClient();
    m_clients.push_back(std::make_unique<DataClient>(m_harness->Data()));
    DataClient& second = *m_clients.back();
    ASSERT_TRUE(second.Join(*otherSession));
    DataClient* const clients[] = {&first, &second};

    // A variant query each (a data-port worker), identified from the ECU's hardware version.
    for (DataClient* client : clients) {
        QueryEcuVariantMessage query;
        query.value = 1;
        query.service = ServiceUnit(kReadVin, 0x04);
        ASSERT_TRUE(client->Raw().Send(Encode(kClientToServer, query)));
    }
    for (DataClient* client : clients) {
        const auto answer = client->Next();
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->id, MessageId::QueryEcuVariantResponse) << "error 0x" << std::hex << answer->error.errorCode;
        EXPECT_EQ(answer->variant.text, u"EV_DemoEcu_HW1");
    }
    // Two requests each (the service threads), both sessions' requests queued for the one ECU.
    for (DataClient* client : clients)
        ASSERT_TRUE(client->Send({ServiceUnit(kReadVin, 0x04), ServiceUnit(kReadHardware, 0x04)}));
    for (DataClient* client : clients) {
        const auto vin = client->Next();
        ExpectResponse(vin, kVinResponse);
        if (vin) {
            EXPECT_EQ(VinOf(*vin), kVin);
        }
        ExpectEnd(client->Next());
        ExpectResponse(client->Next(), kHardwareResponse);
        ExpectEnd(client->Next());
    }
}

}  // namespace
