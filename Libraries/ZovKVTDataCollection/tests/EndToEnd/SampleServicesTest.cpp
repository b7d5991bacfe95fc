// Every service of the sample project executed on the simulated sample ECU through the whole
// real bus stack, decoded into physical values: scaled values and text tables both ways,
// segmented answers, DTCs, a routine with "response pending", a negative response, and the
// ECU variant identified from the hardware version.

#include "EndToEnd/EndToEndFixture.h"

#include <Zov/Platform/Text.h>

namespace EndToEnd {
namespace {

enum class Hardware { One, Two };

struct Case {
    const char* name;
    std::u16string service;  // short name
    std::vector<Value> request;
    Hardware hardware;
    std::u16string responseId;
    std::vector<Value> expected;  // paths in the decoded response and their value texts
    std::string tableInFront;     // rules that answer before the sample table's
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Every configured node of a response tree is a node of the decoded response: clients get
// what the project promises.
void ExpectConfiguredNodesDecoded(const CZovKVTDataResponse& response, const std::vector<SampleProject::Node>& nodes,
                                  std::vector<std::u16string> path = {}) {
    for (const SampleProject::Node& node : nodes) {
        std::vector<std::u16string> at = path;
        at.push_back(node.name);
        if (node.kind == SampleProject::Node::Kind::Field) at.push_back(u"0");
        if (node.children.empty())
            EXPECT_NE(ValueAt(response, at), u"<none>") << Zov::Platform::Narrow(node.name);
        else
            ExpectConfiguredNodesDecoded(response, node.children, at);
    }
}

class SampleServices : public SampleEcu, public ::testing::WithParamInterface<Case> {};

TEST_P(SampleServices, AnswerDecodedAsTheProjectConfiguresIt) {
    const Case& c = GetParam();
    StartEcu(c.tableInFront + "\n" + (c.hardware == Hardware::One ? Hardware1Table() : Hardware2Table()));
    const size_t index = IndexOf(c.service);
    KVTDataResponseList responses;
    CZovODXService* odx = s_database->Service(SampleProject::Services()[index].odxId);
    ASSERT_TRUE(odx);
    const std::optional<Thrown> error = ErrorOf([&] { responses = Run(odx, c.request); });
    ASSERT_FALSE(error) << error->kind << " " << std::hex << error->code << " "
                        << Zov::Platform::Narrow(error->text);
    ASSERT_EQ(responses.size(), 1u);
    const CZovKVTDataResponse& response = responses.front();
    EXPECT_EQ(response.fn_GetResponseId(), c.responseId);
    for (const Value& value : c.expected)
        EXPECT_EQ(ValueAt(response, value.path), value.text) << Zov::Platform::Narrow(value.path.back());

    // The decoded response is one of the service entry's, with every configured node.
    bool configured = false;
    for (const SampleProject::Response& entry : SampleProject::Services()[index].responses) {
        if (entry.odxId != response.fn_GetResponseId()) continue;
        configured = true;
        EXPECT_EQ(response.fn_GetIsNegResponse() != 0, entry.negative);
        ExpectConfiguredNodesDecoded(response, entry.params);
    }
    EXPECT_TRUE(configured) << "answer not configured in the sample project";
}

const std::u16string kPositive = u"BV_DemoEcu.PR_";

INSTANTIATE_TEST_SUITE_P(
    EveryService, SampleServices,
    ::testing::Values(
        Case{"SessionControl", u"ExtendedSession", {}, Hardware::One, kPositive + u"ExtendedSession",
             {{{u"SessionType"}, u""}, {{u"P2ServerMax"}, u"50"}, {{u"P2StarServerMax"}, u"500"}}, ""},
        // 20 bytes: a segmented answer under the tester's flow control.
        Case{"SegmentedIdentification", u"ReadVin", {}, Hardware::One, kPositive + u"ReadVin",
             {{{u"DataIdentifier"}, u""}, {{u"Vin"}, u"WZV1DEMO0ECU12345"}}, ""},
        Case{"HardwareVersion", u"ReadHardwareVersion", {}, Hardware::Two, kPositive + u"ReadHardwareVersion",
             {{{u"HardwareVersion"}, u"H02"}}, ""},
        Case{"ScaledValueAndTextTable", u"ReadEcuStatus", {}, Hardware::One, kPositive + u"ReadEcuStatus",
             {{{u"EcuStatus", u"SupplyVoltage"}, u"12.340000"}, {{u"EcuStatus", u"ActiveSession"}, u"Extended"}}, ""},
        // 11.5 V is raw 1150 (047E): only that request is answered positively here.
        Case{"WriteScaledValue", u"WriteLowVoltageThreshold", {{{u"LowVoltageThreshold"}, u"11.5"}}, Hardware::One,
             kPositive + u"WriteLowVoltageThreshold", {},
             "2EF1A1047E = 6EF1A1\n2EF1A1* = 7F2E13\n"},
        Case{"WriteTextTableValue", u"WriteStartupSession", {{{u"StartupSession"}, u"Extended"}}, Hardware::One,
             kPositive + u"WriteStartupSession", {}, ""},
        Case{"NegativeResponse", u"WriteStartupSession", {{{u"StartupSession"}, u"Default"}}, Hardware::One,
             u"BV_DemoEcu.NR_General", {{{u"RequestServiceId"}, u""}, {{u"NRC"}, u"requestOutOfRange"}}, ""},
        Case{"Dtcs", u"ReadDtcByStatusMask", {{{u"DtcStatusMask"}, u"8"}}, Hardware::One,
             kPositive + u"ReadDtcByStatusMask",
             {{{u"ReportType"}, u""},
              {{u"DtcStatusAvailabilityMask"}, u"255"},
              {{u"DtcRecords", u"0", u"StatusOfDtc"}, u"47"},
              {{u"DtcRecords", u"1", u"StatusOfDtc"}, u"8"}},
             "190208 = 5902FF 010000 2F C10000 08\n1902* = 7F1931\n"},
        // The ECU answers "response pending" first; the engine waits for the result.
        Case{"RoutineWithResponsePending", u"StartSelfTest", {}, Hardware::One, kPositive + u"StartSelfTest",
             {{{u"SelfTestResult"}, u"Passed"}}, ""},
        Case{"VariantService", u"ReadBootVersion", {}, Hardware::Two, u"EV_DemoEcu_HW2.PR_ReadBootVersion",
             {{{u"BootVersion"}, u"B07"}}, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(SampleEcu, TheEcuVariantIsIdentifiedFromTheHardwareVersion) {
    CZovODXService* status = s_database->Service(SampleProject::Services()[IndexOf(u"ReadEcuStatus")].odxId);
    ASSERT_TRUE(status);
    for (const auto& [table, variant] : {std::pair{Hardware1Table(), u"EV_DemoEcu_HW1"},
                                         std::pair{Hardware2Table(), u"EV_DemoEcu_HW2"}}) {
        StartEcu(table);
        service = std::make_unique<CZovKVTService>(Zov::Platform::ExecutableFolder() / "passthru-iso");
        CZovKVTDataStructure request;
        uint32_t state = 0;
        EXPECT_EQ(service->fn_GetVariant(SampleProject::kNet, status, &request, &state, true, nullptr), variant);
        EXPECT_EQ(state, CZovKVTService::VARIANT_STATE_ECU);
        StopEcu();
    }
}

}  // namespace
}  // namespace EndToEnd
