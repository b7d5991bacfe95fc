// ISO 15765 library against the ECU simulator on a virtual net: segmentation both ways under
// every flow-control setting, addressing forms, negative and pending answers, and the faults a
// tester must detect.

#include "Iso15765Fixture.h"
#include "IsoTpTransport.h"

#include <sstream>

namespace Iso15765Test {
namespace {

std::string ToHex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}

Bytes Pattern(uint8_t first, size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i == 0 ? first : (i * 7 + 3));
    return b;
}

struct RoundTrip {
    const char* name;
    size_t requestSize;
    size_t answerSize;
    std::string ecuSettings;
    std::vector<SConfig> tester;
    int address = -1;
    uint32_t requestId = 0x7E0;
};

class Iso15765RoundTrip : public Iso15765Fixture, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(Iso15765RoundTrip, RequestAndAnswerArriveWhole) {
    const RoundTrip& c = GetParam();
    const Bytes request = Pattern(0x2E, c.requestSize);
    const Bytes answer = Pattern(0x6E, c.answerSize);
    StartEcu(c.ecuSettings + "\n" + ToHex(request) + " = " + ToHex(answer) + "\n");
    ASSERT_EQ(Connect(c.tester), 0u);
    Bytes got;
    ASSERT_EQ(Request(request, got, c.address, c.requestId), 0u);
    EXPECT_EQ(got, answer);
    EXPECT_EQ(ecu_->Requests(), 1u);
}

const std::vector<SConfig> kExtended{{0x10003, 1}, {0x10000, 0x10}};
const std::vector<SConfig> kIds29{{0x10004, 1}, {0x10001, 0x18DA10F1}, {0x10002, 0x18DAF110}};

INSTANTIATE_TEST_SUITE_P(
    Transfers, Iso15765RoundTrip,
    ::testing::Values(RoundTrip{"SingleFrames", 3, 3, "", {}},
                      RoundTrip{"SevenDataBytesNeedAFirstFrame", 8, 7, "", {}},
                      RoundTrip{"LargestBothWays", 4095, 4095, "", {}},
                      RoundTrip{"BlockSizeOne", 100, 100, "set bs 1", {{30, 1}}},
                      RoundTrip{"BlockSizeEight", 300, 300, "set bs 8", {{30, 8}}},
                      RoundTrip{"StminMicroseconds", 60, 60, "set stmin F5", {{31, 0xF3}}},
                      RoundTrip{"StminMilliseconds", 30, 30, "set stmin 2", {{31, 1}, {32, 1}}},
                      RoundTrip{"WaitFramesWithinTheLimit", 40, 5, "set fcwait 3", {}},
                      RoundTrip{"PaddedFrames", 20, 20, "set pad CC", {{0x10005, 0}}},
                      RoundTrip{"ExtendedAddressingSingle", 3, 5, "set ext F1", kExtended, 0x10},
                      RoundTrip{"ExtendedAddressingSegmented", 50, 200, "set ext F1\nset bs 2", kExtended, 0x10},
                      RoundTrip{"Ids29Bit", 40, 40, "set ids29 1\nset rx 18DA10F1\nset tx 18DAF110", kIds29, -1,
                                0x18DA10F1}),
    [](const auto& info) { return std::string(info.param.name); });

using Iso15765Answers = Iso15765Fixture;

TEST_F(Iso15765Answers, NegativeResponseIsKeptWithItsCode) {
    StartEcu("22F190 = 7F2231");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("22F190"), got), 0x30001u);
    EXPECT_EQ(got, Hex("7F2231"));
}

TEST_F(Iso15765Answers, ResponsePendingKeepsWaitingAndRetriggers) {
    StartEcu("3101FF00 = 7F3178, @100 7F3178, @100 7101FF0001");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("3101FF00"), got), 0u);
    EXPECT_EQ(got, Hex("7101FF0001"));
    EXPECT_TRUE(retrigger_.IsSet());
}

