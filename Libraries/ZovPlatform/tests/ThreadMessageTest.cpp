/*
 * Exercises a per-thread message queue: posting, timed waits, timers, a watched descriptor, and
 * synchronous sends between threads. A test either owns a MessageLoop on its own thread and pumps
 * it step by step, or starts a helper thread that builds a loop, lets a setup callback install the
 * handlers, hands its ids back through a promise and then runs. Helpers end by a posted quit and a
 * join; once joined, what their handlers wrote can be read without a lock. A window can only be
 * made on a thread that already has a loop, so the loop is declared first wherever both occur.
 */
#include "Zov/Platform/ThreadMessage.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace Zov::Platform;
using namespace std::chrono_literals;

namespace {

// A thread that runs a MessageLoop; the loop's id is known once the constructor returns.
class LoopThread {
public:
    // Blocks until the new thread has run setup and published its id. Because the handlers are
    // installed before the id is known to anybody, no posted message can arrive ahead of its
    // handler.
    explicit LoopThread(std::function<void(MessageLoop&)> setup = {}) {
        std::promise<ThreadId> ready;
        auto id = ready.get_future();
        // Started in the body, not in an initializer, so id_ and exitCode_ already hold their
        // defaults when the thread begins. setup is copied into the thread, while ready stays on
        // this stack and is kept alive by the wait in id.get().
        thread_ = std::thread([this, setup, &ready] {
            MessageLoop loop;
            if (setup) setup(loop);
            ready.set_value(loop.Id());
            exitCode_ = loop.Run();
        });
        id_ = id.get();
    }
    ~LoopThread() { Stop(); }
    // Works once: after the join the thread is no longer joinable, so the destructor's later call
    // does nothing and the code of an explicit Stop(7) stays in exitCode_.
    void Stop(int code = 0) {
        if (thread_.joinable()) {
            PostQuitMessage(id_, code);
            thread_.join();
        }
    }
    ThreadId Id() const { return id_; }
    // Read it after Stop(): the loop's thread writes the value when Run returns, and only the join
    // orders that write before this read.
    int ExitCode() const { return exitCode_; }

private:
    std::thread thread_;
    ThreadId id_ = 0;
    // -1 until Run has returned, so a loop that never ended is not mistaken for a quit with code
    // 0.
    int exitCode_ = -1;
};

}  // namespace

TEST(ThreadMessage, PostedMessagesReachTheirHandlerInOrderAndQuitEndsRun) {
    std::vector<std::pair<WParam, LParam>> seen;
    std::promise<void> done;
    // The handlers refer to seen and done, which are declared before t and therefore outlive its
    // thread even when an ASSERT leaves the test early.
    LoopThread t([&](MessageLoop& loop) {
        loop.OnMessage(kWmUser + 15, [&](const Message& m) {
            seen.emplace_back(m.wParam, m.lParam);
            return LResult(0);
        });
        loop.OnMessage(kWmUser + 16, [&](const Message&) {
            done.set_value();
            return LResult(0);
        });
    });
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(PostThreadMessage(t.Id(), kWmUser + 15, WParam(i), LParam(-i)));
    ASSERT_TRUE(PostThreadMessage(t.Id(), 999, 0, 0));  // no handler: dropped
    // Posted last as an end marker: with delivery in order, its handler runs after the 100
    // numbered messages, so the wait below also covers those.
    ASSERT_TRUE(PostThreadMessage(t.Id(), kWmUser + 16, 0, 0));
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    // Joins the thread before seen is read, since the handler fills that vector without a lock.
    t.Stop(7);
    EXPECT_EQ(t.ExitCode(), 7);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], std::make_pair(WParam(i), LParam(-i)));
}

