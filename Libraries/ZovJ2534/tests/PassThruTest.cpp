// The pass-through library: exports and ordinals, the channel table, last-error texts and
// result mapping, and the generic protocol channel over ZovProt and the test protocol library.

#include "TestLibraryRequests.h"
#include "ZovTestProt.h"
#include "Zov/TestSupport/Eventually.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>

namespace {

TEST_F(PassThruTest, OrdinalsAreTheNamedExports) {
    const std::pair<unsigned, const char*> exports[] = {
        {1, "PassThruConnect"},        {2, "PassThruDisconnect"},     {3, "PassThruReadMsgs"},
        {4, "PassThruWriteMsgs"},      {5, "PassThruStartPeriodicMsg"}, {6, "PassThruStopPeriodicMsg"},
        {7, "PassThruStartMsgFilter"}, {8, "PassThruStopMsgFilter"},  {9, "PassThruSetProgrammingVoltage"},
        {10, "PassThruReadVersion"},   {11, "PassThruGetLastError"},  {12, "PassThruIoctl"},
        {14, "PassThruStartMsgFilter_PreConfig"}, {15, "PassThruWriteMsgsLarge"},
    };
    for (auto [ordinal, name] : exports) {
        void* byName = pt.lib.Symbol(name);
        EXPECT_NE(byName, nullptr) << name;
        EXPECT_EQ(pt.lib.SymbolByOrdinal(ordinal), byName) << name;
    }
    EXPECT_EQ(pt.lib.SymbolByOrdinal(13), nullptr);
}

TEST_F(PassThruTest, EveryFailureHasItsTextAndCode) {
    PASSTHRU_MSG m = Msg({1});
    uint32_t n = 1, id = 0;
    uint32_t plain = 0;  // a generic channel without internal codes
    ASSERT_EQ(pt.connect(6, 0, &plain), 0u);
    channels_.push_back(plain);
    uint32_t raw = 0;  // a raw CAN channel without internal codes
    ASSERT_EQ(pt.connect(5, 0, &raw), 0u);
    channels_.push_back(raw);
    const uint32_t badNet[2] = {0x10000, 500000};

    struct Case {
        const char* what;
        std::function<uint32_t()> call;
        uint32_t result;
        const char* text;
    };
    const Case cases[] = {
        {"connect without id", [&] { return pt.connect(6, 0, nullptr); }, 4, "Parameter == NULL!"},
        {"connect protocol 0x10001", [&] { return pt.connect(0x10001, 0, &id); }, 3, "Invalid Protocol-ID!"},
        {"read channel 0", [&] { return pt.read(0, &m, &n, 0); }, 2, "The ChannelID is invalid!"},
        {"read channel 257", [&] { return pt.read(257, &m, &n, 0); }, 2, "The ChannelID is invalid!"},
        {"read free channel", [&] { return pt.read(200, &m, &n, 0); }, 2, "The ChannelID is invalid!"},
        {"read no msg", [&] { return pt.read(plain, nullptr, &n, 0); }, 4, "Parameter (*pMsg) == NULL!"},
        {"read no count", [&] { return pt.read(plain, &m, nullptr, 0); }, 4, "Parameter (*pNumMsgs) == NULL!"},
        {"write no msg", [&] { return pt.write(plain, nullptr, &n, 0); }, 4, "Parameter (*pMsg) == NULL!"},
        {"large no count", [&] { return pt.writeLarge(plain, &m, nullptr, 0); }, 4,
         "Parameter (*pNumMsgs) == NULL!"},
        {"filter no mask", [&] { return pt.startFilter(plain, 1, nullptr, &m, nullptr, &id); }, 4,
         "Parameter (*pMaskMsg) == NULL!"},
        {"filter no pattern", [&] { return pt.startFilterPreConfig(plain, 1, &m, nullptr, nullptr, &id); }, 4,
         "Parameter (*pPatternMsg) == NULL!"},
        {"read that finds nothing", [&] { return pt.read(plain, &m, &n, 0); }, 7, "Errorcode have to be generated!"},
        {"ioctl without input", [&] { return pt.ioctl(plain, 0x20000, nullptr, nullptr); }, 4,
         "Parameter is a Nullpointer"},
        {"ioctl the driver refuses",
         [&] { return pt.ioctl(raw, 0x20001, const_cast<uint32_t*>(badNet), nullptr); }, 5, "Invalid Parameter!"},
        {"disconnect free", [&] { return pt.disconnect(201); }, 2, "The ChannelID is invalid!"},
        {"disconnect 0", [&] { return pt.disconnect(0); }, 2, "The ChannelID is invalid!"},
        {"periodic start", [&] { return pt.startPeriodic(plain, &m, &id, 100); }, 1,
         "Periodic messages are not supported!"},
        // Nothing runs, so nothing fails to stop: any id of any channel, and no text.
        {"periodic stop", [&] { return pt.stopPeriodic(plain, 1); }, 0, ""},
        {"periodic stop on channel 0", [&] { return pt.stopPeriodic(0, 0); }, 0, ""},
        {"version without buffers", [&] { return pt.version(nullptr, nullptr, nullptr); }, 4, "Parameter == NULL!"},
        {"last error without buffer", [&] { return pt.lastError(nullptr); }, 4, "Parameter == NULL!"},
    };
    for (const Case& c : cases) {
        n = 1;
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(pt.LastError(), c.text) << c.what;
    }
    // The text stays until it is fetched, through successful calls; fetching empties it.
    EXPECT_EQ(pt.connect(0x10001, 0, &id), 3u);
    char a[80], b[80], c[80];
    EXPECT_EQ(pt.version(a, b, c), 0u);
    EXPECT_STREQ(a, "2.0B");
    EXPECT_EQ(std::strlen(b), 5u);  // major.minor of the library's version, "%02d.%02d"
    EXPECT_EQ(b[2], '.');
    EXPECT_EQ(std::strlen(c), 5u);  // build.revision
    EXPECT_EQ(pt.LastError(), "Invalid Protocol-ID!");
    EXPECT_EQ(pt.LastError(), "");
    EXPECT_EQ(pt.voltage(1, 2), 1u);
}

TEST_F(PassThruTest, InternalCodesPassThroughUnchanged) {
    const uint32_t channel = Channel("ZovTestProt", "01 = 41");
    PASSTHRU_MSG m{};
    uint32_t n = 1;
    EXPECT_EQ(pt.read(channel, &m, &n, 0), 9u);  // nothing there: the channel's own time-out
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Write(channel, {0x02}), TESTPROT_NO_ANSWER);
    EXPECT_EQ(pt.read(200, &m, &n, 0), 2u);  // free channels without a flag of their own
    EXPECT_EQ(pt.ioctl(channel, 0x12345, nullptr, nullptr), TESTPROT_UNKNOWN_CONFIG);
    uint32_t other = 0;
    ASSERT_EQ(pt.connect(6, 0x200, &other), 0u);
    channels_.push_back(other);
    EXPECT_EQ(pt.ioctl(other, 0x20000, const_cast<char*>("../NoSuchFolder/ZovTestProt"), nullptr),
              0x50009u);  // a protocol library named with a path is looked for there only
    EXPECT_EQ(pt.ioctl(other, 0x20000, const_cast<char*>("ZovTestProtNoClose"), nullptr), 0x5000Au);
}

