// The raw CAN channel of the pass-through library over the virtual bus: CAN messages and
// command messages both ways, filters, the driver's IOCTLs and commands, periodic frames.

#include "LibraryLoaded.h"
#include "RawCanFixture.h"
#include "RawCanFormats.h"

#include "Zov/J2534/RawCan.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Registry.h"
#include "Zov/Platform/Text.h"
#include "Zov/Platform/TraceSwitch.h"
#include "Zov/TestSupport/TempFolder.h"

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> Numbered(uint32_t i) {
    std::vector<uint8_t> data(8, 0);
    Zov::Platform::StoreLE32(data.data(), i);
    return data;
}

// The frames that `node` receives within `ms`.
std::vector<CMSG> Drain(CZovCanDrvApi& node, int32_t ms = 30) {
    node.canSetTimeout(0, ms);
    std::vector<CMSG> all;
    for (;;) {
        CMSG in[64];
        int32_t n = 64;
        if (node.canRead(in, &n) != 0 || n == 0) return all;
        all.insert(all.end(), in, in + n);
    }
}

// The frames that `node` receives during `ms`, however busy the net is.
std::vector<CMSG> CollectFor(CZovCanDrvApi& node, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<CMSG> all;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return all;
        node.canSetTimeout(0, int32_t(left.count()));
        CMSG in[64];
        int32_t n = 64;
        if (node.canRead(in, &n) == 0) all.insert(all.end(), in, in + n);
    }
}

// The frames that `node` receives during `ms`, and on until the first one when none came by then
// (5 s at most): a loaded machine may hold a periodic sender for several of its periods.
std::vector<CMSG> CollectSomeFor(CZovCanDrvApi& node, int ms) {
    std::vector<CMSG> all = CollectFor(node, ms);
    if (all.empty()) {
        node.canSetTimeout(0, 5000);
        CMSG in[64];
        int32_t n = 64;
        if (node.canRead(in, &n) == 0) all.insert(all.end(), in, in + n);
    }
    return all;
}

// ---- protocol 5 ------------------------------------------------------------------------

TEST_F(RawCanTest, CanMessagesGoBothWaysBetweenTheChannelAndAnotherProcess) {
    const uint32_t channel = RawChannel(5, 41);
    PassAll(channel);

    const std::string ready = "rawcan-ready-" + std::to_string(getpid());
    std::error_code ec;
    auto event = Zov::Platform::NamedEvent::Open(ready, true, false, ec);
    ASSERT_TRUE(event);
    auto receiver = StartPeer({"recv", "41", "2", "20", "100", ready});
    ASSERT_TRUE(event->Wait(10s));
    Zov::Platform::NamedEvent::Remove(ready);
    std::vector<PASSTHRU_MSG> out;
    for (uint32_t i = 0; i < 20; ++i) out.push_back(CanMsg(0x456, Numbered(i)));
    uint32_t n = uint32_t(out.size());
    ASSERT_EQ(pt.write(channel, out.data(), &n, 100), 0u);
    EXPECT_EQ(n, 20u);
    ASSERT_TRUE(receiver->Wait(20s));
    EXPECT_EQ(receiver->ExitCode(), 0);  // every frame, in order, nothing more

    auto sender = StartPeer({"send", "41", "2", "30", "0x321"});
    ASSERT_TRUE(sender->Wait(20s));
    ASSERT_EQ(sender->ExitCode(), 0);
    std::vector<PASSTHRU_MSG> in(64);
    uint32_t got = 0;
    while (got < 30) {
        n = uint32_t(in.size()) - got;
        ASSERT_EQ(pt.read(channel, in.data() + got, &n, 1000), 0u) << got;
        got += n;
    }
    for (uint32_t i = 0; i < 30; ++i) {
        std::vector<uint8_t> expected = {0, 0, 3, 0x21};
        const std::vector<uint8_t> data = Numbered(i);
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(DataOf(in[i]), expected) << i;
        EXPECT_EQ(in[i].ProtocolID, 5u);
        EXPECT_EQ(in[i].RxStatus, 0u);
        if (i) {
            EXPECT_GE(in[i].Timestamp, in[i - 1].Timestamp);
        }
    }
}

TEST_F(RawCanTest, CanMessagesCarryTheIdentifierKindAndTheEcho) {
    const uint32_t channel = RawChannel(5, 42);
    ASSERT_EQ(ConnectNet(channel, 42, 500000, 0x20004), 0u);  // again, with the echo of own frames
    PassAll(channel);
    CZovCanDrvApi& node = Open(42);

    PASSTHRU_MSG extended = CanMsg(0x18DAF110, {0x02, 0x10, 0x03}, 0x100);
    uint32_t n = 1;
    ASSERT_EQ(pt.write(channel, &extended, &n, 100), 0u);
    CMSG f[4];
    int32_t count = 4;
    ASSERT_EQ(node.canRead(f, &count), 0u);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(f[0].id, 0x18DAF110u);
    EXPECT_EQ(f[0].flags & Zov::CanDrv::kCanMsgExtended, Zov::CanDrv::kCanMsgExtended);
    EXPECT_EQ(f[0].len, 3);

    PASSTHRU_MSG in[4]{};
    n = 4;
    ASSERT_EQ(pt.read(channel, in, &n, 1000), 0u);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(in[0].RxStatus, 0x100u | 0x1u);  // 29 bits, echo
    ASSERT_EQ(SendOne(node, Frame(0x7E8, {0x01})), 0u);
    n = 4;
    ASSERT_EQ(pt.read(channel, in, &n, 1000), 0u);
    EXPECT_EQ(in[0].RxStatus, 0u);
    EXPECT_EQ(DataOf(in[0]), (std::vector<uint8_t>{0, 0, 7, 0xE8, 0x01}));
}

