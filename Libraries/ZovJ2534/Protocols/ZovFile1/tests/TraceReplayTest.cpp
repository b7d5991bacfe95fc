// Trace replay workers: LOG traces (also the logger's own) replayed onto virtual nets with their
// recorded gaps; the logs that python-can writes in other formats replay nothing.

#include "TraceFixture.h"

#include "TraceFormat.h"

#include <Zov/Platform/ByteCodec.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace FileTest {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kNet1 = 150, kNet2 = 151;

class TraceReplayTest : public TraceFixture {
protected:
    uint32_t StartReplay(const std::u16string& name, uint32_t virtualFlag, std::vector<std::array<uint32_t, 3>> entries) {
        const Answer a = Call(ReplayRequest(name, std::u16string(folder_.u16string()), virtualFlag, std::move(entries)));
        EXPECT_EQ(a.result, 0u);
        const std::vector<uint32_t> w = Words(a.response);
        EXPECT_EQ(w.size(), 3u);
        return w.size() == 3 ? w[1] : 0xFFFFFFFF;
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

    // Each frame's time after the first one's, in ms.
    static std::vector<double> Offsets(const std::vector<Received>& got) {
        std::vector<double> offsets;
        for (const Received& r : got) offsets.push_back((r.time - got.front().time) * 1000);
        return offsets;
    }
    // Replayed frames keep their recorded times: never earlier than recorded (1 ms for the
    // file's and the driver's resolution), and later only by the machine's scheduling, which
    // under load can be long (a loaded two-core machine held a replay back by a second) but does
    // not add up from frame to frame: waiting each row's own gap would make the two-channel
    // trace below 2.2 s late. Answers the largest deviation in ms.
    static double ExpectOnTime(const std::vector<double>& replayed, const std::vector<double>& recorded) {
        constexpr double kEarly = 1.0, kLate = 1500.0;
        EXPECT_EQ(replayed.size(), recorded.size());
        double largest = 0;
        for (size_t i = 0; i < std::min(recorded.size(), replayed.size()); ++i) {
            EXPECT_GE(replayed[i], recorded[i] - kEarly) << i;
            EXPECT_LE(replayed[i], recorded[i] + kLate) << i;
            largest = std::max(largest, std::abs(replayed[i] - recorded[i]));
        }
        return largest;
    }

    void SetUp() override {
        TraceFixture::SetUp();
        ASSERT_EQ(Setup(u"", u"", u""), 0u);
    }
};

TEST_F(TraceReplayTest, LogRowsGoToTheirChannelsAfterTheirGaps) {
    CZovCanDrvApi& first = Node(kNet1);
    CZovCanDrvApi& second = Node(kNet2);
    Write("bench.log",
          "Brennack GmbH  -- KVT_DC - logger - file\n\nFile created : 2026-12-14 at 14:05:09\n\n"
          "       1        0.150  0.000 C1         7FF  1  11                             .\n"
          "       2        0.250  0.100 C2         123  2  01 02                          ..\n"
          "       3        0.300  0.050 C1e       0100  0                               \n"
          "       4        0.300  0.000 C3         555  0                               \n"  // no third entry
          "not a row at all\n"
          "       5        0.380  0.080 C2        1000  8  01 02 03 04 05 06 07 08     ........\n");
    const uint32_t slot = StartReplay(u"bench.log", 0, {{kNet1, kBitRate, 5}, {kNet2, kBitRate, 5}});
    EXPECT_EQ(slot, 0u);
    const auto one = Receive(first, 2, 2000ms);
    const auto two = Receive(second, 2, 2000ms);
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(one[0].frame, (Frame{0x7FF, false, {0x11}}));
    EXPECT_EQ(one[1].frame, (Frame{0x100, true, {}}));
    EXPECT_EQ(two[0].frame, (Frame{0x123, false, {0x01, 0x02}}));
    EXPECT_EQ(two[1].frame, (Frame{0x1000, true, {1, 2, 3, 4, 5, 6, 7, 8}}));
    // Each frame at its recorded time after the first (the rows' absolute times).
    ExpectOnTime(Offsets({one[0], two[0], one[1], two[1]}), {0, 100, 150, 230});
    EXPECT_EQ(Words(Call(Request(14, {slot})).response), (std::vector<uint32_t>{14, 0}));
}

// Only LOG rows are replayed: the rows of python-can's candump and ASC logs are passed over like
// any other line that is no LOG row, and a LOG row behind them still goes out.
TEST_F(TraceReplayTest, LogsOfOtherFormatsReplayOnlyTheirLogRows) {
    CZovCanDrvApi& node = Node(kNet1);
    const struct {
        const char* name;
        const char* writer;
    } cases[] = {{"tool.log", "CanutilsLogWriter"}, {"tool.asc", "ASCWriter"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = Python(
            std::string("import can, sys\n"
                        "w = can.") + c.writer + "(sys.argv[1])\n"
            "for t, i, x, d in [(10.0, 0x123, False, '0102'), (10.05, 0x18DAF110, True, '0210034142434445')]:\n"
            "    w.on_message_received(can.Message(timestamp=t, arbitration_id=i, is_extended_id=x,\n"
            "                                      data=bytes.fromhex(d), channel=0))\n"
            "w.stop()\n"
            "open(sys.argv[1], 'a').write('1 0.000 0.000 C1 321 1 AB\\n')\n",
            {(folder_ / c.name).string()});
        ASSERT_TRUE(written);
        const uint32_t slot = StartReplay(std::u16string(c.name, c.name + std::strlen(c.name)), 0, {{kNet1, kBitRate, 5}});
        // The LOG row is the file's last line: a row of the tool's own that went out would come first.
        const auto got = Receive(node, 1, 5000ms);
        ASSERT_EQ(got.size(), 1u) << ReadText(folder_ / c.name);
        EXPECT_EQ(got[0].frame, (Frame{0x321, false, {0xAB}}));
        Call(Request(14, {slot}));
    }
}

TEST_F(TraceReplayTest, TwoChannelLogsReplayInTheirRecordedTime) {
    // The logger's LOG counts relative times per channel; the replay keeps the rows' absolute
    // times, so two channels take the recorded 2.3 s, not the sum of both channels' gaps (4.6 s).
    // Gaps of 1 ms stay 1 ms.
    std::string log = Zov::File1::LogHeader("", "", std::tm{});
    std::vector<double> recorded;
    double last[2] = {0, 0};
    for (uint32_t i = 0; i < 44; ++i) {
        Zov::File1::TraceFrame f;
        f.absolute = i < 24 ? 0.100 * i : 2.300 + 0.001 * (i - 23);  // then 20 rows 1 ms apart
        const uint32_t channel = i % 2;
        f.relative = i < 2 ? 0 : f.absolute - last[channel];
        last[channel] = f.absolute;
        f.id = 0x100 + i;
        Zov::File1::SetFrameTexts(f, Zov::File1::TraceFormat::Log, channel + 1, false);
        log += Zov::File1::LogRow(i + 1, f);
        recorded.push_back(f.absolute * 1000);
    }
    Write("two.log", log);
    CZovCanDrvApi& listener = Node(kNet1);
    CZovCanDrvApi& other = Node(kNet2);
    StartReplay(u"two.log", 0, {{kNet1, kBitRate, 5}, {kNet2, kBitRate, 5}});
    auto got = Receive(listener, 22, 8000ms);
    const auto second = Receive(other, 22, 8000ms);
    got.insert(got.end(), second.begin(), second.end());
    ASSERT_EQ(got.size(), 44u);
    std::sort(got.begin(), got.end(), [](const Received& x, const Received& y) { return x.frame.id < y.frame.id; });
    RecordProperty("largestDeviationMs", std::to_string(ExpectOnTime(Offsets(got), recorded)));
}

TEST_F(TraceReplayTest, TheLoggersTraceReplaysAsItWasRecorded) {
    CZovCanDrvApi& sender = Node(kNet1);
    LoggerStart s;
    s.format = 1;
    s.name = u"recorded";
    s.folder = std::u16string(folder_.u16string());
    s.entries = {{kNet1, kBitRate, 5}};
    const uint64_t key = StartLogger(s);
    // A 29-bit identifier below 0x800 too: its row's channel "C1e" says so, and it goes out as
    // the 29-bit frame it was, not as the 11-bit frame of the same number.
    const std::vector<Frame> frames = {
        {0x1, false, {9}}, {0x1ABCDE, true, {1, 2, 3}}, {0x7FF, false, {}}, {0x123, true, {4}}};
    for (const Frame& f : frames) {
        ASSERT_EQ(Send(sender, f), 0u);
        std::this_thread::sleep_for(20ms);
    }
    Call(StopRequest(key));

    CZovCanDrvApi& listener = Node(kNet2);
    StartReplay(u"recorded.log", 0, {{kNet2, kBitRate, 5}});
    const auto got = Receive(listener, frames.size(), 2000ms);
    ASSERT_EQ(got.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(got[i].frame, frames[i]) << i;
}

// Whatever follows a row's data bytes is passed over, however long it is.
TEST_F(TraceReplayTest, ARowIsReplayedWhateverFollowsItsData) {
    CZovCanDrvApi& node = Node(kNet1);
    Write("tail.log", "1 0.0 0.0 C1 321 1 AB " + std::string(5000, '.') + "\n");
    StartReplay(u"tail.log", 0, {{kNet1, kBitRate, 5}});
    const auto got = Receive(node, 1, 2000ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame, (Frame{0x321, false, {0xAB}}));
}

// Only frames the trace holds go out: a row with a data byte that is none ("XY", "123") is
// passed over, a byte of one digit is a byte; an identifier beyond 29 bits is read as written,
// the channel's write refuses it, and the rows behind it go on. The rows go out in their order
// on the one channel, so the first frame that comes is the first that was sent.
TEST_F(TraceReplayTest, OnlyFramesTheTraceHoldsGoOut) {
    CZovCanDrvApi& node = Node(kNet1);
    Write("bytes.log",
          "1 0.000 0.000 C1 101 2 01 XY\n"
          "2 0.000 0.000 C1 102 1 123\n"
          "3 0.000 0.000 C1 20000000 0\n"
          "4 0.000 0.000 C1 103 2 A 0F\n");
    const uint32_t slot = StartReplay(u"bytes.log", 0, {{kNet1, kBitRate, 5}});
    const auto got = Receive(node, 1, 5000ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame, (Frame{0x103, false, {0x0A, 0x0F}}));
    Call(Request(14, {slot}));
}

// A file name of one character, whatever character, names no file: the replay reads the folder
// alone, which is no trace.
TEST_F(TraceReplayTest, ANameOfOneCharacterIsNoFileName) {
    CZovCanDrvApi& node = Node(kNet1);
    Write("\xC3\xA4", "1 0.0 0.0 C1 321 1 AB\n");
    Write("\xC3\xA4" "b", "1 0.0 0.0 C1 322 1 AB\n");
    const uint32_t one = StartReplay(u"\u00E4", 0, {{kNet1, kBitRate, 5}});
    const uint32_t two = StartReplay(u"\u00E4b", 0, {{kNet1, kBitRate, 5}});
    const auto got = Receive(node, 2, 1000ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame, (Frame{0x322, false, {0xAB}}));
    Call(Request(14, {one}));
    Call(Request(14, {two}));
}

TEST_F(TraceReplayTest, VirtualNetsCarryTheReplayToTheirCoupledNets) {
    // Net 21 stands for virtual net 27, which the replay couples to net 21.
    CZovCanDrvApi& coupled = Node(21);
    CZovCanDrvApi& virtualNet = Node(27);
    Write("v.log", "1 0.0 0.0 C1 321 1 AB\n");
    StartReplay(u"v.log", 1, {{21, kBitRate, 5}});
    for (CZovCanDrvApi* node : {&virtualNet, &coupled}) {
        const auto got = Receive(*node, 1, 2000ms);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].frame, (Frame{0x321, false, {0xAB}}));
    }
    nets_.insert(nets_.end(), {22, 30});
}

TEST_F(TraceReplayTest, StopEndsAWaitingReplayAtOnce) {
    CZovCanDrvApi& node = Node(kNet1, 50);
    Write("long.log", "1 0 0 C1 1 0\n2 30 30.0 C1 2 0\n");
    const uint32_t slot = StartReplay(u"long.log", 0, {{kNet1, kBitRate, 5}});
    ASSERT_EQ(Receive(node, 1, 2000ms).size(), 1u);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Words(Call(Request(14, {slot})).response), (std::vector<uint32_t>{14, 0}));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
    EXPECT_TRUE(Receive(node, 1, 100ms).empty());
    EXPECT_EQ(StartReplay(u"long.log", 0, {}), slot);  // the slot is free again
}