TEST_F(Iso15765Answers, ResponsePrefixCarriesTheResponseIdentifier) {
    StartEcu("1003 = 5003003201F4");
    ASSERT_EQ(Connect(), 0u);
    uint32_t on = 1;
    ASSERT_EQ(lib_.config(kHandle, 6, kProtConfigLibraryFlag, &on, nullptr, can_.get()), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("1003"), got), 0u);
    EXPECT_EQ(got, Hex("000007E8 5003003201F4"));
}

TEST_F(Iso15765Answers, UnknownRequestIsRefusedByTheSimulator) {
    StartEcu("");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("1901"), got), 0x30001u);
    EXPECT_EQ(got, Hex("7F1911"));
}

struct Fault {
    const char* name;
    std::string table;
    size_t requestSize;
    uint32_t expected;
};

class Iso15765Faults : public Iso15765Fixture, public ::testing::WithParamInterface<Fault> {};

TEST_P(Iso15765Faults, EndWithTheirCode) {
    const Fault& c = GetParam();
    StartEcu(c.table);
    ASSERT_EQ(Connect(), 0u);
    Bytes request = Pattern(0x22, c.requestSize);
    Bytes got;
    EXPECT_EQ(Request(request, got), c.expected);
    EXPECT_TRUE(got.empty());
}

// 31 bytes: a first frame and four consecutive frames.
const std::string kLong = " = 62" + std::string(60, 'A');

INSTANTIATE_TEST_SUITE_P(
    Transfers, Iso15765Faults,
    ::testing::Values(Fault{"Silence", "22* = -", 3, 0x30009},
                      Fault{"LostLastConsecutiveFrame", "22*" + kLong + " !drop=4", 3, 0x30009},
                      Fault{"LostConsecutiveFrameInBetween", "22*" + kLong + " !drop=2", 3, 0x3000A},
                      Fault{"WrongSequenceNumber", "22*" + kLong + " !seq=3", 3, 0x3000A},
                      Fault{"LateFlowControl", "set fcdelay 600\n22* = 6200", 20, 0x30009},
                      Fault{"TooManyWaitFrames", "set fcwait 20\n22* = 6200", 20, 0x30009}),
    [](const auto& info) { return std::string(info.param.name); });

// A request times out and the ECU answers it late, after the next request went out: that answer
// is passed over and the next request gets its own.
struct LateAnswer {
    const char* name;
    std::string table;
    const char* timedOut;
};

class Iso15765LateAnswers : public Iso15765Fixture, public ::testing::WithParamInterface<LateAnswer> {};

