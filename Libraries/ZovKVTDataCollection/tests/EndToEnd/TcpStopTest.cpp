// The runtime stopped (as the launcher stops it on SIGTERM or Ctrl-C) while every session keeps
// running a long service: the ECU answers "response pending" twice before its result, 0.4 s in
// all. The stop ends the runs of all sessions together: no session starts a request once it has
// begun, and the requests under way that wait for their turn at the one ECU give it up, so the
// stop lasts about the one exchange on the bus, not one per session (with sessions that kept
// starting new requests while the others were ended one after the other, it lasted some 8 s).

#include "EndToEnd/EndToEndFixture.h"
#include "EndToEnd/TcpFixture.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace EndToEnd {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The self test's request on the bus: a single frame 31 01 FF 00 to 7E0.
bool IsSelfTestRequest(const CMSG& frame) {
    return frame.id == 0x7E0 && frame.len >= 5 && frame.data[0] == 0x04 && frame.data[1] == 0x31 &&
           frame.data[2] == 0x01 && frame.data[3] == 0xFF && frame.data[4] == 0x00;
}

TEST_F(TcpEndToEnd, AStopWithLongServicesInFlightEndsThemAllAtOnce) {
    constexpr int kSessions = 20;
    std::vector<std::unique_ptr<SampleSession>> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(std::make_unique<SampleSession>(*runtime));
        ASSERT_TRUE(sessions.back()->Ready()) << "session " << i << ": " << sessions.back()->Failure();
    }
    StartEcu(Hardware1Table(), *sessions.front());

    // Each session runs the self test again and again until its connection ends.
    std::atomic<int> sessionsAnswered{0};
    std::vector<std::thread> clients;
    for (auto& session : sessions) {
        clients.emplace_back([&sessionsAnswered, s = session.get()] {
            bool first = true;
            while (s->Send(ServiceId(8))) {
                const Outcome outcome = Summarise(s->Data().UntilEnd(30s));
                if (!outcome.ended) return;
                if (first) ++sessionsAnswered;
                first = false;
            }
        });
    }
    const bool allRunning = KVTTest::Eventually([&] { return sessionsAnswered.load() == kSessions; }, 120s);

    // Every request that reaches the bus, with the time it was seen.
    EcuFrameWatch bus;
    ASSERT_TRUE(bus.Open());
    std::atomic<bool> watching{true};
    std::mutex seenLock;
    std::vector<Clock::time_point> requestsSeen;
    std::thread watcher([&] {
        while (watching.load()) {
            CMSG frame{};
            if (!bus.Next(frame) || !IsSelfTestRequest(frame)) continue;
            std::lock_guard guard(seenLock);
            requestsSeen.push_back(Clock::now());
        }
    });

    const auto stopBegan = Clock::now();
    runtime.reset();
    const auto stopTook = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopBegan);
    for (auto& client : clients) client.join();
    watching = false;
    watcher.join();

    ASSERT_TRUE(allRunning) << sessionsAnswered.load() << " of " << kSessions << " sessions were answered";
    size_t startedAfterStop = 0;
    for (const auto& seen : requestsSeen) startedAfterStop += seen > stopBegan ? 1 : 0;
    // At most the requests already under way when the stop began (one per session) reach the bus.
    EXPECT_LE(startedAfterStop, size_t(kSessions)) << "requests started after the stop began";
    // About one exchange (0.4 s); generous for a loaded machine.
    EXPECT_LT(stopTook, 5000ms) << "the stop took " << stopTook.count() << " ms";
    std::printf("stop with %d sessions in flight: %lld ms, %zu requests on the bus after it began\n", kSessions,
                static_cast<long long>(stopTook.count()), startedAfterStop);
}

}  // namespace
}  // namespace EndToEnd
