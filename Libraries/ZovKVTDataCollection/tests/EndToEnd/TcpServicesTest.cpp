// Every service of the sample project as a client over TCP sees it: its request values sent by
// the project's node ids, its answer decoded into physical values on the nodes the project
// configures; runs repeated at an interval; the ECU variant asked for by a client.

#include "EndToEnd/EndToEndFixture.h"
#include "EndToEnd/TcpFixture.h"

#include <Zov/Platform/Text.h>
#include <Zov/TestSupport/Eventually.h>

#include <algorithm>
#include <thread>

namespace EndToEnd {
namespace {

using namespace std::chrono_literals;

enum class Hardware { One, Two };

struct Expected {
    int64_t node;
    std::vector<std::u16string> values;  // a field's items in order
};

struct Case {
    const char* name;
    int service;  // n of the sample's ids
    std::vector<DataMessage> request;
    Hardware hardware;
    int64_t responseId;
    std::vector<Expected> expected;
    std::string tableInFront;  // rules that answer before the sample table's
    // Texts some unit of the answer carries: the items of a variable field are nodes the
    // runtime adds to the project, with ids of its own that it announces (702, 700).
    std::vector<std::u16string> carried = {};
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class SampleServicesOverTcp : public TcpEndToEnd, public ::testing::WithParamInterface<Case> {};

TEST_P(SampleServicesOverTcp, ArriveDecodedAtTheClient) {
    const Case& c = GetParam();
    SampleSession session(*runtime);
    ASSERT_TRUE(session.Ready()) << session.Failure();
    StartEcu(c.tableInFront + "\n" + (c.hardware == Hardware::One ? Hardware1Table() : Hardware2Table()), session);
    const Outcome outcome = session.Execute(ServiceId(c.service), c.request);
    ASSERT_TRUE(outcome.ended) << Describe(outcome);
    ASSERT_TRUE(outcome.errors.empty()) << Describe(outcome);
    ASSERT_EQ(outcome.responses, std::vector<int64_t>{c.responseId}) << Describe(outcome);
    for (const Expected& e : c.expected) {
        const auto found = outcome.values.find(e.node);
        ASSERT_NE(found, outcome.values.end()) << "node " << e.node << "\n" << Describe(outcome);
        EXPECT_EQ(found->second, e.values) << "node " << e.node;
    }
    for (const std::u16string& text : c.carried) {
        bool seen = false;
        for (const auto& [node, values] : outcome.values)
            seen = seen || std::find(values.begin(), values.end(), text) != values.end();
        EXPECT_TRUE(seen) << Zov::Platform::Narrow(text) << "\n" << Describe(outcome);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryService, SampleServicesOverTcp,
    ::testing::Values(
        Case{"SessionControl", 1, {}, Hardware::One, PositiveResponse(1),
             {{1001203, {u"50"}}, {1001204, {u"500"}}}, ""},
        // 20 bytes: a segmented answer.
        Case{"SegmentedIdentification", 2, {}, Hardware::One, PositiveResponse(2), {{1002203, {u"WZV1DEMO0ECU12345"}}},
             ""},
        Case{"HardwareVersion", 3, {}, Hardware::Two, PositiveResponse(3), {{1003203, {u"H02"}}}, ""},
        Case{"ScaledValueAndTextTable", 4, {}, Hardware::One, PositiveResponse(4),
             {{1004204, {u"12.340000"}}, {1004205, {u"Extended"}}}, ""},
        // 11.5 V is raw 1150 (047E): only that request is answered positively here.
        Case{"WriteScaledValue", 5, {Param(1005102, u"11.5")}, Hardware::One, PositiveResponse(5), {},
             "2EF1A1047E = 6EF1A1\n2EF1A1* = 7F2E13\n"},
        Case{"WriteTextTableValue", 6, {Param(1006102, u"Extended")}, Hardware::One, PositiveResponse(6), {}, ""},
        Case{"NegativeResponse", 6, {Param(1006102, u"Default")}, Hardware::One, NegativeResponse(6),
             {{1006303, {u"requestOutOfRange"}}}, ""},
        Case{"DtcRecordsOfAField", 7, {Param(1007102, u"8")}, Hardware::One, PositiveResponse(7),
             {{1007203, {u"255"}}}, "190208 = 5902FF 010000 2F C10000 08\n1902* = 7F1931\n",
             {u"P0100", u"47", u"U0100", u"8"}},
        // The ECU answers "response pending" first; the client sees only the result.
        Case{"RoutineWithResponsePending", 8, {}, Hardware::One, PositiveResponse(8), {{1008203, {u"Passed"}}}, ""},
        Case{"VariantService", 9, {}, Hardware::Two, PositiveResponse(9), {{1009203, {u"B07"}}}, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(TcpEndToEnd, ACountedRunDeliversEveryExecutionAndAnEndlessOneRunsUntilStopped) {
    SampleSession session(*runtime);
    ASSERT_TRUE(session.Ready()) << session.Failure();
    StartEcu(Hardware1Table(), session);

    // Three executions 20 ms apart, delivered together.
    ASSERT_TRUE(session.Send(ServiceId(4), {}, 3, 20));
    const Outcome counted = Summarise(session.Data().UntilEnd());
    ASSERT_TRUE(counted.ended) << Describe(counted);
    EXPECT_TRUE(counted.errors.empty()) << Describe(counted);
    EXPECT_EQ(counted.responses, std::vector<int64_t>(3, PositiveResponse(4)));
    EXPECT_EQ(counted.values.at(1004204), std::vector<std::u16string>(3, u"12.340000"));

    // An endless run (execute only) keeps the newest answer for a fetch, and 110 ends it.
    StdServiceExMessage endless = KVTTest::ServiceUnit(ServiceId(3), 0x08, 0, 10);
    const uint64_t before = runtime->Executions(session.Id());
    ASSERT_TRUE(session.Data().Send({endless}));
    // Once its third execution has started, two have left their answers: a fetch gives one, the
    // newest. (Waited for as a state: a loaded machine may take long for the first.)
    ASSERT_TRUE(Zov::TestSupport::Eventually([&] { return runtime->Executions(session.Id()) >= before + 3; }));
    ASSERT_TRUE(session.Data().Send({KVTTest::ServiceUnit(ServiceId(3), 0x10)}));
    const Outcome fetched = Summarise(session.Data().UntilEnd());
    ASSERT_TRUE(fetched.ended) << Describe(fetched);
    EXPECT_EQ(fetched.responses, std::vector<int64_t>{PositiveResponse(3)});
    EXPECT_EQ(fetched.Value(1003203), u"H01");
    ASSERT_TRUE(session.Data().SendIdOnly(MessageId::ServiceStopCyclic));
    const auto echo = session.Data().Next();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->id, MessageId::ServiceStopCyclic);
    EXPECT_TRUE(session.Data().Silent(100ms));

    // The channel serves single requests again.
    EXPECT_EQ(session.Execute(ServiceId(2)).Value(1002203), u"WZV1DEMO0ECU12345");
}

TEST_F(TcpEndToEnd, AClientLearnsTheEcuVariantFromTheHardwareVersion) {
    for (const auto& [table, variant] :
         {std::pair{Hardware1Table(), u"EV_DemoEcu_HW1"}, std::pair{Hardware2Table(), u"EV_DemoEcu_HW2"}}) {
        SampleSession session(*runtime);
        ASSERT_TRUE(session.Ready()) << session.Failure();
        StartEcu(table, session);
        QueryEcuVariantMessage query;
        query.value = 1;  // identify on the ECU, not from what the channel knows
        query.service = KVTTest::ServiceUnit(ServiceId(4), 0x04);
        ASSERT_TRUE(session.Data().Raw().Send(Encode(kClientToServer, query)));
        const auto answer = session.Data().Next();
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->id, MessageId::QueryEcuVariantResponse);
        EXPECT_EQ(Zov::Platform::Narrow(answer->variant.text), Zov::Platform::Narrow(variant));
        EXPECT_EQ(answer->variant.value, int64_t(CZovKVTService::VARIANT_STATE_ECU));
        ecu.reset();
    }
}

}  // namespace
}  // namespace EndToEnd
