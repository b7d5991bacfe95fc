// The channel's requests over a socket that stores only part of each send, as the memory socket
// does when the peer's buffer has less room than the message: the rest follows until the message
// is whole, within the one time-out of the message; a failing socket or the time-out passing with
// bytes left fails the exchange and closes the connection.
#include <Zov_DC/Client/CommunicationChannel.h>

#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace Zov::DC;
using Zov::DC::Testing::Answer;
using Zov::DC::Testing::Request;

namespace {

// What the peer of a piece socket saw; outlives the socket, which the channel owns.
struct PieceSocketPeer {
    size_t piece = 0;                            // bytes stored per send at most
    int failingSend = 0;                         // this send (1-based) fails with -1; 0: none
    std::chrono::milliseconds firstSendTakes{0};  // the first send returns only after this
    std::vector<uint8_t> answer;                 // what receives hand out
    std::vector<uint8_t> stored;
    std::vector<int> waits;  // the time-out each send was given
    bool closed = false;
};

class CPieceSocket : public Zov::Socket::ISocket {
public:
    explicit CPieceSocket(PieceSocketPeer& peer) : m_peer(peer) {}
    int Create(unsigned, int, const char16_t*) override { return 1; }
    void Close() override { m_peer.closed = true; }
    int Bind(unsigned, const char16_t*) override { return 1; }
    int Connect(const char16_t*, unsigned, int) override { return 1; }
    int SetSockOpt(int, const void*, int, int) override { return 1; }
    int GetSockOpt(int, void*, int*, int) override { return 0; }
    int Send(const void* data, int length, int, int timeout) override {
        m_peer.waits.push_back(timeout);
        const int call = int(m_peer.waits.size());
        if (m_peer.closed || call == m_peer.failingSend) return -1;
        if (call == 1) std::this_thread::sleep_for(m_peer.firstSendTakes);
        const size_t n = std::min(size_t(length), m_peer.piece);
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_peer.stored.insert(m_peer.stored.end(), bytes, bytes + n);
        return int(n);
    }
    int Receive(void* buffer, int length, int, int) override {
        if (m_peer.closed) return -1;
        const size_t n = std::min(size_t(length), m_peer.answer.size() - m_at);
        if (n == 0) return -1;
        std::memcpy(buffer, m_peer.answer.data() + m_at, n);
        m_at += n;
        return int(n);
    }
    int ReceiveForceLength(void*, int, int, int) override { return -1; }

private:
    PieceSocketPeer& m_peer;
    size_t m_at = 0;
};

class CPieceSocketFactory : public ISocketFactory {
public:
    explicit CPieceSocketFactory(PieceSocketPeer& peer) : m_peer(peer) {}
    std::unique_ptr<Zov::Socket::ISocket> CreateSocket() override { return std::make_unique<CPieceSocket>(m_peer); }

private:
    PieceSocketPeer& m_peer;
};

TEST(ChannelPartialSend, TheRestOfAMessageFollowsUntilItIsWholeOrTheExchangeFails) {
    const std::u16string name(6000, u'n');  // 12 kB of text: more than one piece in every case
    const std::vector<uint8_t> request = Request().Long(750).Long(int64_t(name.size() * 2)).Text(name).bytes;
    struct Case {
        const char* what;
        size_t piece;
        int failingSend;
        std::chrono::milliseconds firstSendTakes;
        int timeout;
        bool whole;  // else the exchange fails
    };
    const Case cases[] = {
        {"one byte per send", 1, 0, std::chrono::milliseconds(0), 30, true},
        {"a few kB per send", 4096, 0, std::chrono::milliseconds(0), 30, true},
        {"the socket fails after the first part", 4096, 2, std::chrono::milliseconds(0), 30, false},
        // The time-out has passed when the first part is stored: nothing more is sent.
        {"the time-out passes with bytes left", 4096, 0, std::chrono::milliseconds(1100), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PieceSocketPeer peer;
        peer.piece = c.piece;
        peer.failingSend = c.failingSend;
        peer.firstSendTakes = c.firstSendTakes;
        peer.answer = Answer().Long(750).Long(0).bytes;
        CPieceSocketFactory factory(peer);
        CCommunicationChannel channel;
        channel.UseSocketFactory(&factory, true);
        channel.SetTimeout(c.timeout);
        CMessageLoadFile load;
        load.text = name;
        if (c.whole) {
            const auto answer = channel.LoadFile(&load);
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ(answer->text, u"");
            EXPECT_EQ(peer.stored, request);
            EXPECT_FALSE(peer.closed);
            EXPECT_EQ(peer.waits.size(), (request.size() + c.piece - 1) / c.piece);
            // Every piece waits at most what is left of the message's one time-out.
            EXPECT_EQ(peer.waits.front(), c.timeout);
            for (int wait : peer.waits) EXPECT_TRUE(wait >= 1 && wait <= c.timeout) << wait;
        } else {
            EXPECT_THROW(channel.LoadFile(&load), CExceptionTimeout);
            EXPECT_TRUE(peer.closed) << "a torn request leaves the stream out of step";
            EXPECT_LT(peer.stored.size(), request.size());
            EXPECT_EQ(peer.waits.size(), size_t(c.failingSend ? c.failingSend : 1));
        }
    }
}

// Without a time-out every piece waits as long as it takes.
TEST(ChannelPartialSend, WithoutATimeOutEveryPieceWaitsWithoutLimit) {
    PieceSocketPeer peer;
    peer.piece = 100;
    peer.answer = Answer().Long(901).bytes;
    CPieceSocketFactory factory(peer);
    CCommunicationChannel channel;
    channel.UseSocketFactory(&factory, true);
    channel.SetTimeout(-1);
    CMessageOdxStructure structure;
    structure.name = std::u16string(300, u's');
    channel.SendOdxStructure(&structure);
    CMessagePing ping;
    EXPECT_NE(channel.Ping(&ping), nullptr);
    EXPECT_GT(peer.waits.size(), 2u);
    EXPECT_TRUE(std::all_of(peer.waits.begin(), peer.waits.end(), [](int wait) { return wait == -1; }));
    const auto expected = Request()
                              .Long(700).Long(0).Long(0).Long(0).Long(600).Text(structure.name).Long(0)
                              .Long(900)
                              .bytes;
    EXPECT_EQ(peer.stored, expected);
}

}  // namespace
