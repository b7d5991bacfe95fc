// What goes wrong between a client and its ECU, seen at the client over TCP: an ECU that stays
// silent or dies in the middle of an answer (an error, never a partial answer, and the next ECU
// is served), a client that leaves in the middle of a service, ends its sending after a command
// or resets after that, and clients that send malformed or oversized messages (their connection
// is closed; nobody else notices).

#include "EndToEnd/EndToEndFixture.h"
#include "EndToEnd/TcpFixture.h"
#include "Runtime/ProcessResources.h"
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

// A client that has ended its sending side is still answered, and a run that only a 110 could end
// runs on for it. When that client then goes altogether (a reset), its channel ends as soon as the
// reset arrives, as for a client that closed: whatever the run (endless, long, at priority 0,
// queued behind another or paused by a channel of priority 5), it ends, the bus goes quiet, and
// the channel's threads and descriptors go. A client that resets without ending its sending
// first is served the same way.
TEST_F(TcpEndToEnd, AClientThatResetsAfterEndingItsSendingTakesItsRunsWithIt) {
    SampleSession session(*runtime);
    ASSERT_TRUE(session.Ready()) << session.Failure();
    StartEcu(Hardware1Table(), session);
    using KVTTest::ServiceUnit;
    const int64_t hardware = ServiceId(3);
    struct Case {
        const char* name;
        std::vector<StdServiceExMessage> units;
        bool endsSending;
        bool paused;  // a channel of priority 5 holds the run between its executions
    };
    const Case cases[] = {
        {"an endless run, flags 0x08", {ServiceUnit(hardware, 0x08, 0, 5)}, true, false},
        {"an endless run, flags 0x0C", {ServiceUnit(hardware, 0x0C, 0, 5)}, true, false},
        {"1000 runs 50 ms apart", {ServiceUnit(hardware, 0x04, 1000, 50)}, true, false},
        {"a run at priority 0", {ServiceUnit(hardware, 0x08, 0, 5, 0)}, true, false},
        {"a run queued behind another",
         {ServiceUnit(hardware, 0x08, 0, 5), ServiceUnit(ServiceId(4), 0x04, 1000, 5)},
         true,
         false},
        {"a paused run", {ServiceUnit(hardware, 0x08, 0, 5)}, true, true},
        {"a reset without the end of sending", {ServiceUnit(hardware, 0x08, 0, 5)}, false, false},
    };
    // The bus stack keeps the events of the shared request queue's entries that this process's
    // channels have held, to use them again: two channels beside the session's own hold theirs at
    // once before anything is counted.
    {
        DataClient first(runtime->Data());
        DataClient second(runtime->Data());
        ASSERT_TRUE(first.Join(session.Id()) && second.Join(session.Id()));
        ASSERT_TRUE(first.Send({ServiceUnit(hardware, 0x08, 0, 5)}) &&
                    second.Send({ServiceUnit(hardware, 0x08, 0, 5)}));
        ASSERT_TRUE(KVTTest::Eventually([&] {
            const auto channels = runtime->Channels(session.Id());
            return channels.size() == 3 && channels[1].executions >= 2 && channels[2].executions >= 2;
        }, 10s));
        first.Raw().Reset();
        second.Raw().Reset();
        ASSERT_TRUE(KVTTest::Eventually([&] { return runtime->ChannelCount(session.Id()) == 1; }, 10s));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The self test (400 ms of "response pending") at priority 5, again and again 100 ms apart.
        std::unique_ptr<DataClient> pausing;
        if (c.paused) {
            pausing = std::make_unique<DataClient>(runtime->Data());
            ASSERT_TRUE(pausing->Join(session.Id()));
            ASSERT_TRUE(pausing->Send({ServiceUnit(ServiceId(8), 0x08, 0, 100, 5)}));
            // Once its first execution is done, its connection to the bus is in place.
            ASSERT_TRUE(KVTTest::Eventually([&] {
                const auto channels = runtime->Channels(session.Id());
                return channels.size() == 2 && channels[1].executions >= 2;
            }, 10s));
        }
        const size_t channelsBefore = runtime->ChannelCount(session.Id());
        const size_t threadsBefore = KVTTest::ThreadsOfThisProcess();
        const size_t descriptorsBefore = KVTTest::DescriptorsOfThisProcess();

        DataClient client(runtime->Data());
        ASSERT_TRUE(client.Join(session.Id()));
        ASSERT_TRUE(client.Send(c.units));
        const auto executions = [&] {
            const auto channels = runtime->Channels(session.Id());
            return channels.size() > channelsBefore ? channels.back().executions : 0;
        };
        ASSERT_TRUE(KVTTest::Eventually([&] { return executions() >= 2; }, 10s));
        if (c.endsSending) {
            client.Raw().ShutDownSending();
            // The run goes on for the client that only ended its sending.
            const uint64_t ended = executions();
            ASSERT_TRUE(KVTTest::Eventually([&] { return executions() >= ended + 3; }, 20s)) << executions();
        }
        if (c.paused) {
            ASSERT_TRUE(
                KVTTest::Eventually([&] { return runtime->Channels(session.Id()).back().held; }, 10s));
        }
        client.Raw().Reset();

        const auto left = [&] { return runtime->ChannelCount(session.Id()) == channelsBefore; };
        EXPECT_TRUE(KVTTest::Eventually(left, 10s)) << "the channel is still in its session";
        const auto threadsGone = [&] { return KVTTest::ThreadsOfThisProcess() <= threadsBefore; };
        EXPECT_TRUE(KVTTest::Eventually(threadsGone, 10s))
            << KVTTest::ThreadsOfThisProcess() << " threads, " << threadsBefore << " before";
        const auto descriptorsGone = [&] { return KVTTest::DescriptorsOfThisProcess() <= descriptorsBefore; };
        EXPECT_TRUE(KVTTest::Eventually(descriptorsGone, 10s))
            << KVTTest::DescriptorsOfThisProcess() << " descriptors, " << descriptorsBefore << " before";
        if (pausing) {
            ASSERT_TRUE(pausing->SendIdOnly(MessageId::ServiceStopCyclic));
            std::optional<KVTTest::ServerMessage> echo;
            do echo = pausing->Next(10s);
            while (echo && echo->id != MessageId::ServiceStopCyclic);
            EXPECT_TRUE(echo) << "no echo of the 110";
        }
        // What the bus carries from now on: nothing for long, once every run has ended.
        EcuFrameWatch bus;
        ASSERT_TRUE(bus.Open());
        const auto quiet = [&bus] {
            CMSG frame{};
            for (int read = 0; read < 100; ++read)
                if (!bus.Next(frame)) return true;  // none within 50 ms
            return false;
        };
        EXPECT_TRUE(KVTTest::Eventually(quiet, 10s)) << "the bus is still busy";
        if (pausing) {
            pausing->Raw().Close();
            EXPECT_TRUE(KVTTest::Eventually([&] { return runtime->ChannelCount(session.Id()) == 1; }, 10s));
        }
    }
    // The session serves on.
    EXPECT_EQ(session.Execute(hardware).responses, std::vector<int64_t>{PositiveResponse(3)});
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
