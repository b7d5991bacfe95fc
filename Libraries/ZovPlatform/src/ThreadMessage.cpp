#include "Zov/Platform/ThreadMessage.h"

#include "Zov/Platform/SpinWait.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace Zov::Platform {
namespace detail {

using Clock = std::chrono::steady_clock;

// A mutex and condition variable that a waiting thread sleeps on. A thread with a loop waits on
// its queue's own, so that a sent message arriving while it waits wakes it too. A loop that
// watches a descriptor waits in poll instead, on the descriptor and on `wakeFd`, which every
// notification writes while `polling` is set.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    int wakeFd = -1;                 // made with the first watch; closed with the waiter
    std::atomic<bool> polling{false};  // set under mutex while the loop waits in poll

    ~Waiter() {
        if (wakeFd >= 0) close(wakeFd);
    }
};

// Wakes whoever waits on the waiter; called after the change, with the mutex released.
void Wake(Waiter& waiter) {
    waiter.cv.notify_all();
    if (waiter.polling.load()) {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = write(waiter.wakeFd, &one, sizeof one);
    }
}

struct SentMessage {
    Message message;
    std::shared_ptr<Waiter> waiter;  // of the sending thread; guards the fields below
    bool finished = false;           // the handler ran (or the message was dropped)
    bool handled = false;
    LResult result = 0;
};

struct Timer {
    WindowHandle window = 0;
    uint32_t id = 0;
    Clock::duration interval{};
    Clock::time_point due{};
};

struct MessageQueueState {
    ThreadId id = 0;
    std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
    // Guarded by waiter->mutex:
    bool closed = false;
    std::deque<Message> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    uint32_t nextThreadTimerId = 1;
    // The watched descriptor (-1: none) and the message that reports it readable.
    int watchFd = -1;
    WindowHandle watchWindow = 0;
    MessageId watchMessage = 0;
    // Queued messages and timers taken since the watched descriptor was last looked at.
    unsigned takenSinceWatch = 0;
    // Set when a posted or sent message was taken: before the loop next sleeps, it looks briefly
    // for the next one, which an exchange of messages brings soon after the last.
    bool lookBeforeSleep = false;
    // Counts what reaches the queue (posts, sends, timer changes, the close): a look watches it
    // without the lock. Raised under the lock.
    std::atomic<uint32_t> arrivals{0};
    // The processor that the last post or send came from (-1: none yet). A look while the
    // sender's thread shares the loop's processor would only keep that thread from running.
    std::atomic<int> senderCpu{-1};
    // Thread-message handlers; set from the owner, read by the owner.
    std::mutex handlerMutex;
    std::unordered_map<MessageId, MessageHandler> handlers;
};

// Under the queue's lock: something reached the queue from the calling thread.
void NoteArrivalLocked(MessageQueueState& q) {
    q.arrivals.fetch_add(1, std::memory_order_release);
    q.senderCpu.store(sched_getcpu(), std::memory_order_relaxed);
}

// How long a loop looks for the next message after it took one before it sleeps: a wake-up's
// cost, so that a loop that nothing reaches spends at most that once per message it handled.
constexpr std::chrono::microseconds kLookForNextMessage = kWakeUpCost;

struct WindowRecord {
    ThreadId thread = 0;
    std::weak_ptr<MessageQueueState> queue;
    std::mutex handlerMutex;
    std::unordered_map<MessageId, MessageHandler> handlers;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<ThreadId, std::weak_ptr<MessageQueueState>> threads;
    std::unordered_map<WindowHandle, std::shared_ptr<WindowRecord>> windows;
    std::atomic<uint64_t> nextId{1};
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives threads that end during exit
    return *registry;
}

thread_local MessageLoop* tLoop = nullptr;
thread_local std::shared_ptr<MessageQueueState> tState;

std::shared_ptr<MessageQueueState> FindThread(ThreadId id) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.threads.find(id);
    return it == r.threads.end() ? nullptr : it->second.lock();
}