TEST(ThreadMessage, PostingToAnEndedOrUnknownThreadFails) {
    ThreadId id;
    {
        LoopThread t;
        id = t.Id();
        // No handler is installed for this message, so true means that the queue took it, not that
        // anybody handled it.
        EXPECT_TRUE(PostThreadMessage(id, kWmUser, 0, 0));
    }
    // The block has joined the thread and with it ended the loop, so the remembered id must no
    // longer lead to a queue. A quit is refused in the same way as an ordinary post.
    EXPECT_FALSE(PostThreadMessage(id, kWmUser, 0, 0));
    EXPECT_FALSE(PostQuitMessage(id, 0));
    EXPECT_FALSE(PostThreadMessage(0, kWmUser, 0, 0));
    EXPECT_FALSE(PostMessage(123456789, kWmUser, 0, 0));
    // 0 is the answer on a thread without a loop, which is why posting to thread 0 has to fail as
    // well.
    EXPECT_EQ(CurrentThreadId(), 0u);
}

TEST(ThreadMessage, OneLoopPerThreadAndWaitsTimeOut) {
    MessageLoop loop;
    // The failed construction must leave the first loop registered as this thread's current one;
    // the next two checks would show it if the second had replaced or cleared it.
    EXPECT_THROW(MessageLoop second, std::logic_error);
    EXPECT_EQ(MessageLoop::Current(), &loop);
    EXPECT_EQ(CurrentThreadId(), loop.Id());
    Message m;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loop.GetMessage(m, 30ms), MessageLoop::WaitResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    // Without a wait, TimedOut means that the queue held nothing more and no quit was found.
    EXPECT_EQ(loop.ProcessPending(), MessageLoop::WaitResult::TimedOut);
    // Posted before the loop runs: the quit is kept in the queue, and RunFor finds it at once and
    // hands out its code instead of waiting for the full second.
    PostQuitMessage(3);
    int code = 0;
    EXPECT_EQ(loop.RunFor(1s, &code), MessageLoop::WaitResult::Quit);
    EXPECT_EQ(code, 3);
}

TEST(ThreadMessage, ThreadTimerRepeatsUntilKilled) {
    MessageLoop loop;
    int ticks = 0;
    // The loop picks the id itself; it comes back as wParam of each timer message and is the key
    // for killing the timer.
    uint32_t id = loop.SetThreadTimer(5ms);
    EXPECT_NE(id, 0u);
    loop.OnMessage(kWmTimer, [&](const Message& m) {
        EXPECT_EQ(m.wParam, id);
        // The quit ends RunFor at the third tick. The timer is still set at that point, so ticks
        // stays at 3 only because nothing pumps the loop any more.
        if (++ticks == 3) PostQuitMessage(0);
        return LResult(0);
    });
    EXPECT_EQ(loop.RunFor(5s), MessageLoop::WaitResult::Quit);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(loop.KillThreadTimer(id));
    // The first kill removed the id, so the second finds nothing and answers false.
    EXPECT_FALSE(loop.KillThreadTimer(id));
    // 30 ms is six periods of the 5 ms timer: had the kill not worked, ticks would rise above 3
    // here.
    EXPECT_EQ(loop.RunFor(30ms), MessageLoop::WaitResult::TimedOut);
    EXPECT_EQ(ticks, 3);
}

