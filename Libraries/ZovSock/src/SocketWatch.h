#pragma once
// A thread's watcher of its event-driven TCP sockets: an epoll set of the sockets registered on
// the thread, which the thread's MessageLoop waits on together with its queue. When a socket has
// a notification due (selected and armed), the loop's wait reports the set readable and the
// watch's window handler raises the notifications through the thread's socket dispatch (see
// Zov/Socket/CAsyncSocketEx.h) on that thread: no other thread polls the sockets and posts their
// events, so a request that arrives at an idle thread wakes that thread alone. Each round raises
// the accepts of the listening sockets first, then what the set reports.
//
// Registrations may be changed and removed from any thread (a send that found the socket full
// re-arms its notification from the sending thread; a socket closed elsewhere leaves the set at
// once, and an epoll set holds no socket open once it has left it).

#include <Zov/Platform/ThreadMessage.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Zov::Socket::Detail {

struct PollEntry {
    int fd = -1;
    unsigned int handle = 0;  // the socket's handle in its thread's dispatch
    long selected = 0;
    bool listening = false;
    bool acceptArmed = true;
    bool readArmed = true;
    bool writeArmed = true;
    bool oobArmed = true;
    bool closeArmed = true;
    // The peer is gone; only a re-armed read may still raise the close notification.
    bool hangup = false;
    // The peer has ended its sending side (the close was raised); answers may still be written
    // to it, so room to send is still watched for, and so is the connection's end altogether (a
    // reset), which raises send once.
    bool readEnded = false;
    uint32_t watched = 0;  // the events the epoll set has for the handle (0: not in the set)
};

// A notification due on a handle: the event in the low word, the error in the high word.
struct PollDue {
    unsigned int handle;
    uint32_t lParam;
};

class SocketWatch {
public:
    // The calling thread's watch, made on first use with the thread's current MessageLoop; null
    // when the thread has no loop (its sockets' notifications are dropped) or no watch can be made.
    static std::shared_ptr<SocketWatch> ForThisThread();
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // Returns the new registration's id (never 0; ids are not reused).
    uint64_t Register(const PollEntry& entry);
    void Unregister(uint64_t id);
    // Changes a registration; false when the id is unknown.
    bool Modify(uint64_t id, const std::function<void(PollEntry&)>& change);
    // Stops raising the listening registration's accept until the pause has passed (no
    // descriptor is left for the client waiting now: watched, it would be reported at once again).
    void PauseAccept(uint64_t id);

    static constexpr std::chrono::milliseconds kAcceptPause{100};

private:
    SocketWatch(int epollFd, Zov::Platform::ThreadId loop);
    // On the owner thread: takes what the epoll set reports and raises the due notifications,
    // accepts first.
    void RaiseDue();
    // Under the lock: the accepts due on the listening registrations, whatever the epoll set would
    // report first. Adds each registration raised to `raised`.
    void CollectAccepts(std::vector<PollDue>& due, std::vector<uint64_t>& raised);
    // Brings the epoll set in line with the entry's armed notifications; under the lock.
    void Apply(uint64_t id, PollEntry& entry);
    // On the owner thread: the accept pause has passed.
    void ResumeAccepts();

    std::mutex mutex_;  // guards entries_, nextId_ and the epoll set's contents
    std::unordered_map<uint64_t, PollEntry> entries_;
    uint64_t nextId_ = 1;
    std::vector<uint64_t> pausedAccepts_;  // listening registrations waiting for the pause to pass
    std::vector<uint64_t> listening_;      // the listening registrations
    const int epollFd_;
    const Zov::Platform::ThreadId loop_;
    std::unique_ptr<Zov::Platform::MessageWindow> window_;  // receives the loop's readiness message
};

}  // namespace Zov::Socket::Detail
