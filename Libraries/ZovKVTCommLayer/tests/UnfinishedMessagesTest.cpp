// The unfinished messages of all connections of the process draw on one bound
// (ZOV_KVT_MAX_PENDING_BYTES): a connection whose incomplete message would take them past it is
// closed while the others keep theirs, every way a connection ends gives its room back once, and
// a failed allocation ends the connection it happened on, not the process.
#include "SampleStream.h"

#include <Zov/KVT/CommLayer/PendingBytes.h>
#include <Zov/Socket/SocketErrors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

using namespace Zov::KVT::CommLayer;
namespace Id = Zov::KVT::CommLayer::MessageId;
using Refusal = KVTComProtocoll::e_ReceiveRefusal;

namespace {

constexpr size_t kBound = 256 * 1024;

class UnfinishedMessages : public ::testing::Test {
protected:
    void SetUp() override {
        // Read by each connection as it is made.
        setenv("ZOV_KVT_MAX_PENDING_BYTES", std::to_string(kBound).c_str(), 1);
        held = PendingBytesHeld();
    }
    void TearDown() override { unsetenv("ZOV_KVT_MAX_PENDING_BYTES"); }

    // A trace message of 160 KiB: the room it needs while incomplete lies well beyond a
    // connection's own allowance, and two of them pass the bound.
    static std::vector<uint8_t> LongMessage() {
        return Encode(kClientToServer, TraceMessage{std::u16string(80 * 1024, u'a')});
    }
    static std::vector<uint8_t> AllButTheLastTwo(const std::vector<uint8_t>& message) {
        return {message.begin(), message.end() - 2};
    }
    static std::vector<uint8_t> TheLastTwo(const std::vector<uint8_t>& message) {
        return {message.end() - 2, message.end()};
    }
    // One receive notification per piece the connection asks for, until the socket is empty or
    // the connection closed.
    static void Deliver(RecordingConnection& c, const std::vector<uint8_t>& bytes) {
        c.socket->Feed(bytes);
        while (!c.socket->incoming.empty() && c.closes.empty()) c.OnReceive(0);
    }

    size_t held = 0;  // by unfinished messages of the process before the test
};

TEST_F(UnfinishedMessages, AConnectionWhoseMessageWouldPassTheBoundIsClosedTheOthersKeepTheirs) {
    ScriptedSocketFactory factory;
    RecordingConnection first(factory);
    RecordingConnection second(factory);
    ASSERT_EQ(first.GetMaxPendingBytes(), kBound);
    const auto message = LongMessage();

    Deliver(first, AllButTheLastTwo(message));
    EXPECT_TRUE(first.closes.empty());
    EXPECT_EQ(first.GetKeptByteCount(), message.size() - 2);
    EXPECT_GT(PendingBytesHeld(), held);

    Deliver(second, AllButTheLastTwo(message));
    EXPECT_EQ(second.refusals, std::vector<Refusal>{Refusal::ePendingBytesLimit});
    EXPECT_EQ(second.closes, std::vector<int>{Zov::Socket::WSAENOBUFS});
    EXPECT_GE(second.socket->closeCalls, 1);
    EXPECT_EQ(second.GetKeptByteCount(), 0u);
    EXPECT_TRUE(second.handled.empty());

    // The first keeps its message and completes it; then nothing is held any more.
    first.Receive(TheLastTwo(message));
    ASSERT_EQ(first.handled.size(), 1u);
    EXPECT_EQ(first.handled[0].bytes, message);
    EXPECT_TRUE(first.refusals.empty());
    EXPECT_EQ(PendingBytesHeld(), held);

    // With the room given back, the next long message is kept again.
    RecordingConnection third(factory);
    Deliver(third, message);
    EXPECT_EQ(third.handled.size(), 1u);
    EXPECT_TRUE(third.closes.empty());
}

TEST_F(UnfinishedMessages, EveryWayAConnectionEndsGivesItsRoomBackOnce) {
    struct Ending {
        const char* name;
        // Ends the connection, which holds the start of a long message; may destroy it.
        std::function<void(std::unique_ptr<RecordingConnection>&, ScriptedSocketFactory&)> end;
    };
    const auto message = LongMessage();
    const Ending endings[] = {
        {"destroyed", [](auto& c, auto&) { c.reset(); }},
        {"closed by its client", [](auto& c, auto&) { c->OnClose(0); }},
        {"given a new socket", [](auto& c, auto& factory) { c->CreateSocket(&factory); }},
        {"refused for a malformed message behind it",
         [&](auto& c, auto&) {
             // The rest of the message, then a length no message has.
             c->Receive(Concat({TheLastTwo(message), Hex("00000000000001F4 FFFFFFFFFFFFFFFE")}));
         }},
        {"destroyed by its own handler while its message is read",
         [&](auto& c, auto&) {
             c->sessionStart = [&c](int64_t, int64_t) {
                 c.reset();
                 return false;
             };
             c->Receive(Concat({TheLastTwo(message), EncodeSessionStart(kClientToServer, Id::SessionStart, {1})}));
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        ScriptedSocketFactory factory;
        auto c = std::make_unique<RecordingConnection>(factory);
        Deliver(*c, AllButTheLastTwo(message));
        ASSERT_GT(PendingBytesHeld(), held);
        ending.end(c, factory);
        EXPECT_EQ(PendingBytesHeld(), held);
        // What ends it later (its destruction) gives nothing back twice.
        c.reset();
        EXPECT_EQ(PendingBytesHeld(), held);
    }
}

TEST_F(UnfinishedMessages, AFailedAllocationEndsItsConnectionNotTheProcess) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.afterHandled = [](int64_t id) {
        if (id == Id::Ping) throw std::bad_alloc();
    };
    const auto trace = Encode(kClientToServer, TraceMessage{u"x"});
    EXPECT_NO_THROW(c.Receive(Concat({trace, EncodeIdOnly(kClientToServer, Id::Ping), trace})));
    ASSERT_EQ(c.handled.size(), 2u) << "nothing after the message whose handling failed";
    EXPECT_EQ(c.refusals, std::vector<Refusal>{Refusal::eNoMemory});
    EXPECT_EQ(c.closes, std::vector<int>{Zov::Socket::WSAENOBUFS});
    EXPECT_EQ(c.fn_GetSocketStatus(), KVTComProtocoll::eSocketNotConnected);
    EXPECT_EQ(c.GetKeptByteCount(), 0u);
    EXPECT_EQ(PendingBytesHeld(), held);
}

TEST(UnfinishedMessagesBound, IsASetting) {
    struct Case {
        const char* value;
        size_t bound;
    };
    for (Case k : {Case{"65536", 65536}, Case{"1099511627776", size_t(1) << 40}, Case{"65535", kDefaultMaxPendingBytes},
                   Case{"1099511627777", kDefaultMaxPendingBytes}, Case{"256M", kDefaultMaxPendingBytes},
                   Case{"", kDefaultMaxPendingBytes}}) {
        setenv("ZOV_KVT_MAX_PENDING_BYTES", k.value, 1);
        EXPECT_EQ(MaxPendingBytesSetting(), k.bound) << k.value;
        ScriptedSocketFactory factory;
        RecordingConnection c(factory);
        EXPECT_EQ(c.GetMaxPendingBytes(), k.bound) << k.value;
    }
    unsetenv("ZOV_KVT_MAX_PENDING_BYTES");
    // Room for more than ten messages of the longest kind at once.
    EXPECT_GE(kDefaultMaxPendingBytes, 10 * kDefaultMaxMessageSize);
}

}  // namespace
