// The thread base of the library's jobs: a stop waits for the job only as long as it is given,
// and a job that outlasts that wait keeps its object (its file, its channels) until it ends.

#include "WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A job that ends only when it is let go, whatever a stop asks.
class StubbornJob : public Zov::File1::WorkerThread {
public:
    std::atomic<bool> letGo{false};
    std::atomic<bool> ran{false};

protected:
    void Run() override {
        ran = true;
        while (!letGo) std::this_thread::sleep_for(1ms);
    }
};

TEST(WorkerThread, AJobThatOutlastsItsStopKeepsItsObjectUntilItEnds) {
    auto job = std::make_shared<StubbornJob>();
    job->Start();
    while (!job->ran) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(job->Stop(50ms));
    EXPECT_TRUE(job->Running());
    std::weak_ptr<StubbornJob> held = job;
    StubbornJob* raw = job.get();
    job.reset();
    EXPECT_FALSE(held.expired()) << "freed under its running thread";
    raw->letGo = true;
    for (int i = 0; i < 2000 && !held.expired(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(held.expired());
}

}  // namespace