TEST(ThreadMessage, AWatchedDescriptorIsReportedWhenReadableAfterWhatIsQueued) {
    MessageLoop loop;
    MessageWindow window;
    // An eventfd is a kernel counter that is readable while it is above 0. It starts at 0, so the
    // first wait reports nothing; writing 1 makes it readable, and a read returns the count and
    // sets it back to 0.
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(fd, 0);
    const uint64_t one = 1;
    uint64_t count = 0;
    loop.WatchDescriptor(fd, window.Handle(), kWmUser + 40);
    Message m;
    EXPECT_EQ(loop.GetMessage(m, 0ms), MessageLoop::WaitResult::TimedOut);
    ASSERT_EQ(write(fd, &one, sizeof one), ssize_t(sizeof one));
    // Posted messages come first; then the readable descriptor, also to a wait of zero.
    PostThreadMessage(loop.Id(), kWmUser + 41, 0, 0);
    ASSERT_EQ(loop.GetMessage(m, 0ms), MessageLoop::WaitResult::Message);
    EXPECT_EQ(m.message, kWmUser + 41u);
    ASSERT_EQ(loop.GetMessage(m, 0ms), MessageLoop::WaitResult::Message);
    // The report is addressed to the window and carries the message number, both as given to
    // WatchDescriptor.
    EXPECT_EQ(m.window, window.Handle());
    EXPECT_EQ(m.message, kWmUser + 40u);
    // Takes the count back to 0. Left unread, the descriptor would still be readable, and the
    // time-out expected next would not test a quiet one.
    ASSERT_EQ(read(fd, &count, sizeof count), ssize_t(sizeof count));
    EXPECT_EQ(loop.GetMessage(m, 20ms), MessageLoop::WaitResult::TimedOut);
    // A timer falls due while the loop waits on the descriptor.
    const uint32_t timer = loop.SetThreadTimer(5ms);
    // The watch is still set but the descriptor is quiet, so only the 5 ms timer can end this
    // wait; the 5 s are just an upper bound.
    ASSERT_EQ(loop.GetMessage(m, 5s), MessageLoop::WaitResult::Message);
    EXPECT_EQ(m.message, kWmTimer);
    loop.KillThreadTimer(timer);
    // Without the watch a readable descriptor is nothing to the loop.
    loop.WatchDescriptor(-1, 0, 0);
    ASSERT_EQ(write(fd, &one, sizeof one), ssize_t(sizeof one));
    EXPECT_EQ(loop.GetMessage(m, 20ms), MessageLoop::WaitResult::TimedOut);
    close(fd);
}

TEST(ThreadMessage, ALoopBusyWithItsQueueStillReportsItsWatchedDescriptor) {
    MessageLoop loop;
    MessageWindow window;
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(fd, 0);
    loop.WatchDescriptor(fd, window.Handle(), kWmUser + 44);
    const uint64_t one = 1;
    // The descriptor is readable before the queue is filled, so it is due during the whole loop
    // below.
    ASSERT_EQ(write(fd, &one, sizeof one), ssize_t(sizeof one));
    // Each handled message posts the next: the queue is never empty.
    constexpr int kPosted = 1000;
    for (int i = 0; i < kPosted; ++i) ASSERT_TRUE(PostThreadMessage(loop.Id(), kWmUser + 45, 0, 0));
    int taken = 0;
    Message m;
    while (loop.GetMessage(m, 0ms) == MessageLoop::WaitResult::Message && m.message == kWmUser + 45u) {
        // One message taken, one posted: the queue is back at 1000 entries before each GetMessage,
        // and a loop that looked at the descriptor only when its queue was empty would never get
        // there.
        ASSERT_TRUE(PostThreadMessage(loop.Id(), kWmUser + 45, 0, 0));
        // Up to 999 posted messages may come first; the 1000th call to GetMessage must report the
        // descriptor at the latest. The bound also keeps a failing test from looping forever.
        ASSERT_LT(++taken, kPosted) << "the descriptor was never reported";
    }
    EXPECT_EQ(m.window, window.Handle());
    EXPECT_EQ(m.message, kWmUser + 44u);
    loop.WatchDescriptor(-1, 0, 0);
    close(fd);
}

TEST(ThreadMessage, PostsAndTheDescriptorWakeALoopThatWaitsOnIt) {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::unique_ptr<MessageWindow> window;
    std::promise<void> posted, readable;
    LoopThread t([&](MessageLoop& loop) {
        // Made inside setup because a window belongs to the thread that creates it, and that
        // thread must have a loop. The pointer lives outside so that the test decides when the
        // window goes.
        window = std::make_unique<MessageWindow>();
        window->OnMessage(kWmUser + 42, [&](const Message&) {
            uint64_t count = 0;
            // The read both empties the counter and guards the promise: on an empty non-blocking
            // eventfd it fails, so a repeated report cannot call set_value a second time, which
            // would throw.
            if (read(fd, &count, sizeof count) == ssize_t(sizeof count)) readable.set_value();
            return LResult(0);
        });
        loop.WatchDescriptor(fd, window->Handle(), kWmUser + 42);
        loop.OnMessage(kWmUser + 43, [&](const Message&) {
            posted.set_value();
            return LResult(0);
        });
    });
    // The loop has a descriptor to wait on that stays silent here, so it must be the post itself
    // that wakes it.
    ASSERT_TRUE(PostThreadMessage(t.Id(), kWmUser + 43, 0, 0));
    EXPECT_EQ(posted.get_future().wait_for(5s), std::future_status::ready);
    const uint64_t one = 1;
    ASSERT_EQ(write(fd, &one, sizeof one), ssize_t(sizeof one));
    EXPECT_EQ(readable.get_future().wait_for(5s), std::future_status::ready);
    // Order matters: first the thread is joined, then the window with its handler goes, and last
    // the descriptor which that handler reads.
    t.Stop();
    window.reset();
    close(fd);
}

