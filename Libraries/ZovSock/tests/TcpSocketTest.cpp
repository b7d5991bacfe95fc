// The event-driven TCP socket: notifications on the owner thread, re-arming, loopback binding,
// moving a socket between threads, and Winsock-style results.
#include "TcpClient.h"
#include "MessagePump.h"

#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Socket/SocketErrors.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Zov::KVT::Communication::CSocketMfcImpl;
using namespace Zov::Socket;
using namespace std::chrono_literals;

namespace {

struct Event {
    std::string kind;
    int error;
    std::thread::id thread;
};

class TcpRecorder : public ISocketEventHandler {
public:
    std::vector<Event> events;
    std::function<void()> onAccept;
    std::function<void()> onReceive;
    void OnAccept(int e) override {
        events.push_back({"accept", e, std::this_thread::get_id()});
        if (onAccept) onAccept();
    }
    void OnClose(int e) override { events.push_back({"close", e, std::this_thread::get_id()}); }
    void OnReceive(int e) override {
        events.push_back({"receive", e, std::this_thread::get_id()});
        if (onReceive) onReceive();
    }
    void OnSend(int e) override { events.push_back({"send", e, std::this_thread::get_id()}); }
    int Count(const std::string& kind) const {
        int n = 0;
        for (const Event& e : events) n += e.kind == kind;
        return n;
    }
};

uint16_t PortOf(CSocketMfcImpl& socket) {
    sockaddr_in local{};
    int length = sizeof local;
    EXPECT_EQ(socket.GetSockName(reinterpret_cast<sockaddr*>(&local), &length), 1);
    return ntohs(local.sin_port);
}

class TcpSocket : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ACCEPT, nullptr), 1);
        ASSERT_EQ(listener.Listen(5), 1);
        listener.SetEventHandler(&listenerEvents);
        listenerEvents.onAccept = [this] {
            accepted = std::make_unique<CSocketMfcImpl>();
            accepted->SetEventHandler(&connectionEvents);
            acceptResult = listener.Accept(accepted.get(), nullptr, nullptr);
        };
        port = PortOf(listener);
    }

    // Connects a client and runs the loop until the connection is accepted.
    std::unique_ptr<TcpClient> ConnectClient() {
        auto client = std::make_unique<TcpClient>(port);
        EXPECT_TRUE(client->Connected());
        EXPECT_TRUE(PumpUntil(loop, [this] { return accepted != nullptr; }));
        return client;
    }

    Zov::Platform::MessageLoop loop;
    CSocketMfcImpl listener;
    TcpRecorder listenerEvents;
    TcpRecorder connectionEvents;
    std::unique_ptr<CSocketMfcImpl> accepted;
    int acceptResult = 0;
    uint16_t port = 0;
};

TEST_F(TcpSocket, ListensOnLoopbackByDefault) {
    sockaddr_in local{};
    int length = sizeof local;
    ASSERT_EQ(listener.GetSockName(reinterpret_cast<sockaddr*>(&local), &length), 1);
    EXPECT_EQ(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
}

TEST(TcpSocketSettings, ListenAddressSettingChangesTheDefault) {
    Zov::Platform::MessageLoop loop;
    setenv("ZOV_LISTEN_ADDRESS", "0.0.0.0", 1);
    CSocketMfcImpl any;
    const int created = any.Create(0, SOCK_STREAM, 0, nullptr);
    unsetenv("ZOV_LISTEN_ADDRESS");
    ASSERT_EQ(created, 1);
    sockaddr_in local{};
    int length = sizeof local;
    ASSERT_EQ(any.GetSockName(reinterpret_cast<sockaddr*>(&local), &length), 1);
    EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_ANY));

    CSocketMfcImpl named;
    ASSERT_EQ(named.Create(0, SOCK_STREAM, 0, u" LocalHost "), 1);
    CSocketMfcImpl bad;
    EXPECT_EQ(bad.Create(0, SOCK_STREAM, 0, u"no.such.host"), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEADDRNOTAVAIL);
}

