// CAN trace loggers: the frames of a second node on a virtual net, logged at known times, in
// both file formats; python-can reads the ASC files back.

#include "TraceFixture.h"

#include "FileCodes.h"
#include "TraceFormat.h"
#include "TraceServices.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Files.h>
#include <Zov/TestSupport/Eventually.h>
#include <Zov/TestSupport/SmallFileSystem.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace FileTest {
namespace {

using namespace std::chrono_literals;
using Zov::File1::TraceFormat;

constexpr uint32_t kNet = 140;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Now on the clock the driver stamps frames with (the monotonic clock), in seconds.
double ClockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Time (s) and identifier of a LOG row.
double LogRowTime(const std::string& row) { return std::stod(row.substr(8, 13)); }
uint32_t LogRowId(const std::string& row) { return uint32_t(std::stoul(row.substr(32, 11), nullptr, 16)); }

// Rows of a trace file, told apart from its header by their time and channel columns.
std::vector<std::string> Rows(const std::string& text, TraceFormat format) {
    std::vector<std::string> rows;
    for (const std::string& line : Lines(text)) {
        const bool row = format == TraceFormat::Asc
                             ? line.size() > 12 && line[4] == '.' && line[11] == ' ' && Digit(line[12]) &&
                                   line.find("Start of measurement") == std::string::npos
                             : line.size() >= 47 && Digit(line[7]) && line[17] == '.' && line.substr(28, 2) == " C";
        if (row) rows.push_back(line);
    }
    return rows;
}

// "####-##-##" style shapes: '#' a digit, anything else itself.
bool Shaped(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (shape[i] == '#' ? !Digit(text[i]) : text[i] != shape[i]) return false;
    return true;
}

class TraceLoggerTest : public TraceFixture {
protected:
    // Sends `frames` from a node of kNet, `gap` apart; answers the driver's time of each.
    std::vector<double> SendAtKnownTimes(const std::vector<Frame>& frames, std::chrono::milliseconds gap) {
        CZovCanDrvApi& node = Node(kNet);
        CZovCanDrvApi& watch = Node(kNet);  // sees each frame with the driver's time stamp
        std::vector<double> times;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (i) std::this_thread::sleep_for(gap);
            EXPECT_EQ(Send(node, frames[i]), 0u);
            const auto got = Receive(watch, 1, 1000ms);
            times.push_back(got.empty() ? 0 : got[0].time);
        }
        return times;
    }
};

const std::vector<Frame> kFrames = {
    {0x123, false, {0x01, 0x02}},
    {0x18DAF110, true, {0x02, 0x10, 0x03, 0x41, 0x42, 0x43, 0x44, 0x45}},
    {0x7FF, false, {}},
};