// After a message, a loop looks briefly for the next one before it sleeps: posts, sent messages
// and timers that arrive while it looks, and once it sleeps, are handled alike, in order.
TEST(ThreadMessage, WhatArrivesAfterAHandledMessageIsHandledWhetherTheLoopLooksOrSleeps) {
    // With 0 ms the next message follows directly and may find the loop still looking; 20 ms gives
    // it time to fall asleep. The expected result is the same for both.
    for (const auto pause : {0ms, 20ms}) {
        SCOPED_TRACE(pause.count());
        std::mutex lock;
        std::vector<WParam> seen;
        auto note = [&](WParam value) {
            std::lock_guard guard(lock);
            seen.push_back(value);
        };
        std::promise<void> first, timed;
        std::unique_ptr<MessageWindow> window;
        LoopThread t([&](MessageLoop& loop) {
            window = std::make_unique<MessageWindow>();
            // Sent messages go before posted ones: answered, not listed.
            window->OnMessage(kWmUser + 3, [](const Message& m) { return LResult(m.wParam); });
            loop.OnMessage(kWmUser + 1, [&](const Message& m) {
                note(m.wParam);
                // Only the value 1 fulfils the promise. The value 2 passes through this handler
                // too, and a second set_value would throw.
                if (m.wParam == 1) first.set_value();
                return LResult(0);
            });
            loop.OnMessage(kWmTimer, [&](const Message& m) {
                // Makes the timer a single shot. If it ticked again after 1 ms, 3 would be listed
                // twice and timed would be fulfilled twice.
                MessageLoop::Current()->KillThreadTimer(uint32_t(m.wParam));
                note(3);
                timed.set_value();
                return LResult(0);
            });
            loop.OnMessage(kWmUser + 2, [&](const Message&) {
                // The timer is set from a handler, on the loop's own thread, and only after the
                // value 2 has been handled; its tick therefore always notes 3 last.
                MessageLoop::Current()->SetThreadTimer(1ms);
                return LResult(0);
            });
        });
        ASSERT_TRUE(PostThreadMessage(t.Id(), kWmUser + 1, 1, 0));
        ASSERT_EQ(first.get_future().wait_for(5s), std::future_status::ready);
        std::this_thread::sleep_for(pause);
        ASSERT_TRUE(PostThreadMessage(t.Id(), kWmUser + 1, 2, 0));
        // Blocks until the window's handler has answered with its wParam, 7. That handler does not
        // call note, so 7 must not turn up in seen.
        EXPECT_EQ(SendMessage(window->Handle(), kWmUser + 3, 7, 0, 5000ms), std::optional<LResult>(7));
        ASSERT_TRUE(PostThreadMessage(t.Id(), kWmUser + 2, 0, 0));
        ASSERT_EQ(timed.get_future().wait_for(5s), std::future_status::ready);
        t.Stop();
        window.reset();
        std::lock_guard guard(lock);
        EXPECT_EQ(seen, (std::vector<WParam>{1, 2, 3}));
    }
}