TEST_F(TcpSocket, AcceptReceiveAndCloseArriveOnTheCreatingThread) {
    auto client = ConnectClient();
    ASSERT_EQ(acceptResult, 1);
    ASSERT_EQ(accepted->AsyncSelect(FD_READ | FD_CLOSE), 1);
    ASSERT_TRUE(client->Send({1, 2, 3}));
    std::vector<uint8_t> got;
    connectionEvents.onReceive = [&] {
        uint8_t buffer[16];
        const int n = accepted->Receive(buffer, sizeof buffer, 0);
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
    };
    ASSERT_TRUE(PumpUntil(loop, [&] { return got.size() == 3; }));
    client->Close();
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("close") == 1; }));
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
    for (const Event& e : listenerEvents.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
    for (const Event& e : connectionEvents.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
    EXPECT_EQ(connectionEvents.events.back().error, 0);
}

// However many connections of the thread have data waiting, a client waiting at a listener is
// accepted first in the next round of notifications: the listening sockets are looked at before
// what the thread's set reports, which would report this listener behind every connection that
// became ready before it.
TEST_F(TcpSocket, AWaitingClientIsAcceptedBeforeTheReadsDueWithIt) {
    constexpr size_t kBusy = 100;
    std::vector<std::unique_ptr<TcpClient>> clients;
    std::vector<std::unique_ptr<CSocketMfcImpl>> busy;
    TcpRecorder reads;
    std::vector<std::string> order;  // the accepts and reads raised, in their order
    reads.onReceive = [&] { order.push_back("receive"); };
    listenerEvents.onAccept = [&] {
        order.push_back("accept");
        auto socket = std::make_unique<CSocketMfcImpl>();
        socket->SetEventHandler(&reads);
        if (listener.Accept(socket.get(), nullptr, nullptr) == 1 && socket->AsyncSelect(FD_READ) == 1)
            busy.push_back(std::move(socket));
    };
    for (size_t i = 0; i < kBusy; ++i) {
        clients.push_back(std::make_unique<TcpClient>(port));
        ASSERT_TRUE(clients.back()->Connected());
        ASSERT_TRUE(PumpUntil(loop, [&] { return busy.size() == i + 1; }));
    }
    // Nothing is due now (the set forgets what it reported before).
    loop.ProcessPending();
    // Every connection has data, and then a client waits at the listener.
    for (auto& client : clients) ASSERT_TRUE(client->Send({1}));
    for (auto& socket : busy) {
        pollfd data{int(socket->GetHandle()), POLLIN, 0};
        ASSERT_EQ(poll(&data, 1, 5000), 1);
    }
    TcpClient newcomer(port);
    ASSERT_TRUE(newcomer.Connected());
    pollfd waiting{int(listener.GetHandle()), POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 5000), 1);

    order.clear();
    ASSERT_TRUE(PumpUntil(loop, [&] { return busy.size() == kBusy + 1; }));
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "accept") << std::count(order.begin(), order.end(), "receive")
                                       << " reads were raised before it";
}

TEST_F(TcpSocket, ReadIsRaisedAgainOnlyAfterAReceive) {
    auto client = ConnectClient();
    ASSERT_EQ(accepted->AsyncSelect(FD_READ | FD_CLOSE), 1);
    ASSERT_TRUE(client->Send({1}));
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("receive") == 1; }));
    ASSERT_TRUE(client->Send({2}));
    PumpFor(loop, 100ms);
    EXPECT_EQ(connectionEvents.Count("receive"), 1) << "no second notification before a Receive";
    uint8_t one;
    ASSERT_EQ(accepted->Receive(&one, 1, 0), 1);
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("receive") == 2; }));
}

TEST_F(TcpSocket, CloseIsRaisedOnlyAfterTheDataWasRead) {
    auto client = ConnectClient();
    ASSERT_EQ(accepted->AsyncSelect(FD_READ | FD_CLOSE), 1);
    ASSERT_TRUE(client->Send({7, 7}));
    client->Close();
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("receive") == 1; }));
    PumpFor(loop, 100ms);
    EXPECT_EQ(connectionEvents.Count("close"), 0);
    uint8_t buffer[8];
    EXPECT_EQ(accepted->Receive(buffer, sizeof buffer, 0), 2);
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("close") == 1; }));
}

