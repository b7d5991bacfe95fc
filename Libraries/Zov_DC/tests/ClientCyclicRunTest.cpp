// A cyclic run of the COM client against the real runtime, hosted in process and over TCP: a
// call on the run's channel that times out ends the run with the connection the channel leaves
// (the bus goes quiet, and fetching or stopping the run says that it ended), and an ECU that
// leaves one request unanswered costs the one fetch that reports it: no response is lost, and
// no answer is left for a later call.
#include "ClientEndToEnd.h"

#include "EndToEnd/TcpChain.h"

#include <Zov_DC/DataCollectionChannel.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace DcTest {
namespace {

using namespace std::chrono_literals;

enum class RunHost { InProcess, OverTcp };

class ClientCyclicRun : public ClientEndToEnd, public ::testing::WithParamInterface<RunHost> {
  protected:
    void Connect() {
        if (GetParam() == RunHost::OverTcp) {
            tcpRuntime = std::make_unique<EndToEnd::TcpRuntime>();
            ASSERT_TRUE(tcpRuntime->Started()) << tcpRuntime->StartError();
        }
        ASSERT_NO_FATAL_FAILURE(ConnectCollection(tcpRuntime ? LONG(tcpRuntime->Control()) : 0, true));
    }

    // Starts the run of the status read on the channel (its requests 20 ms apart by default).
    void StartRun(IServiceConfigured* service, ULONG interval = 20) {
        IServiceConfigured* s = service;
        IError* error = nullptr;
        ASSERT_EQ(channel->ExecuteServiceCyclic(&s, 100, interval, 0, -1, &error), S_OK);
        const ErrorSeen seen = Seen(error);
        ASSERT_FALSE(seen.present) << seen.code << " " << Narrow(seen.info);
    }

    std::unique_ptr<EndToEnd::TcpRuntime> tcpRuntime;  // outlives the connection (TearDown)
};

// The call waits behind the endless run on the runtime's side until its time-out; the channel
// then leaves its connection, and ends the run first. Its responses went with it: the fetch and
// the stop say so, and from then on the bus is quiet. (A stop whose end the runtime could not
// confirm says that instead; the runtime ends the run as the reset drops the connection.)
TEST_P(ClientCyclicRun, ACallThatTimesOutEndsTheRunWithTheConnectionItsChannelLeaves) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(StartEcu(Hardware1()));
    const auto cyclic = s_services->Configure(u"BV_DemoEcu.DS_ReadEcuStatus");
    ASSERT_NO_FATAL_FAILURE(StartRun(cyclic.Get()));
    ASSERT_TRUE(RunIsOn(20s)) << "the run did not start";

    channel->SetTimeout(2);
    const auto single = s_services->Configure(u"BV_DemoEcu.DS_ReadVin");
    const ErrorSeen timedOut = Execute(single.Get());
    ASSERT_TRUE(timedOut.present);
    ASSERT_EQ(timedOut.code, E_COMM_TIMEOUT) << Narrow(timedOut.info);
    EXPECT_EQ(Narrow(timedOut.info), "ServiceCount");
    channel->SetTimeout(20);

    IServiceConfigured* s = cyclic.Get();
    IError* error = nullptr;
    ASSERT_EQ(channel->GetCyclicResponse(&s, -1, &error), S_OK);
    const ErrorSeen fetched = Seen(error);
    EXPECT_TRUE(fetched.present) << "ok with " << ResponseCountOf(cyclic.Get()) << " responses";
    EXPECT_EQ(fetched.code, E_SERVICE_ABORT);
    EXPECT_TRUE(fetched.info == CDataCollectionChannel::kRunEndedText ||
                fetched.info == CDataCollectionChannel::kRunNotStoppedText)
        << Narrow(fetched.info);