TEST(ThreadMessage, WindowsGetTheirOwnMessagesAndTimers) {
    MessageLoop loop;
    int threadCalls = 0;
    // The same number is also handled by the window below. This handler must stay uncalled, which
    // shows that a window's messages do not fall through to the handlers of its thread.
    loop.OnMessage(0x373, [&](const Message&) { return LResult(++threadCalls); });
    std::vector<Message> got;
    WindowHandle handle;
    {
        MessageWindow window("Zov Socket Notification Sink");
        handle = window.Handle();
        EXPECT_EQ(window.Thread(), loop.Id());
        window.OnMessage(0x373, [&](const Message& m) {
            got.push_back(m);
            return LResult(0);
        });
        window.OnMessage(kWmTimer, [&](const Message& m) {
            got.push_back(m);
            PostQuitMessage(0);
            return LResult(0);
        });
        ASSERT_TRUE(PostMessage(handle, 0x373, 42, 0x20));
        // For a window timer the caller chooses the id: 77 comes back as wParam and is the key for
        // KillTimer. The message posted before it is already queued, so it is handled first and
        // the tick ends up in got[1].
        ASSERT_TRUE(SetTimer(handle, 77, 10ms));
        EXPECT_EQ(loop.RunFor(5s), MessageLoop::WaitResult::Quit);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].window, handle);
        EXPECT_EQ(got[0].wParam, 42u);
        EXPECT_EQ(got[0].lParam, 0x20);
        EXPECT_EQ(got[1].message, kWmTimer);
        EXPECT_EQ(got[1].wParam, 77u);
        EXPECT_TRUE(KillTimer(handle, 77));
        // Queued for the window, then the window goes: the message is dropped.
        ASSERT_TRUE(PostMessage(handle, 0x373, 1, 1));
    }
    // The handler refers to got, and the window is gone: a message still delivered now would show
    // as a third entry, and one passed on to the loop as a threadCalls above 0.
    EXPECT_EQ(loop.ProcessPending(), MessageLoop::WaitResult::TimedOut);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(threadCalls, 0);
    // The handle outlives its window only as a number; posting to it or setting a timer on it is
    // refused.
    EXPECT_FALSE(PostMessage(handle, 0x373, 0, 0));
    EXPECT_FALSE(SetTimer(handle, 1, 10ms));
    bool refused = false;
    // A fresh thread has no loop, so the constructor must throw. The exception is caught inside
    // the thread, since one that left the thread function would end the process.
    std::thread([&] {
        try {
            MessageWindow w;
        } catch (const std::logic_error&) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);  // a window needs a loop on its thread
}

namespace {

// A thread with a loop and one window whose handlers the test installs.
class WindowThread {
public:
    // Returns when setup has run and both ids are known, so a test can send at once and find its
    // handlers in place. In the thread the window is declared after the loop and so is destroyed
    // before it.
    explicit WindowThread(std::function<void(MessageLoop&, MessageWindow&)> setup) {
        std::promise<std::pair<ThreadId, WindowHandle>> ready;
        auto ids = ready.get_future();
        thread_ = std::thread([setup, &ready] {
            MessageLoop loop;
            MessageWindow window;
            setup(loop, window);
            ready.set_value({loop.Id(), window.Handle()});
            loop.Run();
        });
        std::tie(thread_id_, window_) = ids.get();
    }
    ~WindowThread() { Stop(); }
    // Can be called again: only the first call finds a joinable thread, posts the quit and waits
    // for the end.
    void Stop() {
        if (thread_.joinable()) {
            PostQuitMessage(thread_id_, 0);
            thread_.join();
        }
    }
    ThreadId Id() const { return thread_id_; }
    WindowHandle Window() const { return window_; }

private:
    std::thread thread_;
    ThreadId thread_id_ = 0;
    WindowHandle window_ = 0;
};

}  // namespace

TEST(ThreadMessageSend, RunsTheHandlerOnTheOwnerThreadAndAnswersItsResult) {
    std::thread::id ownerThread;
    WindowThread owner([&](MessageLoop&, MessageWindow& window) {
        // Written during setup, before the ids are published, so it is set before any send can
        // reach the handler that compares it.
        ownerThread = std::this_thread::get_id();
        window.OnMessage(8, [&](const Message& m) {
            EXPECT_EQ(std::this_thread::get_id(), ownerThread);
            *reinterpret_cast<int*>(m.lParam) += 1;  // callers may pass data by pointer
            return LResult(m.wParam * 2);
        });
    });
    int value = 10;
    // value may live on this stack because the call returns only after the handler has run: 21 * 2
    // gives 42, and the handler raises 10 to 11 through the pointer.
    auto r = SendMessage(owner.Window(), 8, 21, LParam(&value), 5s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, 42);
    EXPECT_EQ(value, 11);
    // A handle that names no window gives an empty result, not a result of 0, so a caller can tell
    // failure from an answer.
    EXPECT_FALSE(SendMessage(987654321, 8, 0, 0, 1s).has_value());
}

