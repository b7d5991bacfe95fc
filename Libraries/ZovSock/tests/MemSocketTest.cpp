// In-process memory sockets: connecting through the port registry, data in both directions,
// closing, full buffers, accepting and socket options.
#include "MemServer.h"
#include "MemSocketTesting.h"
#include "MessagePump.h"

#include <Zov/Platform/Event.h>
#include <Zov/Socket/CAsyncMemSocket.h>
#include <Zov/Socket/CMemSocket.h>
#include <Zov/Socket/CSocketManager.h>
#include <Zov/Socket/SocketErrors.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

using namespace Zov::Socket;
using namespace std::chrono_literals;

namespace {

// Each byte depends on its index and the seed, so lost, repeated or shifted bytes show up in a
// comparison. i * 131 alone repeats every 256 bytes as a uint8_t; the xor with i >> 8 makes the
// blocks differ. With seed 1, byte 0 is 7 and byte 256 is 7 ^ 1 = 6.
std::vector<uint8_t> Pattern(size_t count, uint32_t seed) {
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = uint8_t((i * 131 + seed * 7) ^ (i >> 8));
    return v;
}

// Repeats Send because one call may store fewer bytes than it was given. A result of 0 counts as
// failure like SOCKET_ERROR, which keeps the loop from spinning on a full buffer. The time-out, in
// seconds, applies to each Send and not to the whole transfer; empty data succeeds without a call.
bool SendAll(CMemSocket& socket, const std::vector<uint8_t>& data, int timeout = 10) {
    size_t sent = 0;
    while (sent < data.size()) {
        const int n = socket.Send(data.data() + sent, int(data.size() - sent), 0, timeout);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

// Keeps the notifications in the order they came. The vector has no lock, so a Recorder must be
// filled and read on the same thread, the one that pumps the message loop.
class Recorder : public ISocketEventHandler {
public:
    std::vector<std::string> events;
    // Runs inside OnAccept, after the event is recorded, so a test can accept from within the
    // notification itself.
    std::function<void()> onAccept;
    void OnAccept(int) override {
        events.push_back("accept");
        if (onAccept) onAccept();
    }
    void OnReceive(int) override { events.push_back("receive"); }
    void OnClose(int) override { events.push_back("close"); }
    int Count(const std::string& kind) const { return int(std::count(events.begin(), events.end(), kind)); }
};

TEST(MemSocketConnect, RefusedAndInvalidTargetsAreReported) {
    CMemSocket client;
    const struct {
        const char16_t* host;
        unsigned int port;
        int error;
    } cases[] = {
        {u"localhost", 41999, WSAECONNREFUSED},   // nobody listens
        {nullptr, 41999, WSAEDESTADDRREQ},
        {u"127.0.0.2", 41999, WSAEADDRNOTAVAIL},  // only the named loopback address
        {u"example.org", 41999, WSAEADDRNOTAVAIL},
    };
    // The same client is used for every row, so a refused Connect must leave the socket fit for
    // another try.
    for (const auto& c : cases) {
        EXPECT_EQ(client.Connect(c.host, c.port, 5), 0);
        EXPECT_EQ(GetLastSocketError(), c.error);
    }
    uint8_t b = 0;
    EXPECT_EQ(client.Send(&b, 1, 0, 0), SOCKET_ERROR);
    EXPECT_EQ(GetLastSocketError(), WSAENOTCONN);
    EXPECT_EQ(client.Receive(&b, 1, 0, 0), SOCKET_ERROR);
    EXPECT_EQ(GetLastSocketError(), WSAENOTCONN);
    // This function hands back the error code as its result, where the socket methods return 0 or
    // SOCKET_ERROR and leave the code to GetLastSocketError.
    EXPECT_EQ(fn_ZovSocket_ConnectTo(41999, nullptr), WSAENOTSOCK);
}

TEST(MemSocketConnect, LocalHostInAnyCaseWithBlanksConnects) {
    // With true the server sends back what it receives, which the comparison at the end relies on.
    MemServer server(42001, true);
    ASSERT_EQ(server.StartError(), 0);
    CMemSocket client;
    ASSERT_EQ(client.Connect(u" LOCALHOST ", 42001, 5), 1);
    // The second Connect fails but must not harm the existing connection; the echo below still
    // runs over it.
    EXPECT_EQ(client.Connect(u"localhost", 42001, 5), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEISCONN);
    const auto data = Pattern(100, 1);
    ASSERT_TRUE(SendAll(client, data));
    std::vector<uint8_t> echoed(data.size());
    // The echo may arrive in pieces; ReceiveForceLength waits for all 100 bytes where a plain
    // Receive could return with the first piece.
    EXPECT_EQ(client.ReceiveForceLength(echoed.data(), int(echoed.size()), 0, 5), int(data.size()));
    EXPECT_EQ(echoed, data);
}

TEST(MemSocketPorts, PortsInUseAndLifecycle) {
    // Declared before the sockets so that it is destroyed after them.
    Zov::Platform::MessageLoop loop;
    CAsyncMemSocket first;
    ASSERT_EQ(first.Create(42010, SOCK_STREAM, FD_ACCEPT, nullptr), 1);
    EXPECT_EQ(first.Create(42011, SOCK_STREAM, FD_ACCEPT, nullptr), 0) << "already created";
    EXPECT_EQ(GetLastSocketError(), WSAEINVAL);
    CAsyncMemSocket second;
    // Create already claims the port: this fails although the first socket has not called Listen
    // yet. The third socket below meets the same error once it listens.
    EXPECT_EQ(second.Create(42010, SOCK_STREAM, FD_ACCEPT, nullptr), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEADDRINUSE);
    ASSERT_EQ(first.Listen(5), 1);
    CAsyncMemSocket third;
    EXPECT_EQ(third.Create(42010, SOCK_STREAM, FD_ACCEPT, nullptr), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEADDRINUSE);
    CAsyncMemSocket unbound;
    // Listen needs a port from Create; without one it reports WSAEINVAL.
    EXPECT_EQ(unbound.Listen(1), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEINVAL);
    EXPECT_EQ(fn_ZovSocket_AddSocketListen(nullptr), WSAENOTSOCK);
    // A second listen on a port someone listens on.
    CAsyncMemSocket fourth;
    // Create claims the port without listening on it, so the first direct registration below
    // succeeds and the second finds the port taken.
    ASSERT_EQ(fourth.Create(42012, SOCK_STREAM, 0, nullptr), 1);
    EXPECT_EQ(CSocketManager::Instance().AddSocketListen(&fourth), 0);
    EXPECT_EQ(CSocketManager::Instance().AddSocketListen(&fourth), WSAEADDRINUSE);
    first.Close();
    // Close resets the port to 0 as well as giving it back to the registry, where the Create below
    // can claim it again.
    EXPECT_EQ(first.GetPort(), 0u);
    CAsyncMemSocket reuse;
    EXPECT_EQ(reuse.Create(42010, SOCK_STREAM, 0, nullptr), 1) << "a closed port is free again";
}

// Many pairs, each sending and receiving at the same time, on several server threads.
TEST(MemSocketTraffic, ManyPairsExchangeInBothDirectionsAtOnce) {
    constexpr int kServers = 4;
    constexpr int kClientsPerServer = 4;
    constexpr size_t kBytes = 120000;  // many times the buffer, so ends fill up and wait
    std::vector<std::unique_ptr<MemServer>> servers;
    for (int s = 0; s < kServers; ++s) {
        servers.push_back(std::make_unique<MemServer>(42100 + s, true));
        ASSERT_EQ(servers.back()->StartError(), 0);
    }
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int s = 0; s < kServers; ++s)
        for (int c = 0; c < kClientsPerServer; ++c)
            clients.emplace_back([&, s, c] {
                CMemSocket client;
                // A failed connect just ends the thread. It is not counted in good, so the check
                // after the joins reports it.
                if (client.Connect(u"127.0.0.1", 42100 + s, 5) != 1) return;
                const auto data = Pattern(kBytes, uint32_t(s * 100 + c));
                std::vector<uint8_t> echoed;
                // The echo must be drained while the sending goes on. If this thread sent all
                // 120000 bytes first, the echo would fill the client's receive buffer with nobody
                // reading it. Until the join, echoed belongs to the reader alone.
                std::thread reader([&] {
                    uint8_t buffer[1500];
                    while (echoed.size() < kBytes) {
                        const int n = client.Receive(buffer, sizeof buffer, 0, 10);
                        // A time-out or a lost connection ends the reader early, so the join below
                        // does not wait for bytes that no longer come.
                        if (n <= 0) return;
                        echoed.insert(echoed.end(), buffer, buffer + n);
                    }
                });
                // Messages of varying size, sent while the echo comes back.
                size_t sent = 0;
                bool ok = true;
                // Sizes run 1, 4, 13, 40, 121, 364, 1093, then 3279 % 2999 + 1 = 281, and so on,
                // between 1 and 2999. The min below cuts the last chunk to what is left of the
                // data.
                for (size_t chunk = 1; ok && sent < kBytes; chunk = chunk * 3 % 2999 + 1) {
                    const size_t n = std::min(chunk, kBytes - sent);
                    ok = SendAll(client, std::vector<uint8_t>(data.begin() + long(sent), data.begin() + long(sent + n)));
                    sent += n;
                }
                reader.join();
                // The comparison comes after the join, when the reader no longer writes to echoed.
                if (ok && echoed == data) ++good;
            });
    for (auto& t : clients) t.join();
    EXPECT_EQ(good.load(), kServers * kClientsPerServer);
}

TEST(MemSocketTraffic, NotificationsRunOnTheServerThread) {
    Zov::Platform::MessageLoop loop;
    CAsyncMemSocket listener;
    Recorder listenerEvents;
    Recorder connectionEvents;
    CAsyncMemSocket accepted;
    std::vector<std::thread::id> threads;
    // Set before Listen, so the handler is in place when the first connect raises its
    // notification.
    listener.SetEventHandler(&listenerEvents);
    listenerEvents.onAccept = [&] {
        threads.push_back(std::this_thread::get_id());
        // The accepted socket gets its handler before the Accept, so nothing announced afterwards
        // is missed. It chooses no events of its own, yet it is notified of received bytes: the
        // listener's event mask carries over to it.
        accepted.SetEventHandler(&connectionEvents);
        EXPECT_EQ(listener.Accept(&accepted, nullptr, nullptr), 1);
    };
    ASSERT_EQ(listener.Create(42200, SOCK_STREAM, FD_ACCEPT | FD_READ | FD_CLOSE, nullptr), 1);
    ASSERT_EQ(listener.Listen(5), 1);
    std::atomic<bool> connected{false};
    CMemSocket client;
    // The connect needs its own thread: it waits for the listener's notification, which is
    // dispatched by the loop pumped on this one.
    std::thread connector([&] { connected = client.Connect(u"localhost", 42200, 5) == 1; });
    ASSERT_TRUE(PumpUntil(loop, [&] { return connected.load(); }));
    connector.join();
    // Must hold before threads[0] is read, and also shows that a single connect raised a single
    // accept.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());

    // One receive notification per run of deliveries, raised again by a Receive leaving bytes.
    const auto data = Pattern(10, 3);
    // Two deliveries of 10 bytes before any Receive: the second adds no notification, because the
    // first has not been answered by a read.
    ASSERT_TRUE(SendAll(client, data));
    ASSERT_TRUE(SendAll(client, data));
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("receive") == 1; }));
    // Gives a surplus notification time to arrive; without this pump the count below would prove
    // nothing.
    PumpFor(loop, 30ms);
    EXPECT_EQ(connectionEvents.Count("receive"), 1);
    uint8_t buffer[32];
    // Takes 15 of the 20 bytes. The 5 left over raise the second notification, though nothing new
    // was sent.
    EXPECT_EQ(accepted.Receive(buffer, 15, 0), 15);
    ASSERT_TRUE(PumpUntil(loop, [&] { return connectionEvents.Count("receive") == 2; }));
    // Empties the buffer, so no third notification may follow.
    EXPECT_EQ(accepted.Receive(buffer, sizeof buffer, 0), 5);
    PumpFor(loop, 30ms);
    EXPECT_EQ(connectionEvents.Count("receive"), 2);
    EXPECT_EQ(accepted.Receive(buffer, sizeof buffer, 0), 0) << "non-blocking: nothing there";
}

