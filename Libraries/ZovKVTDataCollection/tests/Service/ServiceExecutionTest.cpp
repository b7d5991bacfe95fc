// Services of the UDS ECU database executed against the scripted pass-through stand-in: the
// request that goes out, how answers are matched to the positive, negative and global negative
// responses and decoded, several answers in one time budget, time-outs, long answers, answers
// that only ask the tester to wait, and the adapter's finishing of a service on every way out.

#include "Service/ServiceStubFixture.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Protocol/Iso15765Config.h>
#include <Zov/Platform/ByteCodec.h>
#include <ZovKVTOdxReader/ZovODXComparamSpec.h>
#include <ZovKVTOdxReader/ZovODXResponse.h>

#include <stdexcept>

namespace ServiceTest {
namespace {

using Bytes = std::vector<uint8_t>;

class ServiceExecution : public ServiceStubTest {};

// (parameter, value) pairs as little-endian 32-bit numbers.
std::vector<uint8_t> ConfigBytes(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::vector<uint8_t> bytes(pairs.size() * 8);
    for (size_t i = 0; i < pairs.size(); ++i) {
        Zov::Platform::StoreLE32(bytes.data() + 8 * i, pairs[i].first);
        Zov::Platform::StoreLE32(bytes.data() + 8 * i + 4, pairs[i].second);
    }
    return bytes;
}

TEST_F(ServiceExecution, ChannelIsSetUpFromTheDatabasesComparamSpec) {
    CZovODXService* readVin = BaseService(u"ReadVin");
    ASSERT_TRUE(readVin && readVin->GetComparamSpec());
    EXPECT_EQ(readVin->GetComparamSpec()->GetID(), kComparamSpecId);
    stub->CaptureIoctlInput(ZOV_PASSTHRU_IOCTL_SET_CONFIG, [](const void* input) {
        const auto* list = static_cast<const KVTSetConfigList*>(input);
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        for (uint32_t i = 0; i < list->NumOfParams && list->ConfigPtr; ++i)
            pairs.emplace_back(list->ConfigPtr[i].Parameter, list->ConfigPtr[i].Value);
        return ConfigBytes(pairs);
    });
    QueueIdentification("H01");
    Queue({0x62, 0xF1, 0x90, 'W', '0', 'L'});
    const KVTDataResponseList responses = Run(readVin);
    ASSERT_EQ(responses.size(), 1u);

    const std::vector<ZovStubCall> connects = CallsOf("PassThruConnect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].arg1, 6u);  // ISO 15765
    std::vector<std::vector<uint8_t>> rates;
    std::vector<std::vector<uint8_t>> configs;
    for (const ZovStubCall& call : CallsOf("PassThruIoctl")) {
        if (call.arg1 == ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE) rates.push_back(call.input);
        if (call.arg1 == ZOV_PASSTHRU_IOCTL_SET_CONFIG) configs.push_back(call.input);
    }
    std::vector<uint8_t> net(8);
    Zov::Platform::StoreLE32(net.data(), 1);
    Zov::Platform::StoreLE32(net.data() + 4, 500000);
    EXPECT_EQ(rates, (std::vector<std::vector<uint8_t>>{net}));
    // The identification's service and the service itself are each configured: block size,
    // separation time and address byte 0, request 0x7E0, response 0x7E8, normal addressing
    // with 11-bit identifiers, padding on; P2* 5000 ms and P2 50 ms for the library's timing.
    const std::vector<uint8_t> expected =
        ConfigBytes({{0x17, 0}, {0x18, 0}, {0x1E, 0}, {0x1F, 0}, {0x10000, 0}, {0x10001, 0x7E0}, {0x10002, 0x7E8},
                     {0x10003, 0}, {0x10004, 0}, {0x10005, 1}, {0x10008, 0}, {0x10009, 0}, {0x10006, 0},
                     {0x1000B, 5000}, {0x1000C, kResponseTimeoutMs}});
    ASSERT_FALSE(configs.empty());
    for (const std::vector<uint8_t>& config : configs) EXPECT_EQ(config, expected);
    // P2max is given in microseconds: every read waits 50 ms.
    for (uint32_t timeout : ReadTimeouts()) EXPECT_EQ(timeout, kResponseTimeoutMs);
}

TEST_F(ServiceExecution, AnswersAreMatchedToTheResponsesAndDecoded) {
    struct Case {
        const char* what;
        Bytes answer;
        std::u16string responseId;  // empty: no response matches
        int negative;
        std::vector<std::pair<std::vector<std::u16string>, std::u16string>> values;
    };
    const Case cases[] = {
        {"positive", {0x62, 0xF1, 0xA0, 0x04, 0xD2, 0x03}, u"BV_DemoEcu.PR_ReadEcuStatus", 0,
         {{{u"SID_PR"}, u"98"}, {{u"EcuStatus", u"ActiveSession"}, u"Extended"}}},
        {"negative", {0x7F, 0x22, 0x31}, u"BV_DemoEcu.NR_General", 1, {{{u"NRC"}, u"requestOutOfRange"}}},
        {"negative with a code the table lacks", {0x7F, 0x22, 0x33}, u"BV_DemoEcu.NR_General", 1, {{{u"NRC"}, u""}}},
        {"positive answer too short for its values", {0x62, 0xF1, 0xA0}, u"BV_DemoEcu.PR_ReadEcuStatus", 0,
         {{{u"EcuStatus", u"ActiveSession"}, u"<none>"}}},
        {"answer to another identifier", {0x62, 0xF1, 0xA1, 0x04, 0xD2, 0x03}, u"", 0, {}},
        {"negative answer to another service", {0x7F, 0x19, 0x31}, u"", 0, {}},
        {"empty answer", {}, u"", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stub->Reset();
        service = std::make_unique<TestService>(KVTTest::StubFolder());
        QueueIdentification("H01");
        Queue(c.answer, 77);
        KVTDataResponseList responses;
        const std::optional<Thrown> error = ErrorOf([&] { responses = Run(BaseService(u"ReadEcuStatus")); });
        EXPECT_EQ(Written(), (std::vector<std::string>{Framed("22F193"), Framed("22F1A0")}));
        if (c.responseId.empty()) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, "odx");
            EXPECT_EQ(error->code, DATA_DATA_NO_MATCHING_RESPONSE);
            EXPECT_EQ(error->text, u"No matching response found");
            continue;
        }
        ASSERT_FALSE(error) << error->code;
        ASSERT_EQ(responses.size(), 1u);
        const CZovKVTDataResponse& r = responses.front();
        EXPECT_EQ(r.fn_GetResponseId(), c.responseId);
        EXPECT_EQ(r.fn_GetIsNegResponse(), c.negative);
        EXPECT_EQ(r.fn_GetTimestamp(), 77u);
        for (const auto& [path, value] : c.values) EXPECT_EQ(ValueAt(r, path), value);
    }
}

TEST_F(ServiceExecution, TimeStampParameterOnlyWhenAskedFor) {
    for (const bool addTimeStamp : {true, false}) {
        stub->Reset();
        service = std::make_unique<TestService>(KVTTest::StubFolder());
        QueueIdentification("H01");
        Queue({0x7F, 0x22, 0x22}, 0xFFFFFFFBu);
        const KVTDataResponseList responses = Run(BaseService(u"ReadEcuStatus"), 1, addTimeStamp);
        ASSERT_EQ(responses.size(), 1u);
        // Shown as the signed decimal of the pass-through time stamp.
        EXPECT_EQ(ValueAt(responses.front(), {u"$Time Stamp"}), addTimeStamp ? u"-5" : u"<none>");
    }
}

TEST_F(ServiceExecution, GlobalNegativeResponseIsTriedAfterTheServicesOwn) {
    // A copy of ReadVin in the ECU variant without negative responses of its own: only the
    // protocol's global negative response is left to match a refusal.
    CZovODXEcuVariant* hw1 = Variant(u"EV_DemoEcu_HW1");
    std::unique_ptr<ZovODXTesting::Service> readVin = CopyService(*BaseService(u"ReadVin"), *hw1, u"TEST.ReadVin");
    readVin->setNegResponseRefs({});
    ASSERT_EQ(readVin->GetNegResponseCount(), 1u);

    Queue({0x7F, 0x22, 0x13});
    KVTDataResponseList responses = Run(readVin.get());
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses.front().fn_GetResponseId(), u"PR_UDSOnCAN.GNR_General");
    EXPECT_EQ(responses.front().fn_GetIsNegResponse(), 1);
    EXPECT_EQ(ValueAt(responses.front(), {u"NRC"}), u"incorrectMessageLengthOrInvalidFormat");
    // The service of the ECU variant runs as it is: no identification went out.
    EXPECT_EQ(Written(), (std::vector<std::string>{Framed("22F190")}));
}

TEST_F(ServiceExecution, ServiceMissingInTheIdentifiedVariantIsRefused) {
    std::unique_ptr<ZovODXTesting::Service> onlyInBase =
        CopyService(*BaseService(u"ReadVin"), *Base(), u"TEST.OnlyInBase");
    onlyInBase->setShortName(u"OnlyInBase");
    QueueIdentification("H01");
    const std::optional<Thrown> error = ErrorOf([&] { Run(onlyInBase.get()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "protocol");
    EXPECT_EQ(error->code, DATA_SYSTEM_ERROR);
    EXPECT_EQ(error->text, u"SERVICE NOT AVAILABLE IN ECU VARIANT");
}

// Runs `body` with IS-MULTIPLE set on the service, restoring it afterwards.
template <class Body>
void WithSeveralAnswers(CZovODXService& s, Body body) {
    const bool before = s.GetIsMultiple();
    s.SetIsMultiple(true);
    try {
        body();
    } catch (...) {
        s.SetIsMultiple(before);
        throw;
    }
    s.SetIsMultiple(before);
}

TEST_F(ServiceExecution, SeveralAnswersShareOneTimeBudget) {
    // The executed service is the identified variant's copy; that one gets the flag.
    CZovODXService* variantService = Variant(u"EV_DemoEcu_HW1")->GetServiceBySN(u"ReadEcuStatus").Get();
    ASSERT_TRUE(variantService);
    WithSeveralAnswers(*variantService, [&] {
        QueueIdentification("H01");
        Queue({0x62, 0xF1, 0xA0, 0x00, 0x64, 0x01}, 10);
        Queue({0x59, 0x02}, 20);  // matches nothing: dropped
        Queue({0x7F, 0x22, 0x22}, 30);
        const uint32_t step = kResponseTimeoutMs / 10;
        service->step = step;
        const KVTDataResponseList responses = Run(BaseService(u"ReadEcuStatus"));
        ASSERT_EQ(responses.size(), 2u);
        EXPECT_EQ(responses.front().fn_GetIsNegResponse(), 0);
        EXPECT_EQ(responses.front().fn_GetTimestamp(), 10u);
        EXPECT_EQ(ValueAt(responses.front(), {u"EcuStatus", u"ActiveSession"}), u"Default");
        EXPECT_EQ(responses.back().fn_GetIsNegResponse(), 1);
        EXPECT_EQ(responses.back().fn_GetTimestamp(), 30u);
        // The identification's single read, then the service's reads, each with what is left
        // of the one budget; the empty read after the last answer ends the service.
        const std::vector<uint32_t> timeouts = ReadTimeouts();
        ASSERT_EQ(timeouts.size(), 5u);
        EXPECT_EQ(timeouts[0], kResponseTimeoutMs);
        EXPECT_EQ((std::vector<uint32_t>(timeouts.begin() + 1, timeouts.end())),
                  (std::vector<uint32_t>{kResponseTimeoutMs, kResponseTimeoutMs - step, kResponseTimeoutMs - 2 * step,
                                         kResponseTimeoutMs - 3 * step}));
    });
}

// After the first of several answers only a receive time-out means that no more answers come.
// A send that timed out (the CAN driver's transmit time-out) or a K-line or UART time-out fails
// the service instead of finishing it as complete; the answers read before stay in the list.
TEST_F(ServiceExecution, OnlyAReceiveTimeOutEndsSeveralAnswers) {
    CZovODXService* variantService = Variant(u"EV_DemoEcu_HW1")->GetServiceBySN(u"ReadEcuStatus").Get();
    ASSERT_TRUE(variantService);
    struct Case {
        uint32_t readResult;
        bool completes;
    };
    const Case cases[] = {
        {ZOV_PASSTHRU_ERR_TIMEOUT, true}, {0x10001, true},  {0x30009, true},  {0x50008, true},
        {0x10002, false},                 {0x100005, false}, {0x200003, false}, {0x300002, false},
    };
    WithSeveralAnswers(*variantService, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.readResult);
            stub->Reset();
            service = std::make_unique<TestService>(KVTTest::StubFolder());
            QueueIdentification("H01");
            Queue({0x62, 0xF1, 0xA0, 0x00, 0x64, 0x01}, 10);
            stub->QueueReadFailure(c.readResult);
            Queue({0x7F, 0x22, 0x22}, 30);  // never read
            KVTDataResponseList responses;
            CZovKVTDataStructure request;
            const std::optional<Thrown> error = ErrorOf([&] {
                service->fn_ExecuteService(1, BaseService(u"ReadEcuStatus"), &request, responses, false, false, false,
                                           nullptr);
            });
            if (c.completes) {
                EXPECT_FALSE(error);
            } else {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->kind, "protocol");
                EXPECT_EQ(error->code, c.readResult);
            }
            ASSERT_EQ(responses.size(), 1u);
            EXPECT_EQ(responses.front().fn_GetTimestamp(), 10u);
        }
    });
}