TEST(ThreadMessageSend, OnTheOwnThreadTheHandlerIsCalledDirectly) {
    MessageLoop loop;
    MessageWindow window;
    window.OnMessage(5, [](const Message& m) { return LResult(m.lParam + 1); });
    // While this thread is inside SendMessage nobody else could serve its queue, so the handler
    // runs within the call. That is why a limit of 0 ms still brings 41 + 1 = 42.
    EXPECT_EQ(SendMessage(window.Handle(), 5, 0, 41, 0ms), 42);
}

TEST(ThreadMessageSend, TimesOutAndWithdrawsWhenTheOwnerDoesNotPump) {
    std::atomic<int> calls{0};
    std::promise<WindowHandle> ready;
    std::promise<void> release;
    auto released = release.get_future();
    std::thread owner([&] {
        MessageLoop loop;
        MessageWindow window;
        window.OnMessage(8, [&](const Message&) { return LResult(++calls); });
        ready.set_value(window.Handle());
        // Keeps the loop alive but unserved until the sender has given up; only then does
        // ProcessPending get its chance to run what is left in the queue.
        released.wait();  // busy elsewhere: serves no messages
        loop.ProcessPending();
    });
    WindowHandle handle = ready.get_future().get();
    EXPECT_FALSE(SendMessage(handle, 8, 0, 0, 20ms).has_value());
    release.set_value();
    owner.join();
    // The owner pumped its queue after the time-out, so 0 shows that the request had been taken
    // out and was not merely unanswered. Callers may pass pointers to their own stack, which a
    // late call would find gone.
    EXPECT_EQ(calls.load(), 0);  // withdrawn: never runs after the sender gave up
}

TEST(ThreadMessageSend, EndsWithoutResultWhenTheOwnerEnds) {
    std::promise<WindowHandle> ready;
    std::promise<void> release;
    auto released = release.get_future();
    std::thread owner([&] {
        MessageLoop loop;
        MessageWindow window;
        ready.set_value(window.Handle());
        released.wait();
    });
    WindowHandle handle = ready.get_future().get();
    // Sent from a second thread because the call blocks. Its 60 s are far longer than the waits
    // below, so a result within 5 s can only come from the end of the owner.
    auto pending = std::async(std::launch::async, [&] { return SendMessage(handle, 8, 0, 0, 60s); });
    // Still waiting after 50 ms: the window exists and its owner is alive, just not pumping.
    EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);
    // The owner now leaves its function without pumping once; destroying its window and loop must
    // wake the sender and leave it without a result.
    release.set_value();
    owner.join();
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(pending.get().has_value());
}

TEST(ThreadMessageSend, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    WindowHandle back = 0;
    WindowThread b([&](MessageLoop&, MessageWindow& window) {
        window.OnMessage(1, [&](const Message& m) {
            // While A waits for this handler, B sends back to A's window.
            auto r = SendMessage(WindowHandle(m.wParam), 2, 0, 0, 5s);
            // With A's answer of 100 this gives 101. A failed inner send would give -1 + 1 = 0, so
            // the outer result shows whether the send back got through.
            return r.value_or(-1) + 1;
        });
    });
    MessageLoop loop;
    MessageWindow a;
    a.OnMessage(2, [](const Message&) { return LResult(100); });
    back = a.Handle();
    // This thread never pumps its loop explicitly: it must serve B's message 2 while it waits
    // inside this call. If it did not, B's handler would wait for A and A for B until the time
    // limits ran out.
    EXPECT_EQ(SendMessage(b.Window(), 1, WParam(back), 0, 5s), 101);
}