TEST_F(PassThruTest, ChannelIdsAreHandedOutLowestFirstAndRunOut) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < 5; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(pt.connect(7, 0, &id), 0u);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(pt.disconnect(3), 0u);
    uint32_t id = 0;
    ASSERT_EQ(pt.connect(7, 0, &id), 0u);
    EXPECT_EQ(id, 3u);
    for (uint32_t i = 6; i <= 256; ++i) {
        ASSERT_EQ(pt.connect(7, 0, &id), 0u);
        ASSERT_EQ(id, i);
    }
    EXPECT_EQ(pt.connect(7, 0, &id), 20u);
    EXPECT_EQ(pt.LastError(), "This channel is in use!");
    EXPECT_EQ(pt.connect(7, 0x200, &id), 0x60002u);
    for (uint32_t i = 1; i <= 256; ++i) EXPECT_EQ(pt.disconnect(i), 0u);
}

TEST_F(PassThruTest, AnswersComeBackAsMessages) {
    const uint32_t channel =
        Channel("ZovTestProt", "22F190 = 62F19041 x3\n1003 = 7F1031 !\n3E00 = 7E00 f" + std::to_string(TESTPROT_BAD_ARGUMENT));
    ASSERT_EQ(Write(channel, {0x22, 0xF1, 0x90}), 0u);
    // A read of several messages returns every one that arrived. The library fills data, size,
    // receive status, extra data index and time stamp; protocol and transmit flags stay the
    // caller's.
    PASSTHRU_MSG msgs[5]{};
    for (PASSTHRU_MSG& m : msgs) {
        m.ProtocolID = 0xABCD;
        m.TxFlags = 0x55;
        m.RxStatus = m.ExtraDataIndex = 0x77;
    }
    uint32_t n = 5;
    EXPECT_EQ(pt.read(channel, msgs, &n, 100), 0u);
    ASSERT_EQ(n, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(DataOf(msgs[i]), (std::vector<uint8_t>{0x62, 0xF1, 0x90, 0x41}));
        EXPECT_EQ(msgs[i].ProtocolID, 0xABCDu);
        EXPECT_EQ(msgs[i].TxFlags, 0x55u);
        EXPECT_EQ(msgs[i].RxStatus, 0u);
        EXPECT_EQ(msgs[i].ExtraDataIndex, 4u);
        EXPECT_EQ(msgs[i].Timestamp, 1u);
    }
    // A fetch that fails is answered at once, the count left as the caller gave it.
    ASSERT_EQ(Write(channel, {0x3E, 0x00}), 0u);
    for (uint32_t asked : {1u, 5u}) {
        if (asked == 5) {
            ASSERT_EQ(Write(channel, {0x3E, 0x00}), 0u);
        }
        n = asked;
        EXPECT_EQ(pt.read(channel, msgs, &n, 100), TESTPROT_BAD_ARGUMENT);
        EXPECT_EQ(n, asked);
    }
    // A negative response is answered with the library's code, and still read.
    EXPECT_EQ(Write(channel, {0x10, 0x03}), TESTPROT_NEG_RESPONSE);
    n = 1;
    EXPECT_EQ(pt.read(channel, msgs, &n, 100), 0u);
    EXPECT_EQ(DataOf(msgs[0]), (std::vector<uint8_t>{0x7F, 0x10, 0x31}));
    // Filters reach the library.
    PASSTHRU_MSG mask = Msg({0xFF, 0xFF, 0xFF, 0xFF}), pattern = Msg({0, 0, 7, 0xE8});
    uint32_t filter = 0;
    EXPECT_EQ(pt.startFilter(channel, 1, &mask, &pattern, nullptr, &filter), 0u);
    EXPECT_EQ(pt.stopFilter(channel, filter), 0u);
    EXPECT_EQ(pt.startFilterPreConfig(channel, 1, &mask, &pattern, nullptr, &filter), 0x60006u);
}

