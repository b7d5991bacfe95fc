#pragma once
// The broker's listening socket and its clients, all served by one thread, the broker thread: its
// message loop receives the notifications of every socket, and each request is answered there, in
// the order the requests came, one at a time (a request that starts a runtime holds the others
// meanwhile; a client that sends nothing holds nobody). A client whose request cannot be read,
// whose pending bytes pass kMaxPendingBytes, or that has closed its end is disconnected.

#include "InstanceRegistry.h"

#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Platform/Event.h>
#include <Zov/Platform/ThreadMessage.h>
#include <Zov/Socket/ISocketEventHandler.h>

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Zov::KVT::Broker {

class CRequestListener : public Zov::Socket::ISocketEventHandler {
public:
    explicit CRequestListener(CInstanceRegistry& registry);
    ~CRequestListener() override;
    CRequestListener(const CRequestListener&) = delete;
    CRequestListener& operator=(const CRequestListener&) = delete;

    // Starts the broker thread listening on the address and port (0: one of the system's
    // choosing). False with the reason in `error` when the socket cannot be set up.
    bool Start(const std::string& address, unsigned port, std::string& error);
    // Ends the request being answered (its waits for a started runtime), closes the listening
    // socket and every client, and ends the broker thread.
    void Stop();
    unsigned Port() const { return port_; }
    // Clients connected now.
    size_t ConnectionCount();

    void OnAccept(int error) override;

private:
    class CRequestConnection;
    void Run(const std::string& address, unsigned port, std::string& error, Zov::Platform::Event& ready);
    // Closes the connection and takes it out of the list; it is deleted by a message of its own,
    // once the notification that dropped it has returned.
    void Drop(CRequestConnection* connection);

    CInstanceRegistry& registry_;
    std::atomic<unsigned> port_{0};
    std::atomic<Zov::Platform::ThreadId> loop_{0};
    std::thread thread_;
    // Broker thread only.
    std::unique_ptr<Zov::KVT::Communication::CSocketMfcImpl> socket_;
    std::mutex lock_;  // connections_, dropped_ (ConnectionCount reads on other threads)
    std::list<std::unique_ptr<CRequestConnection>> connections_;
    std::list<std::unique_ptr<CRequestConnection>> dropped_;  // deleted by the next kDeleteConnection
};

}  // namespace Zov::KVT::Broker