std::shared_ptr<WindowRecord> FindWindow(WindowHandle handle) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(handle);
    return it == r.windows.end() ? nullptr : it->second;
}

bool Post(const std::shared_ptr<MessageQueueState>& q, const Message& m) {
    if (!q) return false;
    {
        std::lock_guard lock(q->waiter->mutex);
        if (q->closed) return false;
        q->posted.push_back(m);
        NoteArrivalLocked(*q);
    }
    Wake(*q->waiter);
    return true;
}

void Finish(const std::shared_ptr<SentMessage>& s, bool handled, LResult result) {
    {
        std::lock_guard lock(s->waiter->mutex);
        s->finished = true;
        s->handled = handled;
        s->result = result;
    }
    Wake(*s->waiter);
}

LResult DispatchOn(MessageQueueState& q, const Message& m) {
    MessageHandler handler;
    if (m.window != 0) {
        auto w = FindWindow(m.window);
        if (!w || w->thread != q.id) return 0;  // window gone: its messages are dropped
        std::lock_guard lock(w->handlerMutex);
        auto it = w->handlers.find(m.message);
        if (it == w->handlers.end()) return 0;
        handler = it->second;
    } else {
        std::lock_guard lock(q.handlerMutex);
        auto it = q.handlers.find(m.message);
        if (it == q.handlers.end()) return 0;
        handler = it->second;
    }
    return handler ? handler(m) : 0;
}

void RunSent(MessageQueueState& q, const std::shared_ptr<SentMessage>& s) {
    LResult r = DispatchOn(q, s->message);
    Finish(s, true, r);
}

// Deadline `timeout` from now; absent for waits that are only ended by a message.
std::optional<Clock::time_point> DeadlineAfter(std::chrono::milliseconds timeout) {
    if (timeout < std::chrono::milliseconds::zero()) timeout = std::chrono::milliseconds::zero();
    if (timeout > std::chrono::hours(24 * 365)) return std::nullopt;
    return Clock::now() + timeout;
}

// Waits in poll on the watched descriptor and the wake descriptor until `wake` (none: no limit);
// called and returning with the lock held. True when the watched descriptor is readable and
// nothing arrived in the queue meanwhile.
bool WaitWithWatch(MessageQueueState& q, std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> wake) {
    pollfd fds[2] = {{q.waiter->wakeFd, POLLIN, 0}, {q.watchFd, POLLIN, 0}};
    timespec limit{};
    if (wake) {
        const auto left = std::max<Clock::duration>(*wake - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        limit.tv_sec = time_t(ns / 1000000000);
        limit.tv_nsec = long(ns % 1000000000);
    }
    q.waiter->polling.store(true);
    lock.unlock();
    const int ready = ppoll(fds, 2, wake ? &limit : nullptr, nullptr);
    lock.lock();
    q.waiter->polling.store(false);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count;
        [[maybe_unused]] auto read_ = read(q.waiter->wakeFd, &count, sizeof count);
    }
    return ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) && q.watchFd == fds[1].fd &&
           q.sent.empty() && q.posted.empty();
}

// True when the watched descriptor is due a look between queued messages: a thread kept busy by
// its queue (or its timers) still serves what the descriptor reports, as it would if those
// reports were queued with the rest. Called under the lock.
bool WatchReadyBetweenMessages(MessageQueueState& q) {
    constexpr unsigned kLookEvery = 8;
    if (q.watchFd < 0 || ++q.takenSinceWatch < kLookEvery) return false;
    q.takenSinceWatch = 0;
    pollfd fd{q.watchFd, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLERR | POLLHUP));
}

