#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Zov/Platform/Event.h"

using namespace Zov::Platform;
using namespace std::chrono_literals;

TEST(Event, AutoResetReleasesOneWaitAndResetsItself) {
    Event event(Event::ResetMode::Auto);
    EXPECT_FALSE(event.Wait(0ms));
    event.Set();
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(10ms));
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event event(Event::ResetMode::Manual, true);
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_TRUE(event.Wait(0ms));
    event.Reset();
    EXPECT_FALSE(event.Wait(0ms));
}

TEST(Event, TimeOutIsHonoured) {
    Event event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(Event, SetFromAnotherThreadWakesAWaiter) {
    Event event;
    std::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.Wait(Event::kInfinite));
    setter.join();
}

TEST(Event, ManualResetReleasesEveryWaiterAutoResetExactlyOne) {
    // The waiters' time-out only bounds a failing run: under load a waiter may start its wait long
    // after the others, so nothing here depends on when the waits begin.
    static constexpr auto kBound = 10s;
    const auto reaches = [](const std::atomic<int>& count, int wanted) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (count.load() < wanted && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return count.load() >= wanted;
    };
    for (auto mode : {Event::ResetMode::Manual, Event::ResetMode::Auto}) {
        SCOPED_TRACE(mode == Event::ResetMode::Manual ? "manual" : "auto");
        Event event(mode);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&] {
                if (event.Wait(kBound)) ++released;
            });
        if (mode == Event::ResetMode::Manual) {
            // One set releases all four, whenever each of them begins to wait.
            event.Set();
        } else {
            // Each set releases one waiter: after four sets, each awaited, all four are through and
            // nothing is left set. A set that released two would leave the last one standing.
            for (int i = 1; i <= 4; ++i) {
                event.Set();
                if (!reaches(released, i)) {
                    ADD_FAILURE() << "set " << i << " released no waiter";
                    break;
                }
            }
        }
        for (auto& t : waiters) t.join();
        EXPECT_EQ(released, 4);
        EXPECT_EQ(event.IsSet(), mode == Event::ResetMode::Manual);
    }
}

TEST(Event, WaitAnyReturnsTheLowestSetIndexAndConsumesOnlyIt) {
    Event a, b, c;
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0ms), Event::kTimeout);
    b.Set();
    c.Set();
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0ms), 1);
    EXPECT_FALSE(b.IsSet());
    EXPECT_TRUE(c.IsSet());
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0ms), 2);

    // A stop event set by another thread ends a wait on work that never comes.
    Event work, stop(Event::ResetMode::Manual);
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.Set();
    });
    EXPECT_EQ(Event::WaitAny({&work, &stop}, Event::kInfinite), 1);
    stopper.join();
    EXPECT_EQ(Event::WaitAny(std::span<Event* const>(), 0ms), Event::kTimeout);
}

TEST(Event, WaitAllTakesAllTogetherOrNone) {
    Event a, b;
    a.Set();
    EXPECT_FALSE(Event::WaitAll({&a, &b}, 20ms));
    EXPECT_TRUE(a.IsSet());  // not consumed by the failed wait

    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        b.Set();
    });
    EXPECT_TRUE(Event::WaitAll({&a, &b}, 2s));
    setter.join();
    EXPECT_FALSE(a.IsSet());
    EXPECT_FALSE(b.IsSet());
}

TEST(Event, ManyThreadsSettingAndWaitingLoseNoSignal) {
    // Producer and consumer hand over 2000 signals through two auto-reset events.
    Event ready, taken;
    constexpr int kRounds = 2000;
    std::thread consumer([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!ready.Wait(5s)) return;
            taken.Set();
        }
    });
    int handed = 0;
    for (int i = 0; i < kRounds; ++i) {
        ready.Set();
        if (!taken.Wait(5s)) break;
        ++handed;
    }
    consumer.join();
    EXPECT_EQ(handed, kRounds);
}

TEST(Event, TheOriginalInfiniteTimeOutWaitsWithoutLimit) {
    Event event;
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        event.Set();
    });
    EXPECT_TRUE(event.Wait(std::chrono::milliseconds(0xFFFFFFFFu)));
    setter.join();
}