TEST_F(RawCanTest, CanWritesStopAtTheFirstBadMessage) {
    const uint32_t channel = RawChannel(5, 43);
    CZovCanDrvApi& node = Open(43);
    struct Case {
        const char* what;
        PASSTHRU_MSG second;
        uint32_t result;
        uint32_t count;
    };
    PASSTHRU_MSG shortMsg = Msg({0, 0, 7}, 5);
    PASSTHRU_MSG longMsg = Msg(std::vector<uint8_t>(13, 0), 5);
    PASSTHRU_MSG otherProtocol = CanMsg(0x100, {1});
    otherProtocol.ProtocolID = 6;
    PASSTHRU_MSG confirmed = CanMsg(0x100, {1}, 0x10000);
    const Case cases[] = {
        {"data size 3", shortMsg, 10, 1},
        {"data size 13", longMsg, 10, 1},
        {"other protocol", otherProtocol, 21, 1},
        {"confirmed", confirmed, 0, 2},
    };
    for (const Case& c : cases) {
        PASSTHRU_MSG msgs[2] = {CanMsg(0x100, {0}, 0x10000), c.second};
        uint32_t n = 2;
        EXPECT_EQ(pt.write(channel, msgs, &n, 100), c.result) << c.what;
        EXPECT_EQ(n, c.count) << c.what;
        EXPECT_EQ(Drain(node).size(), c.count) << c.what;
    }
    PASSTHRU_MSG m = CanMsg(0x100, {});
    uint32_t n = 1;
    EXPECT_EQ(pt.writeLarge(channel, &m, &n, 100), 10u);
}

TEST_F(RawCanTest, ReadsCheckTheirCountAndReportTheDriversTimeOut) {
    const uint32_t channel = RawChannel(5, 44);
    PASSTHRU_MSG m{};
    uint32_t n = 0;
    EXPECT_EQ(pt.read(channel, &m, &n, 0), 0x60007u);
    n = 16385;
    EXPECT_EQ(pt.read(channel, &m, &n, 0), 0x60007u);
    n = 1;
    EXPECT_EQ(pt.read(channel, &m, &n, 10), KVADRALIB_RX_TIMEOUT);
    EXPECT_EQ(n, 0u);

    // The count is checked before a command's answer is handed out: a read for no message gets
    // none, and the answer waits for the next read.
    const uint32_t commands = RawChannel(0x10004, 44);
    PASSTHRU_MSG request = Command(0x30009);
    n = 1;
    ASSERT_EQ(pt.write(commands, &request, &n, 100), 0u);
    n = 0;
    EXPECT_EQ(pt.read(commands, &m, &n, 0), 0x60007u);
    EXPECT_EQ(n, 0u);
    n = 1;
    ASSERT_EQ(pt.read(commands, &m, &n, 0), 0u);
    EXPECT_EQ(U32(m, 0), 0x30009u);

    uint32_t plain = 0;  // without internal codes
    ASSERT_EQ(pt.connect(5, 0, &plain), 0u);
    channels_.push_back(plain);
    ASSERT_EQ(ConnectNet(plain, 44, 500000), 0u);
    n = 1;
    EXPECT_EQ(pt.read(plain, &m, &n, 10), 7u);
    EXPECT_EQ(pt.LastError(), "Errorcode have to be generated!");
}

// A receive queue that overflowed (this driver says so through its status, not in the frames)
// is reported once as SAE J2534's buffer overflow, with the frames of the read that reports it:
// none when the report comes after the reader has drained the queue. Every frame the queue kept
// reaches the reader, before, with or after the report.
TEST_F(RawCanTest, AnOverflowedReceiveQueueIsReportedOnceAndKeepsItsFrames) {
    const uint32_t channel = RawChannel(5, 60);
    PassAll(channel);
    CZovCanDrvApi& node = Open(60);
    std::vector<CMSG> burst(1000, Frame(0x123, {1, 2, 3}));
    // The channel asks for a queue of 20000 frames; the driver keeps at most 16384.
    for (int batch = 0; batch < 21; ++batch) {
        int32_t n = int32_t(burst.size());
        ASSERT_EQ(node.canSend(burst.data(), &n), 0u);
    }
    std::vector<PASSTHRU_MSG> in(4096);
    uint32_t total = 0, overflows = 0, result = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    // On until the report has come and a read finds the queue empty.
    while ((overflows == 0 || result != KVADRALIB_RX_TIMEOUT) && std::chrono::steady_clock::now() < until) {
        uint32_t n = uint32_t(in.size());
        result = pt.read(channel, in.data(), &n, 10);
        ASSERT_TRUE(result == 0 || result == 18 || result == KVADRALIB_RX_TIMEOUT) << std::hex << result;
        if (result == KVADRALIB_RX_TIMEOUT) {
            EXPECT_EQ(n, 0u);
        }
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(DataOf(in[i]), (std::vector<uint8_t>{0, 0, 1, 0x23, 1, 2, 3}));
        overflows += result == 18;
        total += n;
    }
    EXPECT_EQ(overflows, 1u);
    EXPECT_EQ(total, Zov::CanDrv::kMaxReceiveQueue);
}

