/*
 * Checks the shared and exclusive guards over a reader-writer lock: what their calls return, that
 * readers share, and that writers keep everyone else out. Threads report their progress through
 * atomics, which the main thread polls with time limits. In the queueing test a thread publishes
 * its id before it asks for the lock, so the main thread can see it asleep before checking that it
 * has not got in.
 */
#include "Zov/Lock/Guard.h"
#include "Zov/Lock/SrwLock.h"
#include "Zov/TestSupport/ThreadSleeping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zov::Lock;
using namespace std::chrono_literals;

namespace {
// True when `flag` becomes true within `limit`.
bool BecomesTrue(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    // A steady clock keeps the limit right even when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}
}  // namespace

TEST(Guard, LockAndUnlockReportWhetherTheyDidSomething) {
    CSrwLock lock;
    {
        CGuardShared guard(lock);
        EXPECT_TRUE(guard.IsLocked());
        EXPECT_FALSE(guard.Lock());  // already held: not taken twice
        EXPECT_TRUE(guard.Unlock());
        EXPECT_FALSE(guard.Unlock());
        EXPECT_TRUE(guard.Lock());
        EXPECT_TRUE(guard.Unlock());
    }  // unlocked by hand: the destructor releases nothing more
    // Had any release been doubled or missed, this exclusive hold would hang or misbehave.
    CGuardExclusive writer(lock);
    EXPECT_TRUE(writer.IsLocked());
    EXPECT_TRUE(writer.Unlock());
    EXPECT_TRUE(writer.Lock());
}

TEST(Guard, ReadersShareTheLock) {
    CSrwLock lock;
    // Held until the end of the test, so the other thread can get in only by sharing.
    CGuardShared first(lock);
    std::atomic<bool> second{false};
    std::thread t([&] {
        CGuardShared again(lock);
        second = true;
    });
    EXPECT_TRUE(BecomesTrue(second, 5s));
    t.join();
}

TEST(Guard, WriterWaitsForReadersAndLaterReadersWaitForTheWriter) {
    CSrwLock lock;
    // Held by pointer so that each reader can be released separately in the middle of the test.
    auto readerA = std::make_unique<CGuardShared>(lock);
    auto readerB = std::make_unique<CGuardShared>(lock);

    std::atomic<bool> writerIn{false}, writerMayLeave{false}, lateReaderIn{false};
    std::atomic<pid_t> writerThread{0}, lateReaderThread{0};
    std::thread writer([&] {
        writerThread = gettid();
        CGuardExclusive guard(lock);
        writerIn = true;
        // Keeps the lock held until the test allows its release; the limit stops the thread from
        // waiting without end.
        BecomesTrue(writerMayLeave, 10s);
    });
    // Waiting in the lock, not merely on its way there: blocked by the two readers.
    ASSERT_TRUE(Zov::TestSupport::Eventually([&] { return writerThread != 0; }));
    ASSERT_TRUE(Zov::TestSupport::EventuallySleeping(writerThread));
    EXPECT_FALSE(writerIn.load());

    std::thread lateReader([&] {
        lateReaderThread = gettid();
        CGuardShared guard(lock);
        lateReaderIn = true;
    });
    // Queued behind the waiting writer.
    ASSERT_TRUE(Zov::TestSupport::Eventually([&] { return lateReaderThread != 0; }));
    ASSERT_TRUE(Zov::TestSupport::EventuallySleeping(lateReaderThread));
    EXPECT_FALSE(lateReaderIn.load());

    readerA.reset();
    EXPECT_FALSE(BecomesTrue(writerIn, 50ms));  // one reader still holds it
    readerB.reset();
    EXPECT_TRUE(BecomesTrue(writerIn, 5s));
    // The writer is still inside, waiting for writerMayLeave, so the reader queued behind it must
    // still be out.
    EXPECT_FALSE(lateReaderIn.load());
    writerMayLeave = true;
    EXPECT_TRUE(BecomesTrue(lateReaderIn, 5s));
    writer.join();
    lateReader.join();
}

TEST(Guard, WritersExcludeEachOther) {
    CSrwLock lock;
    // A plain int guarded by the lock alone: two writers inside at once could lose an increment
    // and leave less than 4 * 2000 = 8000.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CGuardExclusive guard(lock);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
}
