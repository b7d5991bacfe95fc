// The runtime's connections keep their incomplete messages within one bound for the process
// (ZOV_KVT_MAX_PENDING_BYTES): a connection whose long message would pass it is closed and
// logged, on whichever thread serves it (the accepting thread before its session start, the
// session's thread after) and over whichever transport (TCP, the in-process runtime's memory
// sockets), while the connection that holds its room keeps its message and is served; the room
// comes back once the messages are done.

#include "Runtime/LoopThread.h"
#include "Runtime/SessionOverTcpFixture.h"
#include "Support/LogLines.h"

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTMain.h>
#include <Zov/Socket/CMemSocket.h>
#include <Zov/Socket/SocketErrors.h>

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/CommLayer/PendingBytes.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace KVTTest;
using namespace Zov::KVT::CommLayer;
using namespace std::chrono_literals;

namespace {

constexpr size_t kPendingBound = 512 * 1024;

// 400 KiB: one fits the bound, a second one's start does not.
std::vector<uint8_t> MessageOfHalfTheBound() {
    return Encode(kClientToServer, TraceMessage{std::u16string(200 * 1024, u'a')});
}

// Log lines from `from` on that contain the text.
size_t LoggedLinesWith(const std::string& text, size_t from) {
    const auto lines = ReadLines(CZovKVTLog::Instance().Path());
    size_t count = 0;
    for (size_t i = from; i < lines.size(); ++i) count += lines[i].find(text) != std::string::npos ? 1 : 0;
    return count;
}

class UnfinishedMessagesOverTcp : public SessionOverTcpFixture {
protected:
    void SetUp() override {
        // Read by each connection as it is made.
        setenv("ZOV_KVT_MAX_PENDING_BYTES", std::to_string(kPendingBound).c_str(), 1);
        SessionOverTcpFixture::SetUp();
    }
    void TearDown() override {
        SessionOverTcpFixture::TearDown();
        unsetenv("ZOV_KVT_MAX_PENDING_BYTES");
    }

    // A connection of one of the ports that takes long messages.
    struct Port {
        const char* name;
        // Opens the connection as far as the long message (the session start for a data connection).
        std::function<std::unique_ptr<RuntimeClient>(UnfinishedMessagesOverTcp&)> open;
        // Whether the connection, its long message complete, still answers.
        std::function<bool(RuntimeClient&)> answers;
        uint16_t (RuntimeHarness::*number)() const;
    };
    static Port DataOfTheSession() {
        return {"a data connection of the session",
                [](UnfinishedMessagesOverTcp& test) {
                    auto data = std::make_unique<RuntimeClient>(test.harness->Data());
                    EXPECT_TRUE(data->Send(EncodeDataSessionStart(kClientToServer, test.session, 1)));
                    EXPECT_EQ(data->ReadId(), MessageId::DataSessionStart);
                    return data;
                },
                [](RuntimeClient& data) {
                    return data.Send(Encode(kClientToServer, RequestOdxStructureMessage{7})) &&
                           data.ReadId(10s) == MessageId::OdxStructureCount && data.ReadLong() == 0;
                },
                &RuntimeHarness::Data};
    }
    static Port StatusBeforeItsSessionStart() {
        return {"a status connection before its session start",
                [](UnfinishedMessagesOverTcp& test) { return std::make_unique<RuntimeClient>(test.harness->Status()); },
                [](RuntimeClient& status) {
                    return status.SendIdOnly(MessageId::IdentityRequest) &&
                           status.ReadId(10s) == MessageId::IdentityResponse;
                },
                &RuntimeHarness::Status};
    }
};

TEST_F(UnfinishedMessagesOverTcp, AConnectionWhoseMessageWouldPassTheBoundIsClosedAndLogged) {
    const auto message = MessageOfHalfTheBound();
    const std::vector<uint8_t> allButTwo(message.begin(), message.end() - 2);
    const std::vector<uint8_t> lastTwo(message.end() - 2, message.end());
    const size_t heldBefore = PendingBytesHeld();
    struct Case {
        Port holder;
        Port refused;
    };
    for (const Case& c : {Case{DataOfTheSession(), StatusBeforeItsSessionStart()},
                          Case{StatusBeforeItsSessionStart(), DataOfTheSession()}}) {
        SCOPED_TRACE(std::string(c.holder.name) + " holds, " + c.refused.name + " passes");
        const size_t linesBefore = ReadLines(CZovKVTLog::Instance().Path()).size();
        auto holder = c.holder.open(*this);
        ASSERT_TRUE(holder->Send(allButTwo));
        ASSERT_TRUE(Eventually([&] { return PendingBytesHeld() >= heldBefore + 300 * 1024; }, 60s))
            << PendingBytesHeld();

        auto refused = c.refused.open(*this);
        refused->Send(allButTwo);  // the runtime may close it before it has all
        EXPECT_TRUE(refused->ClosedByPeer(60s));
        const uint16_t port = ((*harness).*(c.refused.number))();
        EXPECT_EQ(LoggedLinesWith("Connection closed on port " + std::to_string(port) +
                                      ": the unfinished messages of all connections would hold more than " +
                                      std::to_string(kPendingBound) + " bytes (ZOV_KVT_MAX_PENDING_BYTES).",
                                  linesBefore),
                  1u);

        // The holder completes its message and is served; then nothing is held any more.
        ASSERT_TRUE(holder->Send(lastTwo));
        EXPECT_TRUE(c.holder.answers(*holder));
        EXPECT_TRUE(Eventually([&] { return PendingBytesHeld() == heldBefore; }, 10s)) << PendingBytesHeld();
    }
}

// The in-process runtime: its data connections' memory sockets, on the session's thread.
class UnfinishedMessagesInProcess : public ::testing::Test {
protected:
    static constexpr unsigned int kBase = 47300;  // memory ports are private to the process

