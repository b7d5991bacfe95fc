// The runtime stopped (as the launcher stops it on SIGTERM or Ctrl-C) while sessions have a long
// service under way: the ECU answers "response pending" for some 1.5 s before its result. The
// control port goes first and ends the sessions one after the other, each once the executions of
// its channels have finished: every client gets its answer, never an end of responses that
// answers nothing, and then its connections close. The ping port goes last, so a ping connection
// stays open until the sessions have ended. Nothing of the runtime stays behind.

#include "EndToEnd/EndToEndFixture.h"
#include "EndToEnd/TcpFixture.h"
#include "Runtime/ProcessResources.h"
#include "Runtime/RuntimeHarness.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>

#include <atomic>
#include <thread>
#include <vector>

namespace EndToEnd {
namespace {

using namespace std::chrono_literals;

// The self test of the sample, held up by the ECU: "response pending" every 300 ms, five times.
const std::string kLongSelfTest = "3101FF00 = 7F3178, @300 7F3178 !times=4, @300 7101FF00 00";

TEST_F(TcpEndToEnd, AStopWithLongServicesInFlightLetsThemFinishAndAnswersThem) {
    constexpr int kSessions = 3;
    EcuFrameWatch bus;
    ASSERT_TRUE(bus.Open());
    const size_t threadsBefore = KVTTest::ThreadsOfThisProcess();

    std::vector<std::unique_ptr<SampleSession>> sessions;
    std::vector<std::unique_ptr<KVTTest::RuntimeClient>> pings;
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(std::make_unique<SampleSession>(*runtime));
        ASSERT_TRUE(sessions.back()->Ready()) << "session " << i << ": " << sessions.back()->Failure();
        // The application's ping connection, named by its session (606).
        pings.push_back(std::make_unique<KVTTest::RuntimeClient>(runtime->Ping()));
        ASSERT_TRUE(pings.back()->ReadSessionGreeting()) << "ping " << i;
        ASSERT_TRUE(pings.back()->SendIdValue(MessageId::DataSessionStartEx, sessions.back()->Id()));
        ASSERT_EQ(pings.back()->ReadId(), MessageId::DataSessionStart) << "ping " << i;
    }
    StartEcu(kLongSelfTest + "\n" + Hardware1Table(), *sessions.front());

    // Each session runs the self test once: the first session's is on the bus, the others' are
    // under way behind it (their executions wait for their turn at the one ECU). The first
    // session's answer is watched here, the others' on threads of their own.
    ASSERT_TRUE(sessions.front()->Send(ServiceId(8)));
    ASSERT_TRUE(bus.WaitForPending(10s)) << "the self test did not reach the ECU";
    for (int i = 1; i < kSessions; ++i) {
        ASSERT_TRUE(sessions[i]->Send(ServiceId(8)));
        ASSERT_TRUE(KVTTest::Eventually([&] { return runtime->Executions(sessions[i]->Id()) > 0; }, 10s));
    }
    std::vector<Outcome> outcomes(kSessions);
    std::vector<std::thread> readers;
    for (int i = 1; i < kSessions; ++i)
        readers.emplace_back(
            [&outcomes, i, s = sessions[i].get()] { outcomes[i] = Summarise(s->Data().UntilEnd(30s)); });

    // The second application pings on throughout the stop, until its ping connection is gone.
    std::thread pinger([p = pings[1].get()] {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until && p->SendIdOnly(MessageId::Ping)) p->ReadId(20ms);
    });
    bool stopLeftThreadsRunning = true;
    std::thread stop([&] {
        stopLeftThreadsRunning = runtime->Stop();
        runtime.reset();
    });
    // The first session's pings are answered until its end begins; the ping port, which ends last,
    // stays open while that session's service is still under way.
    DataClient& watched = sessions.front()->Data();
    KVTTest::RuntimeClient& ping = *pings.front();
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until && ping.SendIdOnly(MessageId::Ping) &&
           ping.ReadId(200ms) == MessageId::Pong) {
    }
    bool pingClosedWhileUnderWay = false;
    while (watched.Silent(0ms) && std::chrono::steady_clock::now() < until) {
        if (ping.ClosedByPeer(10ms)) {
            pingClosedWhileUnderWay = watched.Silent(0ms);
            break;
        }
    }
    outcomes[0] = Summarise(watched.UntilEnd(30s));
    stop.join();
    pinger.join();
    for (auto& reader : readers) reader.join();

    EXPECT_FALSE(stopLeftThreadsRunning) << "the stop gave up waiting for services that finished within its wait";
    EXPECT_FALSE(pingClosedWhileUnderWay) << "the ping port closed while a session's service was still under way";
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE("session " + std::to_string(i));
        const Outcome& outcome = outcomes[i];
        EXPECT_TRUE(outcome.ended) << Describe(outcome);
        EXPECT_EQ(outcome.responses, std::vector<int64_t>{PositiveResponse(8)}) << Describe(outcome);
        EXPECT_EQ(outcome.Value(1008203), u"Passed") << Describe(outcome);
        const auto more = sessions[i]->Data().Next(10s);
        EXPECT_FALSE(more) << "message " << more->id << " after the answer";
        EXPECT_TRUE(sessions[i]->Data().Raw().ClosedByPeer(1s));
        EXPECT_FALSE(sessions[i]->NextError(1s)) << "a failure was reported";
        // A pong still on its way (answered before the session's end began) comes before the close.
        while (const auto id = pings[i]->ReadId(10s)) EXPECT_EQ(*id, MessageId::Pong);
        EXPECT_TRUE(pings[i]->ClosedByPeer(1s));
    }
    // The runtime's threads (its host's among them) have all ended.
    EXPECT_TRUE(KVTTest::Eventually([&] { return KVTTest::ThreadsOfThisProcess() < threadsBefore; }, 10s))
        << KVTTest::ThreadsOfThisProcess() << " threads, " << threadsBefore << " before the sessions";
}

