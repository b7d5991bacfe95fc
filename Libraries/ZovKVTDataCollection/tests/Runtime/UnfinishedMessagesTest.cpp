// The runtime's connections keep their incomplete messages within one bound for the process
// (ZOV_KVT_MAX_PENDING_BYTES): a connection whose long message would pass it is closed and
// logged, on whichever thread serves it (the accepting thread before its session start, the
// session's thread after), while the connection that holds its room keeps its message and is
// served; the room comes back once the messages are done.

#include "Runtime/SessionOverTcpFixture.h"
#include "Support/LogLines.h"

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>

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
    // 400 KiB: one fits the bound, a second one's start does not.
    const auto message = Encode(kClientToServer, TraceMessage{std::u16string(200 * 1024, u'a')});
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

}  // namespace
