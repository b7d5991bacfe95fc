// The channels that trace replay workers and trace loggers open on the pass-through library,
// against its scripted stand-in: which calls they make, and what a failing call leaves.

#include "NetBinding.h"
#include "TraceLogger.h"
#include "TraceReplay.h"

#include "PassThruStubFixture.h"
#include "Zov/TestSupport/TempFolder.h"

#include <Zov/J2534/RawCan.h>
#include <Zov/Platform/ByteCodec.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace FileTest {
namespace {

using namespace Zov::File1;
using namespace std::chrono_literals;
using StubBytes = std::vector<uint8_t>;

constexpr uint32_t kConnectFailed = 7;
constexpr uint32_t kJobNet = 150, kJobBitRate = 500000;

class TraceJobStubTest : public KVTTest::PassThruStubTest {
protected:
    std::vector<uint32_t> ConnectedProtocols() const {
        std::vector<uint32_t> protocols;
        for (const ZovStubCall& call : CallsOf("PassThruConnect")) {
            EXPECT_EQ(call.arg2, kNetConnectFlags);
            protocols.push_back(call.arg1);
        }
        return protocols;
    }

    Zov::TestSupport::TempFolder folder_{"zov-trace-stub"};
};

// A replay connects each channel twice; the second connect's result counts. A J1939 entry's
// second channel is connected as J1939 and then again as CAN, whose result counts.
TEST_F(TraceJobStubTest, AReplayChannelCountsTheLastOfItsConnects) {
    const struct {
        const char* what;
        uint32_t protocolId;
        std::vector<uint32_t> connectResults;  // scripted in turn; later connects open a channel
        std::vector<uint32_t> connects;
        bool connected;
    } cases[] = {
        {"first CAN connect fails", kNetProtocolCan, {kConnectFailed}, {kNetProtocolCan, kNetProtocolCan}, true},
        {"second CAN connect fails", kNetProtocolCan, {0, kConnectFailed}, {kNetProtocolCan, kNetProtocolCan}, false},
        {"J1939 connect fails", kNetProtocolJ1939, {0, 0, kConnectFailed},
         {kNetProtocolCan, kNetProtocolCan, kNetProtocolJ1939, kNetProtocolCan}, true},
        {"J1939 channel's CAN connect fails", kNetProtocolJ1939, {0, 0, 0, kConnectFailed},
         {kNetProtocolCan, kNetProtocolCan, kNetProtocolJ1939, kNetProtocolCan}, false},
    };
    const auto file = folder_.Write("one.log", "1 0.000 0.000 C1 321 1 AB\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stub->Reset();
        for (uint32_t result : c.connectResults) stub->QueueResult("PassThruConnect", result);
        // A scripted success opens no channel: the IOCTLs on those channels are scripted too.
        for (int i = 0; i < 2; ++i) stub->QueueResult("PassThruIoctl", 0);
        auto replay = std::make_shared<TraceReplay>(KVTTest::StubFolder());
        ASSERT_TRUE(replay->OpenFile(file.string()));
        std::array<ReplayEntry, 3> entries;
        entries[0] = {kJobNet, kJobBitRate, c.protocolId};
        EXPECT_EQ(replay->Connect(entries), c.connected);
        EXPECT_EQ(ConnectedProtocols(), c.connects);
        for (const ZovStubCall& ioctl : CallsOf("PassThruIoctl")) {
            EXPECT_EQ(ioctl.arg1, kNetIoctlBind);
            StubBytes record(8);
            Zov::Platform::StoreLE32(record.data(), kJobNet);
            Zov::Platform::StoreLE32(record.data() + 4, kJobBitRate);
            EXPECT_EQ(ioctl.input, record);
        }
        if (!c.connected) continue;
        replay->Start();
        ASSERT_TRUE(replay->WaitDone(10s));  // the file's one row, then its end
        const auto writes = CallsOf("PassThruWriteMsgs");
        ASSERT_EQ(writes.size(), 1u);
        ASSERT_EQ(writes[0].messages.size(), 1u);
        const PASSTHRU_MSG& msg = writes[0].messages[0];
        EXPECT_EQ(StubBytes(msg.Data, msg.Data + msg.DataSize), (StubBytes{0x00, 0x00, 0x03, 0x21, 0xAB}));
    }
}

// A logger's J1939 entry sends the request for the claimed addresses on a CAN channel of its own,
// also when the entry's own channel did not connect.
TEST_F(TraceJobStubTest, TheJ1939RequestGoesOutAlsoWhenTheLoggersOwnChannelFailed) {
    stub->QueueResult("PassThruConnect", kConnectFailed);  // the entry's own raw CAN channel
    auto logger = std::make_shared<TraceLogger>(KVTTest::StubFolder());
    TraceLoggerOptions options;
    options.format = TraceFormat::Log;
    options.path = (folder_ / "claim").string();
    ASSERT_TRUE(logger->Open(options));
    logger->AddChannel({kJobNet, kJobBitRate, kNetProtocolJ1939});
    logger->Start();
    ASSERT_TRUE(logger->Stop(10s));  // the request goes out before the logger reads
    logger->Close();

    EXPECT_EQ(ConnectedProtocols(), (std::vector<uint32_t>{kNetProtocolRawCan, kNetProtocolCan}));
    const auto ioctls = CallsOf("PassThruIoctl");
    ASSERT_EQ(ioctls.size(), 1u);
    EXPECT_EQ(ioctls[0].arg1, kNetIoctlBind);
    const auto writes = CallsOf("PassThruWriteMsgs");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].arg2, 1500u);
    ASSERT_EQ(writes[0].messages.size(), 1u);
    const PASSTHRU_MSG& msg = writes[0].messages[0];
    EXPECT_EQ(msg.ProtocolID, kNetProtocolCan);
    EXPECT_EQ(msg.TxFlags, 0x100u);
    EXPECT_EQ(StubBytes(msg.Data, msg.Data + msg.DataSize), (StubBytes{0x18, 0xEA, 0xFF, 0xFE, 0x00, 0xEE, 0x00}));
}

}  // namespace
}  // namespace FileTest