// The trace switch of the pass-through library, read at every connect: the channel table writes
// its lines while it is not 0, the channels theirs only while it is exactly 1.
TEST_F(RawCanTest, TheTableTracesWhileItsSwitchIsOnItsChannelsOnlyAtOne) {
    Zov::TestSupport::TempFolder folder("zov00132-trace");
    ::setenv("ZOV_REGISTRY", (folder / "registry").c_str(), 1);
    Zov::Platform::RegistryKey key;
    ASSERT_EQ(key.Create(Zov::Platform::Widen(Zov::Platform::kTraceKeyPassThru)), Zov::Platform::RegistryStatus::Success);
    const std::string tableLine = "Zov00132.dll: fnGetJ2534ClassPointer, HANDLE_NOT_OPENED_ERROR\n";
    const std::string channelLine = "Zov00132.dll: RawCAN: (lLen > 0x4000) || (lLen <= 0) lLen = 0x00004001\n";
    for (const uint32_t value : {1u, 2u}) {
        SCOPED_TRACE(value);
        const std::string file = "trace" + std::to_string(value) + ".log";
        ::setenv("ZOV_TRACE_FILE", (folder / file).c_str(), 1);
        ASSERT_EQ(key.SetDword(u"TraceEnabled", value), Zov::Platform::RegistryStatus::Success);
        const uint32_t channel = RawChannel(5, 44);
        std::vector<PASSTHRU_MSG> in(1);
        uint32_t n = 16385;
        EXPECT_EQ(pt.read(channel, in.data(), &n, 0), 0x60007u);
        n = 1;
        EXPECT_EQ(pt.read(200, in.data(), &n, 0), 2u);  // a free channel, never connected with the own codes
        EXPECT_EQ(folder.Read(file), value == 1 ? channelLine + tableLine : tableLine);
    }
    ::unsetenv("ZOV_TRACE_FILE");
    ::unsetenv("ZOV_REGISTRY");
}

TEST_F(RawCanTest, AnUnusualBitRateSelects250Kbits) {
    const uint32_t channel = RawChannel(5, 45, 83333);
    CZovCanDrvApi& node = Open(45);
    ASSERT_EQ(node.canSetBaudrate(3), 0u);
    PASSTHRU_MSG m = CanMsg(0x100, {1});
    uint32_t n = 1;
    ASSERT_EQ(pt.write(channel, &m, &n, 100), 0u);
    EXPECT_EQ(Drain(node).size(), 1u);  // frames reach only nodes at the sender's rate
}

// ---- filters ---------------------------------------------------------------------------

TEST_F(RawCanTest, PassAndBlockFiltersChooseTheFramesThatArrive) {
    const uint32_t channel = RawChannel(5, 46);
    CZovCanDrvApi& node = Open(46);
    auto received = [&](CMSG frame) {
        EXPECT_EQ(SendOne(node, frame), 0u);
        PASSTHRU_MSG in{};
        uint32_t n = 1;
        return pt.read(channel, &in, &n, 20) == 0 && n == 1;
    };
    EXPECT_FALSE(received(Frame(0x7E8, {0x12})));  // no pass filter: nothing

    PASSTHRU_MSG mask = CanMsg(0x7FF, {}), pattern = CanMsg(0x7E8, {});
    uint32_t passId = 99;
    ASSERT_EQ(pt.startFilter(channel, 1, &mask, &pattern, nullptr, &passId), 0u);
    EXPECT_EQ(passId, 0u);
    EXPECT_TRUE(received(Frame(0x7E8, {0x12})));
    EXPECT_FALSE(received(Frame(0x7E9, {0x12})));

    PASSTHRU_MSG blockMask = CanMsg(0x7FF, {0xF0}), blockPattern = CanMsg(0x7E8, {0x10});
    uint32_t blockId = 99;
    ASSERT_EQ(pt.startFilter(channel, 2, &blockMask, &blockPattern, nullptr, &blockId), 0u);
    EXPECT_EQ(blockId, 1u);
    EXPECT_FALSE(received(Frame(0x7E8, {0x12})));
    EXPECT_TRUE(received(Frame(0x7E8, {0x22})));

    ASSERT_EQ(pt.stopFilter(channel, blockId), 0u);
    EXPECT_TRUE(received(Frame(0x7E8, {0x12})));
    ASSERT_EQ(pt.stopFilter(channel, passId), 0u);
    EXPECT_FALSE(received(Frame(0x7E8, {0x12})));

    PASSTHRU_MSG mask29 = CanMsg(0x1FFFFFFF, {}, 0x100), pattern29 = CanMsg(0x18DAF110, {}, 0x100);
    ASSERT_EQ(pt.startFilter(channel, 1, &mask29, &pattern29, nullptr, &passId), 0u);
    CMSG extended = Frame(0x18DAF110, {1});
    extended.flags = Zov::CanDrv::kCanMsgExtended;
    EXPECT_TRUE(received(extended));
    EXPECT_FALSE(received(Frame(0x110, {1})));
}

