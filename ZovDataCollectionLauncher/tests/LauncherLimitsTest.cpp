// The launcher with 256 descriptors at most (`ulimit -n 256`, as a crowded account or service
// unit may give it) under a flood of control and data connections that want far more: the
// connections it cannot take are refused (closed, never left waiting unanswered), it does not
// spin on its listening sockets while the flood holds every descriptor, the sessions it already
// serves go on working throughout, and once the flood is gone its threads and descriptors are
// back where they were and new sessions are served.
#include "LimitedLauncher.h"

#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace Zov::KVT::CommLayer;
using KVTTest::RuntimeClient;
using LauncherTest::Eventually;
using LauncherTest::LimitedLauncher;

namespace {

class LauncherAtItsLimits : public ::testing::Test {
protected:
    const Zov::TestSupport::TempFolder m_temp{"zovlauncher-limits"};
    LimitedLauncher launcher{m_temp.Path()};
};

TEST_F(LauncherAtItsLimits, AFloodOfConnectionsIsRefusedWithoutSpinningAndLeavesNothingBehind) {
    constexpr int kLimit = LimitedLauncher::kDescriptorLimit;
    // Soft and hard: the launcher cannot raise it.
    ASSERT_EQ(launcher.Start("-n " + std::to_string(kLimit)), "");
    ASSERT_EQ(launcher.DescriptorLimits(), (std::pair<long long, long long>(kLimit, kLimit)));
    std::vector<std::unique_ptr<KVTTest::WorkingSession>> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(launcher.OpenSession());
        ASSERT_TRUE(sessions.back()->Ready()) << "session " << i;
    }
    // The probe's session is gone once its close was seen.
    ASSERT_TRUE(Eventually([&] { return launcher.Threads() <= 6 + 3 * 2 + 16; }, 10s));
    const size_t threadsBefore = launcher.Threads();
    const size_t descriptorsBefore = launcher.Descriptors();

    // The sessions work on while the flood comes and holds.
    std::atomic<bool> flooding{true};
    std::atomic<int> rounds{0}, failures{0};
    std::thread work([&] {
        while (flooding.load()) {
            for (auto& session : sessions)
                if (!session->Work()) ++failures;
            ++rounds;
            std::this_thread::sleep_for(20ms);
        }
    });

    auto flood = launcher.Flood();
    // Settled: the launcher is at its limit (only its reserve left).
    ASSERT_TRUE(launcher.SettleAtTheLimit(60s)) << launcher.Descriptors() << " descriptors";
    const size_t heldDescriptors = launcher.Descriptors();
    const size_t heldThreads = launcher.Threads();

    // Held at the limit, the launcher does not spin on its listeners: every client of the flood
    // is taken or refused (closed with the descriptor it keeps in reserve), so none is left
    // waiting at a listener. A listening socket is reported only while a client waits at it; one
    // that the launcher can neither take nor refuse would wake the listener's thread at once,
    // again and again, for as long as the flood holds.
    EXPECT_TRUE(launcher.NoClientWaits(120s)) << launcher.DescribeListeners();
    const std::string heldListeners = launcher.DescribeListeners();

    // A new client is greeted or closed: it is never left waiting without an answer.
    for (uint16_t port : {launcher.Base(), uint16_t(launcher.Base() + 3)}) {
        RuntimeClient late(port);
        const auto began = std::chrono::steady_clock::now();
        const auto first = late.ReadId(20s);
        EXPECT_TRUE(first == MessageId::SessionStart || (!first && std::chrono::steady_clock::now() - began < 20s))
            << "port " << port << ": neither greeted nor closed";
    }

    flooding = false;
    work.join();
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(failures.load(), 0) << "requests of the working sessions that failed during the flood";

    flood.clear();
    EXPECT_TRUE(Eventually(
        [&] { return launcher.Threads() <= threadsBefore && launcher.Descriptors() <= descriptorsBefore; }, 60s))
        << launcher.Threads() << " threads (" << threadsBefore << " before, " << heldThreads << " held), "
        << launcher.Descriptors() << " descriptors (" << descriptorsBefore << " before, " << heldDescriptors
        << " held)";

    // New sessions are served, and the old ones still are.
    const auto fresh = launcher.OpenSession();
    ASSERT_TRUE(fresh->Ready());
    EXPECT_TRUE(fresh->Work());
    for (auto& session : sessions) EXPECT_TRUE(session->Work());
    EXPECT_TRUE(launcher.Running());
    std::printf("threads %zu before, %zu held, %zu after; descriptors %zu before, %zu held, %zu after; %s held; "
                "%d rounds of the working sessions\n",
                threadsBefore, heldThreads, launcher.Threads(), descriptorsBefore, heldDescriptors,
                launcher.Descriptors(), heldListeners.c_str(), rounds.load());
}

// Sessions take several descriptors each: the launcher serves with as many as it may have.
TEST_F(LauncherAtItsLimits, RaisesItsSoftDescriptorLimitToTheHardOne) {
    ASSERT_EQ(launcher.Start("-S -n 256 && ulimit -H -n 2048"), "");
    EXPECT_EQ(launcher.DescriptorLimits(), (std::pair<long long, long long>(2048, 2048)));
}

}  // namespace
