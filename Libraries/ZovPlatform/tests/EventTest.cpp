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

TEST(Event, AWaitThatTimesOutWhileSetEitherTakesTheSetOrLeavesIt) {
    // A set that meets a waiter at the end of its time-out: the waiter either reports the event
    // taken, or times out and leaves it set for the next wait, never both and never neither.
    // Each waiter's thread ends right after its wait, while the setter may still be waking it.
    // The set comes from 60 us before to 60 us after the waiter's time-out, watched for on the clock.
    using Clock = std::chrono::steady_clock;
    Event event;
    int taken = 0, left = 0;
    for (int round = 0; round < 300; ++round) {
        bool woke = false;
        std::atomic<Clock::rep> began{0};
        std::thread waiter([&] {
            began = Clock::now().time_since_epoch().count();
            woke = event.Wait(1ms);
        });
        while (began.load() == 0) std::this_thread::yield();
        const auto setAt = Clock::time_point(Clock::duration(began.load())) + 1ms +
                           std::chrono::microseconds(round % 13 * 10 - 60);
        while (Clock::now() < setAt) {
        }
        event.Set();
        waiter.join();
        const bool stillSet = event.IsSet();
        ASSERT_NE(woke, stillSet) << "round " << round;
        (woke ? taken : left)++;
        event.Reset();
    }
    EXPECT_EQ(taken + left, 300);
}

TEST(Event, OneSetReleasesACrowdOfWaiters) {
    // More waiters than a set wakes in one pass; the time-out only bounds a failing run.
    struct Case {
        Event::ResetMode mode;
        int waiters;
        int sets;
    };
    for (const Case& c : {Case{Event::ResetMode::Manual, 40, 1}, Case{Event::ResetMode::Auto, 40, 40}}) {
        SCOPED_TRACE(c.mode == Event::ResetMode::Manual ? "manual" : "auto");
        Event event(c.mode);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < c.waiters; ++i)
            waiters.emplace_back([&] {
                if (event.Wait(10s)) ++released;
            });
        for (int i = 0; i < c.sets; ++i) {
            event.Set();
            // A set left standing (nobody waiting yet) is taken by the next waiter to come.
            while (event.IsSet() && c.mode == Event::ResetMode::Auto) std::this_thread::sleep_for(100us);
        }
        for (auto& t : waiters) t.join();
        EXPECT_EQ(released, c.waiters);
    }
}

TEST(Event, WaitAnyOnEventsSetFromSeveralThreadsTakesEachSetOnceAtItsIndex) {
    // Each setter owns one event and sets it again only once its set came back acknowledged at
    // its own index: a set taken twice, lost, or reported at another index stalls a setter.
    constexpr int kSetters = 3, kTakers = 2, kRounds = 500;
    Event events[kSetters], acks[kSetters], stop(Event::ResetMode::Manual);
    Event* const watched[] = {&events[0], &events[1], &events[2], &stop};
    std::atomic<int> wrong{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < kTakers; ++t)
        takers.emplace_back([&] {
            for (;;) {
                const int index = Event::WaitAny(watched, 10s);
                if (index == kSetters || index == Event::kTimeout) return;
                acks[index].Set();
            }
        });
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> setters;
    for (int s = 0; s < kSetters; ++s)
        setters.emplace_back([&, s] {
            for (int round = 0; round < kRounds; ++round) {
                events[s].Set();
                if (!acks[s].Wait(10s)) {
                    ++wrong;
                    return;
                }
                ++acknowledged;
            }
        });
    for (auto& t : setters) t.join();
    stop.Set();
    for (auto& t : takers) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(acknowledged, kSetters * kRounds);
    for (int s = 0; s < kSetters; ++s) EXPECT_FALSE(events[s].IsSet() || acks[s].IsSet()) << s;
}