TEST_F(RawCanTest, StoppingAFilterKeepsTheOthersAndAnEleventhIsRefused) {
    const uint32_t channel = RawChannel(5, 47);
    CZovCanDrvApi& node = Open(47);
    for (uint32_t i = 0; i < 10; ++i) {
        PASSTHRU_MSG mask = CanMsg(0x7FF, {}), pattern = CanMsg(0x100 + i, {});
        uint32_t id = 99;
        ASSERT_EQ(pt.startFilter(channel, 1, &mask, &pattern, nullptr, &id), 0u);
        EXPECT_EQ(id, i);
    }
    PASSTHRU_MSG mask = CanMsg(0x7FF, {}), pattern = CanMsg(0x200, {});
    uint32_t id = 99;
    EXPECT_EQ(pt.startFilter(channel, 1, &mask, &pattern, nullptr, &id), 12u);  // ERR_EXCEEDED_LIMIT
    EXPECT_EQ(id, 99u);

    ASSERT_EQ(pt.stopFilter(channel, 3), 0u);
    EXPECT_EQ(pt.stopFilter(channel, 3), 13u);
    EXPECT_EQ(pt.stopFilter(channel, 10), 13u);
    for (uint32_t canId : {0x103u, 0x104u, 0x100u, 0x109u}) ASSERT_EQ(SendOne(node, Frame(canId, {1})), 0u);
    PASSTHRU_MSG in[8]{};
    uint32_t n = 8;
    ASSERT_EQ(pt.read(channel, in, &n, 100), 0u);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(Zov::Platform::LoadBE32(in[0].Data), 0x104u);
    EXPECT_EQ(Zov::Platform::LoadBE32(in[2].Data), 0x109u);
    ASSERT_EQ(pt.startFilter(channel, 1, &mask, &pattern, nullptr, &id), 0u);
    EXPECT_EQ(id, 3u);  // the freed record is used again

    // Arguments that make no filter.
    PASSTHRU_MSG shortMask = CanMsg(0x7FF, {}), longPattern = CanMsg(0x7E8, {1});
    PASSTHRU_MSG tooLong = Msg(std::vector<uint8_t>(13, 0), 5);
    PASSTHRU_MSG flagged = CanMsg(0x7E8, {}, 0x100);
    EXPECT_EQ(pt.stopFilter(channel, 0), 0u);
    EXPECT_EQ(pt.startFilter(channel, 1, &shortMask, &longPattern, nullptr, &id), 10u);
    EXPECT_EQ(pt.startFilter(channel, 1, &tooLong, &tooLong, nullptr, &id), 10u);
    EXPECT_EQ(pt.startFilter(channel, 1, &shortMask, &flagged, nullptr, &id), 10u);
    EXPECT_EQ(pt.startFilter(channel, 3, &mask, &pattern, nullptr, &id), 21u);
    EXPECT_EQ(pt.startFilter(channel, 1, &mask, &pattern, nullptr, nullptr), 4u);  // nowhere to put the id
}

// The engine's response filters: identifiers in the driver's form, least significant byte first.
TEST_F(RawCanTest, PreConfiguredFiltersTakeTheDriversIdentifierForm) {
    const uint32_t channel = RawChannel(0x10004, 48);
    CZovCanDrvApi& node = Open(48);
    PASSTHRU_MSG mask = Msg({0xFF, 0x07, 0x00, 0x80, 0xFF}, 5), pattern = Msg({0xE8, 0x07, 0x00, 0x00, 0x62}, 5);
    uint32_t id = 99;
    ASSERT_EQ(pt.startFilterPreConfig(channel, 1, &mask, &pattern, nullptr, &id), 0u);
    CMSG extended = Frame(0x7E8, {0x62});
    extended.flags = Zov::CanDrv::kCanMsgExtended;
    for (CMSG f : {Frame(0x7E8, {0x62, 0x01}), Frame(0x7E8, {0x7F}), Frame(0x7E9, {0x62}), extended})
        ASSERT_EQ(SendOne(node, f), 0u);
    PASSTHRU_MSG in[4]{};
    uint32_t n = 4;
    ASSERT_EQ(pt.read(channel, in, &n, 100), 0u);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(U32(in[0], 8), 0x7E8u);
    EXPECT_EQ(in[0].Data[12], 2);
}

