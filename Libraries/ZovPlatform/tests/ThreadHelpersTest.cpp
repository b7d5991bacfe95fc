/*
 * Checks that the process id equals getpid(), that a thread's kernel id is stable and differs
 * between live threads, and that a long thread name is cut to fit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "Zov/Platform/ThreadHelpers.h"

using namespace Zov::Platform;

TEST(ThreadHelpers, IdsDifferPerThreadAndNamesAreKept) {
    EXPECT_EQ(CurrentProcessId(), uint32_t(getpid()));
    const uint32_t mine = KernelThreadId();
    EXPECT_EQ(mine, KernelThreadId());
    uint32_t other = 0;
    std::string name;
    std::thread worker([&] {
        other = KernelThreadId();
        SetCurrentThreadName("ServiceThreadOfChannel7");
        name = CurrentThreadName();
    });
    // join() makes the worker's writes to other and name visible here, so neither needs a lock.
    worker.join();
    EXPECT_NE(other, mine);
    EXPECT_EQ(name, "ServiceThreadOf");  // the first 15 bytes
}
