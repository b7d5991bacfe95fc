// The status, error, trace and ping ports beside the control port: identity, pings on the error
// port, trace texts that reach the error log as one line each, and the end by SocketClose (605).
#include "Runtime/RuntimeClient.h"
#include "Runtime/RuntimeHarness.h"
#include "Support/LogLines.h"

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceCommunication.h>
#include <Zov/Platform/Text.h>

#include <gtest/gtest.h>

using namespace KVTTest;
using namespace std::chrono_literals;

namespace {

TEST(TraceText, StaysOneLineAndWhole) {
    struct Case {
        std::u16string in, out;
    };
    std::u16string longText(20000, u'x');
    longText += u"\U0001F600end";
    const Case cases[] = {
        {u"abc", u"abc"},
        {u"a\r\nb", u"a\\r\\nb"},
        {u"tab\there", u"tab\\there"},
        {std::u16string(u"nul") + char16_t(0) + u"x\x1b", u"nul\\x00x\\x1B"},
        {u"a\u2028b", u"a\\x2028b"},
        {longText, longText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CZovKVTTraceCommunication::EscapeTraceText(c.in), c.out) << Zov::Platform::Utf16ToUtf8(c.in);
}

TEST(SmallChannels, RoundTripsOnTheStatusErrorAndTracePorts) {
    RuntimeHarness harness(-1, 17, u"4.2");
    RuntimeClient control(harness.Control());
    const auto session = control.ReadSessionGreeting();
    ASSERT_TRUE(session.has_value());

    RuntimeClient status(harness.Status());
    ASSERT_TRUE(status.SendIdValue(MessageId::DataSessionStartEx, *session));
    ASSERT_EQ(status.ReadId(), MessageId::DataSessionStart);
    ASSERT_TRUE(status.SendIdOnly(MessageId::IdentityRequest));
    EXPECT_EQ(status.ReadId(), MessageId::IdentityResponse);
    EXPECT_EQ(status.ReadLong(), 17);
    EXPECT_EQ(status.ReadLong(), 6);  // "4.2" in UTF-16LE

    RuntimeClient error(harness.Error());
    ASSERT_TRUE(error.SendIdValue(MessageId::ErrorSessionStart, *session));
    ASSERT_EQ(error.ReadId(), MessageId::DataSessionStart);
    ASSERT_TRUE(error.SendIdOnly(MessageId::Ping));
    EXPECT_EQ(error.ReadId(), MessageId::Pong);

    RuntimeClient trace(harness.Trace());
    ASSERT_TRUE(trace.SendIdValue(MessageId::TraceSessionStart, *session));
    ASSERT_EQ(trace.ReadId(), MessageId::DataSessionStart);
    ASSERT_TRUE(trace.Send(Encode(kClientToServer, TraceMessage{u"forged\n[2000-01-01 00:00:00] line"})));
    EXPECT_TRUE(Eventually([&] {
        for (const auto& line : ReadLines(CZovKVTLog::Instance().Path()))
            if (TextOf(line) == "Runtimeforged\\n[2000-01-01 00:00:00] line") return true;
        return false;
    }));
    for (const auto& line : ReadLines(CZovKVTLog::Instance().Path())) EXPECT_TRUE(HasStamp(line)) << line;
}

// A SocketClose (605) on the status or ping port is answered, and the connection closes no
// sooner than kSocketClosePause after it; the ping session ends, the control session stays. A
// status or data connection that has not started its session closes the same way (not at its
// session start time-out), and a session start sent after the answer no longer files it.
TEST(SmallChannels, SocketCloseIsAnsweredAndTheConnectionClosesAfterItsPause) {
    RuntimeHarness harness;
    RuntimeClient control(harness.Control());
    const auto session = control.ReadSessionGreeting();
    ASSERT_TRUE(session.has_value());
    RuntimeClient status(harness.Status());
    ASSERT_TRUE(status.SendIdValue(MessageId::DataSessionStartEx, *session));
    ASSERT_EQ(status.ReadId(), MessageId::DataSessionStart);
    RuntimeClient ping(harness.Ping());
    ASSERT_TRUE(ping.ReadSessionGreeting().has_value());
    ASSERT_TRUE(ping.SendIdValue(MessageId::DataSessionStartEx, *session));
    ASSERT_EQ(ping.ReadId(), MessageId::DataSessionStart);
    RuntimeClient statusWithoutSession(harness.Status());
    RuntimeClient dataWithoutSession(harness.Data());
    const auto dataStart = EncodeDataSessionStart(kClientToServer, *session, 1);
    const auto statusStart = EncodeIdValue(kClientToServer, MessageId::DataSessionStartEx, *session);
    const struct {
        const char* port;
        RuntimeClient& client;
        const std::vector<uint8_t>* sessionStartAfterAnswer;
    } cases[] = {{"status", status, nullptr},
                 {"ping", ping, nullptr},
                 {"status before its session start", statusWithoutSession, &statusStart},
                 {"data before its session start", dataWithoutSession, &dataStart}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.client.SendIdOnly(MessageId::SocketClose));
        EXPECT_EQ(c.client.ReadId(), MessageId::SocketClose);
        if (c.sessionStartAfterAnswer) c.client.Send(*c.sessionStartAfterAnswer);
        EXPECT_TRUE(c.client.ClosedByPeer());
        EXPECT_GE(std::chrono::steady_clock::now() - sent, CZovKVTCommBase::kSocketClosePause);
    }
    EXPECT_TRUE(Eventually([&] { return harness.runtime->ping->GetSessionCount() == 0; }));
    EXPECT_EQ(harness.runtime->control->GetSessionCount(), 1);
    EXPECT_EQ(harness.runtime->status->GetSessionCount(), 0);
    EXPECT_EQ(harness.runtime->status->GetAcceptedCount(), 0u);
    EXPECT_EQ(harness.runtime->data->GetSessionChannels(*session).size(), 0u);
    EXPECT_EQ(harness.runtime->data->GetAcceptedCount(), 0u);
}

}  // namespace