TEST_F(RawCanTest, TheFilterRecordOfIoctl20002SetsOneReceiveFilterThatOutlivesStoppedFilters) {
    const uint32_t channel = RawChannel(0x10004, 49);
    CZovCanDrvApi& node = Open(49);
    uint8_t record[32] = {};
    Zov::Platform::StoreLE32(record, 0x7FF);
    Zov::Platform::StoreLE32(record + 4, 0x7E8);
    record[8] = 0;   // 11-bit identifiers only
    record[9] = 2;   // any frame
    record[10] = 0xFF;
    record[18] = 0x02;
    ASSERT_EQ(pt.ioctl(channel, 0x20002, record, nullptr), 0u);
    PASSTHRU_MSG mask = Msg({0x00, 0x01, 0x00, 0x00}, 5), pattern = Msg({0x00, 0x01, 0x00, 0x00}, 5);
    uint32_t id = 99;
    ASSERT_EQ(pt.startFilterPreConfig(channel, 1, &mask, &pattern, nullptr, &id), 0u);
    ASSERT_EQ(pt.stopFilter(channel, id), 0u);

    CMSG extended = Frame(0x7E8, {0x02});
    extended.flags = Zov::CanDrv::kCanMsgExtended;
    for (CMSG f : {Frame(0x7E8, {0x02, 0x55}), Frame(0x7E8, {0x03}), Frame(0x7E9, {0x02}), extended})
        ASSERT_EQ(SendOne(node, f), 0u);
    PASSTHRU_MSG in[4]{};
    uint32_t n = 4;
    ASSERT_EQ(pt.read(channel, in, &n, 100), 0u);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(DataOf(in[0]), (std::vector<uint8_t>{0, 0, 0, 0, uint8_t(in[0].Timestamp), 0, 0, 0, 0xE8, 0x07, 0, 0, 2,
                                                   0x02, 0x55, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(pt.ioctl(channel, 10, nullptr, nullptr), 0u);
    ASSERT_EQ(SendOne(node, Frame(0x7E8, {0x02})), 0u);
    n = 1;
    EXPECT_EQ(pt.read(channel, in, &n, 20), KVADRALIB_RX_TIMEOUT);
}

// The record the trace loggers send: frames of every identifier kind, with and without the
// second flag, pass.
TEST_F(RawCanTest, ThePassEveryFrameRecordLetsEveryKindOfFrameThrough) {
    const uint32_t channel = RawChannel(5, 59);
    CZovCanDrvApi& node = Open(59);
    auto record = Zov::J2534::RawCan::PassEveryFrameRecord();
    ASSERT_EQ(pt.ioctl(channel, Zov::J2534::RawCan::kIoctlSetFilterRecord, record.data(), nullptr), 0u);
    CMSG extended = Frame(0x18DAF110, {0x01}), second = Frame(0x123, {0x02}), both = Frame(0x1FFFFFFF, {});
    extended.flags = both.flags = Zov::CanDrv::kCanMsgExtended;
    second.flags2 = both.flags2 = 1;
    for (const CMSG& f : {Frame(0x7E8, {0x03}), extended, second, both}) ASSERT_EQ(SendOne(node, f), 0u);
    std::vector<uint32_t> status;
    while (status.size() < 4) {
        PASSTHRU_MSG in[4]{};
        uint32_t n = uint32_t(4 - status.size());
        ASSERT_EQ(pt.read(channel, in, &n, 1000), 0u) << status.size();
        for (uint32_t i = 0; i < n; ++i) status.push_back(in[i].RxStatus);
    }
    EXPECT_EQ(status, (std::vector<uint32_t>{0, 0x100, 0x1000000, 0x1000100}));  // 29 bits, second flag
}

// ---- protocol 0x10004 ------------------------------------------------------------------

TEST_F(RawCanTest, CommandMessagesSendFramesAndEndAtTheFirstRequest) {
    const uint32_t channel = RawChannel(0x10004, 50);
    CZovCanDrvApi& node = Open(50);
    PASSTHRU_MSG msgs[4] = {FrameCmd(0x7E0, {0x02, 0x10, 0x03}), FrameCmd(0x18DA10F1, {0x01, 0x02}, true),
                            Command(0x30003), FrameCmd(0x7E0, {0x09})};
    uint32_t n = 4;
    ASSERT_EQ(pt.write(channel, msgs, &n, 100), 0u);
    EXPECT_EQ(n, 4u);  // the count is not changed
    const std::vector<CMSG> sent = Drain(node);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 0x7E0u);
    EXPECT_EQ(sent[0].len, 3);
    EXPECT_EQ(sent[1].id, 0x18DA10F1u);
    EXPECT_EQ(sent[1].flags & Zov::CanDrv::kCanMsgExtended, Zov::CanDrv::kCanMsgExtended);

    uint8_t record[32] = {};  // every frame
    record[8] = record[9] = 2;
    ASSERT_EQ(pt.ioctl(channel, 0x20002, record, nullptr), 0u);
    CMSG extended = Frame(0x18DAF110, {0x7F, 0x22});
    extended.flags = Zov::CanDrv::kCanMsgExtended;
    ASSERT_EQ(SendOne(node, extended), 0u);

    PASSTHRU_MSG in[4]{};
    n = 4;
    ASSERT_EQ(pt.read(channel, in, &n, 100), 0u);  // the bus load's answer first, alone
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(U32(in[0], 0), 0x30003u);
    EXPECT_EQ(in[0].DataSize, 12u);
    n = 4;
    ASSERT_EQ(pt.read(channel, in, &n, 100), 0u);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(in[0].ProtocolID, 5u);
    EXPECT_EQ(in[0].DataSize, 21u);
    EXPECT_EQ(in[0].Data[6], 1);  // 29 bits
    EXPECT_EQ(U32(in[0], 8), 0x18DAF110u);
    EXPECT_EQ(in[0].Data[12], 2);
    EXPECT_EQ(in[0].Data[13], 0x7F);
    EXPECT_EQ(in[0].Data[14], 0x22);
}

TEST_F(RawCanTest, FrameCommandsAreCheckedAndPaddedAndMayClearTheReceiveBuffer) {
    const uint32_t channel = RawChannel(0x10004, 51);
    CZovCanDrvApi& node = Open(51);
    uint8_t record[32] = {};
    record[8] = record[9] = 2;
    ASSERT_EQ(pt.ioctl(channel, 0x20002, record, nullptr), 0u);

    PASSTHRU_MSG padded = FrameCmd(0x7E0, {0x11});
    padded.Data[10] = 4;  // four bytes announced, one carried
    uint32_t n = 1;
    ASSERT_EQ(pt.write(channel, &padded, &n, 100), 0u);
    std::vector<CMSG> sent = Drain(node);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].len, 4);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].data, sent[0].data + 4), (std::vector<uint8_t>{0x11, 0, 0, 0}));

    PASSTHRU_MSG nine = FrameCmd(0x7E0, std::vector<uint8_t>(9, 1));
    PASSTHRU_MSG cut = Msg({0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0, 0}, 0x10004);
    PASSTHRU_MSG tiny = Msg({0, 0, 0}, 0x10004);
    PASSTHRU_MSG oversized = FrameCmd(0x7E0, {});
    oversized.DataSize = PASSTHRU_MSG_DATA_SIZE + 1;
    for (PASSTHRU_MSG* bad : {&nine, &cut, &tiny, &oversized}) {
        n = 1;
        EXPECT_EQ(pt.write(channel, bad, &n, 100), 10u);
    }
    EXPECT_TRUE(Drain(node).empty());

    ASSERT_EQ(SendOne(node, Frame(0x7E8, {1})), 0u);
    PASSTHRU_MSG clearing = FrameCmd(0x7E0, {0x22}, false, 0x10000);
    n = 1;
    ASSERT_EQ(pt.write(channel, &clearing, &n, 100), 0u);
    EXPECT_EQ(Drain(node).size(), 1u);
    PASSTHRU_MSG in{};
    n = 1;
    EXPECT_EQ(pt.read(channel, &in, &n, 20), KVADRALIB_RX_TIMEOUT);  // the waiting frame was cleared

    // Commands outside the table are passed over; 0x3000B too.
    PASSTHRU_MSG skipped[3] = {Command(0x3000B), Command(0x12345), FrameCmd(0x7E0, {0x33})};
    n = 3;
    ASSERT_EQ(pt.write(channel, skipped, &n, 100), 0u);
    EXPECT_EQ(Drain(node).size(), 1u);
}