TEST_F(ServiceExecution, TimeOutBeforeTheFirstAnswerIsAnError) {
    QueueIdentification("H01");
    const std::optional<Thrown> error = ErrorOf([&] { Run(BaseService(u"ReadEcuStatus")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "protocol");
    EXPECT_EQ(error->code, ZOV_PASSTHRU_ERR_BUFFER_EMPTY);
}

TEST_F(ServiceExecution, LongAnswerArrivesInPiecesAndIsDecodedWhole) {
    // 2249 DTC records behind the 3 header bytes: 8999 bytes in three messages, each carrying
    // what is left of the answer after its payload's offset.
    Bytes answer{0x59, 0x02, 0xFF};
    for (uint32_t i = 0; i < 2249; ++i) {
        const Bytes record = i % 2 ? Bytes{0x01, 0x00, 0x00, 0x08} : Bytes{0xC1, 0x00, 0x00, 0x09};
        answer.insert(answer.end(), record.begin(), record.end());
    }
    ASSERT_EQ(answer.size(), 8999u);
    QueueIdentification("H01");
    size_t offset = 0;
    uint32_t stamp = 400;
    while (offset < answer.size()) {
        const size_t payload = std::min<size_t>(4124, answer.size() - offset);
        Bytes data(answer.begin() + std::ptrdiff_t(offset), answer.begin() + std::ptrdiff_t(offset + payload));
        const uint32_t left = uint32_t(answer.size() - offset);
        if (payload < left) {
            for (int b = 0; b < 4; ++b) data.push_back(uint8_t(left >> (8 * b)));
            stub->QueueReadMessage(Message(data, stamp++, uint32_t(payload)));
        } else {
            stub->QueueReadMessage(Message(data, stamp++));
        }
        offset += payload;
    }
    const KVTDataResponseList responses = Run(BaseService(u"ReadDtcByStatusMask"));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses.front().fn_GetTimestamp(), 400u);
    auto* records = dynamic_cast<CZovKVTDataField*>(
        responses.front().fn_GetDataByIndex(0)->fn_GetParameterBySName(u"DtcRecords"));
    ASSERT_TRUE(records);
    EXPECT_EQ(records->fn_GetStructureCount(), 2249u);
}

TEST_F(ServiceExecution, ResponsePendingIsNotTheAnswer) {
    const Bytes pending{0x7F, 0x22, 0x78};
    const Bytes positive{0x62, 0xF1, 0xA0, 0x00, 0x64, 0x02};
    struct Case {
        const char* what;
        std::vector<Bytes> answers;
        std::u16string responseId;  // empty: the service fails
        uint32_t errorCode;
        std::u16string nrc;
    };
    std::vector<Bytes> tooMany(CZovKVTService::MAX_RESPONSE_PENDING + 1, pending);
    const Case cases[] = {
        {"pending, then the answer", {pending, pending, positive}, u"BV_DemoEcu.PR_ReadEcuStatus", 0, u"<none>"},
        {"pending, then a refusal", {pending, {0x7F, 0x22, 0x22}}, u"BV_DemoEcu.NR_General", 0,
         u"conditionsNotCorrect"},
        {"pending, then nothing", {pending}, u"", ZOV_PASSTHRU_ERR_BUFFER_EMPTY, u""},
        // After the allowed number of waits the next one is taken as the ECU's answer.
        {"pending without end", tooMany, u"BV_DemoEcu.NR_General", 0, u"requestCorrectlyReceivedResponsePending"},
        // Another service's wait is no answer to this one.
        {"pending of another service", {{0x7F, 0x19, 0x78}}, u"", DATA_DATA_NO_MATCHING_RESPONSE, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stub->Reset();
        service = std::make_unique<TestService>(KVTTest::StubFolder());
        QueueIdentification("H01");
        for (const Bytes& answer : c.answers) Queue(answer);
        service->step = kResponseTimeoutMs * 3 / 10;
        KVTDataResponseList responses;
        const std::optional<Thrown> error = ErrorOf([&] { responses = Run(BaseService(u"ReadEcuStatus")); });
        if (c.responseId.empty()) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, c.errorCode);
            continue;
        }
        ASSERT_FALSE(error) << error->code;
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses.front().fn_GetResponseId(), c.responseId);
        EXPECT_EQ(ValueAt(responses.front(), {u"NRC"}), c.nrc);
        // Every wait starts the budget anew: each read of the service gets all of it.
        const std::vector<uint32_t> timeouts = ReadTimeouts();
        for (size_t i = 1; i < timeouts.size(); ++i) EXPECT_EQ(timeouts[i], kResponseTimeoutMs) << "read " << i;
    }
}