TEST_F(TraceLoggerTest, AscFilesHoldTheFramesOfASecondNode) {
    const struct {
        uint32_t service, timeMode;
        const char* base;
    } cases[] = {{0x102, 0, "base hex  timestamps absolute"}, {0x100, 1, "base hex  timestamps relative"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        LoggerStart s;
        s.service = c.service;
        s.timeMode = c.timeMode;
        s.comment = u"bench run";
        s.name = u"trace" + std::u16string(1, char16_t('0' + c.service % 16));
        s.folder = std::u16string(folder_.u16string());
        s.entries = {{kNet, kBitRate, 5}};
        const double beforeStart = ClockSeconds();
        const uint64_t key = StartLogger(s);
        const double afterStart = ClockSeconds();
        const std::vector<double> sent = SendAtKnownTimes(kFrames, 50ms);
        EXPECT_EQ(Call(StopRequest(key)).result, 0u);

        const auto file = folder_ / (std::string("trace") + char('0' + c.service % 16) + ".asc");
        const std::string text = ReadText(file);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_GE(lines.size(), 7u) << text;
        EXPECT_EQ(lines[0], "//Brennack GmbH  -- KVT_DC - logger - file");
        EXPECT_EQ(lines[1], "//bench run");
        EXPECT_EQ(lines[2], "");
        EXPECT_TRUE(lines[3].starts_with("date ")) << lines[3];
        EXPECT_EQ(lines[4], c.base);
        EXPECT_EQ(lines[5], "internal events logged");
        EXPECT_EQ(lines.back(), "End Triggerblock");
        EXPECT_EQ(text.find("Start of measurement") != std::string::npos, c.timeMode == 0);

        const std::vector<std::string> rows = Rows(text, TraceFormat::Asc);
        ASSERT_EQ(rows.size(), 3u) << text;
        EXPECT_EQ(rows[0].substr(11), " 1       123        Rx   d 2 01 02");
        EXPECT_EQ(rows[1].substr(11), " 1  18DAF110x       Rx   d 8 02 10 03 41 42 43 44 45");
        EXPECT_EQ(rows[2].substr(11), " 1       7FF        Rx   d 0");
        // Each row's time is the driver's time of the frame (100 us steps) against the start.
        std::vector<double> times;
        for (const std::string& row : rows) times.push_back(std::stod(row.substr(0, 11)));
        if (c.timeMode == 0) {
            EXPECT_GE(times[0], sent[0] - afterStart - 0.0002);
            EXPECT_LE(times[0], sent[0] - beforeStart + 0.0002);
        } else {
            EXPECT_EQ(times[0], 0.0);
        }
        for (size_t i = 1; i < rows.size(); ++i) {
            const double gap = sent[i] - sent[i - 1];
            EXPECT_NEAR(c.timeMode == 0 ? times[i] - times[i - 1] : times[i], gap, 0.00002) << rows[i];
        }

        // python-can reads the file back frame for frame.
        const auto read = Python(
            "import can, sys\n"
            "for m in can.ASCReader(sys.argv[1]):\n"
            "    print(m.channel, '%X' % m.arbitration_id, int(m.is_extended_id), m.data.hex().upper(),\n"
            "          'Rx' if m.is_rx else 'Tx', '%.6f' % m.timestamp)\n",
            {file.string()});
        ASSERT_TRUE(read);
        const std::vector<std::string> frames = Lines(*read);
        ASSERT_EQ(frames.size(), 3u) << *read;
        const char* expected[] = {"0 123 0 0102 Rx", "0 18DAF110 1 0210034142434445 Rx", "0 7FF 0  Rx"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(frames[i].starts_with(expected[i])) << frames[i];
            EXPECT_NEAR(std::stod(frames[i].substr(frames[i].rfind(' '))), times[i], 1e-6);
        }
    }
}

TEST_F(TraceLoggerTest, LogFilesNumberTheirRows) {
    LoggerStart s;
    s.service = 0x103;
    s.format = 1;
    s.banner = u"Line bench\\r\\nstation 4";
    s.comment = u"first run";
    s.name = u"run";
    s.folder = std::u16string(folder_.u16string());
    s.entries = {{kNet, kBitRate, 5}};
    const uint64_t key = StartLogger(s);
    // More than the queue writes in one go, so rows come from several writes.
    std::vector<Frame> many;
    for (uint32_t i = 0; i < 130; ++i) many.push_back({0x100 + i, false, {uint8_t(i)}});
    CZovCanDrvApi& node = Node(kNet);
    const std::vector<double> sent = SendAtKnownTimes(kFrames, 20ms);
    for (const Frame& f : many) ASSERT_EQ(Send(node, f), 0u);
    EXPECT_EQ(Call(StopRequest(key)).result, 0u);

    const std::string text = ReadText(folder_ / "run.log");
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Line bench");
    EXPECT_EQ(lines[1], "station 4");
    EXPECT_EQ(lines[2], "first run");
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(Shaped(lines[4], "File created : ####-##-## at ##:##:##")) << lines[4];
    const std::vector<std::string> rows = Rows(text, TraceFormat::Log);
    ASSERT_EQ(rows.size(), 133u) << text;
    // Rows go out in writes of many rows, and every row of a write carries the count of frames
    // read by then plus 1: numbers never fall, none is below its row's place in the file, and
    // the write at the stop (at least the third of a full queue that a write leaves) carries 134.
    for (size_t i = 0; i < rows.size(); ++i) {
        const unsigned long number = std::stoul(rows[i].substr(0, 8));
        EXPECT_GE(number, i + 1) << rows[i];
        if (i) {
            EXPECT_GE(number, std::stoul(rows[i - 1].substr(0, 8))) << rows[i];
        }
        if (i + 40 >= rows.size()) {
            EXPECT_EQ(number, 134u) << rows[i];
        }
    }
    EXPECT_EQ(rows[0].substr(28), " C1         123  2  01 02" + std::string(23, ' ') + "..");
    EXPECT_EQ(rows[1].substr(28), " C1e   18DAF110  8  02 10 03 41 42 43 44 45     ...ABCDE");
    EXPECT_EQ(rows[2].substr(28), " C1         7FF  0 " + std::string(29, ' '));
    for (size_t i = 1; i < 3; ++i)
        EXPECT_NEAR(std::stod(rows[i].substr(21, 7)), sent[i] - sent[i - 1], 0.0015) << rows[i];
    // The rows replay as the frames they were.
    for (size_t i = 0; i < many.size(); ++i) {
        const auto row = Zov::File1::ParseLogRow(rows[3 + i]);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->id, many[i].id);
        EXPECT_EQ(row->data[0], many[i].data[0]);
    }
}

