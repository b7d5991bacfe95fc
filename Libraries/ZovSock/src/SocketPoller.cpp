/*
 * Watches the registered sockets with poll on one background thread and posts their events to the
 * window stored in each entry. Posting an event clears its armed flag, and it is not raised again
 * until Modify re-arms it. Callers change the entries under mutex_ and wake the thread through an
 * eventfd when its poll set is out of date. Each pass builds the set under the lock, polls without
 * it, collects the due events under it and posts them after releasing it.
 */
#include "SocketPoller.h"

#include <Zov/Platform/ThreadMessage.h>
#include <Zov/Socket/CAsyncSocketEx.h>
#include <Zov/Socket/SocketErrors.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

namespace Zov::Socket::Detail {

namespace {

// Event in the low 16 bits, error in the high 16, as SocketDispatch::DoCallBack splits them: event
// 0x20 with error 10054 (0x2746) gives 0x27460020.
uint32_t MakeLParam(long event, int error) { return uint32_t(event & 0xFFFF) | uint32_t(error & 0xFFFF) << 16; }

// Reading SO_ERROR also clears it, so it is read only when the event that carries it is posted.
int PendingSocketError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return WSAECONNRESET;
    return SocketErrorFromErrno(error);
}

// Gives the poll events an entry waits for; 0 keeps it out of the poll set. With FD_READ selected,
// a close is found by the read probe in Collect, so it waits until the read is re-armed. Without
// FD_READ, POLLRDHUP alone watches for it.
short Interest(const PollEntry& e) {
    if (e.fd < 0) return 0;
    if (e.listening) return (e.selected & FD_ACCEPT) && e.acceptArmed ? POLLIN : 0;
    short events = 0;
    const bool readSelected = (e.selected & FD_READ) != 0;
    if (readSelected && e.readArmed) {
        events |= POLLIN | POLLRDHUP;
    } else if (!readSelected && (e.selected & FD_CLOSE) && e.closeArmed && !e.hangup) {
        events |= POLLRDHUP;
    }
    // poll reports POLLHUP and POLLERR even unasked, so a hung-up socket must drop these interests
    // or it would wake the loop without end.
    if (!e.hangup && (e.selected & FD_WRITE) && e.writeArmed) events |= POLLOUT;
    if (!e.hangup && (e.selected & FD_OOB) && e.oobArmed) events |= POLLPRI;
    return events;
}

struct Due {
    Zov::Platform::WindowHandle window;
    unsigned int handle;
    uint32_t lParam;
};

thread_local std::vector<Due>* t_due = nullptr;

constexpr auto kUnregisterWait = std::chrono::seconds(10);

}  // namespace

SocketPoller& SocketPoller::Instance() {
    static SocketPoller poller;
    return poller;
}

SocketPoller::SocketPoller() { wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

SocketPoller::~SocketPoller() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    roundBegun_.notify_all();
    Wake();
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) close(wakeFd_);
}

void SocketPoller::Wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
}

uint64_t SocketPoller::Register(const PollEntry& entry) {
    uint64_t id;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Ids are not reused, so a poll result for a removed entry cannot be credited to a newer
        // one with the same descriptor number.
        id = nextId_++;
        entries_[id] = entry;
        if (!thread_.joinable() && !stop_) thread_ = std::thread([this] { Run(); });
    }
    Wake();
    return id;
}

void SocketPoller::Unregister(uint64_t id) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (entries_.erase(id) == 0) return;
    // On the poller's own thread the wait below could not end, since that thread is what advances
    // round_.
    if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) return;
    // The next poll no longer takes the handle; the time-out only guards against a poller that
    // cannot run at all.
    const uint64_t clear = round_ + 1;
    lock.unlock();
    Wake();
    lock.lock();
    // If round_ was 7 at the erase, this waits for 8: that pass builds its set without the entry,
    // and the posts of pass 7 are already done. The caller can then close the descriptor without a
    // running poll still holding it.
    roundBegun_.wait_for(lock, kUnregisterWait, [&] { return round_ >= clear || stop_; });
}

// The change runs under mutex_, so it must not call back into the poller.
bool SocketPoller::Modify(uint64_t id, const std::function<void(PollEntry&)>& change) {
    bool wake;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = entries_.find(id);
        if (it == entries_.end()) return false;
        const short before = Interest(it->second);
        change(it->second);
        wake = Interest(it->second) != before;
    }
    if (wake) Wake();
    return true;
}

