#include "SocketWatch.h"

#include "SocketDispatch.h"

#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Socket/CAsyncSocketEx.h>
#include <Zov/Socket/SocketErrors.h>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace Zov::Socket::Detail {

namespace {

// The epoll events are the poll events of the same names.
static_assert(EPOLLIN == POLLIN && EPOLLPRI == POLLPRI && EPOLLOUT == POLLOUT && EPOLLERR == POLLERR &&
              EPOLLHUP == POLLHUP && EPOLLRDHUP == POLLRDHUP);


uint32_t MakeLParam(long event, int error) { return uint32_t(event & 0xFFFF) | uint32_t(error & 0xFFFF) << 16; }

int PendingSocketError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return WSAECONNRESET;
    return SocketErrorFromErrno(error);
}

uint32_t Interest(const PollEntry& e) {
    if (e.fd < 0) return 0;
    if (e.listening) return (e.selected & FD_ACCEPT) && e.acceptArmed ? POLLIN : 0;
    uint32_t events = 0;
    const bool readSelected = (e.selected & FD_READ) != 0;
    if (readSelected && e.readArmed) {
        events |= POLLIN | POLLRDHUP;
    } else if (!readSelected && (e.selected & FD_CLOSE) && e.closeArmed && !e.hangup && !e.readEnded) {
        events |= POLLRDHUP;
    }
    if (!e.hangup && (e.selected & FD_WRITE) && e.writeArmed) events |= POLLOUT;
    if (!e.hangup && (e.selected & FD_OOB) && e.oobArmed) events |= POLLPRI;
    // A peer that ended its sending side may still go altogether (a reset) while nothing is read
    // or written: the set keeps the socket for that end (reported only when it comes).
    if (!e.hangup && e.readEnded && (e.selected & FD_WRITE)) events |= POLLHUP;
    return events;
}