// A library attached again releases the layer handle of the one before: a channel that is
// configured anew for each service never runs the layer out of its 256 handles.
TEST_F(PassThruTest, AttachingALibraryAgainReleasesTheHandleBefore) {
    const uint32_t channel = Channel("ZovTestProt", "01 = 41");
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(pt.ioctl(channel, 0x20000, const_cast<char*>("ZovTestProt"), nullptr), 0u) << "attach " << i;
    ASSERT_EQ(pt.ioctl(channel, kProtConfigProtocolSetup, const_cast<char*>("01 = 41"), nullptr), 0u);
    EXPECT_EQ(Write(channel, {0x01}), 0u);
    const uint32_t other = Channel("ZovTestProt", "02 = 42");
    EXPECT_EQ(Write(other, {0x02}), 0u);
}

// A write of no message sends nothing, and a message longer than its record is refused, and a
// filter message longer than its record reaches the library with the size of its record: none
// reads beyond what the caller handed over.
TEST_F(PassThruTest, AWriteOfNoMessageOrOfAnOversizedOneSendsNothing) {
    const uint32_t channel = Channel("ZovTestProt", "* = 41");
    PASSTHRU_MSG m = Msg({0x01});
    uint32_t n = 0;
    EXPECT_EQ(pt.write(channel, &m, &n, 100), 0u);
    m.DataSize = PASSTHRU_MSG_DATA_SIZE + 1;
    uint32_t filter = 0;
    EXPECT_EQ(pt.startFilter(channel, 1, &m, &m, &m, &filter), 0u);
    n = 1;
    EXPECT_EQ(pt.write(channel, &m, &n, 100), 10u);
    PASSTHRU_MSG answer{};
    n = 1;
    EXPECT_EQ(pt.read(channel, &answer, &n, 50), 9u);  // no request reached the library
}

