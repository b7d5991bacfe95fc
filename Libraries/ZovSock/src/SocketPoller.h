#pragma once
// The process's watcher of event-driven TCP sockets: one thread that polls every registered
// handle for the notifications that are selected and armed, and posts each due notification to
// the notification window of the socket's owner thread (see Zov/Socket/CAsyncSocketEx.h).

#include <Zov/Platform/ThreadMessage.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace Zov::Socket::Detail {

struct PollEntry {
    int fd = -1;
    Zov::Platform::WindowHandle window = 0;  // of the owner thread (0: none, notifications dropped)
    unsigned int handle = 0;                 // the socket's handle in that thread's dispatch
    long selected = 0;
    bool listening = false;
    bool acceptArmed = true;
    bool readArmed = true;
    bool writeArmed = true;
    bool oobArmed = true;
    bool closeArmed = true;
    // The peer is gone; only a re-armed read may still raise the close notification.
    bool hangup = false;
};

class SocketPoller {
public:
    static SocketPoller& Instance();
    ~SocketPoller();

    // Returns the new registration's id (never 0; ids are not reused).
    uint64_t Register(const PollEntry& entry);
    // Removes a registration and waits until the poller has left any poll that watched its
    // handle: such a poll holds the socket open, so a listening port would keep accepting and
    // could not be bound again, and a closed connection would not reach its peer.
    void Unregister(uint64_t id);
    // Changes a registration under the lock and wakes the poller; false when the id is unknown.
    bool Modify(uint64_t id, const std::function<void(PollEntry&)>& change);

    std::mutex& Lock() { return mutex_; }

private:
    SocketPoller();
    void Run();
    void Wake();
    // Works out the notifications due for one handle from poll's result; called under the lock.
    void Collect(PollEntry& entry, short revents);

    std::mutex mutex_;
    std::unordered_map<uint64_t, PollEntry> entries_;
    uint64_t nextId_ = 1;
    // Polls begun so far; each takes the handles registered when it begins.
    uint64_t round_ = 0;
    std::condition_variable roundBegun_;
    int wakeFd_ = -1;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace Zov::Socket::Detail