TEST(MemSocketClose, ClientClosingMidMessageLeavesTheServerItsBytesThenClose) {
    // With false the server keeps what it receives and sends no echo.
    MemServer server(42300, false);
    ASSERT_EQ(server.StartError(), 0);
    CMemSocket client;
    ASSERT_EQ(client.Connect(u"localhost", 42300, 5), 1);
    const auto half = Pattern(5000, 4);  // the first part of a longer message
    ASSERT_TRUE(SendAll(client, half));
    client.Close();
    // The index 0 means the server's first connection. The close is awaited before the bytes are
    // checked, so the comparison shows that closing did not discard any.
    EXPECT_TRUE(server.WaitClosed(0));
    EXPECT_EQ(server.WaitReceived(0, half.size()), half) << "every byte before the close is delivered";
    uint8_t b = 0;
    // After its own Close the client is simply not connected: the send fails with WSAENOTCONN at
    // once instead of waiting out its second.
    EXPECT_EQ(client.Send(&b, 1, 0, 1), SOCKET_ERROR);
    EXPECT_EQ(GetLastSocketError(), WSAENOTCONN);
}

TEST(MemSocketClose, ServerClosingMidMessageEndsTheClientsWait) {
    MemServer server(42301, true);
    ASSERT_EQ(server.StartError(), 0);
    CMemSocket client;
    ASSERT_EQ(client.Connect(u"localhost", 42301, 5), 1);
    const auto part = Pattern(300, 5);
    ASSERT_TRUE(SendAll(client, part));
    uint8_t first[100];
    ASSERT_EQ(client.ReceiveForceLength(first, sizeof first, 0, 5), 100);
    // Makes sure the server has taken all 300 bytes before it closes. The client has read 100, so
    // at most 200 echoed bytes remain, too few for the 1000 it waits for.
    ASSERT_EQ(server.WaitReceived(0, part.size()).size(), part.size());
    // The client waits (without limit) for a message longer than what comes; the server goes.
    std::atomic<int> result{0};
    std::atomic<int> error{0};
    std::thread waiter([&] {
        std::vector<uint8_t> message(1000);
        // With -1 there is no time-out, so the peer's close is what ends this call. The error is
        // read on the same thread directly after the call it belongs to.
        result = client.ReceiveForceLength(message.data(), int(message.size()), 0, -1);
        error = GetLastSocketError();
    });
    // Nothing makes this wait until the other thread is inside its receive. The expected result is
    // the same whether the close comes before or during the wait.
    server.CloseConnections();
    waiter.join();
    // An incomplete message counts as an error, even if some of its bytes had arrived. The code is
    // WSAECONNRESET here, while a plain Receive or a peek on a lost connection reports
    // WSAENOTCONN.
    EXPECT_EQ(result.load(), SOCKET_ERROR);
    EXPECT_EQ(error.load(), WSAECONNRESET);
}