// While a write of the channel is under way, every IOCTL of it is refused as busy, whatever its
// id, from another thread; the write goes on and is answered.
TEST_F(PassThruTest, EveryIoctlIsRefusedAsBusyWhileAWriteIsUnderWay) {
    const uint32_t channel = Channel("ZovTestProt", "22F190 = 62F190 @1500");
    // The library's own count of running requests says when the write is under way; an IOCTL
    // polled meanwhile would itself hold the channel and could make the write fail as busy.
    const TestLibraryRequests requests;
    ASSERT_NE(requests.running, nullptr);
    const auto requestsRunning = requests.running;
    std::thread writer([&] { EXPECT_EQ(Write(channel, {0x22, 0xF1, 0x90}, 5000), 0u); });
    EXPECT_TRUE(Zov::TestSupport::Eventually([&] { return requestsRunning() != 0; }))
        << "the write never reached the library";
    // The answer comes 1.5 s after the request.
    for (const uint32_t id : {kProtConfigClearRxBuffer, kProtConfigNetBaudrate, 0x20100u})
        EXPECT_EQ(pt.ioctl(channel, id, nullptr, nullptr), 0x60001u) << std::hex << "IOCTL 0x" << id;
    writer.join();
    PASSTHRU_MSG m{};
    uint32_t n = 1;
    EXPECT_EQ(pt.read(channel, &m, &n, 100), 0u);
    EXPECT_EQ(DataOf(m), (std::vector<uint8_t>{0x62, 0xF1, 0x90}));
}

