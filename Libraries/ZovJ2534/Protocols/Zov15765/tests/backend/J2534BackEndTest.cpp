// The device map and the SAE J2534 library back-end of the ISO 15765 library, against the
// stand-in J2534 library: which nets it takes, what it configures, ISO 15765 and K-Line
// requests through it.

#include "BackEndFixture.h"

#include <filesystem>
#include <fstream>

namespace Iso15765BackEndTest {
namespace {

struct MapCase {
    const char* name;
    uint32_t protocol;
    uint32_t net;
    uint32_t baud;
    Lines calls;  // empty: the net stays with the CAN driver
};

class DeviceMapSelection : public BackEndFixture, public ::testing::WithParamInterface<MapCase> {};

TEST_P(DeviceMapSelection, TheMapDecidesTheInterface) {
    const MapCase& c = GetParam();
    ASSERT_EQ(Connect(c.protocol, c.net, c.baud), 0u);
    EXPECT_EQ(fake_.Calls(), c.calls);
    // An unmapped net is opened on the CAN driver; a mapped one leaves the driver alone.
    EXPECT_EQ(can_->GetHandle() != 0, c.calls.empty());
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    if (!c.calls.empty()) {
        EXPECT_EQ(fake_.Calls(), (Lines{"Disconnect", "Close " + c.calls[0].substr(5)}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nets, DeviceMapSelection,
    ::testing::Values(MapCase{"CanChannelTwo", 6, kNetCanChannel2, 500000,
                              {"Open FAKEISO", "Connect FAKEISO 0x9402 0x800 500000"}},
                      MapCase{"KLine", 4, kNetKLine, 10400, {"Open FAKEISO", "Connect FAKEISO 0x4 0x200 10400"}},
                      MapCase{"DefaultDeviceName", 6, kNetDefaultName, 250000,
                              {"Open KVADRANET", "Connect KVADRANET 0x9400 0x800 250000"}},
                      MapCase{"NoDeviceId", 6, kNetNoDeviceId, 500000, {}},
                      MapCase{"RawCanEntryIsNotOurs", 6, kNetRawCan, 500000, {}},
                      MapCase{"NetNotInTheMap", 6, 76, 500000, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class J2534BackEnd : public BackEndFixture {
protected:
    // Leaves the process's K-Line asleep, so that the next request wakes it: a wake-up that the
    // device reports timed out (woken before, the request fails first and wakes it, in vain).
    void LeaveTheLineAsleep() {
        fake_.setResult("Ioctl 0x5", 9);
        Bytes answer;
        EXPECT_EQ(Request(Hex("1081"), answer, 300), 0x30009u);
        fake_.Calls();
    }
};

TEST_F(J2534BackEnd, AMappedDeviceThatCannotBeOpenedIsReportedNotReplaced) {
    fake_.setResult("Connect", 0x1234);
    EXPECT_EQ(Connect(6, kNetCanChannel2, 500000), 0x1234u);
    EXPECT_EQ(fake_.Calls(), (Lines{"Open FAKEISO", "Connect FAKEISO 0x9402 0x800 500000", "Close FAKEISO"}));
    EXPECT_EQ(can_->GetHandle(), 0);
}

TEST_F(J2534BackEnd, DpduNetsAreNeverServedByTheDriver) {
    // Without a D-PDU API in the registry they fail rather than fall back to the CAN driver.
    setenv("ZOV_REGISTRY", ("/nonexistent-zov-registry-" + std::to_string(getpid())).c_str(), 1);
    EXPECT_EQ(Connect(6, 102, 500000), 0x30024u);
    EXPECT_EQ(Connect(4, 104, 10400), 0x30024u);
    EXPECT_EQ(can_->GetHandle(), 0);
    unsetenv("ZOV_REGISTRY");
}

TEST_F(J2534BackEnd, IsoRequestGoesWholeToTheLibraryAndItsAnswerComesBack) {
    ASSERT_EQ(Connect(6, kNetCanChannel2, 500000), 0u);
    fake_.Calls();
    // The same rate is not sent again; block size and STmin are, in their order; padding on.
    ASSERT_EQ(SetConfig({{1, 500000}, {0x10001, 0x7E0}, {0x10002, 0x7E8}, {31, 5}, {30, 8}, {0x10005, 0}}), 0u);
    EXPECT_EQ(fake_.Calls(), (Lines{"Ioctl 0x2 0x1F=5 0x1E=8", "Ioctl 0xA",
                                    "StartFilter 3 [p=9402 f=40 FFFFFFFF] [p=9402 f=40 000007E8] fc"}));
    QueueRead(0x9402, 0x08, Hex("000007E0"));  // transmission done
    QueueRead(0x9402, 0, Hex("000007E8 62F190 4142"), 4, 12300);
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(answer, Hex("62F1904142"));
    EXPECT_EQ(stamp_, 123u);
    EXPECT_EQ(fake_.Calls(), (Lines{"Ioctl 0x8", "Write 1 1000 [p=9402 f=40 000007E022F190]", "Read 1 1000",
                                    "Read 1 1000"}));
}

// A receive-only request sends nothing, so it waits for no transmission to be confirmed.
TEST_F(J2534BackEnd, AReceiveOnlyRequestTakesTheFirstAnswer) {
    ASSERT_EQ(Connect(6, kNetCanChannel2, 500000), 0u);
    ASSERT_EQ(SetConfig({{0x10001, 0x7E0}, {0x10002, 0x7E8}, {0x10008, 1}}), 0u);
    fake_.Calls();
    QueueRead(0x9402, 0, Hex("000007E8 62F190"), 4);
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer, 100), 0u);
    EXPECT_EQ(answer, Hex("62F190"));
    EXPECT_EQ(fake_.Calls(), (Lines{"Read 1 100"}));
}

// Requests no pass-through message can carry (beyond its 4128 data bytes) or without a service
// after their header reach the library not at all.
TEST_F(J2534BackEnd, RequestsThatNoMessageCarriesAreRefused) {
    ASSERT_EQ(Connect(6, kNetCanChannel2, 500000), 0u);
    ASSERT_EQ(SetConfig({{0x10001, 0x7E0}, {0x10002, 0x7E8}, {0x10003, 1}, {0x10000, 0x12}}), 0u);
    fake_.Calls();
    Bytes oversized = Hex("000007E0 12 2E");
    oversized.resize(PASSTHRU_MSG_DATA_SIZE + 1, 0xAA);
    Bytes answer;
    EXPECT_EQ(Request(oversized, answer, 100), 0x30002u);
    EXPECT_EQ(Request(Hex("000007E0 12"), answer, 100), 0x30002u);
    EXPECT_EQ(fake_.Calls(), Lines{});
}

struct AnswerCase {
    const char* name;
    std::vector<std::pair<uint32_t, Bytes>> reads;  // receive status, data (identifier first)
    uint32_t result;
    Bytes answer;
    const char* failing = nullptr;  // a library function that fails
    uint32_t extraDataIndex = 4;    // of every read message
};

class J2534Answers : public BackEndFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(J2534Answers, AreJudgedAsTheEcuMeantThem) {
    const AnswerCase& c = GetParam();
    ASSERT_EQ(Connect(6, kNetCanChannel2, 500000), 0u);
    ASSERT_EQ(SetConfig({{0x10001, 0x7E0}, {0x10002, 0x7E8}}), 0u);
    QueueRead(0x9402, 0x08, Hex("000007E0"));
    for (const auto& [status, data] : c.reads) QueueRead(0x9402, status, data, c.extraDataIndex);
    if (c.failing) fake_.setResult(c.failing, 7);
    Bytes answer;
    EXPECT_EQ(Request(Hex("000007E0 2EF190AA"), answer, 100), c.result);
    EXPECT_EQ(answer, c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, J2534Answers,
    ::testing::Values(
        AnswerCase{"Negative", {{0, Hex("000007E8 7F2E31")}}, 0x30001, Hex("7F2E31")},
        AnswerCase{"PendingThenPositive",
                   {{0, Hex("000007E8 7F2E78")}, {0, Hex("000007E8 7F2E78")}, {0, Hex("000007E8 6EF190")}}, 0,
                   Hex("6EF190")},
        AnswerCase{"FirstFrameIndicationsAreSkipped", {{0x02, Hex("000007E8")}, {0, Hex("000007E8 6EF190")}}, 0,
                   Hex("6EF190")},
        // Refused as no answer to the request: nothing is left to fetch.
        AnswerCase{"NegativeForAnotherService", {{0, Hex("000007E8 7F2231")}}, 0x30008, {}},
        AnswerCase{"PaddingError", {{0x10, Hex("000007E8 6EF190")}}, 0x30008, {}},
        AnswerCase{"EmptyAnswer", {{0, Hex("000007E8")}}, 0x30002, {}},
        // The library's message says its data start beyond their end.
        AnswerCase{"DataStartBeyondTheirEnd", {{0, Hex("000007E8 6EF190")}}, 0x30002, {}, nullptr, 9},
        AnswerCase{"Silence", {}, 0x30009, {}},
        AnswerCase{"WriteFails", {}, 0x30009, {}, "Write"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(J2534BackEnd, KLineIsWokenByTheDeviceAndCarriesFramedRequests) {
    ASSERT_EQ(Connect(4, kNetKLine, 10400), 0u);
    fake_.Calls();
    ASSERT_EQ(SetConfig({{0x10001, 0xF1}, {0x10002, 0x33}, {1, 10400}}), 0u);
    EXPECT_EQ(fake_.Calls(), (Lines{"Ioctl 0x2 0x7=10 0xA=20 0xC=0", "Ioctl 0xA",
                                    "StartFilter 1 [p=4 f=0 00FFFF] [p=4 f=0 00F133]", "Ioctl 0x8"}));

    // A wake-up that the device reports timed out is the library's time-out. (Had an earlier
    // test of this process left the line initialised, the request fails first and wakes it.)
    fake_.setResult("Ioctl 0x5", 9);
    Bytes answer;
    EXPECT_EQ(Request(Hex("1081"), answer, 300), 0x30009u);
    fake_.Calls();

    QueueRead(4, 0x01, Hex("8033F102108137"));  // the echo of the request
    QueueRead(4, 0, Hex("80F13302508177"), 0, 4500);
    ASSERT_EQ(Request(Hex("1081"), answer, 1000), 0u);
    EXPECT_EQ(answer, Hex("5081"));
    EXPECT_EQ(stamp_, 45u);
    EXPECT_EQ(fake_.Calls(), (Lines{"Ioctl 0x2 0xA=150 0x7=40", "Ioctl 0x5 [p=4 f=200 8033F1018126]",
                                    "Ioctl 0x2 0xA=20 0x7=10", "Ioctl 0x8", "Write 1 0 [p=4 f=200 8033F102108137]",
                                    "Read 1 800", "Read 1 800"}));

    // Woken now: the next request goes straight out, and reading goes on after a pending answer.
    QueueRead(4, 0, Hex("80F133037F2178BF"));
    QueueRead(4, 0, Hex("80F13302610108"));
    ASSERT_EQ(Request(Hex("2101"), answer, 300), 0u);
    EXPECT_EQ(answer, Hex("6101"));
    EXPECT_EQ(fake_.Calls(), (Lines{"Ioctl 0x8", "Write 1 0 [p=4 f=200 8033F1022101C8]", "Read 1 200", "Read 1 200"}));
}

TEST_F(J2534BackEnd, TheKLineLogHoldsEachMessageWithItsTimes) {
    std::filesystem::remove(KLINE_LOG);  // the settings beside the program switch the log on
    ASSERT_EQ(Connect(4, kNetKLine, 10400), 0u);
    ASSERT_EQ(SetConfig({{0x10001, 0xF1}, {0x10002, 0x33}}), 0u);
    LeaveTheLineAsleep();
    QueueRead(4, 0, Hex("80F13302508177"));
    Bytes answer;
    ASSERT_EQ(Request(Hex("1081"), answer), 0u);  // woken first
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);  // the last back-end object closes the log

    std::ifstream in(KLINE_LOG);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Two times, right-aligned in 7 characters, then the bytes: "    123\t|\t      5\t|\t80 33 ".
    auto time = [](const std::string& field) {
        return field.size() == 7 && field.find_first_not_of(' ') != std::string::npos &&
               field.find_first_not_of("0123456789", field.find_first_not_of(' ')) == std::string::npos;
    };
    std::vector<std::string> bytes;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        ASSERT_GE(line.size(), 20u) << line;
        ASSERT_TRUE(time(line.substr(0, 7)) && line.substr(7, 3) == "\t|\t" && time(line.substr(10, 7)) &&
                    line.substr(17, 3) == "\t|\t")
            << line;
        bytes.push_back(line.substr(20));
    }
    // Requests and answers; the wake-up of the second request is not a message of the log.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[bytes.size() - 2], "80 33 F1 02 10 81 37 ");
    EXPECT_EQ(bytes.back(), "80 F1 33 02 50 81 77 ");
    EXPECT_EQ(std::find(bytes.begin(), bytes.end(), "80 33 F1 01 81 26 "), bytes.end());
    EXPECT_TRUE(lines.back().empty());  // the final line end
}

// The line is awake once the device has woken it: that the device keeps the wake-up's timings
// (P3min 150 ms, P1max 40 ms) afterwards does not fail the request.
TEST_F(J2534BackEnd, AWokenLineServesThoughTheDeviceKeepsTheWakeUpsTimings) {
    ASSERT_EQ(Connect(4, kNetKLine, 10400), 0u);
    ASSERT_EQ(SetConfig({{0x10001, 0xF1}, {0x10002, 0x33}}), 0u);
    LeaveTheLineAsleep();
    fake_.setResult("Ioctl 0x2 0xA=20 0x7=10", 7);
    QueueRead(4, 0, Hex("80F13302508177"));
    Bytes answer;
    ASSERT_EQ(Request(Hex("1081"), answer), 0u);
    EXPECT_EQ(answer, Hex("5081"));
    EXPECT_EQ(fake_.Calls(), (Lines{"Ioctl 0x2 0xA=150 0x7=40", "Ioctl 0x5 [p=4 f=200 8033F1018126]",
                                    "Ioctl 0x2 0xA=20 0x7=10", "Ioctl 0x8", "Write 1 0 [p=4 f=200 8033F102108137]",
                                    "Read 1 800"}));
}

// A K-Line frame's length byte counts at most 255 bytes of data, and an empty request names no
// service: neither goes on the line.
TEST_F(J2534BackEnd, KLineRequestsNoFrameCarriesAreRefused) {
    ASSERT_EQ(Connect(4, kNetKLine, 10400), 0u);
    ASSERT_EQ(SetConfig({{0x10001, 0xF1}, {0x10002, 0x33}}), 0u);
    fake_.Calls();
    Bytes request(256, 0x3D), answer;
    EXPECT_EQ(Request(request, answer, 300), 0x30002u);
    uint32_t length = 0;
    EXPECT_EQ(lib_.request(kHandle, request.data(), 0, answer.data(), &length, can_.get(), &retrigger_, 300), 0x30002u);
    for (const std::string& call : fake_.Calls()) EXPECT_NE(call.rfind("Write", 0), 0u) << call;
}

struct KLineCase {
    const char* name;
    Bytes read;
    uint32_t result;
    Bytes request = Hex("2101");
};

class J2534KLineAnswers : public BackEndFixture, public ::testing::WithParamInterface<KLineCase> {};

TEST_P(J2534KLineAnswers, AreCheckedBeforeTheyCount) {
    ASSERT_EQ(Connect(4, kNetKLine, 10400), 0u);
    ASSERT_EQ(SetConfig({{0x10001, 0xF1}, {0x10002, 0x33}}), 0u);
    QueueRead(4, 0, GetParam().read);
    Bytes answer;
    EXPECT_EQ(Request(GetParam().request, answer, 300), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Cases, J2534KLineAnswers,
                         ::testing::Values(KLineCase{"Short", Hex("80F133"), 0x30002},
                                           // No service id: the checksum behind the header is
                                           // none, even where it looks like the answer to 0x64.
                                           KLineCase{"NoData", Hex("80F13300A4"), 0x30002, Hex("64")},
                                           KLineCase{"FromAnotherEcu", Hex("80F13402610109"), 0x30003},
                                           KLineCase{"ToAnotherTester", Hex("80F23302610109"), 0x30003},
                                           KLineCase{"Negative", Hex("80F133037F211259"), 0x30001},
                                           // Neither the positive answer to 0x21 nor a negative response.
                                           KLineCase{"AnotherServicesAnswer", Hex("80F13302508177"), 0x30003},
                                           // Cut before its code: the byte after it is no code.
                                           KLineCase{"NegativeWithoutItsCode", Hex("80F133027F2178"), 0x30001}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Iso15765BackEndTest
