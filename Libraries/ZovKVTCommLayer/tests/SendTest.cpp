// The send loop: every byte goes out or the caller learns of the failure; a full socket is retried
// a bounded number of times.
#include "RecordingConnection.h"

#include <Zov/Socket/SocketErrors.h>

#include <gtest/gtest.h>

using namespace Zov::KVT::CommLayer;
using Zov::Socket::WSAECONNRESET;
using Zov::Socket::WSAEWOULDBLOCK;

namespace {

OdxStructureMessage Structure() { return {1, 2, 3, u"file.odx", u"service"}; }

TEST(Send, PartialSendsContinueUntilEverythingIsOut) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.socket->maxSendChunk = 5;
    const auto expected = Encode(kServerToClient, Structure());
    EXPECT_EQ(c.SendOdxStructureMessage(Structure()), int(expected.size()));
    EXPECT_EQ(c.socket->sent, expected);
}

TEST(Send, FullSocketIsRetriedAndThenProgresses) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.socket->sendScript = {{0}, {-1, WSAEWOULDBLOCK}, {3}, {0}, {-1, WSAEWOULDBLOCK}};
    const auto expected = Encode(kServerToClient, Structure());
    EXPECT_EQ(c.SendOdxStructureMessage(Structure()), int(expected.size()));
    EXPECT_EQ(c.socket->sent, expected);
    EXPECT_EQ(c.socket->sendAttempts, 6);
}

TEST(Send, SocketThatStaysFullGivesUpAfterFiftyAttempts) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    for (int i = 0; i < 60; ++i) c.socket->sendScript.push_back({0});
    EXPECT_EQ(c.SendPongMessage(), -1);
    EXPECT_EQ(c.socket->sendAttempts, 50);
    EXPECT_TRUE(c.socket->sent.empty());
}

TEST(Send, FiftyAttemptsAreCountedPerChunk) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    for (int i = 0; i < 49; ++i) c.socket->sendScript.push_back({-1, WSAEWOULDBLOCK});
    c.socket->sendScript.push_back({4});
    for (int i = 0; i < 49; ++i) c.socket->sendScript.push_back({0});
    EXPECT_EQ(c.SendPongMessage(), 8);
    EXPECT_EQ(c.socket->sendAttempts, 100);
}

TEST(Send, OtherErrorsFailAtOnce) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.socket->sendScript = {{2}, {-1, WSAECONNRESET}};
    EXPECT_EQ(c.SendPongMessage(), -1);
    EXPECT_EQ(c.socket->sendAttempts, 2);
}

// A response that could not be sent takes its nested responses with it: sent alone, they would
// reach the client as responses of their own. Whether the socket failed or stayed full (and then
// has room again), nothing of the three goes out.
TEST(Send, FailedResponseDoesNotSendItsChildren) {
    StdResponseMessage r;
    r.children.resize(2);
    const struct {
        const char* what;
        std::deque<ScriptedSocket::SendStep> script;
        int attempts;
    } cases[] = {
        {"peer reset", {{-1, WSAECONNRESET}}, 1},
        {"socket full", std::deque<ScriptedSocket::SendStep>(50, ScriptedSocket::SendStep{0}), 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSocketFactory factory;
        RecordingConnection connection(factory);
        connection.socket->sendScript = c.script;
        EXPECT_EQ(connection.fn_SendStdResponseMessage(r, false), -1);
        EXPECT_EQ(connection.socket->sendAttempts, c.attempts);
        EXPECT_TRUE(connection.socket->sent.empty());
    }
}

class RawSender : public RecordingConnection {
public:
    using RecordingConnection::RecordingConnection;
    int SendRaw(const void* data, int length) { return send(data, length, 0); }
};

TEST(Send, NothingToSendReturnsZeroWithoutCallingTheSocket) {
    ScriptedSocketFactory factory;
    RawSender c(factory);
    const uint8_t byte = 1;
    EXPECT_EQ(c.SendRaw(&byte, 0), 0);
    EXPECT_EQ(c.SendRaw(&byte, -3), 0);
    EXPECT_EQ(c.SendRaw(nullptr, 4), 0);
    EXPECT_EQ(c.socket->sendAttempts, 0);
}

TEST(Send, WithoutSocketNothingIsSent) {
    KVTComProtocoll c(nullptr);
    EXPECT_EQ(c.SendSessionStartMessage(1), 0);
    EXPECT_EQ(c.fn_SendErrorMessage({1, 2}), 0);
    EXPECT_EQ(c.SendOdxStructureCountMessage({}), 0);
}

// Without a backlog, a message that the socket took part of and then stopped taking ends the
// stream: a later message would follow the torn one and put the stream out of frame.
TEST(Send, MessageCutOffEndsTheStream) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.socket->sendScript.push_back({3});
    for (int i = 0; i < 60; ++i) c.socket->sendScript.push_back({0});
    EXPECT_EQ(c.SendPongMessage(), -1);
    EXPECT_EQ(c.socket->shutDowns, 1);
    EXPECT_EQ(c.abandoned, std::vector<size_t>{5});
    EXPECT_EQ(c.SendPongMessage(), -1);
    EXPECT_EQ(c.socket->sent.size(), 3u);
}