// Runs with mutex_ held, so it only gathers events in Run's list; Run posts them later.
void SocketPoller::Collect(PollEntry& e, short revents) {
    auto post = [&](long event, int error) { t_due->push_back({e.window, e.handle, MakeLParam(event, error)}); };
    if (e.listening) {
        if ((revents & (POLLIN | POLLERR | POLLHUP)) && (e.selected & FD_ACCEPT) && e.acceptArmed) {
            e.acceptArmed = false;
            post(FD_ACCEPT, (revents & POLLERR) ? PendingSocketError(e.fd) : 0);
        }
        return;
    }
    const bool readSelected = (e.selected & FD_READ) != 0;
    // Taken before any flag is cleared, so a hang-up found by the probe does not suppress a send
    // event due in the same pass.
    const short interest = Interest(e);
    if ((revents & POLLPRI) && (interest & POLLPRI)) {
        e.oobArmed = false;
        post(FD_OOB, 0);
    }
    if ((interest & POLLIN) && (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
        // Data before the close: the close is raised once a re-armed read finds the end.
        uint8_t probe;
        // The peek leaves the byte for the real receive. A would-block or interrupted result
        // changes nothing, and the next pass polls again.
        const ssize_t n = recv(e.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            e.readArmed = false;
            post(FD_READ, 0);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            const int error = n == 0 ? 0 : SocketErrorFromErrno(errno);
            e.readArmed = false;
            e.hangup = true;
            if ((e.selected & FD_CLOSE) && e.closeArmed) {
                e.closeArmed = false;
                post(FD_CLOSE, error);
            }
        }
    } else if (revents & (POLLRDHUP | POLLHUP | POLLERR)) {
        e.hangup = true;
        // With FD_READ selected nothing is posted here: the probe raises the close after the read
        // is re-armed, once the remaining data is taken.
        if (!readSelected && (e.selected & FD_CLOSE) && e.closeArmed) {
            e.closeArmed = false;
            post(FD_CLOSE, (revents & POLLERR) ? PendingSocketError(e.fd) : 0);
        }
    }
    if ((interest & POLLOUT) && (revents & POLLOUT) && !(revents & (POLLERR | POLLHUP))) {
        e.writeArmed = false;
        post(FD_WRITE, 0);
    }
}

void SocketPoller::Run() {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    std::vector<Due> due;
    t_due = &due;
    for (;;) {
        fds.clear();
        ids.clear();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++round_;
            roundBegun_.notify_all();
            if (stop_) break;
            fds.push_back({wakeFd_, POLLIN, 0});
            // A filler that keeps ids in step with fds, where the wake descriptor holds index 0.
            ids.push_back(0);
            for (const auto& [id, entry] : entries_) {
                const short interest = Interest(entry);
                // Even with no events requested poll would report a hang-up, so idle entries are
                // left out altogether.
                if (interest == 0) continue;
                fds.push_back({entry.fd, interest, 0});
                ids.push_back(id);
            }
        }
        const int ready = poll(fds.data(), nfds_t(fds.size()), -1);
        if (ready < 0) {
            // Out of memory or descriptors for the moment: try again shortly rather than end the
            // notifications of every socket.
            if (errno != EINTR) {
                // Waits at most 10 ms, less if a wake arrives, so a lasting failure does not spin.
                pollfd wake{wakeFd_, POLLIN, 0};
                poll(&wake, 1, 10);
            }
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            // One read resets the counter however many wakes came in; left unread, it would make
            // each later poll return at once.
            [[maybe_unused]] auto read_ = read(wakeFd_, &count, sizeof count);
        }
        due.clear();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                // A handle closed or re-registered since the poll began is not this entry any more.
                const auto it = entries_.find(ids[i]);
                if (it == entries_.end() || it->second.fd != fds[i].fd) continue;
                Collect(it->second, fds[i].revents);
            }
        }
        // A post to a window that has gone fails and the notification is dropped; one for a socket
        // closed meanwhile is dropped by its thread's dispatch.
        for (const Due& d : due) {
            if (d.window == 0) continue;
            Zov::Platform::PostMessage(d.window, Zov::Socket::kSocketEventMessage, Zov::Platform::WParam(d.handle),
                                       Zov::Platform::LParam(d.lParam));
        }
    }
    t_due = nullptr;
}

}  // namespace Zov::Socket::Detail