// The adapter finishes every service that ends normally or with an ODX, protocol or system
// error; any other failure, a runtime error among them, leaves without it. A finishing that
// fails after such an error is the failure the caller gets.
TEST_F(ServiceExecution, AdapterFinishesTheServiceOnNormalEndsAndEngineErrors) {
    struct Case {
        const char* what;
        std::function<void(IZovPassThruStub&)> script;
        std::function<void()> onAnswer;
        std::string thrown;  // "" none, "engine", "other"
        int postService;
    };
    const Case cases[] = {
        {"answered", [](IZovPassThruStub& s) { s.QueueReadMessage(Message({0x62, 0xF1, 0x90})); }, {}, "", 1},
        {"no matching answer", [](IZovPassThruStub& s) { s.QueueReadMessage(Message({0x50, 0x03})); }, {}, "engine",
         1},
        {"time-out", [](IZovPassThruStub&) {}, {}, "engine", 1},
        {"write refused", [](IZovPassThruStub& s) { s.QueueResult("PassThruWriteMsgs", ZOV_PASSTHRU_ERR_FAILED); },
         {}, "engine", 1},
        {"read failed", [](IZovPassThruStub& s) { s.QueueResult("PassThruReadMsgs", ZOV_PASSTHRU_ERR_FAILED); }, {},
         "engine", 1},
        {"failure outside the engine's errors",
         [](IZovPassThruStub& s) { s.QueueReadMessage(Message({0x62, 0xF1, 0x90})); },
         [] { throw std::runtime_error("adapter failed"); }, "other", 0},
        {"runtime error of the engine",
         [](IZovPassThruStub& s) { s.QueueReadMessage(Message({0x62, 0xF1, 0x90})); },
         [] { throw CZovKVTErrorRuntime(DATA_RUNTIME_REQUEST_FIELD, u"not finished"); }, "engine", 0},
    };
    // A fresh service whose channel one service opened, then counted with the replaced adapter.
    const auto openWith = [&](std::unique_ptr<CountingIsoProt> adapter) {
        stub->Reset();
        service = std::make_unique<TestService>(KVTTest::StubFolder());
        QueueIdentification("H01");
        Queue({0x62, 0xF1, 0xA0, 0x00, 0x64, 0x01});
        Run(BaseService(u"ReadEcuStatus"));
        service->ReplaceAdapter(std::move(adapter));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdapterLog log;
        openWith(std::make_unique<CountingIsoProt>(log, c.onAnswer));
        c.script(*stub);
        std::string thrown;
        try {
            Run(BaseService(u"ReadVin"));
        } catch (const CZovKVTError&) {
            thrown = "engine";
        } catch (const std::runtime_error&) {
            thrown = "other";
        }
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_EQ(log.preService, 1);
        EXPECT_EQ(log.postService, c.postService);
    }

    // The service times out; finishing it fails as well: the caller learns of the second failure.
    AdapterLog log;
    openWith(std::make_unique<CountingIsoProt>(
        log, std::function<void()>{}, [] { throw CZovKVTErrorProtocol(0x30005, u"finishing failed"); }));
    const std::optional<Thrown> error = ErrorOf([&] { Run(BaseService(u"ReadVin")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 0x30005u);
    EXPECT_EQ(error->text, u"finishing failed");
    EXPECT_EQ(log.postService, 1);
}

TEST_F(ServiceExecution, ExpectedResponseFiltersComeFromEveryResponse) {
    QueueIdentification("H01");
    Queue({0x62, 0xF1, 0xA0, 0x00, 0x64, 0x01});
    Run(BaseService(u"ReadEcuStatus"));
    auto adapter = std::make_unique<FilteringIsoProt>();
    FilteringIsoProt* filters = adapter.get();
    service->ReplaceAdapter(std::move(adapter));
    const size_t mark = Mark();
    // Left over from before the service: the receive buffer is cleared once the filters are
    // in place, so the service hears nothing.
    Queue({0x62, 0xF1, 0x90});
    const std::optional<Thrown> error = ErrorOf([&] { Run(BaseService(u"ReadVin")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ZOV_PASSTHRU_ERR_BUFFER_EMPTY);
    // Positive, own negative and global negative response, in that order, each with the
    // request's bytes where the response repeats them.
    ASSERT_EQ(filters->events.size(), 4u);
    EXPECT_EQ(filters->events[0], "clear");
    EXPECT_EQ(filters->events[1].substr(0, 10), "add 62F190");
    EXPECT_EQ(filters->events[2].substr(0, 8), "add 7F22");
    EXPECT_EQ(filters->events[3].substr(0, 8), "add 7F22");
    std::vector<uint32_t> plainIoctls;
    for (const ZovStubCall& call : CallsSince(mark, "PassThruIoctl"))
        if (call.inputNull) plainIoctls.push_back(call.arg1);
    EXPECT_EQ(plainIoctls, (std::vector<uint32_t>{ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER}));
}

TEST_F(ServiceExecution, NegativeAnswerReportedAtSendingIsNeverPositive) {
    // The protocol library reports the ECU's refusal with the write (result 1 in its low 16
    // bits): only the negative responses are tried.
    struct Case {
        const char* what;
        Bytes answer;
        std::u16string responseId;
    };
    const Case cases[] = {
        {"refusal", {0x7F, 0x22, 0x22}, u"BV_DemoEcu.NR_General"},
        {"answer that would be positive", {0x62, 0xF1, 0xA0, 0x00, 0x64, 0x01}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stub->Reset();
        service = std::make_unique<TestService>(KVTTest::StubFolder());
        QueueIdentification("H01");
        Queue(c.answer);
        stub->QueueResult("PassThruWriteMsgs", 0);  // the identification's request
        stub->QueueResult("PassThruWriteMsgs", 0x30001);
        KVTDataResponseList responses;
        const std::optional<Thrown> error = ErrorOf([&] { responses = Run(BaseService(u"ReadEcuStatus")); });
        if (c.responseId.empty()) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, DATA_DATA_NO_MATCHING_RESPONSE);
            continue;
        }
        ASSERT_FALSE(error) << error->code;
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses.front().fn_GetResponseId(), c.responseId);
        EXPECT_EQ(responses.front().fn_GetIsNegResponse(), 1);
    }
}

TEST_F(ServiceExecution, RequestOverridesHoldForTheServiceAfterAnIdentification) {
    // The request asks for another CAN identifier; the identification's own services run
    // with the database's.
    QueueIdentification("H01");
    Queue({0x62, 0xF1, 0xA0, 0x00, 0x64, 0x01});
    KVTDataResponseList responses;
    CZovKVTDataStructure request;
    request.fn_CreateNewParameter(u"#ISO_15765_2.CP_CanPhysReqId", u"2017");
    service->fn_ExecuteService(1, BaseService(u"ReadEcuStatus"), &request, responses, false, false, false, nullptr);
    EXPECT_EQ(Written(), (std::vector<std::string>{Framed("22F193"), "000007E122F1A0"}));
    EXPECT_EQ(responses.size(), 1u);
}

TEST_F(ServiceExecution, ServiceWithoutAnythingToRunOnlyFinishes) {
    KVTDataResponseList responses;
    EXPECT_EQ(service->fn_ExecuteService(1, nullptr, nullptr, responses, false, false, false, nullptr), 0u);
    EXPECT_TRUE(responses.empty());
    EXPECT_TRUE(stub->Calls().empty());
}

}  // namespace
}  // namespace ServiceTest