// A peer that ends right after sending: a handler that receives as each read arrives gets every
// byte, in order, before the one close, also when the data takes several reads.
TEST_F(TcpSocket, DataSentRightBeforeTheEndIsReadBeforeTheClose) {
    struct Case {
        const char* name;
        size_t bytes;
        int readSize;
        bool shutsSendingOnly;
    };
    for (const Case& c : {Case{"one read, close", 10, 64, false}, Case{"byte by byte, close", 10, 1, false},
                          Case{"many reads, close", 20000, 4096, false},
                          Case{"many reads, sending side shut", 20000, 4096, true}}) {
        SCOPED_TRACE(c.name);
        accepted.reset();
        connectionEvents.events.clear();
        auto client = ConnectClient();
        ASSERT_EQ(accepted->AsyncSelect(FD_READ | FD_CLOSE), 1);
        std::vector<uint8_t> got;
        connectionEvents.onReceive = [&] {
            std::vector<uint8_t> buffer(size_t(c.readSize));
            const int n = accepted->Receive(buffer.data(), c.readSize, 0);
            if (n > 0) got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        };
        std::vector<uint8_t> sent(c.bytes);
        for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i * 7);
        ASSERT_TRUE(client->Send(sent));
        if (c.shutsSendingOnly)
            shutdown(client->Fd(), SHUT_WR);
        else
            client->Close();
        ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("close") == 1; }));
        PumpFor(loop, 20ms);
        EXPECT_EQ(got, sent);
        EXPECT_EQ(connectionEvents.Count("close"), 1);
        EXPECT_EQ(connectionEvents.events.back().kind, "close") << "nothing after the close";
        EXPECT_EQ(connectionEvents.events.back().error, 0);
        for (const Event& e : connectionEvents.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
        connectionEvents.onReceive = nullptr;
    }
}

TEST_F(TcpSocket, NotificationsOfAClosedSocketAreDropped) {
    auto client = ConnectClient();
    ASSERT_EQ(accepted->AsyncSelect(FD_READ | FD_CLOSE), 1);
    ASSERT_TRUE(client->Send({1}));
    // Take the read notification off the queue, close the socket, then dispatch it.
    Zov::Platform::Message message;
    ASSERT_EQ(loop.GetMessage(message, 5s), Zov::Platform::MessageLoop::WaitResult::Message);
    ASSERT_EQ(message.message, Zov::KVT::Communication::kSocketNotificationMessage);
    accepted->Close();
    loop.Dispatch(message);
    PumpFor(loop, 50ms);
    EXPECT_EQ(connectionEvents.Count("receive"), 0);
}

TEST_F(TcpSocket, FullSocketRaisesSendWhenItHasRoomAgain) {
    auto client = ConnectClient();
    ASSERT_EQ(accepted->AsyncSelect(FD_WRITE), 1);
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("send") == 1; })) << "first send notification";
    const int size = 4096;
    ASSERT_EQ(accepted->SetSockOpt(SO_SNDBUF, &size, sizeof size, SOL_SOCKET), 1);
    std::vector<uint8_t> block(65536, 0x5A);
    size_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        const int n = accepted->Send(block.data(), int(block.size()), 0);
        if (n < 0) break;
        total += size_t(n);
    }
    EXPECT_EQ(GetLastSocketError(), WSAEWOULDBLOCK);
    EXPECT_EQ(client->Receive(total).size(), total);
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("send") == 2; }));
}

TEST_F(TcpSocket, DetachedSocketNotifiesTheThreadThatAttachesIt) {
    auto client = ConnectClient();
    ASSERT_EQ(accepted->AsyncSelect(FD_READ | FD_CLOSE), 1);
    const unsigned int handle = accepted->Detach();
    ASSERT_NE(handle, INVALID_SOCKET);

    std::thread::id workerId;
    std::atomic<bool> attached{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        Zov::Platform::MessageLoop workerLoop;
        workerId = std::this_thread::get_id();
        EXPECT_EQ(accepted->Attach(handle, FD_READ | FD_CLOSE), 1);
        attached = true;
        PumpUntil(workerLoop, [&] { return connectionEvents.Count("receive") == 1; });
        uint8_t byte;
        accepted->Receive(&byte, 1, 0);
        done = true;
    });
    while (!attached) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(client->Send({9}));
    worker.join();
    PumpFor(loop, 50ms);
    ASSERT_TRUE(done);
    ASSERT_EQ(connectionEvents.Count("receive"), 1);
    EXPECT_EQ(connectionEvents.events[0].thread, workerId);
}

