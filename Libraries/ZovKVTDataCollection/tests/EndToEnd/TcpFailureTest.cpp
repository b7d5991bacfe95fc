// What goes wrong between a client and its ECU, seen at the client over TCP: an ECU that stays
// silent or dies in the middle of an answer (an error, never a partial answer, and the next ECU
// is served), a client that leaves in the middle of a service or ends its sending after a
// command, and clients that send malformed or oversized messages (their connection is closed;
// nobody else notices). Clients that end their connection during runs: TcpClientEndTest.cpp.

#include "EndToEnd/EndToEndFixture.h"
#include "EndToEnd/TcpFixture.h"
#include "Runtime/RuntimeHarness.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTErrorCodes.h>
#include <Zov/Platform/Process.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace EndToEnd {
namespace {

using namespace std::chrono_literals;

const std::u16string kVin = u"WZV1DEMO0ECU12345";

TEST_F(TcpEndToEnd, ASilentEcuIsATimeOutErrorAtTheClientAndTheNextServiceIsServed) {
    SampleSession session(*runtime);
    ASSERT_TRUE(session.Ready()) << session.Failure();
    StartEcu("22F1A0 = -\n" + Hardware1Table(), session);
    const Outcome silent = session.Execute(ServiceId(4));
    EXPECT_TRUE(silent.responses.empty()) << Describe(silent);
    ASSERT_EQ(silent.errors.size(), 1u) << Describe(silent);
    EXPECT_EQ(silent.errors[0].errorType, 0) << Describe(silent);
    EXPECT_EQ(silent.errors[0].errorCode, RT_ERROR_SERVICE_TIMEOUT) << Describe(silent);

    const Outcome next = session.Execute(ServiceId(2));
    EXPECT_TRUE(next.errors.empty()) << Describe(next);
    EXPECT_EQ(next.Value(1002203), kVin);
}

TEST_F(TcpEndToEnd, AnEcuThatDiesMidTransferIsAnErrorNotAPartialAnswer) {
    SampleSession session(*runtime);
    ASSERT_TRUE(session.Ready()) << session.Failure();
    // 7 DTC records (31 bytes: a first frame and 4 consecutive frames 100 ms apart, all within
    // P2): the program is killed as soon as its first frame is on the bus.
    std::string records;
    for (int i = 0; i < 7; ++i) records += "01000008";
    EcuFrameWatch watch;
    ASSERT_TRUE(watch.Open());
    StartEcu("1902* = 5902FF" + records + " !gap=100\n" + Hardware1Table(), session);

    bool killedMidTransfer = false;
    Zov::Platform::ChildProcess* program = ecu->Process();
    std::thread killer([&] { killedMidTransfer = watch.Wait(10s) && program->Kill(SIGKILL); });
    const Outcome dead = session.Execute(ServiceId(7), {Param(1007102, u"8")});
    killer.join();
    EXPECT_TRUE(killedMidTransfer) << "no first frame seen";
    EXPECT_TRUE(dead.responses.empty()) << "a partial answer was delivered: " << Describe(dead);
    ASSERT_EQ(dead.errors.size(), 1u) << Describe(dead);
    EXPECT_NE(dead.errors[0].errorCode, 0);

    // A new ECU program on the net: the same session goes on.
    StartEcu(Hardware1Table(), session);
    EXPECT_EQ(session.Execute(ServiceId(4)).Value(1004204), u"12.340000");
}

TEST_F(TcpEndToEnd, AClientThatLeavesMidServiceDoesNotDisturbTheOthers) {
    SampleSession other(*runtime);
    ASSERT_TRUE(other.Ready()) << other.Failure();
    StartEcu(Hardware1Table(), other);
    EcuFrameWatch watch;
    ASSERT_TRUE(watch.Open());
    {
        SampleSession leaving(*runtime);
        ASSERT_TRUE(leaving.Ready()) << leaving.Failure();
        // The self test answers "response pending" for 400 ms; the client goes while it runs.
        ASSERT_TRUE(leaving.Send(ServiceId(8)));
        ASSERT_TRUE(watch.WaitForPending(10s));
    }
    // Served meanwhile and afterwards: every answer arrives, correct.
    for (int n : {2, 3, 4, 2}) {
        const Outcome outcome = other.Execute(ServiceId(n));
        ASSERT_TRUE(outcome.ended) << n << ": " << Describe(outcome);
        EXPECT_EQ(outcome.responses, std::vector<int64_t>{PositiveResponse(n)}) << Describe(outcome);
    }
    EXPECT_TRUE(KVTTest::Eventually([&] { return runtime->Sessions() == 1; }, 10s));
    SampleSession next(*runtime);
    ASSERT_TRUE(next.Ready()) << next.Failure();
    EXPECT_EQ(next.Execute(ServiceId(8)).Value(1008203), u"Passed");
}

// A client sends the self test and an execute-only write behind it (flag 0x08: the write's answer
// stays buffered for a fetch) and ends its sending side at once, as a command-line tool does. The
// write is taken after the end of the client's stream was read, and is still the client's
// command to the ECU: it reaches the ECU. The client gets the self test's answer, then the close.
TEST_F(TcpEndToEnd, AnExecuteOnlyWriteOfAClientThatEndsItsSendingReachesTheEcu) {
    SampleSession session(*runtime);
    ASSERT_TRUE(session.Ready()) << session.Failure();
    StartEcu(Hardware1Table(), session);
    EcuFrameWatch watch;
    ASSERT_TRUE(watch.Open());
    StdServiceExMessage write = KVTTest::ServiceUnit(ServiceId(5), 0x08);
    KVTTest::AddData(write, Param(1005102, u"11.5"));
    ASSERT_TRUE(session.Data().Send({KVTTest::ServiceUnit(ServiceId(8), 0x04), write}));
    session.Data().Raw().ShutDownSending();
    const Outcome selfTest = Summarise(session.Data().UntilEnd(30s));
    EXPECT_EQ(selfTest.Value(1008203), u"Passed") << Describe(selfTest);
    EXPECT_TRUE(watch.WaitForAnswerTo(0x2E, 10s)) << "the write did not reach the ECU";
    EXPECT_TRUE(session.Data().Raw().ClosedByPeer(10s));
}

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

struct BadInput {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::ostream& operator<<(std::ostream& out, const BadInput& c) { return out << c.name; }

constexpr size_t kMessageLimit = 64 * 1024;

std::vector<uint8_t> OversizedRequest() {
    StdServiceExMessage unit = KVTTest::ServiceUnit(ServiceId(5), 0x04);
    KVTTest::AddData(unit, DataMessage{1005102, 0, std::vector<uint8_t>(kMessageLimit, '1')});
    return Encode(kClientToServer, ServiceCountMessage{1, {unit}});
}

class BadMessages : public TcpEndToEnd, public ::testing::WithParamInterface<BadInput> {
protected:
    void SetUp() override {
        // Read by each connection as it is made.
        setenv("ZOV_KVT_MAX_MESSAGE_BYTES", std::to_string(kMessageLimit).c_str(), 1);
        TcpEndToEnd::SetUp();
    }
    void TearDown() override { unsetenv("ZOV_KVT_MAX_MESSAGE_BYTES"); }
};

TEST_P(BadMessages, CloseTheSendersDataConnectionOnly) {
    SampleSession sender(*runtime);
    ASSERT_TRUE(sender.Ready()) << sender.Failure();
    SampleSession other(*runtime);
    ASSERT_TRUE(other.Ready()) << other.Failure();
    StartEcu(Hardware1Table(), other);

    // The other session has a service under way while the bad message arrives.
    ASSERT_TRUE(other.Send(ServiceId(8)));
    ASSERT_TRUE(sender.Data().Raw().Send(GetParam().bytes));
    EXPECT_TRUE(sender.Data().Raw().ClosedByPeer());
    const Outcome served = Summarise(other.Data().UntilEnd());
    EXPECT_EQ(served.Value(1008203), u"Passed") << Describe(served);

    // The sender's session lives on: a new data connection joins it and is served.
    DataClient again(runtime->Data());
    ASSERT_TRUE(again.Join(sender.Id()));
    ASSERT_TRUE(again.Send({KVTTest::ServiceUnit(ServiceId(2), 0x04)}));
    EXPECT_EQ(Summarise(again.UntilEnd()).Value(1002203), kVin);
    EXPECT_EQ(other.Execute(ServiceId(3)).Value(1003203), u"H01");
}

INSTANTIATE_TEST_SUITE_P(
    FromAClient, BadMessages,
    ::testing::Values(
        // A 109 whose option list has a negative byte length.
        BadInput{"NegativeLength",
                 Hex("0000000000000064 0000000000000001 000000000000006D 0000000000000000 0000000000000000 "
                     "0000000000000000 0000000000000000 0000000000000000 0000000000000000 0000000000000000 "
                     "0000000000000000 0000000000000001 FFFFFFFFFFFFFFFF 0000000000000000")},
        // A well-formed request whose data make it longer than the connection takes.
        BadInput{"Oversized", OversizedRequest()}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace EndToEnd