TEST(MemSocketClose, BytesBufferedBeforeThePeerWentCanStillBeRead) {
    MemServer server(42302, true);
    ASSERT_EQ(server.StartError(), 0);
    CMemSocket client;
    ASSERT_EQ(client.Connect(u"localhost", 42302, 5), 1);
    const auto data = Pattern(64, 6);
    ASSERT_TRUE(SendAll(client, data));
    ASSERT_EQ(server.WaitReceived(0, data.size()).size(), data.size());
    // Wait for the echo to be buffered, then let the server close.
    uint8_t probe;
    // The peek bounds the wait for the first byte to 5 seconds and takes nothing out, so the used
    // count can still reach the full 64.
    ASSERT_EQ(client.Receive(&probe, 1, MSG_PEEK, 5), 1);
    while (client.ReceiveBuffer().GetUsed() < data.size()) std::this_thread::yield();
    // The client learns of the close a little later; the loop below waits for that, so the receive
    // afterwards really runs on a disconnected socket.
    server.CloseConnections();
    while (client.IsConnected()) std::this_thread::yield();
    std::vector<uint8_t> echoed(data.size());
    // Buffered bytes come before the connection state: this returns all 64, and only the next
    // call, with the buffer empty, fails.
    EXPECT_EQ(client.Receive(echoed.data(), int(echoed.size()), 0, 1), int(data.size()));
    EXPECT_EQ(echoed, data);
    EXPECT_EQ(client.Receive(echoed.data(), 1, 0, 1), SOCKET_ERROR);
    EXPECT_EQ(GetLastSocketError(), WSAENOTCONN);
}