// The peer's end is seen while the bytes it sent before still wait to be read, and asking does
// not take them. A reset is told apart from an end: a peer that closed is found reset once it
// has answered a write, one that only shut its sending side is not.
TEST_F(TcpSocket, PeerClosedIsSeenBeforeItsDataIsRead) {
    enum class Peer { StaysOpen, ShutsSending, Closes, Resets };
    struct Case {
        const char* name;
        Peer peer;
        bool closed;
        bool reset;
        bool resetAfterAWrite;
    };
    for (const Case& c : {Case{"stays open", Peer::StaysOpen, false, false, false},
                          Case{"shuts its sending side", Peer::ShutsSending, true, false, false},
                          Case{"closes", Peer::Closes, true, false, true}, Case{"resets", Peer::Resets, true, true, true}}) {
        SCOPED_TRACE(c.name);
        accepted.reset();
        auto client = ConnectClient();
        ASSERT_TRUE(client->Send({4, 2}));
        uint8_t buffer[8];
        ASSERT_TRUE(PumpUntil(loop, [&] { return accepted->Receive(buffer, sizeof buffer, MSG_PEEK) == 2; }));
        switch (c.peer) {
        case Peer::StaysOpen: break;
        case Peer::ShutsSending: shutdown(client->Fd(), SHUT_WR); break;
        case Peer::Closes: client->Close(); break;
        case Peer::Resets: {
            const linger abort{1, 0};
            setsockopt(client->Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            client->Close();
            break;
        }
        }
        if (c.closed) {
            EXPECT_TRUE(PumpUntil(loop, [&] { return accepted->HasPeerClosed(); }));
        } else {
            EXPECT_FALSE(accepted->HasPeerClosed());
        }
        EXPECT_EQ(accepted->HasPeerReset(), c.reset);
        if (c.peer != Peer::Resets) {
            EXPECT_EQ(accepted->Receive(buffer, sizeof buffer, 0), 2);
        }
        const uint8_t answer = 1;
        accepted->Send(&answer, 1, 0);
        if (c.resetAfterAWrite) {
            EXPECT_TRUE(PumpUntil(loop, [&] { return accepted->HasPeerReset(); }));
        } else {
            PumpFor(loop, 20ms);
            EXPECT_FALSE(accepted->HasPeerReset());
        }
    }
}

// After the peer shut its sending side (the close was raised), a full socket still raises send
// when it has room again: the peer still reads. When the peer then resets, a send that waits
// for room is raised as well, and its next attempt fails.
TEST_F(TcpSocket, SendIsRaisedAfterThePeerEndedItsSending) {
    auto client = ConnectClient();
    ASSERT_EQ(accepted->AsyncSelect(FD_READ | FD_WRITE | FD_CLOSE), 1);
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("send") == 1; })) << "first send notification";
    shutdown(client->Fd(), SHUT_WR);
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("close") == 1; }));
    EXPECT_EQ(connectionEvents.events.back().error, 0);
    const int size = 4096;
    ASSERT_EQ(accepted->SetSockOpt(SO_SNDBUF, &size, sizeof size, SOL_SOCKET), 1);
    std::vector<uint8_t> block(65536, 0x5A);
    const auto fill = [&] {
        size_t total = 0;
        for (int i = 0; i < 1000; ++i) {
            const int n = accepted->Send(block.data(), int(block.size()), 0);
            if (n < 0) break;
            total += size_t(n);
        }
        return total;
    };
    const size_t total = fill();
    EXPECT_EQ(GetLastSocketError(), WSAEWOULDBLOCK);
    EXPECT_EQ(client->Receive(total).size(), total);
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("send") == 2; }));

    fill();
    EXPECT_EQ(GetLastSocketError(), WSAEWOULDBLOCK);
    const linger abort{1, 0};
    setsockopt(client->Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    client->Close();
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("send") == 3; }));
    EXPECT_EQ(accepted->Send(block.data(), int(block.size()), 0), SOCKET_ERROR);
    EXPECT_NE(GetLastSocketError(), WSAEWOULDBLOCK);
    EXPECT_EQ(connectionEvents.Count("close"), 1);
}