TEST_P(Iso15765LateAnswers, AreNotTakenForTheNextRequestsAnswer) {
    const LateAnswer& c = GetParam();
    StartEcu(c.table + "\n22F191 = 62F191BB");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    ASSERT_EQ(Request(Hex(c.timedOut), got, -1, 0x7E0, 150), 0x30009u);
    EXPECT_EQ(Request(Hex("22F191"), got), 0u);
    EXPECT_EQ(got, Hex("62F191BB"));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, Iso15765LateAnswers,
    ::testing::Values(LateAnswer{"SameServiceOtherIdentifier", "22F190 = @400 62F190AA", "22F190"},
                      LateAnswer{"NegativeForAnotherService", "3101FF00 = @400 7F3131", "3101FF00"},
                      LateAnswer{"AfterResponsePending", "3101FF00 = @50 7F3178, @400 7101FF00", "3101FF00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two requests in a row time out before the ECU answers the first: both late answers come during
// the third request, oldest first, and both are passed over.
using Iso15765LateAnswerOrder = Iso15765Fixture;

TEST_F(Iso15765LateAnswerOrder, SeveralTimedOutRequestsAreAllPassedOver) {
    StartEcu("22F190 = @400 62F190AA\n22F192 = @400 62F192CC\n22F191 = 62F191BB");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    ASSERT_EQ(Request(Hex("22F190"), got, -1, 0x7E0, 150), 0x30009u);
    ASSERT_EQ(Request(Hex("22F192"), got, -1, 0x7E0, 150), 0x30009u);
    EXPECT_EQ(Request(Hex("22F191"), got, -1, 0x7E0, 2000), 0u);
    EXPECT_EQ(got, Hex("62F191BB"));
}

// A request times out while its segmented answer comes in (the ECU leaves 300 ms between
// consecutive frames; the driver's read time-out follows the request's, as the protocol layer
// sets it); the rest of that answer arrives while the next request waits and is passed over.
TEST_F(Iso15765LateAnswerOrder, TheRestOfAnAnswerGivenUpIsPassedOver) {
    StartEcu("22F190" + kLong + " !gap=300\n22F191 = 62F191BB");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    can_->canSetTimeout(0, 150);
    ASSERT_EQ(Request(Hex("22F190"), got, -1, 0x7E0, 150), 0x30009u);
    can_->canSetTimeout(0, 2000);
    EXPECT_EQ(Request(Hex("22F191"), got, -1, 0x7E0, 2000), 0u);
    EXPECT_EQ(got, Hex("62F191BB"));
}

using Iso15765Config = Iso15765Fixture;

TEST_F(Iso15765Config, RefusesWhatItCannotServe) {
    uint32_t record[2] = {kNet, 500000};
    EXPECT_EQ(lib_.config(kHandle, 5, kProtConfigNetBaudrate, record, nullptr, can_.get()), 0x30004u);
    EXPECT_EQ(lib_.config(kHandle, 6, kProtConfigNetBaudrate, nullptr, nullptr, can_.get()), 0x30006u);
    EXPECT_EQ(lib_.config(kHandle, 6, 0x7777, record, nullptr, can_.get()), 0x30005u);
    EXPECT_EQ(lib_.config(0, 6, kProtConfigNetBaudrate, record, nullptr, can_.get()), 0x30007u);
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(SetConfig({{30, 2}, {31, 0}, {0x4711, 1}}), 0x30007u);
    Bytes got;
    uint8_t shortRequest[4] = {0, 0, 7, 0xE0};
    uint32_t length = 99;
    EXPECT_EQ(lib_.request(kHandle, shortRequest, 4, nullptr, &length, can_.get(), &retrigger_, 100), 0x30002u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Request(Pattern(0x2E, 4096), got), 0x30002u);  // longer than ISO-TP can announce
    uint8_t data[8];
    uint32_t size = 0;
    EXPECT_EQ(lib_.response(kHandle, 0, 0, data, &size, nullptr, nullptr, nullptr, 0, can_.get()), 0x30006u);
}

TEST(EcuSimTable, RejectsBadLines) {
    for (const char* text : {"set colour red", "22 = ", "2 = 62", "22 = @x 62", "22 = 62 !drop=0", "22 62",
                             "set stmin 100"}) {
        std::string error;
        EXPECT_FALSE(Zov::EcuSim::ParseTable(text, error)) << text;
        EXPECT_NE(error.find("line 1"), std::string::npos) << text;
    }
    std::string error;
    auto table = Zov::EcuSim::ParseTable("# comment\nset bs 4\n22F1* = @5 7F2278, 62F1 01 # done\n", error);
    ASSERT_TRUE(table) << error;
    EXPECT_EQ(table->settings.blockSize, 4);
    const auto answers = table->AnswersTo({0x22, 0xF1, 0x90});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].delayMs, 5u);
    EXPECT_EQ(answers[1].data, (Bytes{0x62, 0xF1, 0x01}));
}

}  // namespace
}  // namespace Iso15765Test

namespace Iso15765Test {
namespace {

TEST(Iso15765SeparationTime, StminBytesMeanMillisecondsOrMicroseconds) {
    using std::chrono::microseconds;
    const std::pair<uint8_t, microseconds> cases[] = {
        {0x00, microseconds(0)},    {0x01, microseconds(1000)},   {0x7F, microseconds(127000)},
        {0xF1, microseconds(100)},  {0xF9, microseconds(900)},    {0x80, microseconds(127000)},
        {0xF0, microseconds(127000)}, {0xFA, microseconds(127000)}, {0xFF, microseconds(127000)}};
    for (const auto& [stmin, time] : cases) EXPECT_EQ(Zov::Iso15765::SeparationTime(stmin), time) << int(stmin);
}

}  // namespace
}  // namespace Iso15765Test