// With a backlog, what a full socket does not take waits, whole and in order, and goes out as the
// socket has room again; the sender is not held up.
TEST(SendBacklog, FullSocketKeepsWholeMessagesInOrderUntilItHasRoom) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.SetSendBacklogLimit(1024);
    const auto structure = Encode(kServerToClient, Structure());
    const auto pong = EncodeIdOnly(kServerToClient, MessageId::Pong);
    c.socket->sendScript = {{3}};
    c.socket->full = true;
    EXPECT_EQ(c.SendOdxStructureMessage(Structure()), int(structure.size()));
    EXPECT_EQ(c.SendPongMessage(), int(pong.size()));
    EXPECT_EQ(c.GetSendBacklog(), structure.size() - 3 + pong.size());
    c.OnSend(0);  // still full: nothing moves
    EXPECT_EQ(c.socket->sent.size(), 3u);
    c.socket->full = false;
    c.socket->maxSendChunk = 7;
    c.OnSend(0);
    std::vector<uint8_t> expected = structure;
    expected.insert(expected.end(), pong.begin(), pong.end());
    EXPECT_EQ(c.socket->sent, expected);
    EXPECT_EQ(c.GetSendBacklog(), 0u);
    EXPECT_TRUE(c.abandoned.empty());
    // With the backlog empty, sends go straight to the socket again.
    EXPECT_EQ(c.SendPongMessage(), int(pong.size()));
    EXPECT_EQ(c.socket->sent.size(), expected.size() + pong.size());
}

// A reader that falls further behind than the limit is closed: nothing more is sent to it, not
// even the rest of what waited, and it is reported once.
TEST(SendBacklog, ReaderBeyondTheLimitIsClosed) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.SetSendBacklogLimit(20);
    c.socket->full = true;
    EXPECT_EQ(c.SendPongMessage(), 8);
    EXPECT_EQ(c.SendPongMessage(), 8);
    EXPECT_EQ(c.SendPongMessage(), -1);
    EXPECT_EQ(c.socket->shutDowns, 1);
    EXPECT_EQ(c.abandoned, std::vector<size_t>{24});
    c.socket->full = false;
    c.OnSend(0);
    EXPECT_EQ(c.SendPongMessage(), -1);
    EXPECT_TRUE(c.socket->sent.empty());
    EXPECT_EQ(c.abandoned.size(), 1u);
}

TEST(SendBacklog, SocketErrorEndsTheStream) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.SetSendBacklogLimit(1024);
    c.socket->sendScript = {{2}, {-1, WSAECONNRESET}};
    EXPECT_EQ(c.SendPongMessage(), -1);
    EXPECT_EQ(c.SendPongMessage(), -1);
    EXPECT_EQ(c.socket->sendAttempts, 2);
}