TEST_F(TraceLoggerTest, FramesOfSeveralNetsInTimeOrderAndTheJ1939Request) {
    CZovCanDrvApi& second = Node(kNet + 1);
    // Watchers see each frame with the driver's time stamp.
    CZovCanDrvApi* watch[] = {&Node(kNet), &Node(kNet + 1)};
    LoggerStart s;
    s.format = 1;
    s.name = u"two";
    s.folder = std::u16string(folder_.u16string());
    s.entries = {{kNet, kBitRate, 5}, {kNet + 1, kBitRate, 0x10001}};
    const uint64_t key = StartLogger(s);
    // The J1939 entry asks every node for its address, from the null address.
    const auto request = Receive(second, 1, 2000ms);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].frame, (Frame{0x18EAFFFE, true, {0x00, 0xEE, 0x00}}));

    CZovCanDrvApi& first = Node(kNet);
    std::vector<double> sent = {request[0].time};
    ASSERT_EQ(Receive(*watch[1], 1, 1000ms).size(), 1u);  // the request
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_EQ(Send(i % 2 ? second : first, {0x200 + i, false, {}}), 0u);
        const auto got = Receive(*watch[i % 2], 1, 1000ms);
        ASSERT_EQ(got.size(), 1u);
        sent.push_back(got[0].time);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(Call(StopRequest(key)).result, 0u);
    const std::vector<std::string> rows = Rows(ReadText(folder_ / "two.log"), TraceFormat::Log);
    ASSERT_EQ(rows.size(), 7u);  // the request is read back on its net too
    EXPECT_NE(rows[0].find("C2e   18EAFFFE  3  00 EE 00"), std::string::npos) << rows[0];
    for (uint32_t i = 0; i < 6; ++i) {
        const std::string& row = rows[1 + i];
        EXPECT_EQ(row.substr(28, 4), i % 2 ? " C2 " : " C1 ") << row;
        EXPECT_EQ(LogRowId(row), 0x200u + i) << row;
    }
    // One time base for both nets: every row's time is its frame's driver time less one start
    // (the rows show milliseconds).
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_NEAR(sent[i] - LogRowTime(rows[i]), sent[0] - LogRowTime(rows[0]), 0.0011) << rows[i];
}