// Works out the notifications due for one handle from the events reported for it, disarming
// each one raised.
void Collect(PollEntry& e, uint32_t revents, std::vector<PollDue>& due) {
    auto raise = [&](long event, int error) { due.push_back({e.handle, MakeLParam(event, error)}); };
    if (e.listening) {
        if ((revents & (POLLIN | POLLERR | POLLHUP)) && (e.selected & FD_ACCEPT) && e.acceptArmed) {
            e.acceptArmed = false;
            raise(FD_ACCEPT, (revents & POLLERR) ? PendingSocketError(e.fd) : 0);
        }
        return;
    }
    const bool readSelected = (e.selected & FD_READ) != 0;
    const uint32_t interest = Interest(e);
    // The set may still watch for a notification disarmed meanwhile (RaiseDue): what is not
    // wanted now counts as not reported, as it is by a set that no longer watches for it.
    revents &= interest | POLLHUP | POLLERR;
    const bool closeRaisedBefore = !e.closeArmed;
    const bool sendingEndedBefore = e.readEnded && !e.hangup;
    if ((revents & POLLPRI) && (interest & POLLPRI)) {
        e.oobArmed = false;
        raise(FD_OOB, 0);
    }
    if ((interest & POLLIN) && (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
        // Readable without an end or error in sight means data: only an end needs the look at the
        // stream that tells data still before it (read first) from the end itself.
        const bool endOrError = (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        // Data before the close: the close is raised once a re-armed read finds the end.
        uint8_t probe;
        const ssize_t n = endOrError ? recv(e.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) : 1;
        if (n > 0) {
            e.readArmed = false;
            raise(FD_READ, 0);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            const int error = n == 0 ? 0 : SocketErrorFromErrno(errno);
            e.readArmed = false;
            // An orderly end leaves the sending side open: a peer that only shut its own still reads.
            if (n == 0)
                e.readEnded = true;
            else
                e.hangup = true;
            if ((e.selected & FD_CLOSE) && e.closeArmed) {
                e.closeArmed = false;
                raise(FD_CLOSE, error);
            }
        }
    } else if (revents & (POLLRDHUP | POLLHUP | POLLERR)) {
        e.hangup = true;
        if (!readSelected && (e.selected & FD_CLOSE) && e.closeArmed) {
            e.closeArmed = false;
            raise(FD_CLOSE, (revents & POLLERR) ? PendingSocketError(e.fd) : 0);
        }
    }
    if ((interest & POLLOUT) && (revents & POLLOUT) && !(revents & (POLLERR | POLLHUP))) {
        e.writeArmed = false;
        raise(FD_WRITE, 0);
    } else if ((revents & (POLLERR | POLLHUP)) && (e.selected & FD_WRITE) &&
               (((interest & POLLOUT) && closeRaisedBefore) || sendingEndedBefore)) {
        // The close was raised before (the peer ended its sending side), and the connection has
        // now ended altogether: the next attempt of a send is what tells the writer, whether one
        // waits for room or the owner has nothing to write for a long time. Raised once.
        e.writeArmed = false;
        e.hangup = true;
        raise(FD_WRITE, 0);
    }
}

thread_local std::shared_ptr<SocketWatch> t_watch;

constexpr uint32_t kAcceptPauseTimer = 1;

}  // namespace

std::shared_ptr<SocketWatch> SocketWatch::ForThisThread() {
    const Zov::Platform::ThreadId loop = Zov::Platform::CurrentThreadId();
    if (loop == 0) return nullptr;
    // A watch belongs to one loop: a thread that runs a new loop gets a new watch.
    if (t_watch && t_watch->loop_ == loop) return t_watch;
    const int epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0) return nullptr;
    std::shared_ptr<SocketWatch> watch(new SocketWatch(epollFd, loop));
    watch->window_ = std::make_unique<Zov::Platform::MessageWindow>();
    std::weak_ptr<SocketWatch> weak = watch;
    constexpr auto kReady = Zov::KVT::Communication::kSocketNotificationMessage;
    watch->window_->OnMessage(kReady, [weak](const Zov::Platform::Message&) {
        if (auto self = weak.lock()) self->RaiseDue();
        return Zov::Platform::LResult(0);
    });
    watch->window_->OnMessage(Zov::Platform::kWmTimer, [weak](const Zov::Platform::Message&) {
        if (auto self = weak.lock()) self->ResumeAccepts();
        return Zov::Platform::LResult(0);
    });
    if (!Zov::Platform::MessageLoop::Current()->WatchDescriptor(epollFd, watch->window_->Handle(), kReady))
        return nullptr;
    t_watch = watch;
    return watch;
}

SocketWatch::SocketWatch(int epollFd, Zov::Platform::ThreadId loop) : epollFd_(epollFd), loop_(loop) {}

SocketWatch::~SocketWatch() {
    // The loop stops waiting on the set before it is closed (a loop that has ended waits no more).
    if (Zov::Platform::CurrentThreadId() == loop_)
        Zov::Platform::MessageLoop::Current()->WatchDescriptor(-1, 0, 0);
    close(epollFd_);
}

void SocketWatch::Apply(uint64_t id, PollEntry& entry) {
    if (entry.listening && std::find(listening_.begin(), listening_.end(), id) == listening_.end())
        listening_.push_back(id);
    const uint32_t wanted = Interest(entry);
    if (wanted == entry.watched) return;
    epoll_event event{};
    event.events = wanted;
    event.data.u64 = id;
    if (wanted == 0) {
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, entry.fd, &event);
        entry.watched = 0;
        return;
    }
    int result = epoll_ctl(epollFd_, entry.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, entry.fd, &event);
    if (result != 0 && entry.watched == 0 && errno == EEXIST)
        result = epoll_ctl(epollFd_, EPOLL_CTL_MOD, entry.fd, &event);
    // Not in the set: the next change tries again.
    entry.watched = result == 0 ? wanted : 0;
}

uint64_t SocketWatch::Register(const PollEntry& entry) {
    std::lock_guard<std::mutex> guard(mutex_);
    const uint64_t id = nextId_++;
    PollEntry& added = entries_[id] = entry;
    added.watched = 0;
    Apply(id, added);
    return id;
}

void SocketWatch::Unregister(uint64_t id) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    // Out of the set before the caller closes the handle.
    if (it->second.watched != 0) epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    entries_.erase(it);
    std::erase(listening_, id);
}

