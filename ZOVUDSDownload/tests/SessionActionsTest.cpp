// Hold session, wait for the ECU, the functional scan and the file transfer against scripted nodes.

#include "SessionFixture.h"

#include <map>

namespace Zov::UdsDownload::Test {
namespace {

class SessionActionsTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        session_->Client().SetFunctionalTimeout(1000);
    }
    static std::array<uint8_t, kSessionSize> SessionData(uint8_t session, uint32_t total, uint32_t hold) {
        std::array<uint8_t, kSessionSize> r{};
        r[SessionRecord::kSession] = session;
        Platform::StoreLE32(r.data() + SessionRecord::kTotalTimeout, total);
        Platform::StoreLE32(r.data() + SessionRecord::kHoldTime, hold);
        return r;
    }
};

TEST_F(SessionActionsTest, WaitForTheEcuAndHoldSession) {
    auto data = SessionData(0x03, 0, 0);
    auto wait = RunAsync(7, 500, data.data(), kSessionSize);
    auto first = ecu_->Request(2000ms, kTypeFunctional);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (V{0x10, 0x03}));
    ecu_->Answer({0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    EXPECT_EQ(wait.get(), kZovUdsOk);
    EXPECT_EQ(Take(), Record(2, 0));
    EXPECT_EQ(session_->Client().FunctionalTimeout(), 1000u) << "time-outs restored";

    // Unanswered: the total time-out ends it with 7, progress up to 100.
    data = SessionData(0x03, 100, 0);
    EXPECT_EQ(Run(7, 20, data.data(), kSessionSize), kZovUdsTimeout);
    V last;
    for (V r = Take(); r.size() == 8; r = Take()) last = r;
    EXPECT_EQ(last, Record(2, 100));

    // A time value of 0 keeps the usual time-outs: no requests back to back, and an answer that
    // comes later than at once is taken.
    while (ecu_->Request(50ms, kTypeFunctional)) {
    }
    data = SessionData(0x03, 5000, 0);
    auto patient = RunAsync(7, 0, data.data(), kSessionSize);
    ASSERT_TRUE(ecu_->Request(2000ms, kTypeFunctional));
    EXPECT_FALSE(ecu_->Request(100ms, kTypeFunctional)) << "a second request while the first is answered";
    ecu_->Answer({0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    EXPECT_EQ(patient.get(), kZovUdsOk);
    while (Take().size() == 8) {
    }

    // Hold session with hold time 0 ends at the first answer; the node it learnt is forgotten.
    data = SessionData(0x03, 0, 0);
    auto hold = RunAsync(3, 500, data.data(), kSessionSize);
    ASSERT_TRUE(ecu_->Request(2000ms, kTypeFunctional));
    ecu_->Answer({0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    EXPECT_EQ(hold.get(), kZovUdsOk);
    EXPECT_FALSE(session_->Channel().EcuResolved());
    EXPECT_EQ(session_->Channel().EcuAddress(), kNullAddress);
}

TEST_F(SessionActionsTest, FunctionalScan) {
    // The scan lists the nodes whose claims came within its own address-claim round: the
    // library's full round, so that every peer's claim is in on a loaded machine too.
    session_ = std::make_unique<CFenrowProtocol>(access_, CCanChannel::Timings{});
    session_->Client().SetFunctionalTimeout(1000);
    ScriptedPeer second(0x22, 0x2222);
    ScriptedPeer silent(0x33, 0x3333);
    std::vector<uint8_t> entries(8 * ScanRecord::kEntrySize);
    uint8_t record[kScanSize] = {};
    record[ScanRecord::kSession] = 0x03;
    StorePointer(record + ScanRecord::kResult, entries.data());
    Platform::StoreLE32(record + ScanRecord::kCount, 2);
    EXPECT_EQ(Run(8, 100, record, kScanSize), kZovUdsTooSmall) << "more nodes than entries";
    EXPECT_FALSE(ecu_->Request(50ms, kTypeFunctional));

    Platform::StoreLE32(record + ScanRecord::kCount, 8);
    auto scan = RunAsync(8, 400, record, kScanSize);
    auto request = peer_->Next(kTypeFunctional, 3000ms);
    ASSERT_TRUE(request);
    EXPECT_EQ(V(request->data, request->data + 8), (V{0x02, 0x10, 0x03, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
    peer_->SendDiag(kOwnAddress, {0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    second.SendDiag(kOwnAddress, {0x03, 0x7F, 0x10, 0x22});
    ASSERT_EQ(scan.get(), kZovUdsOk);
    const uint32_t count = Platform::LoadLE32(record + ScanRecord::kCount);
    ASSERT_GE(count, 3u);
    std::map<uint8_t, const uint8_t*> byAddress;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries.data() + i * ScanRecord::kEntrySize;
        byAddress[e[20]] = e;
    }
    const struct {
        uint8_t address;
        uint64_t name;
        uint32_t p2, p2Star, status;
    } expected[] = {{kEcuAddress, kEcuName, 0x32, 5000, 0}, {0x22, 0x2222, 50, 5000, 1034}, {0x33, 0x3333, 0, 0, 134}};
    for (const auto& x : expected) {
        SCOPED_TRACE(int(x.address));
        ASSERT_TRUE(byAddress.count(x.address));
        const uint8_t* e = byAddress[x.address];
        EXPECT_EQ(Platform::LoadLE64(e), x.name);
        EXPECT_EQ(Platform::LoadLE32(e + 8), x.p2);
        EXPECT_EQ(Platform::LoadLE32(e + 12), x.p2Star);
        EXPECT_EQ(Platform::LoadLE32(e + 16), x.status);
    }
}

// The host's data functions: plain functions, so the test keeps their data in statics.
V g_source, g_received;
int32_t Supply(uint8_t* block, uint32_t* length) {
    const uint32_t n = std::min<uint32_t>(*length, uint32_t(g_source.size()));
    std::copy(g_source.begin(), g_source.begin() + n, block);
    g_source.erase(g_source.begin(), g_source.begin() + n);
    *length = n;
    return 0;
}
int32_t Collect(uint8_t* block, uint32_t* length) {
    g_received.insert(g_received.end(), block, block + *length);
    return 0;
}

TEST_F(SessionActionsTest, FileTransfer) {
    const uint8_t path[3] = {'a', '/', 'b'};
    uint8_t record[FileTransferRecord::kSize] = {};
    const auto setup = [&](uint8_t mode, uint64_t size, ZovUdsFileData fn) {
        record[FileTransferRecord::kMode] = mode;
        StorePointer(record + FileTransferRecord::kPath, path);
        Platform::StoreLE32(record + FileTransferRecord::kPathLength, 3);
        record[FileTransferRecord::kSizeLength] = 2;
        Platform::StoreLE64(record + FileTransferRecord::kUncompressed, size);
        Platform::StoreLE64(record + FileTransferRecord::kCompressed, size);
        StorePointer(record + FileTransferRecord::kDataFunction, reinterpret_cast<void*>(fn));
    };

    // Sending 5 bytes in blocks of 3 (block length 5 less 2).
    g_source = {1, 2, 3, 4, 5};
    setup(1, 5, &Supply);
    auto add = RunAsync(0x104, 2000, record, FileTransferRecord::kSize);
    ecu_->Serve({0x38, 0x01, 0x00, 0x03, 'a', '/', 'b', 0x00, 0x02, 0x00, 0x05, 0x00, 0x05},
                {0x78, 0x01, 0x01, 0x05, 0x00});
    ecu_->Serve({0x36, 0x01, 1, 2, 3}, {0x76, 0x01});
    ecu_->Serve({0x36, 0x02, 4, 5}, {0x76, 0x02});
    ecu_->Serve({0x37}, {0x77});
    EXPECT_EQ(add.get(), kZovUdsOk);
    EXPECT_EQ(Take(), Record(12, 0));
    EXPECT_EQ(Take(), Record(12, 60));
    EXPECT_EQ(Take(), Record(12, 100));

    // Reading 4 bytes.
    const V readRequest{0x38, 0x04, 0x00, 0x03, 'a', '/', 'b', 0x00};
    const V readAnswer{0x78, 0x04, 0x01, 0x05, 0x00, 0x00, 0x01, 0x04, 0x04};
    g_received.clear();
    setup(4, 16, &Collect);
    auto read = RunAsync(0x104, 2000, record, FileTransferRecord::kSize);
    ecu_->Serve(readRequest, readAnswer);
    ecu_->Serve({0x36, 0x01}, {0x76, 0x01, 9, 8, 7});
    ecu_->Serve({0x36, 0x02}, {0x76, 0x02, 6});
    ecu_->Serve({0x37}, {0x77});
    EXPECT_EQ(read.get(), kZovUdsOk);
    EXPECT_EQ(g_received, (V{9, 8, 7, 6}));
    EXPECT_EQ(Platform::LoadLE64(record + FileTransferRecord::kCompressed), 4u) << "the ECU's sizes go back";

    // A file larger than the host's size field ends before any transfer.
    setup(4, 2, &Collect);
    auto small = RunAsync(0x104, 2000, record, FileTransferRecord::kSize);
    ecu_->Serve(readRequest, readAnswer);
    EXPECT_EQ(small.get(), kZovUdsTooSmall);
    EXPECT_FALSE(ecu_->Request(50ms));

    // A block length that leaves no room for data is refused before use.
    setup(4, 16, &Collect);
    auto tiny = RunAsync(0x104, 2000, record, FileTransferRecord::kSize);
    ecu_->Serve(readRequest, {0x78, 0x04, 0x01, 0x02, 0x00, 0x00, 0x01, 0x04, 0x04});
    EXPECT_EQ(tiny.get(), kZovUdsNegativeBase + kUdsFormat);
    EXPECT_FALSE(ecu_->Request(50ms));

    // Reading, a maximum beyond one message is no limit: the ECU's blocks fit a message anyway.
    g_received.clear();
    setup(4, 16, &Collect);
    auto large = RunAsync(0x104, 2000, record, FileTransferRecord::kSize);
    ecu_->Serve(readRequest, {0x78, 0x04, 0x02, 0x20, 0x00, 0x00, 0x00, 0x01, 0x02, 0x02});
    ecu_->Serve({0x36, 0x01}, {0x76, 0x01, 9, 8});
    ecu_->Serve({0x37}, {0x77});
    EXPECT_EQ(large.get(), kZovUdsOk);
    EXPECT_EQ(g_received, (V{9, 8}));
    // Sending, blocks of that length would not fit a message: refused before the host gives any.
    g_source = {1, 2, 3, 4, 5};
    setup(1, 5, &Supply);
    auto tooLong = RunAsync(0x104, 2000, record, FileTransferRecord::kSize);
    ecu_->Serve({0x38, 0x01, 0x00, 0x03, 'a', '/', 'b', 0x00, 0x02, 0x00, 0x05, 0x00, 0x05},
                {0x78, 0x01, 0x02, 0x10, 0x00, 0x00});
    EXPECT_EQ(tooLong.get(), kZovUdsNegativeBase + kUdsFormat);
    EXPECT_EQ(g_source.size(), 5u) << "the host's data function was not called";
    EXPECT_FALSE(ecu_->Request(50ms));
    // Empty blocks would never end the transfer.
    setup(4, 16, &Collect);
    auto empty = RunAsync(0x104, 2000, record, FileTransferRecord::kSize);
    ecu_->Serve(readRequest, readAnswer);
    ecu_->Serve({0x36, 0x01}, {0x76, 0x01});
    EXPECT_EQ(empty.get(), kZovUdsNegativeBase + kUdsFormat);
    g_source.clear();
    setup(1, 5, &Supply);
    auto nothing = RunAsync(0x104, 2000, record, FileTransferRecord::kSize);
    ecu_->Serve({0x38, 0x01, 0x00, 0x03, 'a', '/', 'b', 0x00, 0x02, 0x00, 0x05, 0x00, 0x05},
                {0x78, 0x01, 0x01, 0x05, 0x00});
    EXPECT_EQ(nothing.get(), kZovUdsNoSession);
    EXPECT_FALSE(ecu_->Request(50ms));

    setup(6, 2, &Collect);
    EXPECT_EQ(Run(0x104, 20, record, FileTransferRecord::kSize), kZovUdsBadValue);
    setup(1, 2, nullptr);
    EXPECT_EQ(Run(0x104, 20, record, FileTransferRecord::kSize), kZovUdsMissingArgument);
}

}  // namespace
}  // namespace Zov::UdsDownload::Test
