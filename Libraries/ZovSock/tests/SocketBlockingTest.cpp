// The blocking socket against a plain loopback listener: exact-length receives across split
// sends, time-outs that end with WSAEINTR, a peer that closes early, peeking, and connection
// failures that are reported rather than waited out.
#include <Zov/DC/CSocketBlocking.h>
#include <Zov/Socket/SocketErrors.h>

#include "LoopbackListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

using Zov::DC::CSocketBlocking;

namespace {

// A loopback listener and the peer it accepted.
class Listener {
public:
    ~Listener() {
        if (peer_ >= 0) ::close(peer_);
    }
    unsigned Port() const { return listener_.Port(); }
    int Accept() { return peer_ = listener_.Accept(); }
    void Send(const std::string& bytes) { ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    void ClosePeer() {
        ::close(peer_);
        peer_ = -1;
    }

private:
    LoopbackListener listener_;
    int peer_ = -1;
};

class SocketBlocking : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socket_.Create(), 1);
        ASSERT_EQ(socket_.Connect(u"127.0.0.1", listener_.Port(), 5), 1);
        ASSERT_GE(listener_.Accept(), 0);
    }
    Listener listener_;
    CSocketBlocking socket_;
};

TEST_F(SocketBlocking, ReceiveForceLengthGathersSplitSends) {
    std::thread sender([&] {
        listener_.Send("abc");
        std::this_thread::yield();
        listener_.Send("defgh");
    });
    char buf[8] = {};
    EXPECT_EQ(socket_.ReceiveForceLength(buf, 8, 0, 5), 8);
    sender.join();
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");
}

TEST_F(SocketBlocking, ASilentPeerEndsTheWaitWithWsaeintr) {
    char buf[4];
    EXPECT_EQ(socket_.Receive(buf, 4, 0, 0), -1);
    EXPECT_EQ(Zov::Socket::GetLastSocketError(), Zov::Socket::WSAEINTR);
    listener_.Send("ab");
    EXPECT_EQ(socket_.ReceiveForceLength(buf, 4, 0, 0), -1);
    EXPECT_EQ(Zov::Socket::GetLastSocketError(), Zov::Socket::WSAEINTR);
}

TEST_F(SocketBlocking, APeerThatClosesEarlyGivesZero) {
    listener_.Send("ab");
    listener_.ClosePeer();
    char buf[4];
    EXPECT_EQ(socket_.ReceiveForceLength(buf, 4, 0, 5), 0);
}

TEST_F(SocketBlocking, PeekWaitsUntilTheBytesAreThereAndLeavesThem) {
    std::thread sender([&] {
        listener_.Send("12");
        listener_.Send("34");
    });
    char buf[4] = {};
    EXPECT_EQ(socket_.ReceiveForceLength(buf, 4, MSG_PEEK, 5), 4);
    sender.join();
    char again[4] = {};
    EXPECT_EQ(socket_.ReceiveForceLength(again, 4, 0, 5), 4);
    EXPECT_EQ(std::string(again, 4), "1234");
}

TEST_F(SocketBlocking, APeekLargerThanTheReceiveBufferIsRefused) {
    const int small = 4096;
    ASSERT_EQ(socket_.SetSockOpt(SO_RCVBUF, &small, sizeof small), 1);
    int capacity = 0;
    int size = sizeof capacity;
    ASSERT_EQ(socket_.GetSockOpt(SO_RCVBUF, &capacity, &size), 1);
    std::string buf(size_t(capacity) + 16, '\0');
    EXPECT_EQ(socket_.ReceiveForceLength(buf.data(), capacity + 16, MSG_PEEK, 0), -1);
    EXPECT_EQ(Zov::Socket::GetLastSocketError(), Zov::Socket::WSAEMSGSIZE);
}

TEST_F(SocketBlocking, SendAndOptionsWork) {
    const int one = 1;
    EXPECT_EQ(socket_.SetSockOpt(SO_KEEPALIVE, &one, sizeof one), 1);
    int value = 0;
    int length = sizeof value;
    EXPECT_EQ(socket_.GetSockOpt(SO_KEEPALIVE, &value, &length), 1);
    EXPECT_NE(value, 0);
    EXPECT_EQ(socket_.Send("xyz", 3, 0, 5), 3);
}

TEST(SocketBlockingConnect, FailuresAreReported) {
    CSocketBlocking s;
    EXPECT_EQ(s.Create(0, SOCK_STREAM, u"localhost"), 0);  // binds take dotted addresses only
    EXPECT_EQ(Zov::Socket::GetLastSocketError(), Zov::Socket::WSAEINVAL);
    ASSERT_EQ(s.Create(), 1);
    EXPECT_EQ(s.Connect(nullptr, 80, 1), 0);
    EXPECT_EQ(s.Connect(u"no-such-host.invalid", 80, 1), 0);
    EXPECT_EQ(Zov::Socket::GetLastSocketError(), Zov::Socket::WSAEINVAL);

    // A port nobody listens on: refused at once, not waited for.
    unsigned port;
    {
        Listener closed;
        port = closed.Port();
    }
    ASSERT_EQ(s.Create(), 1);
    EXPECT_EQ(s.Connect(u"127.0.0.1", port, 5), 0);
    EXPECT_EQ(Zov::Socket::GetLastSocketError(), Zov::Socket::WSAECONNREFUSED);
}

}  // namespace