TEST_F(TraceReplayTest, ARowThousandsOfYearsLaterWaitsUntilStopped) {
    CZovCanDrvApi& node = Node(kNet1, 50);
    // Further from the first row than the clock's nanoseconds count, and beyond what 64 bits of
    // microseconds count: the row is due then, and the row behind it waits for it.
    for (const char* far : {"999999999999.000", "99999999999999999999999999999999999999.000"}) {
        SCOPED_TRACE(far);
        Write("far.log", std::string("1 0.000 0.000 C1 1 0\n2 ") + far + " 0.000 C1 2 0\n3 0.000 0.000 C1 3 0\n");
        const uint32_t slot = StartReplay(u"far.log", 0, {{kNet1, kBitRate, 5}});
        ASSERT_EQ(Receive(node, 1, 2000ms).size(), 1u);
        EXPECT_TRUE(Receive(node, 1, 300ms).empty());
        EXPECT_EQ(Words(Call(Request(14, {slot})).response), (std::vector<uint32_t>{14, 0}));
        EXPECT_TRUE(Receive(node, 1, 100ms).empty());
    }
}

TEST_F(TraceReplayTest, WorkerTable) {
    // Idle workers (a missing file, a request of another size) still take their slots.
    for (uint32_t i = 0; i < 512; ++i) {
        if (i % 2) {
            EXPECT_EQ(StartReplay(u"missing.log", 0, {{kNet1, kBitRate, 5}}), i);
        } else {
            Bytes wrongSize = Request(13, {});
            const Answer a = Call(wrongSize);
            EXPECT_EQ(Words(a.response), (std::vector<uint32_t>{13, i, 0}));
        }
    }
    EXPECT_EQ(StartReplay(u"missing.log", 0, {}), 0xFFFFFFFFu);  // the 513th
    const Answer outside = Call(Request(14, {600}));
    EXPECT_EQ(Words(outside.response), (std::vector<uint32_t>{14, 0}));
    EXPECT_EQ(Call(Request(14, {7})).result, 0u);
    EXPECT_EQ(StartReplay(u"missing.log", 0, {}), 7u);
    Bytes shortStop = Request(14);
    EXPECT_EQ(Call(shortStop).result, 10u);
}

}  // namespace
}  // namespace FileTest