    ASSERT_EQ(channel->StopCyclic(&error), S_OK);
    const ErrorSeen stopped = Seen(error);
    EXPECT_TRUE(stopped.present) << "the stop was ok";
    EXPECT_EQ(stopped.code, E_SERVICE_ABORT);
    EXPECT_EQ(stopped.info, fetched.info) << "the fetch and the stop tell the run's end apart";
    if (stopped.info == CDataCollectionChannel::kRunEndedText) {
        EXPECT_TRUE(RunIsQuiet()) << "the run goes on after its stop said it ended";
    } else {
        bool quiet = false;
        for (int attempt = 0; attempt < 20 && !quiet; ++attempt) quiet = RunIsQuiet();
        EXPECT_TRUE(quiet) << "the reset did not end the run";
    }

    // The channel serves single executions again, and its Disconnect leaves the bus quiet.
    const ErrorSeen served = Execute(single.Get());
    EXPECT_FALSE(served.present) << served.code << " " << Narrow(served.info);
    EXPECT_EQ(Narrow(ValueAt(FirstResponse(single.Get()).Get(), {u"Vin"})), "WZV1DEMO0ECU12345");
    channel->Disconnect();
    EXPECT_TRUE(RunIsQuiet());
}

// A channel's Disconnect ends its run: the runtime ends the channel, and its run after the
// current execution, once it has answered the channel's 605 (and paused).
TEST_P(ClientCyclicRun, DisconnectEndsTheRun) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(StartEcu(Hardware1()));
    const auto cyclic = s_services->Configure(u"BV_DemoEcu.DS_ReadEcuStatus");
    ASSERT_NO_FATAL_FAILURE(StartRun(cyclic.Get()));
    ASSERT_TRUE(RunIsOn(20s)) << "the run did not start";
    channel->Disconnect();
    bool quiet = false;
    for (int attempt = 0; attempt < 20 && !quiet; ++attempt) quiet = RunIsQuiet();
    EXPECT_TRUE(quiet) << "the run goes on after the channel's Disconnect";
}

// The ECU answers the status reads in turn and leaves the fifth unanswered. The fetch that comes
// after the failure reports it; every other fetch gets the responses buffered since the one
// before it, in turn, none lost or twice; and the stop is answered ok, nothing of an earlier
// answer in its way.
TEST_P(ClientCyclicRun, AnEcuThatMissesAnAnswerCostsOneFetchAndNoResponse) {
    constexpr int kAnswers = 12, kMissed = 5;
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(StartEcu(EndToEnd::StatusReadsInTurn(kAnswers, kMissed) + Hardware1()));
    const auto cyclic = s_services->Configure(u"BV_DemoEcu.DS_ReadEcuStatus");
    ASSERT_NO_FATAL_FAILURE(StartRun(cyclic.Get(), 50));

    std::vector<std::u16string> values;
    size_t failures = 0;
    IServiceConfigured* s = cyclic.Get();
    IError* error = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::find(values.begin(), values.end(), u"12.340000") == values.end()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << values.size() << " values so far";
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(channel->GetCyclicResponse(&s, -1, &error), S_OK);
        const ErrorSeen seen = Seen(error);
        if (seen.present) {
            // The runtime's report of the execution the ECU left unanswered.
            ASSERT_EQ(seen.code, E_KVT_DC) << Narrow(seen.info);
            ++failures;
            continue;
        }
        for (ULONG i = 0; i < ResponseCountOf(cyclic.Get()); ++i) {
            ComPtr<IResponse> response;
            cyclic->GetResponseByIndex(i, response.Out());
            values.push_back(ValueAt(response.Get(), {u"EcuStatus", u"SupplyVoltage"}));
        }
    }
    EXPECT_EQ(EndToEnd::StatusReadsInTurnMismatch(values, kAnswers, kMissed, failures), "");

    ASSERT_EQ(channel->StopCyclic(&error), S_OK);
    const ErrorSeen stopped = Seen(error);
    EXPECT_FALSE(stopped.present) << stopped.code << " " << Narrow(stopped.info);
}

INSTANTIATE_TEST_SUITE_P(Runtimes, ClientCyclicRun, ::testing::Values(RunHost::InProcess, RunHost::OverTcp),
                         [](const ::testing::TestParamInfo<RunHost>& info) {
                             return std::string(info.param == RunHost::InProcess ? "InProcess" : "OverTcp");
                         });

}  // namespace
}  // namespace DcTest
