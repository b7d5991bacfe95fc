/*
 * Checks the run-queue wait of a thread by making it compete with a second busy thread for one
 * processor. It is skipped where the count cannot be read.
 */
#include "Zov/TestSupport/RunQueueWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

// Two threads held to one processor, both busy: each waits for the other's share, and its count
// grows by about that.
TEST(RunQueueWait, CountsTheTimeAThreadWaitsForItsProcessor) {
    if (!Zov::TestSupport::RunQueueWait()) GTEST_SKIP() << "the kernel keeps no scheduling statistics";
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the first processor this thread may use, as processor 0 may be closed to it.
    sched_getaffinity(0, sizeof one, &one);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &one)) ++cpu;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    std::atomic<bool> stop{false};
    auto busy = [&] {
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        while (!stop.load(std::memory_order_relaxed)) {
        }
    };
    std::thread other(busy);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    const auto before = *Zov::TestSupport::RunQueueWait();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
    }
    const auto after = *Zov::TestSupport::RunQueueWait();
    stop = true;
    other.join();
    // An even share of the 300 ms would be a wait of about 150 ms; 50 leaves room for uneven
    // scheduling.
    EXPECT_GE(after - before, std::chrono::milliseconds(50));
}

}  // namespace
