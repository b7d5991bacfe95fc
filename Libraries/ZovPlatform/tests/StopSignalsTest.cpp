#include "Zov/Platform/StopSignals.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace Zov::Platform;

namespace {

// In a child process of its own: a signal sent to this test process could reach a thread that
// does not block it. The child's status: 0 when the watcher was called exactly once.
int StopOnceInChild(int signal) {
    const pid_t child = ::fork();
    if (child == 0) {
        BlockStopSignals();
        std::mutex lock;
        std::condition_variable called;
        int calls = 0;
        {
            StopSignalWatcher watcher([&] {
                std::lock_guard guard(lock);
                ++calls;
                called.notify_all();
            });
            ::kill(::getpid(), signal);
            ::kill(::getpid(), signal);  // a second one is no longer taken, and the child lives on
            std::unique_lock guard(lock);
            called.wait_for(guard, std::chrono::seconds(20), [&] { return calls > 0; });
        }
        ::_exit(calls == 1 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(StopSignals, TermAndIntReachTheWatcherOnce) {
    EXPECT_EQ(StopOnceInChild(SIGTERM), 0);
    EXPECT_EQ(StopOnceInChild(SIGINT), 0);
}

TEST(StopSignals, BlockingAndRestoringTheMaskAndEndingWithoutASignal) {
    const sigset_t previous = BlockStopSignals();
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    EXPECT_TRUE(sigismember(&now, SIGTERM));
    EXPECT_TRUE(sigismember(&now, SIGINT));
    {
        StopSignalWatcher watcher([] { ADD_FAILURE() << "no signal was sent"; });
    }
    RestoreSignalMask(previous);
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGTERM), sigismember(&previous, SIGTERM));
}