    void SetUp() override {
        setenv("ZOV_REGISTRY", m_registry.Path().c_str(), 1);
        setenv("ZOV_KVT_MAX_PENDING_BYTES", std::to_string(kPendingBound).c_str(), 1);
        bool started = false;
        m_host.Run([&] { started = m_runtime->fn_StartDataCollection(kBase, -1, u"", -1) == CZovKVTMain::kStarted; });
        ASSERT_TRUE(started);
        ASSERT_NE(m_control.Connect(u"localhost", kBase, 5), 0);
        uint8_t greeting[24];
        ASSERT_EQ(m_control.ReceiveForceLength(greeting, sizeof greeting, 0, 30), int(sizeof greeting));
        m_session = int64_t(Zov::Platform::LoadLE64(greeting + 8));
    }
    void TearDown() override {
        m_host.Run([&] { m_runtime.reset(); });
        unsetenv("ZOV_KVT_MAX_PENDING_BYTES");
        unsetenv("ZOV_REGISTRY");
    }

    // A data connection of the session, its session start answered.
    std::unique_ptr<Zov::Socket::CMemSocket> JoinData() {
        auto data = std::make_unique<Zov::Socket::CMemSocket>();
        const auto start = EncodeDataSessionStart(kClientToServer, m_session, 1);
        uint8_t answer[8];
        EXPECT_NE(data->Connect(u"localhost", kBase + 3, 5), 0);
        EXPECT_TRUE(SendAll(*data, start));
        EXPECT_EQ(data->ReceiveForceLength(answer, sizeof answer, 0, 30), int(sizeof answer));
        return data;
    }
    // A memory socket's send may take part of the bytes: the rest follows until all are taken.
    static bool SendAll(Zov::Socket::CMemSocket& socket, const std::vector<uint8_t>& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const int n = socket.Send(bytes.data() + sent, int(bytes.size() - sent), 0, 30);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }

    Zov::TestSupport::TempFolder m_registry{"zovkvtdc-registry"};
    LoopThread m_host;
    std::unique_ptr<CZovKVTMainNoSock> m_runtime = std::make_unique<CZovKVTMainNoSock>();
    Zov::Socket::CMemSocket m_control;
    int64_t m_session = 0;
};

TEST_F(UnfinishedMessagesInProcess, AConnectionWhoseMessageWouldPassTheBoundIsClosedAndLogged) {
    const auto message = MessageOfHalfTheBound();
    const std::vector<uint8_t> allButTwo(message.begin(), message.end() - 2);
    const size_t heldBefore = PendingBytesHeld();
    const size_t linesBefore = ReadLines(CZovKVTLog::Instance().Path()).size();

    auto holder = JoinData();
    ASSERT_TRUE(SendAll(*holder, allButTwo));
    ASSERT_TRUE(Eventually([&] { return PendingBytesHeld() >= heldBefore + 300 * 1024; }, 60s)) << PendingBytesHeld();

    auto refused = JoinData();
    SendAll(*refused, allButTwo);  // the runtime may disconnect it before it has all
    uint8_t byte = 0;
    // Disconnected: while waiting (reset) or before (not connected).
    EXPECT_EQ(refused->ReceiveForceLength(&byte, 1, 0, 60), -1);
    const int error = Zov::Socket::GetLastSocketError();
    EXPECT_TRUE(error == Zov::Socket::WSAECONNRESET || error == Zov::Socket::WSAENOTCONN) << error;
    EXPECT_EQ(LoggedLinesWith("Connection closed on port " + std::to_string(kBase + 3) +
                                  ": the unfinished messages of all connections would hold more than " +
                                  std::to_string(kPendingBound) + " bytes (ZOV_KVT_MAX_PENDING_BYTES).",
                              linesBefore),
              1u);

    // The holder completes its message and is served; then nothing is held any more.
    std::vector<uint8_t> rest(message.end() - 2, message.end());
    const auto request = Encode(kClientToServer, RequestOdxStructureMessage{7});
    rest.insert(rest.end(), request.begin(), request.end());
    ASSERT_TRUE(SendAll(*holder, rest));
    uint8_t answer[16];
    ASSERT_EQ(holder->ReceiveForceLength(answer, sizeof answer, 0, 30), int(sizeof answer));
    EXPECT_EQ(Zov::Platform::LoadLE64(answer), uint64_t(MessageId::OdxStructureCount));
    EXPECT_TRUE(Eventually([&] { return PendingBytesHeld() == heldBefore; }, 10s)) << PendingBytesHeld();
}

}  // namespace