TEST_F(RawCanTest, DriverCommandsAnswerOnTheNextRead) {
    const uint32_t channel = RawChannel(0x10004, 52);
    PASSTHRU_MSG answer{};
    ASSERT_EQ(Run(channel, Command(0x30001), answer), 0u);
    EXPECT_EQ(answer.DataSize, 20u);
    ASSERT_EQ(Run(channel, Command(0x30002, {1}), answer), 0u);
    EXPECT_EQ(answer.DataSize, 20u);
    ASSERT_EQ(Run(channel, Command(0x30009), answer), 0u);
    EXPECT_EQ(answer.DataSize, 8u);
    ASSERT_EQ(Run(channel, Command(0x3000A, {50}), answer), 0u);
    EXPECT_EQ(answer.DataSize, 4u);

    ASSERT_EQ(Run(channel, Command(0x3000C), answer), 0u);
    ASSERT_EQ(U32(answer, 4), 1u);
    EXPECT_EQ(answer.DataSize, 8u + 24u);
    EXPECT_EQ(U32(answer, 8), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.Data + 12)), "ZovVirtualCAN");

    ASSERT_EQ(Run(channel, Command(0x3000E), answer), 0u);
    EXPECT_EQ(answer.DataSize, 12u);
    uint32_t a = 0, b = 0;
    CZovCanDrvApi& node = Open(52);
    ASSERT_EQ(node.canGetHWSerialNumber(&a, &b), 0u);
    EXPECT_EQ(Zov::Platform::LoadBE32(answer.Data + 4), a);  // most significant byte first
    EXPECT_EQ(Zov::Platform::LoadBE32(answer.Data + 8), b);

    for (uint32_t history : {0x3000Fu, 0x30010u}) {
        ASSERT_EQ(Run(channel, Command(history), answer), 0u);
        EXPECT_EQ(answer.DataSize, 448u);
        EXPECT_EQ(U32(answer, 4 + 36), 50u);
        EXPECT_EQ(U32(answer, 4 + 240), 50u);
    }

    // Requests shorter than their command's data make no answer.
    uint32_t n = 1;
    for (PASSTHRU_MSG shortRequest : {Command(0x30002), Command(0x30004), Command(0x30006, {0}),
                                      Command(0x30006, {0, 4}, {1, 2, 3}), Command(0x30007, {0}),
                                      Command(0x30100, {20}, {0, 0, 0}), Command(0x30101, {0}, {0})}) {
        n = 1;
        EXPECT_EQ(pt.write(channel, &shortRequest, &n, 100), 10u) << std::hex << U32(shortRequest, 0);
    }
    n = 1;
    EXPECT_EQ(pt.read(channel, &answer, &n, 10), KVADRALIB_RX_TIMEOUT);

    EXPECT_EQ(pt.ioctl(channel, 0x3000B, nullptr, nullptr), 1u);
    EXPECT_EQ(pt.ioctl(channel, 0x12345, nullptr, nullptr), 15u);
    EXPECT_EQ(pt.ioctl(channel, 0x30003, nullptr, nullptr), 4u);
    EXPECT_EQ(pt.ioctl(channel, 0x20001, nullptr, nullptr), 4u);
}

// The driver's list may name up to 512 devices; the answer of command 0x3000C holds the first
// 171 of them, all that one message carries after the command word.
TEST(RawCanFormats, ADeviceListAnswerHoldsWhatFitsIntoOneMessage) {
    using namespace Zov::J2534::RawCan;
    std::vector<uint8_t> area(kDeviceListArea, 0);
    Zov::Platform::StoreLE32(area.data(), kMaxDevices);
    for (uint32_t i = 0; i < kMaxDevices; ++i) {
        Zov::Platform::StoreLE32(area.data() + 4 + 4 * i, 1000 + i);
        area[kDeviceNamesOffset + kDeviceNameSize * i] = uint8_t('A' + i % 26);
    }
    const std::vector<uint8_t> answer = DeviceListAnswer(area.data());
    ASSERT_EQ(answer.size(), 4u + 171u * 24u);
    EXPECT_LE(answer.size(), PASSTHRU_MSG_DATA_SIZE - 4);
    EXPECT_EQ(Zov::Platform::LoadLE32(answer.data()), 171u);
    EXPECT_EQ(Zov::Platform::LoadLE32(answer.data() + 4 + 170 * 24), 1170u);
    EXPECT_EQ(answer[4 + 170 * 24 + 4], uint8_t('A' + 170 % 26));

    Zov::Platform::StoreLE32(area.data(), 2);  // fewer: all of them
    EXPECT_EQ(DeviceListAnswer(area.data()).size(), 4u + 2u * 24u);
}