TEST_F(TraceLoggerTest, RowsOfBusyNetsStayInTimeOrderAcrossWrites) {
    CZovCanDrvApi* nodes[] = {&Node(kNet), &Node(kNet + 1)};
    LoggerStart s;
    s.format = 1;
    s.name = u"busy";
    s.folder = std::u16string(folder_.u16string());
    s.entries = {{kNet, kBitRate, 5}, {kNet + 1, kBitRate, 5}};
    const uint64_t key = StartLogger(s);
    // Bursts longer than a channel's read per pass, the second net's before the first's, and more
    // frames in all than the queue holds before it writes: rows of one net must not overtake
    // earlier frames of the other that are still unread.
    constexpr uint32_t kBursts = 10, kPerBurst = 30;
    for (uint32_t burst = 0; burst < kBursts; ++burst) {
        for (uint32_t i = 0; i < kPerBurst; ++i)
            ASSERT_EQ(Send(*nodes[1 - burst % 2], {0x100 * (1 + burst % 2) + burst * kPerBurst + i, false, {}}), 0u);
        std::this_thread::sleep_for(3ms);
    }
    EXPECT_EQ(Call(StopRequest(key)).result, 0u);
    const std::vector<std::string> rows = Rows(ReadText(folder_ / "busy.log"), TraceFormat::Log);
    ASSERT_EQ(rows.size(), kBursts * kPerBurst);
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint32_t burst = uint32_t(i) / kPerBurst;
        EXPECT_EQ(LogRowId(rows[i]), 0x100 * (1 + burst % 2) + uint32_t(i)) << rows[i];
        if (i) {
            EXPECT_GE(LogRowTime(rows[i]), LogRowTime(rows[i - 1])) << rows[i];
        }
    }
}

TEST_F(TraceLoggerTest, AppendingContinuesTheFileInATriggerBlock) {
    LoggerStart s;
    s.name = u"daily";
    s.folder = std::u16string(folder_.u16string());
    s.entries = {{kNet, kBitRate, 5}};
    CZovCanDrvApi& node = Node(kNet);
    for (uint32_t append : {0u, 1u}) {
        s.append = append;
        const uint64_t key = StartLogger(s);
        ASSERT_EQ(Send(node, {0x300 + append, false, {0xAA}}), 0u);
        std::this_thread::sleep_for(30ms);
        Call(StopRequest(key));
    }
    const std::string text = ReadText(folder_ / "daily.asc");
    const std::vector<std::string> lines = Lines(text);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "base hex  timestamps absolute"), 1) << text;
    const auto begin = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Begin Triggerblock ") &&
               (l.find(" am ") != std::string::npos || l.find(" pm ") != std::string::npos);
    });
    ASSERT_NE(begin, lines.end()) << text;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "End Triggerblock"), 2);
    const std::vector<std::string> rows = Rows(text, TraceFormat::Asc);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].find(" 300 "), std::string::npos);
    EXPECT_NE(rows[1].find(" 301 "), std::string::npos);

    // With the date in the name, a file of its own.
    s.append = 0;
    s.addDate = 1;
    Call(StopRequest(StartLogger(s)));
    size_t stamped = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        stamped += Shaped(entry.path().filename().string(), "daily####-##-##_##_##_##.asc");
    EXPECT_EQ(stamped, 1u);
}

