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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>
#include <future>
#include <string>
#include <thread>
#include <utility>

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
    // Reads until `count` bytes arrived or the connection ends.
    std::string ReceiveAll(size_t count) {
        std::string out;
        char buf[65536];
        while (out.size() < count) {
            const ssize_t n = ::recv(peer_, buf, std::min(sizeof buf, count - out.size()), 0);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        return out;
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

// The time-out bounds each wait for bytes to be there, not the peek as a whole: the rest of a
// message that comes after the time-out is still waited for.
TEST_F(SocketBlocking, APeekWaitsForTheRestOfAMessageThatComesAfterTheTimeOut) {
    listener_.Send("12");
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        listener_.Send("34");
    });
    char buf[4] = {};
    EXPECT_EQ(socket_.ReceiveForceLength(buf, 4, MSG_PEEK, 1), 4);
    rest.join();
    EXPECT_EQ(std::string(buf, 4), "1234");
}

TEST_F(SocketBlocking, APeekLargerThanTheReceiveBufferTakesWhatTheBufferHolds) {
    const int small = 4096;
    ASSERT_EQ(socket_.SetSockOpt(SO_RCVBUF, &small, sizeof small), 1);
    int capacity = 0;
    int size = sizeof capacity;
    ASSERT_EQ(socket_.GetSockOpt(SO_RCVBUF, &capacity, &size), 1);
    listener_.Send(std::string(size_t(capacity) - 1, 'p'));
    std::string buf(size_t(capacity) + 16, '\0');
    EXPECT_EQ(socket_.ReceiveForceLength(buf.data(), capacity + 16, MSG_PEEK, 5), capacity - 1);
    EXPECT_EQ(buf.substr(0, size_t(capacity) - 1), std::string(size_t(capacity) - 1, 'p'));
}

// After the first bytes the rest must follow within a second: 60 of 100 bytes and then nothing
// end the wait about a second later, however long the time-out.
TEST_F(SocketBlocking, APeerThatStopsMidMessageEndsTheWaitASecondLater) {
    listener_.Send(std::string(60, 'x'));
    char buf[100];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket_.ReceiveForceLength(buf, 100, 0, 60), -1);
    EXPECT_EQ(Zov::Socket::GetLastSocketError(), Zov::Socket::WSAEINTR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "not the minute of the time-out";
}

// A peer that trickles its bytes, each within a second of the one before, still ends the wait
// within the time-out: a message of n bytes could otherwise hold the caller for n seconds.
TEST_F(SocketBlocking, ATricklingPeerEndsTheWaitWithinTheTimeOut) {
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int i = 0; i < 100 && !stop; ++i) {
            listener_.Send("t");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    char buf[100];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket_.ReceiveForceLength(buf, 100, 0, 2), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "not the 30 s of the trickle";
    stop = true;
    trickle.join();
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

// A message many times the socket buffers: within the time-out (part of it written) to a peer
// that does not read, rather than waiting for it without limit; whole to a peer that reads.
TEST_F(SocketBlocking, ALargeSendEndsWithTheTimeOutOrIsWhole) {
    const int small = 8192;  // as the runtime's clients set it
    ASSERT_EQ(socket_.SetSockOpt(SO_SNDBUF, &small, sizeof small), 1);
    std::string message(4 << 20, '\0');
    for (size_t i = 0; i < message.size(); ++i) message[i] = char(i * 7 + i / 4093);

    // The result and the sending thread's last error.
    auto stalled = std::async(std::launch::async, [&] {
        const int sent = socket_.Send(message.data(), int(message.size()), 0, 1);
        return std::pair{sent, Zov::Socket::GetLastSocketError()};
    });
    if (stalled.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the send outlived its time-out";
        listener_.ClosePeer();  // ends the send, so that the test can end
    }
    const auto [sent, error] = stalled.get();
    EXPECT_GT(sent, 0);
    ASSERT_LT(sent, int(message.size()));
    EXPECT_EQ(error, Zov::Socket::WSAEINTR);

    std::string received;
    std::thread reader([&] { received = listener_.ReceiveAll(size_t(sent) + message.size()); });
    EXPECT_EQ(socket_.Send(message.data(), int(message.size()), 0, 30), int(message.size()));
    reader.join();
    ASSERT_EQ(received.size(), size_t(sent) + message.size());
    EXPECT_TRUE(received.compare(0, size_t(sent), message, 0, size_t(sent)) == 0);
    EXPECT_TRUE(received.compare(size_t(sent), message.size(), message) == 0);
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

// A listener that takes no more connections (its queue full, so the system drops the requests)
// is given up after the time-out instead of the system's minutes of retries.
TEST(SocketBlockingConnect, AConnectNobodyAnswersEndsWithTheTimeOut) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const unsigned port = ntohs(a.sin_port);
    std::vector<std::unique_ptr<CSocketBlocking>> held;
    bool timedOut = false;
    for (int i = 0; i < 32 && !timedOut; ++i) {
        auto c = std::make_unique<CSocketBlocking>();
        ASSERT_EQ(c->Create(), 1);
        const auto start = std::chrono::steady_clock::now();
        if (c->Connect(u"127.0.0.1", port, 1) == 1) {
            held.push_back(std::move(c));
            continue;
        }
        EXPECT_EQ(Zov::Socket::GetLastSocketError(), Zov::Socket::WSAEINTR);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        timedOut = true;
    }
    EXPECT_TRUE(timedOut) << "the listener's queue never filled";
    ::close(fd);
}

}  // namespace