// A service that outlasts the stop's wait for its channel thread (as a flash download or an ECU
// that keeps answering "response pending" may): the stop gives up waiting, the runtime object
// goes, and the service finishes afterwards. What its threads still use stays until they have
// ended: the client gets its answer, then its connection closes, and no thread stays behind. The
// runtime object tells its host so, as a host that ends its process meanwhile must know.
TEST_F(TcpEndToEnd, AServiceThatOutlastsTheStopsWaitFinishesAfterTheRuntimeHasGone) {
    struct StopTimeout {
        StopTimeout() { ZovKVTRuntime::SetChannelStopTimeout(100ms); }
        ~StopTimeout() { ZovKVTRuntime::SetChannelStopTimeout(ZovKVTRuntime::kDefaultChannelStopTimeout); }
    } shortStop;
    EcuFrameWatch bus;
    ASSERT_TRUE(bus.Open());
    const size_t threadsBefore = KVTTest::ThreadsOfThisProcess();
    SampleSession session(*runtime);
    ASSERT_TRUE(session.Ready()) << session.Failure();
    StartEcu(kLongSelfTest + "\n" + Hardware1Table(), session);

    ASSERT_TRUE(session.Send(ServiceId(8)));
    ASSERT_TRUE(bus.WaitForPending(10s)) << "the self test did not reach the ECU";
    // The runtime object tells its host that the service runs on (the launcher then ends at once).
    EXPECT_TRUE(runtime->Stop());
    runtime.reset();
    EXPECT_TRUE(session.Data().Silent(0ms)) << "the service ended before the stop gave up waiting";

    const Outcome outcome = Summarise(session.Data().UntilEnd(30s));
    EXPECT_TRUE(outcome.ended) << Describe(outcome);
    EXPECT_EQ(outcome.responses, std::vector<int64_t>{PositiveResponse(8)}) << Describe(outcome);
    EXPECT_TRUE(session.Data().Raw().ClosedByPeer(10s));
    EXPECT_TRUE(KVTTest::Eventually([&] { return KVTTest::ThreadsOfThisProcess() < threadsBefore; }, 10s))
        << KVTTest::ThreadsOfThisProcess() << " threads, " << threadsBefore << " before the session";
}

// A process that ends while such a service still runs (a client of the in-process runtime, the
// Java VM, the launcher after its stop) ends at once with the status it gave: the clean-up of the
// bus stack's libraries, which the service's thread is inside, does not run under it. The ECU goes
// first, so that nothing outlives the process; the service then waits for its next answer.
TEST_F(TcpEndToEnd, AProcessThatEndsWhileAServiceOutlastsTheStopEndsWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto endWhileTheServiceRuns = [this] {
        ZovKVTRuntime::SetChannelStopTimeout(100ms);
        EcuFrameWatch bus;
        SampleSession session(*runtime);
        if (!bus.Open() || !session.Ready()) std::_Exit(90);
        StartEcu("3101FF00 = 7F3178, @200 7F3178 !times=1000, @200 7101FF00 00\n" + Hardware1Table(), session);
        if (!session.Send(ServiceId(8)) || !bus.WaitForPending(10s)) std::_Exit(91);
        if (!runtime->Stop()) std::_Exit(92);  // the stop gave up waiting for the service
        runtime.reset();
        ecu.reset();
        // This process ends without its tests' tear-down: the suite's folder and net go first.
        TearDownTestSuite();
        std::exit(3);
    };
    EXPECT_EXIT(endWhileTheServiceRuns(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace EndToEnd
