// What real ECUs do, through the whole chain (engine, ZOV00132, ZovProt, Zov15765, the virtual
// CAN net) to the ECU simulator: late answers, "response pending" answers, answers for another
// service or identifier, extra answers, answers cut off, silence. Each case gives the service's
// expected result, and the next request of the same session must get its own answer. The sample
// database gives P2 500 ms and P2* 5000 ms.

#include "EndToEnd/EndToEndFixture.h"

#include <Zov/Platform/Text.h>

namespace EndToEnd {
namespace {

constexpr uint32_t kTimeout = 0x30009;  // the ISO 15765 library's time-out

struct Behaviour {
    const char* name;
    std::string table;  // rules that answer before the sample table's
    std::u16string service;
    std::vector<Value> request;
    std::u16string responseId;  // the decoded response's; empty when the service fails
    Value expected;             // a value of that response
    uint32_t errorCode = 0;     // the protocol error when the service fails
};

std::ostream& operator<<(std::ostream& out, const Behaviour& c) { return out << c.name; }

class EcuBehaviours : public SampleEcu, public ::testing::WithParamInterface<Behaviour> {};

TEST_P(EcuBehaviours, GiveTheirResultAndLeaveTheNextRequestItsOwnAnswer) {
    const Behaviour& c = GetParam();
    StartEcu(c.table + "\n" + Hardware1Table());
    KVTDataResponseList responses;
    const std::optional<Thrown> error = ErrorOf([&] { responses = Run(IndexOf(c.service), c.request); });
    if (c.responseId.empty()) {
        ASSERT_TRUE(error) << "answered " << responses.size();
        EXPECT_EQ(error->kind, "protocol");
        EXPECT_EQ(error->code, c.errorCode) << std::hex << error->code;
    } else {
        ASSERT_FALSE(error) << error->kind << " 0x" << std::hex << error->code << " "
                            << Zov::Platform::Narrow(error->text);
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses.front().fn_GetResponseId(), c.responseId);
        EXPECT_EQ(ValueAt(responses.front(), c.expected.path), c.expected.text);
    }

    // The same session goes on: the next request gets its own answer, whatever came late.
    const std::optional<Thrown> next = ErrorOf([&] { responses = Run(IndexOf(u"ReadHardwareVersion")); });
    ASSERT_FALSE(next) << next->kind << " 0x" << std::hex << next->code;
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(ValueAt(responses.front(), {u"HardwareVersion"}), u"H01");
}

const std::u16string kStatus = u"BV_DemoEcu.PR_ReadEcuStatus";
const Value kVoltage{{u"EcuStatus", u"SupplyVoltage"}, u"12.340000"};
const std::string kStatusAnswer = "62F1A0 04D2 03";

INSTANTIATE_TEST_SUITE_P(
    RealEcus, EcuBehaviours,
    ::testing::Values(
        Behaviour{"AnswerWithinP2", "22F1A0 = @300 " + kStatusAnswer, u"ReadEcuStatus", {}, kStatus, kVoltage},
        Behaviour{"PendingThenAnswer150MsLater", "22F1A0 = 7F2278, @150 " + kStatusAnswer, u"ReadEcuStatus", {},
                  kStatus, kVoltage},
        // Later than P2: only P2* after the pending answer lets it in.
        Behaviour{"PendingThenAnswer2sLater", "22F1A0 = 7F2278, @2000 " + kStatusAnswer, u"ReadEcuStatus", {},
                  kStatus, kVoltage},
        Behaviour{"ThreePendingAnswersFarApart", "3101FF00 = 7F3178, @700 7F3178 !times=2, @700 7101FF00 00",
                  u"StartSelfTest", {}, u"BV_DemoEcu.PR_StartSelfTest", {{u"SelfTestResult"}, u"Passed"}},
        Behaviour{"PendingThenRefusal", "2EF1A2* = 7F2E78, @700 7F2E31", u"WriteStartupSession",
                  {{{u"StartupSession"}, u"Extended"}}, u"BV_DemoEcu.NR_General", {{u"NRC"}, u"requestOutOfRange"}},
        Behaviour{"PositiveAnswerForAnotherServiceFirst", "22F1A0 = 6EF1A1, @20 " + kStatusAnswer, u"ReadEcuStatus",
                  {}, kStatus, kVoltage},
        Behaviour{"AnswerForAnotherIdentifierFirst", "22F1A0 = 62F193483031, @20 " + kStatusAnswer,
                  u"ReadEcuStatus", {}, kStatus, kVoltage},
        Behaviour{"RefusalOfAnotherServiceFirst", "22F1A0 = 7F2E31, @20 " + kStatusAnswer, u"ReadEcuStatus", {},
                  kStatus, kVoltage},
        Behaviour{"PendingForAnotherServiceFirst", "22F1A0 = 7F2E78, @20 " + kStatusAnswer, u"ReadEcuStatus", {},
                  kStatus, kVoltage},
        Behaviour{"ExtraAnswerAfterTheAnswer", "22F1A0 = " + kStatusAnswer + ", @10 " + kStatusAnswer,
                  u"ReadEcuStatus", {}, kStatus, kVoltage},
        Behaviour{"OnlyAnAnswerForAnotherIdentifier", "22F1A0 = 62F193483031", u"ReadEcuStatus", {}, u"", {},
                  kTimeout},
        Behaviour{"Silence", "22F1A0 = -", u"ReadEcuStatus", {}, u"", {}, kTimeout},
        Behaviour{"SegmentedAnswerCutOff", "22F190 = 62F190 575A563144454D4F304543553132333435 !cut=1", u"ReadVin",
                  {}, u"", {}, kTimeout},
        // The answer comes after P2, while the next request waits: that one passes it over.
        Behaviour{"LateAnswerDuringTheNextRequest", "22F1A0 = @700 " + kStatusAnswer, u"ReadEcuStatus", {}, u"", {},
                  kTimeout}),
    [](const ::testing::TestParamInfo<Behaviour>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace EndToEnd