TEST_F(RawCanTest, EepromCommandsAreBoundToTheirAreas) {
    const uint32_t channel = RawChannel(0x10004, 53);
    PASSTHRU_MSG answer{};
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(Run(channel, Command(0x30006, {100, 16}, bytes), answer), 1u);  // no access yet
    EXPECT_EQ(U32(answer, 4), 0x10008u);

    ASSERT_EQ(Run(channel, Command(0x30004, {1}), answer), 0u);
    EXPECT_EQ(U32(answer, 4), 1u);
    ASSERT_EQ(Run(channel, Command(0x30006, {100, 16}, bytes), answer), 0u);
    ASSERT_EQ(Run(channel, Command(0x30007, {100, 16}), answer), 0u);
    EXPECT_EQ(std::vector<uint8_t>(answer.Data + 4, answer.Data + answer.DataSize), bytes);

    // 2049 bytes do not fit the 2048-byte areas, whether the message carries them or not.
    ASSERT_EQ(Run(channel, Command(0x30006, {0, 2049}, std::vector<uint8_t>(2049, 7)), answer), 1u);
    EXPECT_EQ(U32(answer, 4), KVADRALIB_INVALID_PARAMETER);
    ASSERT_EQ(Run(channel, Command(0x30007, {0, 2049}), answer), 1u);
    EXPECT_EQ(U32(answer, 4), KVADRALIB_INVALID_PARAMETER);
    PASSTHRU_MSG beyond = Command(0x30006, {0, 4200}, std::vector<uint8_t>(4116, 7));
    uint32_t n = 1;
    EXPECT_EQ(pt.write(channel, &beyond, &n, 100), 10u);

    std::vector<uint8_t> in(2056, 0), out(2056, 0);
    Zov::Platform::StoreLE32(in.data() + 4, 3000);
    EXPECT_EQ(pt.ioctl(channel, 0x30007, in.data(), out.data()), KVADRALIB_INVALID_PARAMETER);
    EXPECT_EQ(pt.ioctl(channel, 0x30006, in.data(), nullptr), KVADRALIB_INVALID_PARAMETER);
    Zov::Platform::StoreLE32(in.data(), 100);
    Zov::Platform::StoreLE32(in.data() + 4, 2048);
    EXPECT_EQ(pt.ioctl(channel, 0x30007, in.data(), out.data()), 0u);
    EXPECT_EQ(Zov::Platform::LoadLE32(out.data() + 4), 2048u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 24), bytes);

    ASSERT_EQ(Run(channel, Command(0x30008), answer), 0u);
    ASSERT_EQ(Run(channel, Command(0x30007, {100, 16}), answer), 1u);
    EXPECT_EQ(U32(answer, 4), 0x10008u);
}

// ---- periodic frames -------------------------------------------------------------------

TEST_F(RawCanTest, PeriodicFramesGoOutAtTheirIntervalUntilStopped) {
    const uint32_t channel = RawChannel(0x10004, 54);
    CZovCanDrvApi& node = Open(54, 4096);
    auto start = [&](uint32_t interval, uint32_t canId, PASSTHRU_MSG& answer) {
        PASSTHRU_MSG frame = FrameCmd(canId, {0xAA, 0xBB});
        std::vector<uint8_t> tail(frame.Data + 4, frame.Data + frame.DataSize);
        return Run(channel, Command(0x30100, {interval}, tail), answer);
    };
    PASSTHRU_MSG answer{};
    ASSERT_EQ(start(20, 0x101, answer), 0u);
    const uint32_t fast = U32(answer, 4);
    ASSERT_EQ(start(50, 0x102, answer), 0u);
    EXPECT_EQ(U32(answer, 4), fast + 1);

    // Twelve frames of the 20 ms one, their spacing taken from the bus's time stamps (100 us).
    std::vector<uint32_t> times;
    node.canSetTimeout(0, 1000);
    while (times.size() < 12) {
        CMSG in[16];
        int32_t n = 16;
        ASSERT_EQ(node.canRead(in, &n), 0u);
        for (int32_t i = 0; i < n; ++i) {
            if (in[i].id != 0x101) continue;
            EXPECT_EQ(in[i].len, 2);
            EXPECT_EQ(in[i].data[1], 0xBB);
            times.push_back(in[i].time);
        }
    }
    // Never faster than the period: no bursts, no polling rate, no catching up after a late frame
    // (each spacing 20 ms or more). At the period rather than a multiple of it: the median spacing
    // within 40 ms, which a loaded machine that holds the sender up now and then does not move.
    std::vector<uint32_t> spacing;
    std::string seen;
    for (size_t i = 1; i < times.size(); ++i) {
        spacing.push_back(times[i] - times[i - 1]);
        seen += std::to_string(spacing.back()) + " ";
    }
    EXPECT_GE(*std::min_element(spacing.begin(), spacing.end()), 200u) << "spacing in 100 us: " << seen;
    std::nth_element(spacing.begin(), spacing.begin() + ptrdiff_t(spacing.size() / 2), spacing.end());
    EXPECT_LE(spacing[spacing.size() / 2], 400u) << "spacing in 100 us: " << seen;

    ASSERT_EQ(Run(channel, Command(0x30101, {fast}), answer), 0u);
    node.canClearBuffer();
    const std::vector<CMSG> after = CollectSomeFor(node, 150);
    EXPECT_FALSE(after.empty());
    for (const CMSG& f : after) EXPECT_EQ(f.id, 0x102u);
    ASSERT_EQ(Run(channel, Command(0x30101, {fast}), answer), 1u);
    EXPECT_EQ(U32(answer, 4), 13u);
    ASSERT_EQ(Run(channel, Command(0x30101, {16}), answer), 1u);
    EXPECT_EQ(U32(answer, 4), 13u);
}