bool SocketWatch::Modify(uint64_t id, const std::function<void(PollEntry&)>& change) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    change(it->second);
    Apply(id, it->second);
    return true;
}

void SocketWatch::PauseAccept(uint64_t id) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    it->second.acceptArmed = false;
    Apply(id, it->second);
    pausedAccepts_.push_back(id);
    // One timer for every paused listener of the thread (setting it again restarts it).
    if (window_) Zov::Platform::SetTimer(window_->Handle(), kAcceptPauseTimer, kAcceptPause);
}

void SocketWatch::ResumeAccepts() {
    if (window_) Zov::Platform::KillTimer(window_->Handle(), kAcceptPauseTimer);
    std::lock_guard<std::mutex> guard(mutex_);
    for (const uint64_t id : pausedAccepts_) {
        const auto it = entries_.find(id);
        if (it == entries_.end()) continue;
        it->second.acceptArmed = true;
        Apply(id, it->second);
    }
    pausedAccepts_.clear();
}

void SocketWatch::CollectAccepts(std::vector<PollDue>& due, std::vector<uint64_t>& raised) {
    if (listening_.empty()) return;
    std::vector<pollfd> looks;
    std::vector<uint64_t> ids;
    for (const uint64_t id : listening_) {
        const auto it = entries_.find(id);
        if (it == entries_.end() || !(Interest(it->second) & POLLIN)) continue;
        looks.push_back({it->second.fd, POLLIN, 0});
        ids.push_back(id);
    }
    if (looks.empty() || poll(looks.data(), looks.size(), 0) <= 0) return;
    for (size_t i = 0; i < looks.size(); ++i) {
        if (looks[i].revents == 0) continue;
        const size_t before = due.size();
        Collect(entries_.at(ids[i]), uint32_t(looks[i].revents), due);
        if (due.size() != before) raised.push_back(ids[i]);
    }
}

void SocketWatch::RaiseDue() {
    std::vector<PollDue> due;
    std::vector<uint64_t> raised;  // registrations whose epoll interest waits for the handlers
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Accepts first: a client that connects waits for one round of notifications at most,
        // however many connections the epoll set would report before its listener. (The set
        // itself serves connections that stay ready round by round: one reported goes behind the
        // others.)
        CollectAccepts(due, raised);
        const size_t accepts = raised.size();
        epoll_event events[64];
        const int ready = epoll_wait(epollFd_, events, 64, 0);
        for (int i = 0; i < ready; ++i) {
            // A handle taken out since epoll reported it is not this entry any more.
            const auto it = entries_.find(events[i].data.u64);
            if (it == entries_.end()) continue;
            // Raised above: its interest, too, waits for the handlers.
            if (std::find(raised.begin(), raised.begin() + std::ptrdiff_t(accepts), it->first) !=
                raised.begin() + std::ptrdiff_t(accepts))
                continue;
            const size_t before = due.size();
            Collect(it->second, events[i].events, due);
            if (due.size() == before)
                Apply(it->first, it->second);
            else
                raised.push_back(it->first);
        }
    }
    if (due.empty()) return;
    // Through the thread's dispatch, as the notifications of the in-process sockets: a socket
    // closed by an earlier handler is dead there and its notification dropped.
    const std::shared_ptr<SocketDispatch> dispatch = SocketDispatch::ForThisThread();
    for (const PollDue& d : due) dispatch->Add({kSocketEventMessage, d.handle, long(d.lParam)});
    dispatch->ProcessQueue();
    // The set learns what the handlers left disarmed only now: a handler that receives re-arms
    // its read at once, and the set then keeps the interest it had instead of dropping and
    // restoring it around every message. Nothing is raised twice meanwhile: the disarmed
    // notification waits for its re-arm whatever the set reports.
    std::lock_guard<std::mutex> guard(mutex_);
    for (const uint64_t id : raised) {
        const auto it = entries_.find(id);
        if (it != entries_.end()) Apply(it->first, it->second);
    }
}

}  // namespace Zov::Socket::Detail