TEST_F(PassThruTest, WithoutAResponseFunctionTheLastAnswerIsReadOnce) {
    const uint32_t channel = Channel("ZovTestProtMinimal", "01 = 0102030405060708\n02 = 00000031 !");
    // The library's answer: 8 data bytes and its 4-byte time stamp.
    PASSTHRU_MSG msgs[3]{};
    uint32_t n = 3;
    ASSERT_EQ(Write(channel, {0x01}), 0u);
    EXPECT_EQ(pt.read(channel, msgs, &n, 100), 0u);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(DataOf(msgs[0]), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(msgs[0].ExtraDataIndex, 8u);
    EXPECT_EQ(msgs[0].Timestamp, 1u);
    n = 1;
    EXPECT_EQ(pt.read(channel, msgs, &n, 100), 16u);
    // An error record (code + time stamp) returned with the negative-response code reaches
    // the reader as a message of 4 data bytes.
    EXPECT_EQ(Write(channel, {0x02}), TESTPROT_NEG_RESPONSE);
    n = 1;
    EXPECT_EQ(pt.read(channel, msgs, &n, 100), 0u);
    EXPECT_EQ(DataOf(msgs[0]), (std::vector<uint8_t>{0, 0, 0, 0x31}));
    EXPECT_EQ(msgs[0].Timestamp, 2u);
}

// ---- large requests --------------------------------------------------------------------

PASSTHRU_MSG Piece(uint32_t remaining, const std::vector<uint8_t>& bytes) {
    PASSTHRU_MSG m{};
    m.ProtocolID = 6;
    m.ExtraDataIndex = 4;
    Zov::Platform::StoreLE32(m.Data, remaining);
    if (!bytes.empty()) std::memcpy(m.Data + 4, bytes.data(), bytes.size());
    m.DataSize = uint32_t(4 + bytes.size());
    return m;
}

TEST_F(PassThruTest, ALargeRequestInPiecesIsSentOnceComplete) {
    std::vector<uint8_t> request(10000);
    for (size_t i = 0; i < request.size(); ++i) request[i] = uint8_t(i * 7);
    const uint32_t channel = Channel("ZovTestProt", Hex(request) + " = 7601");
    auto send = [&](uint32_t remaining, size_t from, size_t size) {
        PASSTHRU_MSG m = Piece(remaining, {request.begin() + ptrdiff_t(from), request.begin() + ptrdiff_t(from + size)});
        uint32_t n = 1;
        return pt.writeLarge(channel, &m, &n, 500);
    };
    EXPECT_EQ(send(10000, 0, 4000), 0u);
    EXPECT_EQ(send(6000, 4000, 4000), 0u);
    EXPECT_EQ(send(2000, 8000, 2000), 0u);  // complete: one request of 10000 bytes
    PASSTHRU_MSG answer{};
    uint32_t n = 1;
    ASSERT_EQ(pt.read(channel, &answer, &n, 100), 0u);
    EXPECT_EQ(DataOf(answer), (std::vector<uint8_t>{0x76, 0x01}));

    // A piece that does not fit the collection starts it anew.
    EXPECT_EQ(send(10000, 0, 4000), 0u);
    EXPECT_EQ(send(10000, 0, 4000), 0u);  // restarts
    EXPECT_EQ(send(6000, 4000, 4000), 0u);
    EXPECT_EQ(send(2000, 8000, 2000), 0u);
    n = 1;
    ASSERT_EQ(pt.read(channel, &answer, &n, 100), 0u);

    // Each call takes its one piece, whatever count it gives.
    for (const auto& [remaining, from, size] : {std::tuple{10000u, 0u, 4000u}, std::tuple{6000u, 4000u, 4000u},
                                                std::tuple{2000u, 8000u, 2000u}}) {
        PASSTHRU_MSG m = Piece(remaining, {request.begin() + ptrdiff_t(from), request.begin() + ptrdiff_t(from + size)});
        n = 0;
        EXPECT_EQ(pt.writeLarge(channel, &m, &n, 500), 0u);
        EXPECT_EQ(n, 0u);
    }
    n = 1;
    ASSERT_EQ(pt.read(channel, &answer, &n, 100), 0u);
    EXPECT_EQ(DataOf(answer), (std::vector<uint8_t>{0x76, 0x01}));
}

// A piece takes the kept answer away: a library without a response function delivers the
// answer of its last request only until the next large request begins.
TEST_F(PassThruTest, APieceOfALargeRequestEndsTheKeptAnswer) {
    const uint32_t channel = Channel("ZovTestProtMinimal", "01 = 0102030405060708\n* = 00");
    ASSERT_EQ(Write(channel, {0x01}), 0u);
    PASSTHRU_MSG piece = Piece(100, {1, 2, 3});
    uint32_t n = 1;
    ASSERT_EQ(pt.writeLarge(channel, &piece, &n, 100), 0u);  // the request is not complete yet
    PASSTHRU_MSG answer{};
    EXPECT_EQ(pt.read(channel, &answer, &n, 100), 16u);
}

TEST_F(PassThruTest, LargeRequestPiecesAreCheckedBeforeTheyAreCopied) {
    const uint32_t channel = Channel("ZovTestProt", "* = 00");
    struct Case {
        const char* what;
        PASSTHRU_MSG piece;
    };
    PASSTHRU_MSG wrongIndex = Piece(10, {1, 2});
    wrongIndex.ExtraDataIndex = 0;
    PASSTHRU_MSG tooShort = Piece(10, {});
    tooShort.DataSize = 3;
    PASSTHRU_MSG oversized = Piece(10, {});
    oversized.DataSize = PASSTHRU_MSG_DATA_SIZE + 1;
    const Case cases[] = {
        {"extra data index", wrongIndex},
        {"shorter than its count", tooShort},
        {"larger than a message", oversized},
        {"more bytes than announced", Piece(2, {1, 2, 3})},
        {"total of nothing", Piece(0, {})},
        {"total beyond the cap", Piece((16u << 20) + 1, {1})},
    };
    for (Case c : cases) {
        uint32_t n = 1;
        EXPECT_EQ(pt.writeLarge(channel, &c.piece, &n, 100), 10u) << c.what;
    }
}

}  // namespace