// A peek for more bytes than are buffered looks again until they are there, whatever its
// time-out; it ends when the peer goes, and the bytes stay.
TEST(MemSocketClose, APeekForMoreThanThereIsLooksAgainUntilTheRestComesOrThePeerGoes) {
    MemServer server(42303, true);
    ASSERT_EQ(server.StartError(), 0);
    CMemSocket client;
    ASSERT_EQ(client.Connect(u"localhost", 42303, 5), 1);
    ASSERT_TRUE(SendAll(client, Pattern(3, 9)));
    uint8_t buffer[20];
    // Peeking leaves the byte in the buffer, so the loop below can count up to all 3 bytes.
    ASSERT_EQ(client.Receive(buffer, 1, MSG_PEEK, 5), 1);
    while (client.ReceiveBuffer().GetUsed() < 3) std::this_thread::yield();

    std::atomic<int> result{0};
    std::atomic<int> error{0};
    // Asks for 10 bytes while 3 are there. Despite the time-out of 0 the call goes on until the 7
    // sent below come back: 3 + 7 = 10.
    std::thread waiter([&] { result = client.ReceiveForceLength(buffer, 10, MSG_PEEK, 0); });
    ASSERT_TRUE(SendAll(client, Pattern(7, 10)));  // echoed: 10 bytes in all
    waiter.join();
    EXPECT_EQ(result.load(), 10);
    // The peek copied the bytes without removing them, so all 10 are there for the next one.
    EXPECT_EQ(client.ReceiveBuffer().GetUsed(), 10u);

    // The thread was joined above, which makes this assignment legal: assigning to a std::thread
    // that is still joinable ends the program.
    waiter = std::thread([&] {
        // Asks for 20 bytes while 10 are buffered and no more will come, so the close below has to
        // end it.
        result = client.ReceiveForceLength(buffer, sizeof buffer, MSG_PEEK, 1);
        error = GetLastSocketError();
    });
    server.CloseConnections();
    waiter.join();
    EXPECT_EQ(result.load(), SOCKET_ERROR);
    // WSAENOTCONN shows that the lost peer ended the peek; a time-out would have given WSAEINTR.
    EXPECT_EQ(error.load(), WSAENOTCONN);
    EXPECT_EQ(client.ReceiveBuffer().GetUsed(), 10u);
}

TEST(MemSocketFlow, FullBufferBlocksTheSenderUntilTheReaderMakesRoom) {
    Zov::Platform::MessageLoop loop;
    CAsyncMemSocket listener;
    CAsyncMemSocket accepted;
    ASSERT_EQ(listener.Create(42400, SOCK_STREAM, 0, nullptr), 1);  // no notifications: accept by hand
    ASSERT_EQ(listener.Listen(1), 1);
    CMemSocket client;
    // Connect returns on this thread before the Accept runs: without conditional accept the
    // listener makes the server's end in advance, and Accept hands that end over.
    ASSERT_EQ(client.Connect(u"localhost", 42400, 5), 1);
    ASSERT_EQ(listener.Accept(&accepted, nullptr, nullptr), 1);

    // Three times what the receiving buffer holds, so the sender cannot finish until the reader
    // takes bytes out.
    const auto data = Pattern(3 * CBuffer::kDefaultSize, 7);
    std::atomic<size_t> sent{0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        while (sent < data.size()) {
            // Waits without limit for room, and returns as soon as some bytes are stored, which is
            // why it sits in a loop.
            const int n = client.Send(data.data() + sent, int(data.size() - sent), 0, -1);
            if (n <= 0) break;
            sent += size_t(n);
        }
        done = true;
    });
    while (accepted.ReceiveBuffer().GetUsed() < CBuffer::kDefaultSize) std::this_thread::yield();
    std::this_thread::sleep_for(50ms);  // give a wrongly unblocked sender the chance to show it
    EXPECT_FALSE(done.load()) << "the sender waits while the buffer is full";
    // The first Send stored exactly one buffer full and returned; the second is waiting and has
    // not added to the count.
    EXPECT_EQ(sent.load(), size_t(CBuffer::kDefaultSize));

    std::vector<uint8_t> got;
    uint8_t buffer[3000];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.size() < data.size() && std::chrono::steady_clock::now() < deadline) {
        // Does not block: an empty buffer gives 0 and the loop tries again until everything has
        // come or the deadline passes.
        const int n = accepted.Receive(buffer, sizeof buffer, 0);
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    sender.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(got, data);
}