MessageLoop::WaitResult GetNext(MessageQueueState& q, Message& out, std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(q.waiter->mutex);
    for (;;) {
        if ((!q.sent.empty() || !q.posted.empty()) && WatchReadyBetweenMessages(q)) {
            out = Message{q.watchWindow, q.watchMessage, 0, 0};
            return MessageLoop::WaitResult::Message;
        }
        if (!q.sent.empty()) {
            auto s = q.sent.front();
            q.sent.pop_front();
            lock.unlock();
            RunSent(q, s);
            lock.lock();
            q.lookBeforeSleep = true;
            continue;
        }
        if (!q.posted.empty()) {
            out = q.posted.front();
            q.posted.pop_front();
            q.lookBeforeSleep = true;
            return out.message == kWmQuit && out.window == 0 ? MessageLoop::WaitResult::Quit
                                                              : MessageLoop::WaitResult::Message;
        }
        auto now = Clock::now();
        Timer* next = nullptr;
        for (auto& t : q.timers)
            if (!next || t.due < next->due) next = &t;
        if (next && next->due <= now) {
            out = Message{next->window, kWmTimer, next->id, 0};
            next->due = now + next->interval;
            return MessageLoop::WaitResult::Message;
        }
        std::optional<Clock::time_point> wake = deadline;
        if (next && (!wake || next->due < *wake)) wake = next->due;
        if (q.watchFd >= 0) {
            // Also looked at when the deadline has passed, so that a wait of zero reports it.
            if (WaitWithWatch(q, lock, wake)) {
                q.takenSinceWatch = 0;
                out = Message{q.watchWindow, q.watchMessage, 0, 0};
                return MessageLoop::WaitResult::Message;
            }
            const auto after = Clock::now();
            const bool timerDue =
                std::any_of(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.due <= after; });
            if (deadline && after >= *deadline && q.sent.empty() && q.posted.empty() && !timerDue)
                return MessageLoop::WaitResult::TimedOut;
            continue;
        }
        if (deadline && now >= *deadline) return MessageLoop::WaitResult::TimedOut;
        if (q.lookBeforeSleep) {
            q.lookBeforeSleep = false;
            if (q.senderCpu.load(std::memory_order_relaxed) != sched_getcpu()) {
                const uint32_t seen = q.arrivals.load(std::memory_order_relaxed);
                auto look = std::chrono::duration_cast<Clock::duration>(kLookForNextMessage);
                if (wake) look = std::min(look, *wake - now);
                lock.unlock();
                SpinWhile([&] { return q.arrivals.load(std::memory_order_acquire) == seen; }, look);
                lock.lock();
                continue;
            }
        }
        if (wake)
            q.waiter->cv.wait_until(lock, *wake);
        else
            q.waiter->cv.wait(lock);
    }
}

bool SetTimerOn(const std::shared_ptr<MessageQueueState>& q, WindowHandle window, uint32_t id,
                std::chrono::milliseconds interval) {
    if (!q) return false;
    auto period = std::max<Clock::duration>(interval, std::chrono::milliseconds(1));
    {
        std::lock_guard lock(q->waiter->mutex);
        if (q->closed) return false;
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.window == window && t.id == id; });
        Timer t{window, id, period, Clock::now() + period};
        if (it == q->timers.end())
            q->timers.push_back(t);
        else
            *it = t;
        q->arrivals.fetch_add(1, std::memory_order_release);
    }
    Wake(*q->waiter);
    return true;
}

bool KillTimerOn(const std::shared_ptr<MessageQueueState>& q, WindowHandle window, uint32_t id) {
    if (!q) return false;
    std::lock_guard lock(q->waiter->mutex);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == q->timers.end()) return false;
    q->timers.erase(it);
    return true;
}

}  // namespace detail

using namespace detail;

// --- MessageLoop ---------------------------------------------------------------------------

MessageLoop::MessageLoop() {
    if (tLoop) throw std::logic_error("the thread already has a message loop");
    state_ = std::make_shared<MessageQueueState>();
    auto& r = TheRegistry();
    state_->id = r.nextId.fetch_add(1);
    {
        std::lock_guard lock(r.mutex);
        r.threads[state_->id] = state_;
    }
    tLoop = this;
    tState = state_;
}

