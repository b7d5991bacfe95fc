// The in-process host: start, second start and stop answer as callers expect, and a client
// socket made before the start reaches the runtime's ports once it runs.
#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/Platform/ByteCodec.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Zov::KVT::CommLayer;
using Zov::Socket::CMemSocket;

namespace {

constexpr int kBasePort = 40000;  // memory ports are private to this process

std::optional<int64_t> ReadLong(CMemSocket& socket) {
    uint8_t bytes[8];
    if (socket.ReceiveForceLength(bytes, sizeof bytes, 0, 5) != int(sizeof bytes)) return std::nullopt;
    return int64_t(Zov::Platform::LoadLE64(bytes));
}

bool Send(CMemSocket& socket, const std::vector<uint8_t>& bytes) {
    return socket.Send(bytes.data(), int(bytes.size()), 0, 5) == int(bytes.size());
}

TEST(InProcessHost, StopWithoutStartDoesNothing) { EXPECT_EQ(fn_ZovKVTClient_Stop(), 1); }

TEST(InProcessHost, StartStartStopAndASocketMadeBeforeTheStart) {
    std::unique_ptr<CMemSocket> control(fn_ZovKVTClient_CreateSocket());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(fn_ZovKVTClient_Start(kBasePort, 7, L"1.0", -1), 0);
    EXPECT_EQ(fn_ZovKVTClient_Start(kBasePort + 100, 8, nullptr, -1), 1);

    ASSERT_NE(control->Connect(u"localhost", kBasePort, 5), 0);
    ASSERT_EQ(ReadLong(*control), MessageId::SessionStart);
    const auto session = ReadLong(*control);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(ReadLong(*control), MessageId::DataSessionStart);

    // The status port (base + 4) joins the session and reports the first start's identity.
    std::unique_ptr<CMemSocket> status(fn_ZovKVTClient_CreateSocket());
    ASSERT_NE(status->Connect(u"localhost", kBasePort + 4, 5), 0);
    ASSERT_TRUE(Send(*status, EncodeIdValue(kClientToServer, MessageId::DataSessionStartEx, *session)));
    EXPECT_EQ(ReadLong(*status), MessageId::DataSessionStart);
    ASSERT_TRUE(Send(*status, EncodeIdOnly(kClientToServer, MessageId::IdentityRequest)));
    EXPECT_EQ(ReadLong(*status), MessageId::IdentityResponse);
    EXPECT_EQ(ReadLong(*status), 7);
    EXPECT_EQ(ReadLong(*status), 6);

    status->Close();
    control->Close();
    EXPECT_EQ(fn_ZovKVTClient_Stop(), 0);

    // A new start listens again.
    EXPECT_EQ(fn_ZovKVTClient_Start(kBasePort, -1, nullptr, -1), 0);
    std::unique_ptr<CMemSocket> again(fn_ZovKVTClient_CreateSocket());
    ASSERT_NE(again->Connect(u"localhost", kBasePort, 5), 0);
    EXPECT_EQ(ReadLong(*again), MessageId::SessionStart);
    again->Close();
    EXPECT_EQ(fn_ZovKVTClient_Stop(), 0);
    EXPECT_EQ(fn_ZovKVTClient_Stop(), 1);
}

}  // namespace