TEST(MemSocketFlow, FullBufferTimesOutOrRefusesWithoutWaiting) {
    Zov::Platform::MessageLoop loop;
    CAsyncMemSocket listener;
    CAsyncMemSocket accepted;
    ASSERT_EQ(listener.Create(42401, SOCK_STREAM, 0, nullptr), 1);
    ASSERT_EQ(listener.Listen(1), 1);
    CMemSocket client;
    ASSERT_EQ(client.Connect(u"localhost", 42401, 5), 1);
    ASSERT_EQ(listener.Accept(&accepted, nullptr, nullptr), 1);
    const auto data = Pattern(CBuffer::kDefaultSize, 8);
    // Client to server: the server's buffer fills; a bounded wait ends with an error.
    ASSERT_EQ(client.Send(data.data(), int(data.size()), 0, 1), int(data.size()));
    const auto start = std::chrono::steady_clock::now();
    // The buffer is exactly full, so even one byte must wait out the whole second.
    EXPECT_EQ(client.Send(data.data(), 1, 0, 1), SOCKET_ERROR);
    EXPECT_EQ(GetLastSocketError(), WSAEINTR);
    // The bound is 900 ms instead of a full second to leave room for coarse timing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    // A time-out of 0 on a full buffer is no error: the result is 0 bytes, unlike the WSAEINTR
    // after a wait.
    EXPECT_EQ(client.Send(data.data(), 1, 0, 0), 0) << "no wait: nothing taken";
    // Server to client, non-blocking: a full client takes 0 bytes.
    ASSERT_EQ(accepted.Send(data.data(), int(data.size()), 0), int(data.size()));
    EXPECT_EQ(accepted.Send(data.data(), 1, 0), 0);
    // A blocking receive with a time-out on an empty buffer.
    uint8_t b;
    CMemSocket other;
    // The backlog of 1 has room again because the first connect was accepted; it counts pending
    // connects, not open ones. This connect stays unaccepted, and its receive still waits and
    // times out.
    ASSERT_EQ(other.Connect(u"localhost", 42401, 5), 1);
    EXPECT_EQ(other.Receive(&b, 1, 0, 1), SOCKET_ERROR);
    EXPECT_EQ(GetLastSocketError(), WSAEINTR);
}

// A blocking sender that waits for room writes once there is some and reports what fit, fewer
// bytes than it gave.
TEST(MemSocketFlow, ABlockingSenderWritesOnceThereIsRoomAndReportsWhatFit) {
    CMemSocket sender;
    CMemSocket receiver;
    // Joins the two sockets directly, without a port or a listener.
    ASSERT_TRUE(sender.ConnectTo(&receiver));
    const auto fill = Pattern(CBuffer::kDefaultSize, 9);
    // Fills the receiver's buffer to the last byte, so the writer below finds no room.
    ASSERT_EQ(sender.Send(fill.data(), int(fill.size()), 0, 5), int(fill.size()));
    const auto more = Pattern(64, 3);
    std::atomic<int> sent{0};
    std::thread writer([&] { sent = sender.Send(more.data(), int(more.size()), 0, -1); });
    uint8_t taken[10];
    // Frees 10 bytes. The writer stores 10 of its 64, returns 10, and the buffer is full again. If
    // the writer starts only after this read, it finds the same 10 bytes of room and the result
    // does not change.
    ASSERT_EQ(receiver.Receive(taken, sizeof taken, 0, 5), int(sizeof taken));
    writer.join();
    EXPECT_EQ(sent.load(), int(sizeof taken));
    EXPECT_EQ(receiver.ReceiveBuffer().GetUsed(), uint32_t(CBuffer::kDefaultSize));
}

