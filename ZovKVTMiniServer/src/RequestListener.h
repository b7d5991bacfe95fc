#pragma once
// The broker's listening socket and its clients. Each accepted client is served on a thread of
// its own, at most kMaxClients at a time (further connections wait in the listen backlog); a
// client whose pending bytes pass the limit, that sends a request that cannot be read, or that
// stays silent for kClientIdle is disconnected.

#include "InstanceRegistry.h"

#include <Zov/KVT/CommLayer/MessageRecords.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace Zov::KVT::Broker {

class CRequestListener {
public:
    static constexpr int kMaxClients = 32;
    static constexpr auto kClientIdle = std::chrono::seconds(60);

    // `clientIdle`: how long a client may stay silent before it is disconnected.
    explicit CRequestListener(CInstanceRegistry& registry,
                              std::chrono::milliseconds clientIdle = std::chrono::milliseconds(kClientIdle));
    ~CRequestListener();
    CRequestListener(const CRequestListener&) = delete;
    CRequestListener& operator=(const CRequestListener&) = delete;

    // Listens on the address and port (0: one of the system's choosing). False with the reason in
    // `error` when the socket cannot be set up.
    bool Start(const std::string& address, unsigned port, std::string& error);
    // Closes the listening socket and every client, and waits for their threads.
    void Stop();
    unsigned Port() const { return port_; }

private:
    void AcceptLoop();
    void Serve(int fd);
    void Answer(int fd, const ::RequestKVT_DCMessage& request);

    CInstanceRegistry& registry_;
    const std::chrono::milliseconds clientIdle_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    unsigned port_ = 0;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};

    std::mutex clientsLock_;
    std::condition_variable clientsChanged_;
    std::list<std::thread> clients_;
    std::list<std::thread> finished_;
    std::list<int> clientFds_;
};

}  // namespace Zov::KVT::Broker