TEST_F(RawCanTest, PeriodicStartsAreLimitedInIntervalAndNumber) {
    const uint32_t channel = RawChannel(0x10004, 55);
    PASSTHRU_MSG frame = FrameCmd(0x101, {1});
    const std::vector<uint8_t> tail(frame.Data + 4, frame.Data + frame.DataSize);
    PASSTHRU_MSG answer{};
    for (uint32_t interval : {4u, 65536u}) {
        ASSERT_EQ(Run(channel, Command(0x30100, {interval}, tail), answer), 1u) << interval;
        EXPECT_EQ(U32(answer, 4), 11u);
    }
    for (uint32_t i = 0; i < 16; ++i) {
        ASSERT_EQ(Run(channel, Command(0x30100, {65535}, tail), answer), 0u);
        EXPECT_EQ(U32(answer, 4), i);
    }
    ASSERT_EQ(Run(channel, Command(0x30100, {5}, tail), answer), 1u);
    EXPECT_EQ(U32(answer, 4), 12u);
}

TEST_F(RawCanTest, APeriodicFrameThatCannotBeSentIsRefused) {
    const uint32_t channel = RawChannel(0x10004, 56);
    // Every other place of the net taken: the periodic sender cannot open its handle.
    for (int i = 0; i < 63; ++i) Open(56);
    PASSTHRU_MSG frame = FrameCmd(0x101, {1});
    const std::vector<uint8_t> tail(frame.Data + 4, frame.Data + frame.DataSize);
    PASSTHRU_MSG answer{};
    ASSERT_EQ(Run(channel, Command(0x30100, {10}, tail), answer), 1u);
    EXPECT_EQ(U32(answer, 4), 0x10004u);  // the driver's "no resources"
    objects_.pop_back();
    ASSERT_EQ(Run(channel, Command(0x30100, {10}, tail), answer), 0u);
    EXPECT_EQ(U32(answer, 4), 0u);  // nothing was stored by the failed start
}

}  // namespace

namespace {

// The periodic object sets no bit rate of its own: its frames go out at the rate the net runs
// at when it opens, which here a node set after the channel's connect.
TEST_F(RawCanTest, PeriodicFramesGoOutAtTheRateTheNetRunsAt) {
    const uint32_t channel = RawChannel(0x10004, 66, 500000);
    CZovCanDrvApi& node = Open(66);
    ASSERT_EQ(node.canSetBaudrate(4), 0u);  // 125 kbit/s for the net from now on
    PASSTHRU_MSG frame = FrameCmd(0x101, {1});
    const std::vector<uint8_t> tail(frame.Data + 4, frame.Data + frame.DataSize);
    PASSTHRU_MSG answer{};
    ASSERT_EQ(Run(channel, Command(0x30100, {10}, tail), answer), 0u);
    EXPECT_FALSE(CollectSomeFor(node, 50).empty());  // frames reach only nodes at the sender's rate
}

TEST_F(RawCanTest, PeriodicFramesFollowTheChannelToAnotherNet) {
    const uint32_t channel = RawChannel(0x10004, 57);
    PASSTHRU_MSG frame = FrameCmd(0x101, {1});
    const std::vector<uint8_t> tail(frame.Data + 4, frame.Data + frame.DataSize);
    PASSTHRU_MSG answer{};
    ASSERT_EQ(Run(channel, Command(0x30100, {10}, tail), answer), 0u);
    CZovCanDrvApi& first = Open(57);
    EXPECT_FALSE(CollectSomeFor(first, 50).empty());

    nets_.push_back(58);
    ASSERT_EQ(ConnectNet(channel, 58, 500000), 0u);
    CZovCanDrvApi& second = Open(58);
    EXPECT_FALSE(CollectSomeFor(second, 50).empty());
    first.canClearBuffer();
    EXPECT_TRUE(CollectFor(first, 30).empty());

    // Connected without a bit rate (the net's own), they follow it too.
    nets_.push_back(56);
    CZovCanDrvApi& third = Open(56);
    ASSERT_EQ(ConnectNet(channel, 56, 0), 0u);
    EXPECT_FALSE(CollectSomeFor(third, 50).empty());
    second.canClearBuffer();
    EXPECT_TRUE(CollectFor(second, 30).empty());
}

}  // namespace

namespace {

class PassThruUnloadTest : public VirtualBusTest {};

// The library unloaded with a raw CAN channel still connected (a program that ends without
// disconnecting) closes the channel first: its periodic frames stop, and both of its driver
// handles give their places on the net back.
TEST_F(PassThruUnloadTest, UnloadingTheLibraryClosesTheChannelsLeftOpen) {
    const std::filesystem::path file = LibraryBesideTheProgram("ZOV00132.dll");
    ASSERT_FALSE(IsLibraryLoaded(file)) << "the library is held by another part of this program";
    CZovCanDrvApi& node = Open(67);
    {
        PassThru pt;
        uint32_t channel = 0;
        ASSERT_EQ(pt.connect(0x10004, 0x200, &channel), 0u);
        uint8_t record[8];
        Zov::Platform::StoreLE32(record, 67);
        Zov::Platform::StoreLE32(record + 4, 500000);
        ASSERT_EQ(pt.ioctl(channel, 0x20001, record, nullptr), 0u);
        // Every 10 ms the frame 0x101 without data bytes.
        std::vector<uint8_t> start(15);
        Zov::Platform::StoreLE32(start.data(), 0x30100);
        Zov::Platform::StoreLE32(start.data() + 4, 10);
        Zov::Platform::StoreLE32(start.data() + 10, 0x101);
        PASSTHRU_MSG command = Msg(start, 0x10004);
        uint32_t n = 1;
        ASSERT_EQ(pt.write(channel, &command, &n, 100), 0u);
        EXPECT_FALSE(CollectSomeFor(node, 50).empty());
        ASSERT_TRUE(IsLibraryLoaded(file));
    }
    EXPECT_FALSE(IsLibraryLoaded(file));
    node.canClearBuffer();
    EXPECT_TRUE(CollectFor(node, 50).empty());
    for (int i = 0; i < 63; ++i) Open(67);  // every other place of the net is free again
}

}  // namespace
