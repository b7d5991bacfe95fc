#pragma once
// Per-thread message queues with a dispatch loop: what thread messages, hidden notification
// windows, window messages and window/thread timers were on the original platform.
//
// A thread gets a queue by constructing a `MessageLoop` on itself; from then on any thread may
// post (message, wParam, lParam) to it by its `ThreadId`, or to one of its `MessageWindow`s by
// `WindowHandle`. Handlers are registered per message id and run on the owning thread only.
// Ids and handles are never reused, so a post to a thread or window that has ended fails
// (returns false) instead of reaching a newer one.
//
// Order of delivery on one thread: sent messages (`SendMessage`) first, then posted messages
// (`WM_QUIT` among them) in posting order, then due timers (one WM_TIMER per timer however late
// it is, as the original platform coalesced them).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Zov::Platform {

using ThreadId = uint64_t;      // 0: no thread
using WindowHandle = uint64_t;  // 0: the thread itself (a thread message)
using MessageId = uint32_t;
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

constexpr MessageId kWmQuit = 0x0012;
constexpr MessageId kWmTimer = 0x0113;  // wParam: the timer id
constexpr MessageId kWmUser = 0x0400;

struct Message {
    WindowHandle window = 0;
    MessageId message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

using MessageHandler = std::function<LResult(const Message&)>;

namespace detail {
struct MessageQueueState;
}

// The calling thread's message queue and its dispatch loop. Construct and destroy it on the
// thread that owns it; at most one per thread at a time. Destroying it ends the queue: queued
// messages are dropped, senders waiting on it return without a result, its timers stop and
// later posts to it fail.
class MessageLoop {
public:
    MessageLoop();  // throws std::logic_error when the thread already has one
    ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    ThreadId Id() const;
    static MessageLoop* Current();  // the calling thread's loop, or null

    // Handler for thread messages (window 0) with this id; replaces an earlier one.
    // Thread messages without handler are dropped (answer 0).
    void OnMessage(MessageId message, MessageHandler handler);
    void RemoveHandler(MessageId message);

    enum class WaitResult { Message, Quit, TimedOut };

    // Waits up to `timeout` for the next posted message, timer or quit, dispatching sent
    // messages while it waits; `out` receives the message (the quit code in wParam for Quit).
    WaitResult GetMessage(Message& out, std::chrono::milliseconds timeout);
    // Runs the handler of a message (thread handler or its window's handler).
    LResult Dispatch(const Message& message);

    // Dispatches until WM_QUIT arrives and answers its exit code.
    int Run();
    // Dispatches until WM_QUIT (answers Quit, code in *exitCode) or until `timeout` has passed
    // (answers TimedOut).
    WaitResult RunFor(std::chrono::milliseconds timeout, int* exitCode = nullptr);
    // Dispatches what is due now without waiting; answers Quit when WM_QUIT was taken.
    WaitResult ProcessPending(int* exitCode = nullptr);

    // Lets the loop's waits watch a pollable descriptor (for example an epoll set of the thread's
    // sockets) together with its queue: while `fd` is readable and nothing sent, posted or due is
    // waiting, GetMessage answers the message (window, message, 0, 0), whose handler is expected to
    // take what made the descriptor readable; a loop that its queue keeps busy still answers it
    // after every few queued messages. So events that another thread would otherwise have
    // to watch and post reach this thread without a hand-off. One descriptor per loop; fd -1 ends
    // the watch. The descriptor stays the caller's; end the watch before closing it. False when
    // the loop cannot watch it (no descriptor left for its own wake-ups): nothing is watched.
    bool WatchDescriptor(int fd, WindowHandle window, MessageId message);

    // Thread timer: posts WM_TIMER (window 0, wParam = the returned id) to this thread every
    // `interval` until killed. Answers the new id (never 0).
    uint32_t SetThreadTimer(std::chrono::milliseconds interval);
    bool KillThreadTimer(uint32_t timerId);

private:
    std::shared_ptr<detail::MessageQueueState> state_;
};

// A hidden window: a message target with its own handlers on the thread that creates it
// (which must have a MessageLoop). Destroying it drops its queued messages and timers.
class MessageWindow {
public:
    explicit MessageWindow(std::string name = {});  // throws std::logic_error without a loop
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    WindowHandle Handle() const { return handle_; }
    const std::string& Name() const { return name_; }
    ThreadId Thread() const { return thread_; }

    void OnMessage(MessageId message, MessageHandler handler);
    void RemoveHandler(MessageId message);

private:
    WindowHandle handle_ = 0;
    ThreadId thread_ = 0;
    std::string name_;
};

// The calling thread's id for posting, 0 when it has no MessageLoop.
ThreadId CurrentThreadId();

// Queue a message for a thread (window 0) or a window. False when the target has ended.
bool PostThreadMessage(ThreadId thread, MessageId message, WParam wParam, LParam lParam);
bool PostMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam);
// Ask a thread's loop to end its Run with this exit code.
bool PostQuitMessage(ThreadId thread, int exitCode);
void PostQuitMessage(int exitCode);  // to the calling thread

// Runs the window's handler on its thread and answers its result. On the window's own thread
// it is called directly. Otherwise the caller waits until the handler has run; while it waits
// it serves messages sent to its own thread (so two threads sending to each other do not
// deadlock). Answers nullopt when the window does not exist or ends first, or when the
// handler has not started within `timeout` (the message is then withdrawn; a handler that has
// started is always waited for, so it may use data the caller passed by pointer).
std::optional<LResult> SendMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam,
                                   std::chrono::milliseconds timeout);

// Window timer: posts WM_TIMER (wParam = timerId) to the window every `interval`; setting an
// existing id again restarts it with the new interval. Callable from any thread.
bool SetTimer(WindowHandle window, uint32_t timerId, std::chrono::milliseconds interval);
bool KillTimer(WindowHandle window, uint32_t timerId);

}  // namespace Zov::Platform