MessageLoop::~MessageLoop() {
    auto& r = TheRegistry();
    {
        std::lock_guard lock(r.mutex);
        r.threads.erase(state_->id);
    }
    std::deque<std::shared_ptr<SentMessage>> dropped;
    {
        std::lock_guard lock(state_->waiter->mutex);
        state_->closed = true;
        state_->arrivals.fetch_add(1, std::memory_order_release);
        state_->watchFd = -1;
        state_->posted.clear();
        state_->timers.clear();
        dropped.swap(state_->sent);
    }
    for (auto& s : dropped) Finish(s, false, 0);
    if (tLoop == this) {
        tLoop = nullptr;
        tState.reset();
    }
}

ThreadId MessageLoop::Id() const { return state_->id; }

MessageLoop* MessageLoop::Current() { return tLoop; }

void MessageLoop::OnMessage(MessageId message, MessageHandler handler) {
    std::lock_guard lock(state_->handlerMutex);
    state_->handlers[message] = std::move(handler);
}

void MessageLoop::RemoveHandler(MessageId message) {
    std::lock_guard lock(state_->handlerMutex);
    state_->handlers.erase(message);
}

MessageLoop::WaitResult MessageLoop::GetMessage(Message& out, std::chrono::milliseconds timeout) {
    return GetNext(*state_, out, DeadlineAfter(timeout));
}

LResult MessageLoop::Dispatch(const Message& message) { return DispatchOn(*state_, message); }

int MessageLoop::Run() {
    Message m;
    while (GetNext(*state_, m, std::nullopt) != WaitResult::Quit) Dispatch(m);
    return int(m.wParam);
}

MessageLoop::WaitResult MessageLoop::RunFor(std::chrono::milliseconds timeout, int* exitCode) {
    auto deadline = DeadlineAfter(timeout);
    Message m;
    for (;;) {
        auto r = GetNext(*state_, m, deadline);
        if (r == WaitResult::Message) {
            Dispatch(m);
            continue;
        }
        if (r == WaitResult::Quit && exitCode) *exitCode = int(m.wParam);
        return r;
    }
}

MessageLoop::WaitResult MessageLoop::ProcessPending(int* exitCode) {
    return RunFor(std::chrono::milliseconds::zero(), exitCode);
}

bool MessageLoop::WatchDescriptor(int fd, WindowHandle window, MessageId message) {
    std::lock_guard lock(state_->waiter->mutex);
    if (fd >= 0 && state_->waiter->wakeFd < 0) state_->waiter->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without a wake descriptor the loop keeps waiting on its condition variable alone.
    const bool watch = fd >= 0 && state_->waiter->wakeFd >= 0;
    state_->watchFd = watch ? fd : -1;
    state_->watchWindow = watch ? window : 0;
    state_->watchMessage = watch ? message : 0;
    return watch || fd < 0;
}

uint32_t MessageLoop::SetThreadTimer(std::chrono::milliseconds interval) {
    uint32_t id;
    {
        std::lock_guard lock(state_->waiter->mutex);
        id = state_->nextThreadTimerId++;
        if (state_->nextThreadTimerId == 0) state_->nextThreadTimerId = 1;
    }
    SetTimerOn(state_, 0, id, interval);
    return id;
}

bool MessageLoop::KillThreadTimer(uint32_t timerId) { return KillTimerOn(state_, 0, timerId); }

// --- MessageWindow -------------------------------------------------------------------------

MessageWindow::MessageWindow(std::string name) : name_(std::move(name)) {
    if (!tState) throw std::logic_error("a message window needs a message loop on its thread");
    auto& r = TheRegistry();
    auto record = std::make_shared<WindowRecord>();
    record->thread = tState->id;
    record->queue = tState;
    handle_ = r.nextId.fetch_add(1);
    thread_ = tState->id;
    std::lock_guard lock(r.mutex);
    r.windows[handle_] = std::move(record);
}

MessageWindow::~MessageWindow() {
    std::shared_ptr<WindowRecord> record;
    {
        auto& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(handle_);
        if (it != r.windows.end()) {
            record = it->second;
            r.windows.erase(it);
        }
    }
    if (auto q = record ? record->queue.lock() : nullptr) {
        std::lock_guard lock(q->waiter->mutex);
        std::erase_if(q->timers, [&](const Timer& t) { return t.window == handle_; });
        std::erase_if(q->posted, [&](const Message& m) { return m.window == handle_; });
    }
}

