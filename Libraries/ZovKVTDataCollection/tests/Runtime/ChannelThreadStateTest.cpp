// The end of a channel thread as its stopper sees it. A host unloads the runtime library right
// after a stop, so when the wait for a thread's end answers, the thread must have left the
// runtime's code, the return through its own closure included.

#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelThreadState.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Set by the closure's last member as it is destroyed, that is as the thread returns.
class ReturnMark {
public:
    explicit ReturnMark(std::atomic<bool>& returned) : m_returned(returned) {}
    ReturnMark(const ReturnMark&) = delete;
    ReturnMark& operator=(const ReturnMark&) = delete;
    ~ReturnMark() {
        // Long enough that a stopper which only waits for the end event gets ahead of it.
        std::this_thread::sleep_for(200ms);
        m_returned.store(true);
    }

private:
    std::atomic<bool>& m_returned;
};

TEST(ChannelThreadState, TheWaitForTheEndAnswersOnceTheThreadHasReturned) {
    std::atomic<bool> returned{false};
    auto state = std::make_shared<CZovKVTChannelThreadState>();
    auto mark = std::make_shared<ReturnMark>(returned);
    state->SetThread(std::thread([state, mark = std::move(mark)]() mutable {
        state->MarkEnded();
        mark.reset();  // the return, after the end event
    }));
    ASSERT_TRUE(state->WaitEnded(10s));
    EXPECT_TRUE(returned.load());
}

// The thread itself may wait for its own end (it has set it): it is not joined then.
TEST(ChannelThreadState, TheThreadItselfMayWaitForItsOwnEnd) {
    auto state = std::make_shared<CZovKVTChannelThreadState>();
    std::atomic<bool> answered{false};
    state->SetThread(std::thread([state, &answered] {
        state->MarkEnded();
        answered.store(state->WaitEnded(1s));
    }));
    ASSERT_TRUE(state->WaitEnded(10s));
    EXPECT_TRUE(answered.load());
}

}  // namespace