TEST_F(TraceLoggerTest, RefusedStarts) {
    ASSERT_EQ(Call(Request(Zov::File1::Service::kLocalTime, {0})).result, 0u);
    const Bytes previous = ReadAnswer();

    LoggerStart s;
    s.name = u"x";
    s.folder = std::u16string(folder_.u16string());
    s.format = 2;
    EXPECT_EQ(Call(StartRequest(s)).result, Zov::File1::kRequestTooShort);
    s.format = 0;
    Bytes shortOfEntries = StartRequest(s);
    Zov::Platform::StoreLE32(shortOfEntries.data() + 1556, 2);  // two entries announced, none there
    EXPECT_EQ(Call(shortOfEntries).result, Zov::File1::kRequestTooShort);
    for (const auto& [service, minimum] : {std::pair{0x100u, 1556u}, {0x102u, 1560u}, {0x103u, 3608u}, {0x101u, 12u}}) {
        Bytes b = Request(service);
        b.resize(minimum - 1, 0);
        EXPECT_EQ(Call(b).result, Zov::File1::kRequestTooShort) << service;
    }
    EXPECT_EQ(ReadAnswer(), previous);  // refused requests store nothing

    s.folder = std::u16string((folder_ / "missing").u16string());
    const Answer failed = Call(StartRequest(s));
    EXPECT_EQ(failed.result, Zov::File1::kNegResponse);
    EXPECT_EQ(Words(failed.response), (std::vector<uint32_t>{9, 0}));

    // A stop writes no answer fields: as for an id the library does not know, its answer is the
    // response area as the caller passed it (also for a key that names no logger, which changes
    // nothing).
    const Answer none = Call(StopRequest(77), 6);
    EXPECT_EQ(none.result, 0u);
    EXPECT_EQ(none.response, Bytes(6, 0xEE));
    EXPECT_EQ(ReadAnswer(), Bytes(6, 0xEE));
}

TEST_F(TraceLoggerTest, ClosingAnyChannelEndsEveryLogger) {
    LoggerStart s;
    s.name = u"closing";
    s.folder = std::u16string(folder_.u16string());
    s.entries = {{kNet, kBitRate, 5}};
    StartLogger(s);
    CZovCanDrvApi& node = Node(kNet);
    ASSERT_EQ(Send(node, {0x10, false, {}}), 0u);
    std::this_thread::sleep_for(30ms);
    lib_.close(kChannel + 1, nullptr);
    ASSERT_EQ(Send(node, {0x11, false, {}}), 0u);  // after the end: not logged
    std::this_thread::sleep_for(30ms);
    const std::string text = ReadText(folder_ / "closing.asc");
    EXPECT_TRUE(text.ends_with("End Triggerblock\n")) << text;
    const std::vector<std::string> rows = Rows(text, TraceFormat::Asc);
    ASSERT_EQ(rows.size(), 1u) << text;
    EXPECT_NE(rows[0].find(" 10 "), std::string::npos);
}

// The ASC dates give the hour on the 12-hour clock beside am or pm: python-can, reading a file
// with absolute times, takes the trigger block's date as the start of its rows. With the hour on
// the 24-hour clock beside pm ("14:05:09 pm") it refuses the file.
TEST_F(TraceLoggerTest, AfternoonDatesReadWithPythonCan) {
    std::tm afternoon{};
    afternoon.tm_year = 126, afternoon.tm_mon = 11, afternoon.tm_mday = 14, afternoon.tm_wday = 1;
    afternoon.tm_hour = 14, afternoon.tm_min = 5, afternoon.tm_sec = 9;
    Zov::File1::TraceFrame f;
    f.absolute = 0.25;
    f.id = 0x123;
    f.length = 1;
    Zov::File1::SetFrameTexts(f, TraceFormat::Asc, 1, false);
    const std::string file = Zov::File1::AscHeader("", "", afternoon, true) + Zov::File1::AscRow(f, true) +
                             std::string(Zov::File1::kAscTriggerBlockEnd) +
                             Zov::File1::AscTriggerBlockBegin(afternoon) + Zov::File1::AscRow(f, true) +
                             std::string(Zov::File1::kAscTriggerBlockEnd);
    ASSERT_NE(file.find("Begin Triggerblock Mon Dec 14 02:05:09 pm 2026\n"), std::string::npos) << file;
    const std::string script =
        "import can, sys\n"
        "for m in can.ASCReader(sys.argv[1], relative_timestamp=False):\n"
        "    print('%X' % m.arbitration_id)\n";
    std::ofstream(folder_ / "afternoon.asc") << file;
    EXPECT_EQ(Python(script, {(folder_ / "afternoon.asc").string()}), "123\n123\n");

    std::string hour24 = file;
    for (size_t at; (at = hour24.find(" 02:05:09 pm ")) != std::string::npos;) hour24.replace(at, 13, " 14:05:09 pm ");
    std::ofstream(folder_ / "hour24.asc") << hour24;
    EXPECT_EQ(Python(script, {(folder_ / "hour24.asc").string()}), std::nullopt);
}