// An accept puts the bytes a client sent before it in front of those it sent since, while the
// client goes on sending: a send that waits for room returns what it stored, never nothing,
// however the merge meets its write.
TEST(MemSocketFlow, AWaitingSenderNeverComesBackEmptyWhileBytesAreMergedInFront) {
    CMemSocket sender;
    CMemSocket receiver;
    ASSERT_TRUE(sender.ConnectTo(&receiver));
    // The sender writes into this buffer from its own thread while this thread merges, drains and
    // resizes it.
    CBuffer& buffer = receiver.ReceiveBuffer();
    std::atomic<bool> stop{false};
    std::atomic<int> empty{0};
    std::atomic<uint64_t> stored{0};
    std::thread writer([&] {
        const auto chunk = Pattern(64, 10);
        while (!stop) {
            const int n = sender.Send(chunk.data(), int(chunk.size()), 0, 10);
            // A negative result ends the writer, as when the Disconnect below cuts the connection.
            if (n < 0) return;
            // The case under test: a send that waited up to 10 seconds for room and came back
            // without having stored anything.
            if (n == 0) ++empty;
            stored += uint64_t(n);
        }
    });
    // Large, so that the merge takes a while: a send that looked at the buffer meanwhile finds it full.
    std::vector<uint8_t> front(256 * 1024, 0x55);
    std::vector<uint8_t> drained(1 << 20);
    uint64_t taken = 0;
    const auto drain = [&] {
        while (buffer.GetUsed() > 0) taken += uint64_t(receiver.Receive(drained.data(), int(drained.size()), 0, 0));
    };
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    for (int round = 0; round < 100 && std::chrono::steady_clock::now() < giveUp; ++round) {
        // The merge comes while the sender is filling the buffer.
        while (buffer.GetUsed() < CBuffer::kDefaultSize / 2 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        // Puts 256 KiB in front of what the sender has stored, which takes the buffer beyond its
        // default size.
        receiver.MergeRawData(reinterpret_cast<char*>(front.data()), int(front.size()));
        // The merged bytes did not come from the sender, so they are taken off before the drain
        // counts them. In the first round taken wraps below zero; being unsigned, it comes right
        // again once the drain adds the same 262144 bytes.
        taken -= front.size();
        // The sender may store more between the drain and the SetSize. When SetSize fails, the
        // buffer is drained again, so the next round starts from the default size.
        do drain();
        while (!buffer.SetSize(CBuffer::kDefaultSize));
    }
    stop = true;
    // Comes after stop is set, and keeps the writer from staying in a send.
    receiver.Disconnect();
    writer.join();
    // Bytes stored during the last round are still readable after the Disconnect. Draining after
    // the join means that stored no longer changes, so the two totals can be compared.
    drain();
    EXPECT_LT(std::chrono::steady_clock::now(), giveUp) << "the sender stopped filling the buffer";
    EXPECT_EQ(empty.load(), 0);
    EXPECT_EQ(taken, stored.load()) << "every byte a send reported arrived once";
}

TEST(MemSocketAccept, BytesSentBeforeTheAcceptComeFirst) {
    Zov::Platform::MessageLoop loop;
    CAsyncMemSocket listener;
    Recorder listenerEvents;
    listener.SetEventHandler(&listenerEvents);  // records the accept, accepts later
    ASSERT_EQ(listener.Create(42500, SOCK_STREAM, FD_ACCEPT | FD_READ, nullptr), 1);
    ASSERT_EQ(listener.Listen(1), 1);
    CMemSocket client;
    std::atomic<bool> connected{false};
    // The connect succeeds although nobody accepts: it is enough that the listener's thread takes
    // the notification.
    std::thread connector([&] { connected = client.Connect(u"localhost", 42500, 5) == 1; });
    ASSERT_TRUE(PumpUntil(loop, [&] { return connected.load(); }));
    connector.join();
    EXPECT_EQ(listenerEvents.Count("accept"), 1);
    // These bytes go to the end the listener made in advance and wait there for the Accept.
    ASSERT_TRUE(SendAll(client, {1, 2, 3}));

    // A listener with backlog 0 takes no connect at all.
    {
        CAsyncMemSocket closed;
        ASSERT_EQ(closed.Create(42510, SOCK_STREAM, FD_ACCEPT, nullptr), 1);
        ASSERT_EQ(closed.Listen(0), 1);
        CMemSocket turnedAway;
        EXPECT_EQ(turnedAway.Connect(u"localhost", 42510, 5), 0);
        EXPECT_EQ(GetLastSocketError(), WSAECONNREFUSED);
    }

    // With backlog 1 and one connect pending, the next is refused at once.
    CMemSocket refused;
    const auto start = std::chrono::steady_clock::now();
    // The first client is still pending and fills the backlog of 1.
    EXPECT_EQ(refused.Connect(u"localhost", 42500, 5), 0);
    EXPECT_EQ(GetLastSocketError(), WSAECONNREFUSED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "not after the 15 s accept wait";

    CAsyncMemSocket accepted;
    Recorder events;
    accepted.SetEventHandler(&events);
    // The accepting thread rests 50 ms after the accept.
    const auto acceptStart = std::chrono::steady_clock::now();
    ASSERT_EQ(listener.Accept(&accepted, nullptr, nullptr), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - acceptStart, 50ms);
    // Sent after the Accept, so these must land behind the 3 earlier bytes, giving the 5 awaited
    // below.
    ASSERT_TRUE(SendAll(client, {4, 5}));
    ASSERT_TRUE(PumpUntil(loop, [&] { return accepted.ReceiveBuffer().GetUsed() == 5 && events.Count("receive") >= 1; }));
    uint8_t buffer[8];
    ASSERT_EQ(accepted.Receive(buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // The queue is empty too, but the target's state is checked first: WSAEISCONN, not WSAEMFILE.
    EXPECT_EQ(listener.Accept(&accepted, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEISCONN);
    CAsyncMemSocket none;
    // With an unconnected target, the empty queue is what is reported.
    EXPECT_EQ(listener.Accept(&none, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEMFILE);
    EXPECT_EQ(listener.Accept(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastSocketError(), WSAENOTSOCK);
}

// A listener whose thread does not take its accept notification (it is busy elsewhere) costs a
// connect the accept waits, after which the connect is refused; the notification is withdrawn, and
// the listener's thread finds nothing to accept when it comes back.
TEST(MemSocketAccept, AConnectToAListenerWhoseThreadIsBusyIsRefusedInTime) {
    // Shortens the 15 second wait for the accept. The setting outlives this test, so it is put
    // back below before the first ASSERT, which could leave the function early.
    Zov::Socket::Testing::SetAcceptWait(300ms);
    // Manual reset keeps an event set once it is signalled, so it does not matter whether the Wait
    // or the Set comes first.
    Zov::Platform::Event created(Zov::Platform::Event::ResetMode::Manual);
    Zov::Platform::Event release(Zov::Platform::Event::ResetMode::Manual);
    // The -1 values tell "never reached" from the expected 0. Plain ints will do, because they are
    // read only after the listener thread is joined.
    int listening = 0, acceptsSeen = -1, acceptResult = -1, acceptError = 0;
    // The listener is created on this thread, so its notifications wait for this thread's loop,
    // which does not run until release is set.
    std::thread listenerThread([&] {
        Zov::Platform::MessageLoop loop;
        CAsyncMemSocket listener;
        Recorder events;
        listener.SetEventHandler(&events);
        const int on = 1;
        listening = listener.Create(42520, SOCK_STREAM, FD_ACCEPT, nullptr) == 1 &&
                    listener.SetSockOpt(SO_CONDITIONAL_ACCEPT, &on, sizeof on, SOL_SOCKET) == 1 &&
                    listener.Listen(5) == 1;
        created.Set();
        release.Wait(std::chrono::seconds(60));  // busy: takes no message meanwhile
        // A notification still queued would be delivered here and raise the count.
        PumpFor(loop, 100ms);
        acceptsSeen = events.Count("accept");
        CAsyncMemSocket target;
        acceptResult = listener.Accept(&target, nullptr, nullptr);
        acceptError = GetLastSocketError();
    });
    created.Wait(Zov::Platform::Event::kInfinite);
    CMemSocket client;
    const int connected = client.Connect(u"localhost", 42520, 5);
    // Read at once, before other socket calls can replace the error.
    const int connectError = GetLastSocketError();
    // Must come before the join, which would otherwise last until the 60 second wait runs out.
    release.Set();
    listenerThread.join();
    Zov::Socket::Testing::SetAcceptWait(15000ms);
    ASSERT_EQ(listening, 1);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(connectError, WSAECONNREFUSED);
    EXPECT_EQ(acceptsSeen, 0) << "the accept notification was withdrawn";
    EXPECT_EQ(acceptResult, 0);
    EXPECT_EQ(acceptError, WSAEMFILE);
}

// A socket handed from one thread to another (detached there, attached here) announces to the
// thread that takes it what came while it belonged to none: the client's bytes, then its close.
TEST(MemSocketAccept, ASocketAttachedElsewhereAnnouncesWhatCameWhileItWasDetached) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool clientCloses;
    };
    const Case cases[] = {{"bytes", {1, 2, 3}, false}, {"bytes, then the close", {4, 5}, true}, {"the close", {}, true}};
    unsigned int port = 42600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zov::Platform::MessageLoop loop;
        CAsyncMemSocket listener;
        CAsyncMemSocket accepted;
        // Each case gets its own port, from 42601 on. The connector reads port by reference, which
        // is sound because it is joined before the next increment.
        ASSERT_EQ(listener.Create(++port, SOCK_STREAM, FD_ACCEPT | FD_READ | FD_CLOSE, nullptr), 1);
        ASSERT_EQ(listener.Listen(1), 1);
        CMemSocket client;
        std::atomic<bool> connected{false};
        std::thread connector([&] { connected = client.Connect(u"localhost", port, 5) == 1; });
        ASSERT_TRUE(PumpUntil(loop, [&] { return connected.load(); }));
        connector.join();
        ASSERT_EQ(listener.Accept(&accepted, nullptr, nullptr), 1);
        // The handle is what Attach needs to take the connection over. From here until then no
        // thread is notified about the socket.
        const unsigned int handle = accepted.Detach();

        if (!c.bytes.empty()) {
            ASSERT_TRUE(SendAll(client, c.bytes));
        }
        if (c.clientCloses) client.Close();

        // Joined at the end of the statement, so the references to this scope stay valid, and the
        // thread has its own loop for the notifications.
        std::thread([&] {
            Zov::Platform::MessageLoop other;
            // Reads what each receive notification announces, as a protocol connection does.
            struct Reader : Recorder {
                CAsyncMemSocket* socket = nullptr;
                std::vector<uint8_t> received;
                void OnReceive(int error) override {
                    // Records the event first, then reads, so the count covers notifications that
                    // find no bytes as well.
                    Recorder::OnReceive(error);
                    uint8_t buffer[16];
                    const int n = socket->Receive(buffer, sizeof buffer, 0);
                    if (n > 0) received.insert(received.end(), buffer, buffer + n);
                }
            } reader;
            reader.socket = &accepted;
            // The handler must be in place before Attach, which announces what arrived in the
            // meantime.
            accepted.SetEventHandler(&reader);
            ASSERT_EQ(accepted.Attach(handle, FD_READ | FD_CLOSE), 1);
            // For the case without bytes, received matches from the start and just the close is
            // awaited; with bytes, at least one receive notification is required too.
            EXPECT_TRUE(PumpUntil(other, [&] {
                return reader.received == c.bytes && reader.Count("close") == (c.clientCloses ? 1 : 0) &&
                       (c.bytes.empty() || reader.Count("receive") > 0);
            }));
            PumpFor(other, 30ms);  // a notification raised twice would show now
            EXPECT_EQ(reader.received, c.bytes);
            EXPECT_EQ(reader.Count("close"), c.clientCloses ? 1 : 0);
            // The reader ends with this thread while the socket lives on outside, so the pointer
            // is cleared before the Close.
            accepted.SetEventHandler(nullptr);
            accepted.Close();
        }).join();
    }
}

TEST(MemSocketAccept, ConditionalAcceptConnectsOnlyAtTheAccept) {
    Zov::Platform::MessageLoop loop;
    CAsyncMemSocket listener;
    const int on = 1;
    // Set here before Create; the other tests set it after. It takes effect either way, as long as
    // it comes before Listen.
    ASSERT_EQ(listener.SetSockOpt(SO_CONDITIONAL_ACCEPT, &on, sizeof on, SOL_SOCKET), 1);
    ASSERT_EQ(listener.Create(42501, SOCK_STREAM, 0, nullptr), 1);
    ASSERT_EQ(listener.Listen(2), 1);
    CMemSocket client;
    std::atomic<int> result{-1};
    // With conditional accept, Connect does not return until the Accept, so it cannot run on the
    // accepting thread.
    std::thread connector([&] { result = client.Connect(u"localhost", 42501, 5); });
    CAsyncMemSocket accepted;
    // The connect waits for the accept; accept as soon as it is queued.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Accept returns 0 while nothing is queued yet; the deadline ends the polling if the connect
    // never arrives.
    while (listener.Accept(&accepted, nullptr, nullptr) != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    connector.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(accepted.IsConnected());
    ASSERT_TRUE(SendAll(client, {9}));
    // No wait is needed: Send puts the byte straight into the peer's receive buffer before it
    // returns.
    EXPECT_EQ(accepted.ReceiveBuffer().GetUsed(), 1u);
}

// A listener closed while a connect waits for its accept leaves the connect queued: an Accept
// still takes it.
TEST(MemSocketAccept, ClosingTheListenerLeavesQueuedConnectsToAnAccept) {
    Zov::Platform::MessageLoop loop;
    CAsyncMemSocket listener;
    CAsyncMemSocket target;
    Recorder events;
    int accepted = -1;
    listener.SetEventHandler(&events);
    // Runs while the client is still waiting inside Connect, so the close and the accept both
    // happen with the connect queued.
    events.onAccept = [&] {
        listener.Close();
        accepted = listener.Accept(&target, nullptr, nullptr);
    };
    const int on = 1;
    ASSERT_EQ(listener.Create(42503, SOCK_STREAM, FD_ACCEPT, nullptr), 1);
    ASSERT_EQ(listener.SetSockOpt(SO_CONDITIONAL_ACCEPT, &on, sizeof on, SOL_SOCKET), 1);
    ASSERT_EQ(listener.Listen(4), 1);
    std::atomic<int> connected{-1};
    CMemSocket client;
    std::thread connector([&] { connected = client.Connect(u"localhost", 42503, 5); });
    // Waits for any outcome, since -1 means that Connect has not returned; a refusal would end the
    // pump as well and fail the checks below.
    ASSERT_TRUE(PumpUntil(loop, [&] { return connected.load() != -1; }));
    connector.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(connected.load(), 1);
    EXPECT_TRUE(target.IsConnected());
}

// A listener that goes takes the ends it made in advance with it: their clients are disconnected.
TEST(MemSocketAccept, AListenerThatGoesDisconnectsTheEndsItMadeInAdvance) {
    Zov::Platform::MessageLoop loop;
    auto listener = std::make_unique<CAsyncMemSocket>();
    ASSERT_EQ(listener->Create(42502, SOCK_STREAM, 0, nullptr), 1);
    ASSERT_EQ(listener->Listen(4), 1);
    CMemSocket client;
    ASSERT_EQ(client.Connect(u"localhost", 42502, 5), 1);
    // Destroys the listener with its end for the client still unaccepted. The disconnect is
    // complete when the destructor returns, so the next check needs no wait.
    listener.reset();
    EXPECT_FALSE(client.IsConnected());
    uint8_t b;
    EXPECT_EQ(client.Receive(&b, 1, 0, 1), SOCKET_ERROR);
    EXPECT_EQ(GetLastSocketError(), WSAENOTCONN);
    CMemSocket late;
    // The port went with the listener, so a new connect finds nobody there.
    EXPECT_EQ(late.Connect(u"localhost", 42502, 5), 0);
    EXPECT_EQ(GetLastSocketError(), WSAECONNREFUSED);
}

TEST(MemSocketOptions, ReceiveBufferScalesAndOtherOptionsAreStored) {
    CMemSocket client;
    int value = 0;
    int length = sizeof value;
    ASSERT_EQ(client.GetSockOpt(SO_SNDBUF, &value, &length, SOL_SOCKET), 1);
    EXPECT_EQ(value, 62);
    const int size = 8192;
    ASSERT_EQ(client.SetSockOpt(SO_RCVBUF, &size, sizeof size, SOL_SOCKET), 1);
    // The buffer is made five times the size asked for: 8192 * 5 = 40960. The option itself reads
    // back as the 8192 that was set.
    EXPECT_EQ(client.ReceiveBuffer().GetSize(), 40960u);
    ASSERT_EQ(client.GetSockOpt(SO_RCVBUF, &value, &length, SOL_SOCKET), 1);
    EXPECT_EQ(value, 8192);
    const int one = 1;
    ASSERT_EQ(client.SetSockOpt(TCP_NODELAY, &one, sizeof one, IPPROTO_TCP), 1);
    ASSERT_EQ(client.GetSockOpt(TCP_NODELAY, &value, &length, IPPROTO_TCP), 1);
    EXPECT_EQ(value, 1);
    // A length of 2 is shorter than the int the option takes, so the value is refused.
    EXPECT_EQ(client.SetSockOpt(SO_RCVBUF, &one, 2, SOL_SOCKET), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEFAULT);
    EXPECT_EQ(client.SetSockOpt(SO_KEEPALIVE, &one, sizeof one, SOL_SOCKET), 0);
    EXPECT_EQ(GetLastSocketError(), WSAENOPROTOOPT);
    EXPECT_EQ(client.SetSockOpt(SO_CONDITIONAL_ACCEPT, &one, sizeof one, SOL_SOCKET), 0)
        << "only listening sockets know it";
    const int zero = 0;
    // A receive buffer must have a size above zero; the request is turned down instead of leaving
    // a buffer that holds nothing.
    EXPECT_EQ(client.SetSockOpt(SO_RCVBUF, &zero, sizeof zero, SOL_SOCKET), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEINVAL);
}

TEST(MemSocketOptions, BlockingModeOnlyWithoutNotifications) {
    Zov::Platform::MessageLoop loop;
    CAsyncMemSocket socket;
    ASSERT_EQ(socket.AsyncSelect(FD_READ), 1);
    unsigned long off = 0;
    // FIONBIO with 0 asks for blocking mode, which is refused while any notification is selected.
    // Clearing the mask with AsyncSelect(0) makes the same call succeed.
    EXPECT_EQ(socket.IOCtl(long(FIONBIO), &off), 0);
    EXPECT_EQ(GetLastSocketError(), WSAEINVAL);
    ASSERT_EQ(socket.AsyncSelect(0), 1);
    EXPECT_EQ(socket.IOCtl(long(FIONBIO), &off), 1);
    // FIONREAD is not supported, so the call fails even in a state where FIONBIO works.
    EXPECT_EQ(socket.IOCtl(long(FIONREAD), &off), 0);
}

}  // namespace