// Messages sent while sends are held reach the socket together, in one send with the bytes of
// each message in order, however the hold ends: released, or the connection closing under it.
TEST(HeldSends, GoOutInOneSendWhenTheHoldEnds) {
    struct Case {
        const char* name;
        void (*end)(RecordingConnection&);
        bool closes;
    };
    for (const Case& c : {Case{"hold released", [](RecordingConnection& r) { r.HoldSends(false); }, false},
                          Case{"disconnected", [](RecordingConnection& r) { r.fn_Disconnect(); }, true},
                          Case{"socket closed", [](RecordingConnection& r) { r.CloseSocket(); }, true}}) {
        SCOPED_TRACE(c.name);
        ScriptedSocketFactory factory;
        RecordingConnection r(factory);
        const auto structure = Encode(kServerToClient, Structure());
        const auto pong = EncodeIdOnly(kServerToClient, MessageId::Pong);
        r.HoldSends(true);
        EXPECT_EQ(r.SendOdxStructureMessage(Structure()), int(structure.size()));
        EXPECT_EQ(r.SendPongMessage(), int(pong.size()));
        EXPECT_EQ(r.socket->sendAttempts, 0) << "nothing reaches the socket while held";
        c.end(r);
        std::vector<uint8_t> expected = structure;
        expected.insert(expected.end(), pong.begin(), pong.end());
        EXPECT_EQ(r.socket->sent, expected);
        EXPECT_EQ(r.socket->sendCalls.size(), 1u);
        if (c.closes) {
            EXPECT_EQ(r.socket->sentAtClose, expected.size()) << "sent before the close";
        } else {
            // Released: sends go straight to the socket again.
            EXPECT_EQ(r.SendPongMessage(), int(pong.size()));
            EXPECT_EQ(r.socket->sendCalls.size(), 2u);
        }
    }
}

// The held messages fail together: a cut-off ends the stream with everything after the cut
// reported, and with a backlog what a full socket does not take waits as any send's bytes do.
TEST(HeldSends, AFailureShowsWhenTheyGoOut) {
    ScriptedSocketFactory factory;
    RecordingConnection cut(factory);
    cut.socket->sendScript.push_back({3});
    for (int i = 0; i < 60; ++i) cut.socket->sendScript.push_back({0});
    cut.HoldSends(true);
    EXPECT_EQ(cut.SendPongMessage(), 8);
    EXPECT_EQ(cut.SendPongMessage(), 8);
    cut.HoldSends(false);
    EXPECT_EQ(cut.socket->shutDowns, 1);
    EXPECT_EQ(cut.abandoned, std::vector<size_t>{13});
    EXPECT_EQ(cut.SendPongMessage(), -1);

    RecordingConnection waiting(factory);
    waiting.SetSendBacklogLimit(1024);
    waiting.socket->full = true;
    waiting.HoldSends(true);
    waiting.SendPongMessage();
    waiting.SendPongMessage();
    waiting.HoldSends(false);
    EXPECT_EQ(waiting.GetSendBacklog(), 16u);
    waiting.socket->full = false;
    waiting.OnSend(0);
    EXPECT_EQ(waiting.socket->sent.size(), 16u);
    EXPECT_TRUE(waiting.abandoned.empty());
}

TEST(ByteHelpers, ReadBigEndianWriteLittleEndian) {
    const uint8_t id[8] = {0, 0, 0, 0, 0, 0, 0x02, 0x58};
    EXPECT_EQ(KVTComProtocoll::fn_getLongFromByteArray(id, 0), 600);
    uint8_t out[10] = {};
    KVTComProtocoll::SetByteArrayFromLong(out, 1, 600);
    EXPECT_EQ(out[1], 0x58);
    EXPECT_EQ(out[2], 0x02);
    KVTComProtocoll::SetByteArrayFromString(out, 0, u"\u0102");
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(out[1], 0x01);
    EXPECT_EQ(KVTComProtocoll::fn_readUTF16StringFromBuffer(out, 0, 3), u"\u0102");
    std::vector<uint8_t> copy;
    KVTComProtocoll::fn_readByteArrayFromBuffer(id, 6, 2, copy);
    EXPECT_EQ(copy, (std::vector<uint8_t>{0x02, 0x58}));
    KVTComProtocoll::fn_readByteArrayFromBuffer(id, 6, -2, copy);
    EXPECT_TRUE(copy.empty());
}

}  // namespace