// A logger sets the bit rate of the nets it logs only: a node that joins another net afterwards
// (here net 0) still meets that net's nodes at their rate.
TEST_F(TraceLoggerTest, ALoggerSetsTheBitRateOfItsOwnNetsOnly) {
    CZovCanDrvApi& first = Node(0);  // 500 kbit/s
    LoggerStart s;
    s.name = u"rate";
    s.folder = std::u16string(folder_.u16string());
    s.entries = {{kNet, 250000, 5}};
    const uint64_t key = StartLogger(s);
    CZovCanDrvApi later;
    ASSERT_EQ(later.LoadDriver(), 0u);
    ASSERT_EQ(later.canOpen(0, 0, 0, 0, 0), 0u);  // at the net's rate
    ASSERT_EQ(later.canSetTimeout(0, 200), 0u);
    ASSERT_EQ(Send(first, {0x55, false, {1}}), 0u);
    EXPECT_EQ(Receive(later, 1, 2000ms).size(), 1u);
    later.canClose();
    Call(StopRequest(key));
}

// A client's folder and file name join with a separator, also behind a folder that ends in one;
// an empty folder leaves the name in the current folder, not in the file system's root. A '\'
// separates folders as '/' does.
TEST(TraceFilePathTest, FolderAndNameJoinWithASeparator) {
    const struct {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {{"/data/logs", "run", "/data/logs/run"}, {"/data/logs/", "run", "/data/logs//run"}, {"", "run", "run"},
                 {"\\data\\logs\\", "day\\run", "/data/logs//day/run"}, {"", "day\\run", "day/run"}};
    for (const auto& c : cases) EXPECT_EQ(Zov::File1::JoinPath(c.folder, c.name), c.path) << c.folder;
}

// Frames that came before the stop are in the file, however many the logger had not read yet.
TEST_F(TraceLoggerTest, FramesThatCameBeforeTheStopAreAllLogged) {
    LoggerStart s;
    s.format = 1;
    s.name = u"burst";
    s.folder = std::u16string(folder_.u16string());
    s.entries = {{kNet, kBitRate, 5}};
    const uint64_t key = StartLogger(s);
    CZovCanDrvApi& node = Node(kNet);
    constexpr uint32_t kFrames = 3000;
    for (uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(Send(node, {i & 0x7FF, false, {uint8_t(i)}}), 0u);
    EXPECT_EQ(Call(StopRequest(key)).result, 0u);
    EXPECT_EQ(Rows(ReadText(folder_ / "burst.log"), TraceFormat::Log).size(), kFrames);
}

// A trace file that can no longer be written (a full disk): a start whose file gets no header
// fails as one whose file cannot be made; rows lost at a write while the logger runs, or at the
// write of its stop, make the stop fail (FILE_ERROR_ON_EXECUTING in an answer of the
// negative-response code); the file keeps only what was whole before, and no row follows lost
// ones, also when space is free again.
TEST_F(TraceLoggerTest, AFullDiskIsReportedAndNoRowFollowsALostOne) {
    Zov::TestSupport::SmallFileSystem disk;
    if (!disk.Available()) GTEST_SKIP() << disk.Reason();
    LoggerStart s;
    s.format = 1;
    s.folder = std::u16string(disk.Path().u16string());
    s.entries = {{kNet, kBitRate, 5}};
    CZovCanDrvApi& node = Node(kNet);

    s.name = u"unwritten";
    ASSERT_TRUE(disk.Fill());
    const Answer refused = Call(StartRequest(s));
    EXPECT_EQ(refused.result, Zov::File1::kNegResponse);
    EXPECT_EQ(Words(refused.response), (std::vector<uint32_t>{9, 0}));
    EXPECT_FALSE(std::filesystem::exists(disk / "unwritten.log"));
    disk.Free();

    // An earlier trace continued, its last block all but full: a row's write fails part-way.
    const size_t block = size_t(::sysconf(_SC_PAGESIZE));
    std::string earlier;
    while (earlier.size() + 11 <= block - 10) earlier += "earlier 01\n";
    earlier.append(block - 10 - earlier.size(), '\n');
    s.append = 1;
    const struct {
        const char* name;
        uint32_t frames;  // more than a queue holds: written while the logger runs
    } cases[] = {{"running", 130}, {"stopping", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.name = std::u16string(c.name, c.name + std::strlen(c.name));
        const std::filesystem::path file = disk / (std::string(c.name) + ".log");
        std::ofstream(file, std::ios::binary) << earlier;
        const uint64_t key = StartLogger(s);
        // The file's changes as the kernel reports them once they are done (its time changes
        // already when a write begins, before the write finds the disk full).
        const Zov::Platform::File changes = Zov::Platform::File::Adopt(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_TRUE(changes.IsOpen());
        ASSERT_GE(::inotify_add_watch(changes.Descriptor(), file.c_str(), IN_MODIFY), 0);
        ASSERT_TRUE(disk.Fill());
        for (uint32_t i = 0; i < c.frames; ++i) ASSERT_EQ(Send(node, {0x100 + i, false, {uint8_t(i)}}), 0u);
        if (c.frames > 3) {
            // Once the logger's write has failed and what part of it reached the file is taken
            // back, space comes free; rows read after that must not follow the lost ones.
            bool changed = false;
            const bool failed = Zov::TestSupport::Eventually([&] {
                alignas(inotify_event) char events[4096];
                while (::read(changes.Descriptor(), events, sizeof events) > 0) changed = true;
                std::error_code ec;
                return changed && std::filesystem::file_size(file, ec) == earlier.size();
            });
            ASSERT_TRUE(failed);
            disk.Free();
            for (uint32_t i = 0; i < 130; ++i) ASSERT_EQ(Send(node, {0x300 + i, false, {uint8_t(i)}}), 0u);
        }
        const Answer stop = Call(StopRequest(key));
        EXPECT_EQ(stop.result, Zov::File1::kNegResponse);
        EXPECT_EQ(Words(stop.response), (std::vector<uint32_t>{2, 0}));
        EXPECT_EQ(ReadText(file), earlier);
        disk.Free();
    }
}

// The same reports whoever runs the tests (no file system of its own needed): a trace file that
// is a device without room (/dev/full) fails the start whose header it refuses, and, continued,
// fails the stop whose rows it refuses.
TEST_F(TraceLoggerTest, ADeviceWithoutRoomFailsTheStartOrTheStop) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_symlink("/dev/full", folder_ / "full.log");
    LoggerStart s;
    s.format = 1;
    s.name = u"full";
    s.folder = std::u16string(folder_.u16string());
    s.entries = {{kNet, kBitRate, 5}};
    CZovCanDrvApi& node = Node(kNet);

    const Answer refused = Call(StartRequest(s));
    EXPECT_EQ(refused.result, Zov::File1::kNegResponse);
    EXPECT_EQ(Words(refused.response), (std::vector<uint32_t>{9, 0}));

    s.append = 1;  // a LOG file continued gets nothing at the start
    const uint64_t key = StartLogger(s);
    ASSERT_EQ(Send(node, {0x100, false, {1}}), 0u);
    const Answer stop = Call(StopRequest(key));
    EXPECT_EQ(stop.result, Zov::File1::kNegResponse);
    EXPECT_EQ(Words(stop.response), (std::vector<uint32_t>{2, 0}));
}

}  // namespace
}  // namespace FileTest
