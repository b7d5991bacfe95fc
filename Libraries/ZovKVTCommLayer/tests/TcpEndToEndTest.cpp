// A protocol connection on a real loopback TCP connection: the client's big-endian messages reach
// the handlers on the thread that owns the socket, and the answers arrive little-endian.
#include "Hex.h"
#include "TcpClient.h"
#include "MessagePump.h"

#include <Zov/KVT/CommLayer/KVTComProtocoll.h>
#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Socket/SocketErrors.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using Zov::KVT::Communication::CSocketMfcImpl;
using namespace Zov::KVT::CommLayer;
using namespace Zov::Socket;

namespace {

// Two tests drive a listening socket and a blocking-style client from one thread, with a message
// loop in between. Pumping the loop runs the listener's accept handler, which builds a protocol
// object around the accepted socket and selects its events. Later pumping delivers received bytes
// and closes to that object, whose overridden handlers record what they saw and send answers. The
// tests therefore send first, pump until a recorded value appears, and only then check the
// results.
class TcpFactory : public Zov::KVT::Communication::ISocketFactory {
public:
    ISocketAsync* CreateSocketAsync() override { return new CSocketMfcImpl; }
};

class PingConnection : public KVTComProtocoll {
public:
    using KVTComProtocoll::KVTComProtocoll;
    ISocketAsync* Socket() { return m_pSocket; }
    std::vector<std::thread::id> handlerThreads;
    std::vector<int64_t> sessions;
    std::u16string trace;
    bool closed = false;
    // Starts at -1 so that a close with error 0 can be told from no close at all.
    int closeError = -1;

    bool OnSessionStart(int64_t session, int64_t) override {
        handlerThreads.push_back(std::this_thread::get_id());
        sessions.push_back(session);
        SendDataSessionStartMessage();
        return true;
    }
    void OnPing(const PingMessage&) override {
        handlerThreads.push_back(std::this_thread::get_id());
        SendPongMessage();
    }
    void fn_OnTraceMessage(TraceMessage m) override {
        handlerThreads.push_back(std::this_thread::get_id());
        trace = m.text;
    }
    // Records the error, then passes the call on so that the protocol's own close handling still
    // runs.
    void OnClose(int error) override {
        closed = true;
        closeError = error;
        KVTComProtocoll::OnClose(error);
    }
};

class Listener : public ISocketEventHandler {
public:
    explicit Listener(TcpFactory& factory) : factory_(factory) {
        socket.SetEventHandler(this);
    }
    void OnAccept(int) override {
        // The protocol object must exist before the accept, because its own socket receives the
        // connection. If Accept fails, the object is dropped and `connection` stays null, so the
        // waiting test fails.
        auto c = std::make_unique<PingConnection>(&factory_);
        if (socket.Accept(c->Socket(), nullptr, nullptr)) {
            c->SetSocketStatus(KVTComProtocoll::eSocketAccepted);
            // As the runtime does after an accept: everything but out-of-band data.
            c->Socket()->AsyncSelect(FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
            connection = std::move(c);
        }
    }
    CSocketMfcImpl socket;
    std::unique_ptr<PingConnection> connection;

private:
    TcpFactory& factory_;
};

// Needed because the tests create the listener with port 0, which lets the system choose a free
// port. The port comes back in network byte order.
uint16_t PortOf(CSocketMfcImpl& socket) {
    sockaddr_in local{};
    int length = sizeof local;
    socket.GetSockName(reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

TEST(TcpEndToEnd, ClientMessagesAreHandledOnTheOwnerThreadAndAnswered) {
    Zov::Platform::MessageLoop loop;
    TcpFactory factory;
    Listener listener(factory);
    ASSERT_EQ(listener.socket.Create(0, SOCK_STREAM, FD_ACCEPT, nullptr), 1);
    ASSERT_EQ(listener.socket.Listen(5), 1);
    // Connecting works before the loop has run: the system completes the handshake into the listen
    // backlog, and OnAccept follows once the loop is pumped.
    TcpClient client(PortOf(listener.socket));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(PumpUntil(loop, [&] { return listener.connection != nullptr; }));
    PingConnection& c = *listener.connection;

    // A long trace spans several receives; the messages are sent in odd pieces.
    const std::u16string text(20000, u'\u00e9');
    const auto stream = Concat({EncodeSessionStart(kClientToServer, MessageId::SessionStart, {-7}),
                                Encode(kClientToServer, TraceMessage{text}),
                                EncodeIdOnly(kClientToServer, MessageId::Ping)});
    // The text alone is 20000 * 2 = 40000 bytes, so at least 52 pieces are sent. As 777 is odd,
    // cuts also fall inside two-byte characters. The min keeps the last, shorter piece within the
    // stream.
    for (size_t at = 0; at < stream.size(); at += 777) {
        ASSERT_TRUE(client.Send({stream.begin() + std::ptrdiff_t(at),
                                 stream.begin() + std::ptrdiff_t(std::min(at + 777, stream.size()))}));
    }
    // Each of the three handlers adds one thread id, so a size of 3 means session start, trace and
    // ping have all run.
    ASSERT_TRUE(PumpUntil(loop, [&] { return c.handlerThreads.size() == 3; }));
    EXPECT_EQ(c.sessions, std::vector<int64_t>{-7});
    EXPECT_EQ(c.trace, text);
    for (const auto& id : c.handlerThreads) EXPECT_EQ(id, std::this_thread::get_id());
    // Two answers of eight bytes in handler order: 0x025A = 602 from the session start, then
    // 0x0385 = 901 from the ping. The trace is not answered.
    EXPECT_EQ(client.Receive(16), Hex("5A02000000000000 8503000000000000"));

    client.Close();
    ASSERT_TRUE(PumpUntil(loop, [&] { return c.closed; }));
    EXPECT_EQ(c.closeError, 0);
    EXPECT_EQ(c.fn_GetSocketStatus(), KVTComProtocoll::eSocketNotConnected);
}

TEST(TcpEndToEnd, MalformedStreamClosesTheTcpConnection) {
    Zov::Platform::MessageLoop loop;
    TcpFactory factory;
    Listener listener(factory);
    ASSERT_EQ(listener.socket.Create(0, SOCK_STREAM, FD_ACCEPT, nullptr), 1);
    ASSERT_EQ(listener.socket.Listen(5), 1);
    TcpClient client(PortOf(listener.socket));
    ASSERT_TRUE(PumpUntil(loop, [&] { return listener.connection != nullptr; }));
    PingConnection& c = *listener.connection;
    // Big-endian 500, then -1 where a length belongs.
    ASSERT_TRUE(client.Send(Hex("00000000000001F4 FFFFFFFFFFFFFFFF")));
    ASSERT_TRUE(PumpUntil(loop, [&] { return c.closed; }));
    // A refusal by the protocol reports this error, whereas the client's own close in the test
    // above reports 0.
    EXPECT_EQ(c.closeError, WSAECONNABORTED);
    EXPECT_TRUE(client.Receive(1).empty()) << "the server side is closed";
}

}  // namespace