// A peer that shut its sending side (the close was raised) and then resets raises send once
// more, also while no send waits for room: the owner's next attempt, or HasPeerReset, tells it
// that the peer has gone. The close is not raised again.
TEST_F(TcpSocket, AResetAfterThePeerEndedItsSendingRaisesSendOnce) {
    auto client = ConnectClient();
    ASSERT_EQ(accepted->AsyncSelect(FD_READ | FD_WRITE | FD_CLOSE), 1);
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("send") == 1; }));
    shutdown(client->Fd(), SHUT_WR);
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("close") == 1; }));
    PumpFor(loop, 20ms);
    EXPECT_EQ(connectionEvents.Count("send"), 1) << "the end of sending alone raises no send";
    EXPECT_FALSE(accepted->HasPeerReset());
    const linger abort{1, 0};
    setsockopt(client->Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    client->Close();
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("send") == 2; }));
    EXPECT_TRUE(accepted->HasPeerReset());
    const uint8_t byte = 1;
    EXPECT_EQ(accepted->Send(&byte, 1, 0), SOCKET_ERROR);
    PumpFor(loop, 20ms);
    EXPECT_EQ(connectionEvents.Count("send"), 2);
    EXPECT_EQ(connectionEvents.Count("close"), 1);
}

TEST_F(TcpSocket, AcceptNeedsATcpTarget) {
    EXPECT_EQ(listener.Accept(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastSocketError(), WSAENOTSOCK);
}

TEST_F(TcpSocket, PortInUseIsReported) {
    CSocketMfcImpl second;
    EXPECT_EQ(second.Create(port, SOCK_STREAM, 0, nullptr), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEADDRINUSE);
}

TEST_F(TcpSocket, AClosedListenerLetsItsPortGoAtOnce) {
    // The thread's watch has the listener in its set; a closed listener must not stay there and keep
    // the port listening (a connect would be taken) or bound (a restart on it would fail).
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        listener.Close();
        EXPECT_FALSE(TcpClient(port).Connected());
        ASSERT_EQ(listener.Create(port, SOCK_STREAM, FD_ACCEPT, nullptr), 1) << GetLastSocketError();
        ASSERT_EQ(listener.Listen(5), 1);
    }
}

