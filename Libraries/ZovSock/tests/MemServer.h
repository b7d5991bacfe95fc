/*
 * Gives a test a peer that runs beside it. The constructor starts the thread and returns once
 * listening has succeeded or failed, so StartError can be asked at once. From then on the thread's
 * loop dispatches socket events: an accept creates a Connection, whose handlers record bytes and
 * the close under m_lock and signal m_changed, on which the Wait methods sleep. The test steers
 * the thread through two atomic flags that the loop looks at on each pass, which keeps the socket
 * calls on the server thread.
 */
#pragma once
// A thread that listens on an in-process port with a message loop of its own and serves each
// accepted connection: records what arrives and, when echoing, sends it straight back.

#include "MessagePump.h"

#include <Zov/Socket/CAsyncMemSocket.h>
#include <Zov/Socket/SocketErrors.h>

#include <sys/socket.h>

#include <atomic>
#include <future>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class MemServer {
public:
    // One accepted connection: the socket together with the handler of its events. It must stay at
    // one address, because the socket's handler and m_accepted both point to it.
    struct Connection : Zov::Socket::ISocketEventHandler {
        MemServer* server = nullptr;
        Zov::Socket::CAsyncMemSocket socket;
        std::vector<uint8_t> received;  // guarded by the server's lock
        // Guarded by the server's lock too; it also ends a WaitReceived that would otherwise wait
        // for more bytes.
        bool closed = false;
        std::vector<uint8_t> echoBacklog;  // bytes not yet taken by a full peer

        void OnReceive(int) override {
            uint8_t buffer[4096];
            const int n = socket.Receive(buffer, sizeof buffer, 0);
            if (n <= 0) return;
            {
                std::lock_guard<std::mutex> guard(server->m_lock);
                received.insert(received.end(), buffer, buffer + n);
            }
            // Signalled after the lock is released, so a woken waiter can take it straight away.
            server->m_changed.notify_all();
            if (server->m_echo) {
                // Queued behind earlier bytes instead of sent directly: if some are still waiting
                // for room, the echo keeps its order.
                echoBacklog.insert(echoBacklog.end(), buffer, buffer + n);
                Flush();
            }
        }
        // Sends from the front until nothing is left or the peer takes no more. After a partial
        // send, say 10 of 30 bytes, the other 20 stay at the front for the next try.
        void Flush() {
            while (!echoBacklog.empty()) {
                const int sent = socket.Send(echoBacklog.data(), int(echoBacklog.size()), 0);
                if (sent <= 0) return;  // the client is full: the loop's idle pass retries
                echoBacklog.erase(echoBacklog.begin(), echoBacklog.begin() + sent);
            }
        }
        void OnClose(int) override {
            {
                std::lock_guard<std::mutex> guard(server->m_lock);
                closed = true;
            }
            server->m_changed.notify_all();
        }
    };

    MemServer(uint32_t port, bool echo, int backlog = 64) : m_echo(echo) {
        std::promise<int> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, port, backlog, &ready] {
            // Declared first, so it outlives the handler and is still there when the sockets are
            // closed at the end of the thread.
            Zov::Platform::MessageLoop loop;
            struct Listener : Zov::Socket::ISocketEventHandler {
                MemServer* server;
                void OnAccept(int) override { server->AcceptOne(); }
            } handler;
            handler.server = this;
            m_listener.SetEventHandler(&handler);
            const bool ok = m_listener.Create(port, SOCK_STREAM, Zov::Socket::FD_ACCEPT | Zov::Socket::FD_READ |
                                                                    Zov::Socket::FD_CLOSE,
                                              u"localhost") == 1 &&
                            m_listener.Listen(backlog) == 1;
            // `ready` is a local of the constructor, captured by reference; the constructor waits
            // for this value. After a failure the loop below still runs until the destructor stops
            // it.
            ready.set_value(ok ? 0 : Zov::Socket::GetLastSocketError());
            while (!m_stop) {
                Zov::Platform::Message message;
                // The short limit bounds how long an idle thread takes to notice a stop, a close
                // request or room for a backlog.
                if (loop.GetMessage(message, std::chrono::milliseconds(5)) ==
                    Zov::Platform::MessageLoop::WaitResult::Message)
                    loop.Dispatch(message);
                if (m_echo)
                    for (auto& c : m_connections) c->Flush();
                // The exchange takes the request back, so one call closes the connections accepted
                // so far and later ones stay open.
                if (m_closeAll.exchange(false))
                    for (auto& c : m_connections) c->socket.Close();
            }
            m_listener.Close();
            m_connections.clear();
        });
        m_startError = started.get();
    }
    ~MemServer() {
        // Set before the join, which would otherwise wait for a loop that does not end.
        m_stop = true;
        m_thread.join();
    }

    int StartError() const { return m_startError; }
    std::thread::id ThreadId() const { return m_thread.get_id(); }

    // Waits until connection `index` has received `count` bytes (or closed); a copy of them.
    std::vector<uint8_t> WaitReceived(size_t index, size_t count,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> guard(m_lock);
        // On a timeout the result is whatever has arrived, possibly less than `count`, and it is
        // empty when that connection was not accepted. Callers have to check the size.
        m_changed.wait_for(guard, timeout, [&] {
            return m_accepted.size() > index && (m_accepted[index]->received.size() >= count || m_accepted[index]->closed);
        });
        return m_accepted.size() > index ? m_accepted[index]->received : std::vector<uint8_t>{};
    }
    bool WaitClosed(size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout,
                                  [&] { return m_accepted.size() > index && m_accepted[index]->closed; });
    }
    // Only leaves a request and returns; the sockets are closed on a later pass of the server's
    // loop.
    void CloseConnections() { m_closeAll = true; }

private:
    void AcceptOne() {
        auto connection = std::make_unique<Connection>();
        connection->server = this;
        // Set before the accept, so the handler is in place for the first event of the new
        // connection.
        connection->socket.SetEventHandler(connection.get());
        if (m_listener.Accept(&connection->socket, nullptr, nullptr) != 1) return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The raw pointer stays good when the owner moves into the list below: only the
            // unique_ptr moves, not the Connection.
            m_accepted.push_back(connection.get());
        }
        m_connections.push_back(std::move(connection));
        // Bytes that came before the accept are announced by then; read them at once.
        m_changed.notify_all();
    }

    const bool m_echo;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closeAll{false};
    int m_startError = 0;
    Zov::Socket::CAsyncMemSocket m_listener;
    std::list<std::unique_ptr<Connection>> m_connections;  // owned by the server thread
    std::mutex m_lock;
    std::condition_variable m_changed;
    // In order of acceptance; the `index` of the Wait methods counts in it.
    std::vector<Connection*> m_accepted;  // guarded by m_lock
    std::thread m_thread;
};