void MessageWindow::OnMessage(MessageId message, MessageHandler handler) {
    if (auto w = FindWindow(handle_)) {
        std::lock_guard lock(w->handlerMutex);
        w->handlers[message] = std::move(handler);
    }
}

void MessageWindow::RemoveHandler(MessageId message) {
    if (auto w = FindWindow(handle_)) {
        std::lock_guard lock(w->handlerMutex);
        w->handlers.erase(message);
    }
}

// --- Free functions -------------------------------------------------------------------------

ThreadId CurrentThreadId() { return tState ? tState->id : 0; }

bool PostThreadMessage(ThreadId thread, MessageId message, WParam wParam, LParam lParam) {
    return Post(FindThread(thread), Message{0, message, wParam, lParam});
}

bool PostMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam) {
    auto w = FindWindow(window);
    if (!w) return false;
    return Post(w->queue.lock(), Message{window, message, wParam, lParam});
}

bool PostQuitMessage(ThreadId thread, int exitCode) {
    return PostThreadMessage(thread, kWmQuit, WParam(exitCode), 0);
}

void PostQuitMessage(int exitCode) {
    if (tState) Post(tState, Message{0, kWmQuit, WParam(exitCode), 0});
}

std::optional<LResult> SendMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam,
                                   std::chrono::milliseconds timeout) {
    auto w = FindWindow(window);
    if (!w) return std::nullopt;
    auto target = w->queue.lock();
    if (!target) return std::nullopt;
    Message m{window, message, wParam, lParam};
    if (target == tState) return DispatchOn(*target, m);

    auto own = tState;  // serve messages sent to us while we wait
    auto s = std::make_shared<SentMessage>();
    s->message = m;
    s->waiter = own ? own->waiter : std::make_shared<Waiter>();
    {
        std::lock_guard lock(target->waiter->mutex);
        if (target->closed) return std::nullopt;
        target->sent.push_back(s);
        NoteArrivalLocked(*target);
    }
    Wake(*target->waiter);

    // Until the handler has taken the message the wait is bounded; after that it is not.
    const auto bounded = DeadlineAfter(timeout);
    bool withdrawable = bounded.has_value();
    const Clock::time_point deadline = bounded.value_or(Clock::time_point::max());
    std::unique_lock lock(s->waiter->mutex);
    for (;;) {
        if (s->finished) {
            if (!s->handled) return std::nullopt;
            return s->result;
        }
        if (own && !own->sent.empty()) {
            auto incoming = own->sent.front();
            own->sent.pop_front();
            lock.unlock();
            RunSent(*own, incoming);
            lock.lock();
            continue;
        }
        if (withdrawable && Clock::now() >= deadline) {
            // Withdraw the message unless its handler has already taken it.
            lock.unlock();
            bool withdrawn = false;
            {
                std::lock_guard tl(target->waiter->mutex);
                auto it = std::find(target->sent.begin(), target->sent.end(), s);
                if (it != target->sent.end()) {
                    target->sent.erase(it);
                    withdrawn = true;
                }
            }
            if (withdrawn) return std::nullopt;
            lock.lock();
            withdrawable = false;  // running now: wait for the handler to finish
            continue;
        }
        if (withdrawable)
            s->waiter->cv.wait_until(lock, deadline);
        else
            s->waiter->cv.wait(lock);
    }
}

bool SetTimer(WindowHandle window, uint32_t timerId, std::chrono::milliseconds interval) {
    auto w = FindWindow(window);
    return w && SetTimerOn(w->queue.lock(), window, timerId, interval);
}

bool KillTimer(WindowHandle window, uint32_t timerId) {
    auto w = FindWindow(window);
    return w && KillTimerOn(w->queue.lock(), window, timerId);
}

}  // namespace Zov::Platform