TEST(TcpSocketResults, OperationsWithoutHandleFailWithNotSocket) {
    CSocketMfcImpl socket;
    uint8_t b = 0;
    EXPECT_EQ(socket.Send(&b, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(GetLastSocketError(), WSAENOTSOCK);
    EXPECT_EQ(socket.Receive(&b, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(socket.Listen(1), 0);
    EXPECT_EQ(socket.AsyncSelect(FD_READ), 0);
    EXPECT_EQ(socket.Detach(), INVALID_SOCKET);
    unsigned long on = 1;
    EXPECT_EQ(socket.IOCtl(long(FIONBIO), &on), 0);
    EXPECT_EQ(socket.Attach(INVALID_SOCKET, 0), 0);
    EXPECT_FALSE(socket.HasPeerClosed());
}

TEST(TcpSocketResults, ReceiveOnEmptyNonBlockingSocketWouldBlock) {
    Zov::Platform::MessageLoop loop;
    CSocketMfcImpl listener;
    ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ACCEPT, nullptr), 1);
    ASSERT_EQ(listener.Listen(1), 1);
    TcpClient client(PortOf(listener));
    CSocketMfcImpl accepted;
    ASSERT_TRUE(PumpUntil(loop, [&] { return listener.Accept(&accepted, nullptr, nullptr) == 1; }));
    ASSERT_EQ(accepted.AsyncSelect(FD_READ), 1);
    uint8_t b;
    EXPECT_EQ(accepted.Receive(&b, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(GetLastSocketError(), WSAEWOULDBLOCK);
    unsigned long off = 0;
    EXPECT_EQ(accepted.IOCtl(long(FIONBIO), &off), 0) << "blocking mode needs the notifications off";
    EXPECT_EQ(GetLastSocketError(), WSAEINVAL);
}

// A thread whose loop can get no watch for its sockets (no descriptor left) refuses the socket:
// kept, it would never raise a notification. Once descriptors are there again, sockets work.
TEST(TcpSocketResults, NoDescriptorForTheThreadsWatchRefusesTheSocket) {
    std::thread([] {
        Zov::Platform::MessageLoop loop;
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
        // New descriptors take the lowest free number: room for the socket, none for the watch.
        const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lowest, 0);
        close(lowest);
        rlimit tight = old;
        tight.rlim_cur = rlim_t(lowest) + 1;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        CSocketMfcImpl refused;
        const int created = refused.Create(0, SOCK_STREAM, FD_ACCEPT, nullptr);
        const int error = GetLastSocketError();
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
        EXPECT_EQ(created, 0);
        EXPECT_EQ(error, WSAEMFILE);
        EXPECT_EQ(refused.GetHandle(), INVALID_SOCKET) << "the descriptor is not kept";

        CSocketMfcImpl listener;
        TcpRecorder events;
        listener.SetEventHandler(&events);
        ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ACCEPT, nullptr), 1);
        ASSERT_EQ(listener.Listen(1), 1);
        TcpClient client(PortOf(listener));
        EXPECT_TRUE(PumpUntil(loop, [&] { return events.Count("accept") == 1; }));
    }).join();
}

// At the process's descriptor limit a listener refuses its clients: each is closed at once (not
// left waiting) and the listener reports the next client, not the same one again and again. Its
// last descriptors are kept in reserve: a client that would take one of them is refused too.
TEST(TcpSocketResults, AListenerAtTheDescriptorLimitClosesItsClientsAndGoesOn) {
    struct Case {
        const char* name;
        rlim_t room;   // descriptors the limit leaves from the lowest free one on
        int expected;  // Accept's error (0: taken)
    };
    const rlim_t reserve = CSocketMfcImpl::kDescriptorReserve;
    for (const Case& c : {Case{"no descriptor left", 0, WSAEMFILE}, Case{"only the reserve left", reserve, WSAEMFILE},
                          Case{"one more than the reserve", reserve + 1, 0}}) {
        SCOPED_TRACE(c.name);
        std::thread([&c] {
            Zov::Platform::MessageLoop loop;
            CSocketMfcImpl listener;
            TcpRecorder events;
            listener.SetEventHandler(&events);
            ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ACCEPT, nullptr), 1);
            ASSERT_EQ(listener.Listen(8), 1);
            std::vector<int> results;
            events.onAccept = [&] {
                CSocketMfcImpl taken;
                results.push_back(listener.Accept(&taken, nullptr, nullptr) == 1 ? 0 : GetLastSocketError());
            };
            {
                // One client taken first: with no descriptor left the undefined-behaviour sanitizer
                // can check no type it has not seen yet (it reads memory through a pipe).
                TcpClient warmUp(PortOf(listener));
                ASSERT_TRUE(PumpUntil(loop, [&] { return results.size() == 1; }));
                ASSERT_EQ(results.front(), 0);
                results.clear();
                events.events.clear();
            }
            // The clients' own descriptors are made before the limit is lowered.
            TcpClient first(PortOf(listener));
            TcpClient second(PortOf(listener));
            ASSERT_TRUE(first.Connected() && second.Connected());
            // Descriptors taken up to 256, where the reserve is whole (below, it is an eighth).
            std::vector<int> fillers;
            int lowest = -1;
            while ((lowest = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && lowest < 256) fillers.push_back(lowest);
            ASSERT_GE(lowest, 0);
            close(lowest);
            rlimit old{};
            ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
            rlimit tight = old;
            tight.rlim_cur = rlim_t(lowest) + c.room;
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
            const bool both = PumpUntil(loop, [&] { return results.size() >= 2; });
            PumpFor(loop, 100ms);  // a client reported again would show now
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
            for (const int filler : fillers) close(filler);
            EXPECT_TRUE(both);
            EXPECT_EQ(results, std::vector<int>(2, c.expected));
            EXPECT_EQ(events.Count("accept"), 2);
            // Both clients find their connection closed (refused, or taken and closed with `taken`).
            for (TcpClient* client : {&first, &second}) {
                uint8_t byte = 0;
                EXPECT_EQ(recv(client->Fd(), &byte, 1, MSG_DONTWAIT), 0);
            }
        }).join();
    }
}

}  // namespace
