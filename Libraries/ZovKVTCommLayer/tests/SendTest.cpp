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

TEST(Send, FailedResponseDoesNotSendItsChildren) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    StdResponseMessage r;
    r.children.resize(2);
    c.socket->sendScript = {{-1, WSAECONNRESET}};
    EXPECT_EQ(c.fn_SendStdResponseMessage(r, false), -1);
    EXPECT_EQ(c.socket->sendAttempts, 1);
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
