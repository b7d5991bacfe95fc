// The text of trace files and of the rows a replay reads back, and the bus-load generator's
// frame count.

#include "BusLoadGenerator.h"
#include "TraceFormat.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace Zov::File1;

TraceFrame Frame(uint32_t id, std::vector<uint8_t> data, TraceFormat format, uint32_t channel, bool extended) {
    TraceFrame f;
    f.id = id;
    f.length = uint8_t(data.size());
    std::copy(data.begin(), data.end(), f.data);
    SetFrameTexts(f, format, channel, extended);
    return f;
}

std::tm Monday() {
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 14, t.tm_wday = 1;
    t.tm_hour = 14, t.tm_min = 5, t.tm_sec = 9;
    return t;
}

TEST(TraceFormatTest, LogRows) {
    TraceFrame f = Frame(0x123, {0x01, 0x41}, TraceFormat::Log, 1, false);
    f.absolute = 0.25, f.relative = 0.1;
    // Identifier column: eight blanks and 123; channel column: a blank, C1 and a blank.
    EXPECT_EQ(LogRow(3, f), "       3        0.250  0.100 C1         123  2  01 41" + std::string(23, ' ') + ".A\n");

    TraceFrame full = Frame(0x18DAF110, {0x20, 0x7E, 0x7F, 0x80, 0xFF, 0x00, 0x1A, 0x30}, TraceFormat::Log, 2, true);
    full.absolute = 12345.6789, full.relative = 1.5;
    // Full rows keep five blanks before the characters.
    EXPECT_EQ(LogRow(1234567, full),
              " 1234567    12345.679  1.500 C2e   18DAF110  8  20 7E 7F 80 FF 00 1A 30      ~\x7F\x80\xFF.\x1A" "0\n");

    // The character column: each byte as itself from 26 on, "." below; the row still reads back.
    const struct {
        uint8_t byte;
        char shown;
    } characters[] = {
        {0x00, '.'},    {0x0A, '.'},    {0x0D, '.'},    {0x19, '.'},    {0x1A, '\x1A'}, {0x1F, '\x1F'},
        {0x20, ' '},    {0x41, 'A'},    {0x7F, '\x7F'}, {0x80, '\x80'}, {0xFF, '\xFF'},
    };
    for (const auto& c : characters) {
        SCOPED_TRACE(int(c.byte));
        const std::string one = LogRow(1, Frame(0x123, {c.byte}, TraceFormat::Log, 1, false));
        ASSERT_EQ(one.size(), 78u);
        EXPECT_EQ(one[76], c.shown);
        EXPECT_EQ(one.find('\n'), 77u);
        const std::optional<ReplayRow> read = ParseLogRow(one);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->length, 1u);
        EXPECT_EQ(read->data[0], c.byte);
    }

    // A gap from 100 s on and a channel from 10 on are wider than their columns: a blank keeps
    // them apart from the column before, and the row reads back.
    TraceFrame late = Frame(0x321, {0xAB}, TraceFormat::Log, 12, true);
    late.absolute = 1000.25, late.relative = 150.5;
    const std::string row = LogRow(7, late);
    EXPECT_EQ(row.substr(0, 56), "       7     1000.250 150.500 C12e        321  1  AB    ");
    const std::optional<ReplayRow> back = ParseLogRow(row);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->time, 1000250000);
    EXPECT_DOUBLE_EQ(back->relative, 150.5);
    EXPECT_EQ(back->channel, 12u);
    EXPECT_TRUE(back->extended);
    EXPECT_EQ(back->id, 0x321u);
}

TEST(TraceFormatTest, AscRows) {
    TraceFrame f = Frame(0x123, {0x01, 0x02}, TraceFormat::Asc, 1, false);
    f.absolute = 2.5, f.relative = -0.25;
    // Identifier column: five blanks, 123 and a blank.
    EXPECT_EQ(AscRow(f, true), "   2.500000 1       123        Rx   d 2 01 02\n");
    EXPECT_EQ(AscRow(f, false), "   0.000000 1       123        Rx   d 2 01 02\n");  // negative -> 0
    TraceFrame x = Frame(0x18DAF110, {}, TraceFormat::Asc, 3, true);
    x.relative = 0.001;
    x.transmitted = true;
    EXPECT_EQ(AscRow(x, false), "   0.001000 3  18DAF110x       Tx   d 0\n");
}

TEST(TraceFormatTest, Headers) {
    EXPECT_EQ(AscDate(Monday()), "Mon Dec 14 02:05:09 pm 2026");
    EXPECT_EQ(FileNameStamp(Monday()), "2026-12-14_14_05_09");
    EXPECT_EQ(AscHeader("", "first\\r\\nsecond\\n\\nthird", Monday(), true),
              "//Brennack GmbH  -- KVT_DC - logger - file\n//first\n//second\n//third\n\n"
              "date Mon Dec 14 02:05:09 pm 2026\nbase hex  timestamps absolute\ninternal events logged\n"
              "   0.000000 Start of measurement\n");
    EXPECT_EQ(AscHeader("Bench 7", "", Monday(), false),
              "//Bench 7\n\ndate Mon Dec 14 02:05:09 pm 2026\nbase hex  timestamps relative\ninternal events logged\n");
    EXPECT_EQ(LogHeader("", "", Monday()),
              "Brennack GmbH  -- KVT_DC - logger - file\n\nFile created : 2026-12-14 at 14:05:09\n\n");
    EXPECT_EQ(LogHeader("a\\nb", "c", Monday()), "a\nb\nc\n\nFile created : 2026-12-14 at 14:05:09\n\n");
    std::tm midnight = Monday();
    midnight.tm_hour = 0;
    EXPECT_EQ(AscTriggerBlockBegin(midnight), "Begin Triggerblock Mon Dec 14 12:05:09 am 2026\n");
}

TEST(TraceFormatTest, LogRowsReadBack) {
    const struct {
        const char* line;
        bool valid;
        uint32_t channel, id;
        bool extended;
        std::vector<uint8_t> data;
        double relative;
    } cases[] = {
        {"       3        0.250  0.100 C2         123  2  01 02     ..", true, 2, 0x123, false, {1, 2}, 0.1},
        {"1 0 0 C1 7FF 0", true, 1, 0x7FF, false, {}, 0},
        {"1 0 0 C1 800 1 AA", true, 1, 0x800, true, {0xAA}, 0},  // beyond 11 bits: 29-bit
        {"1 0 0 C1 1000 0", true, 1, 0x1000, true, {}, 0},
        {"1 0 0.5 C3e 100 0", true, 3, 0x100, true, {}, 0.5},       // marked 29-bit
        {"1 0 0 C1 123 9 1 2 3 4 5 6 7 8 9", false, 0, 0, false, {}, 0},  // more than 8 bytes
        {"1 0 0 C1 123 3 01 02", false, 0, 0, false, {}, 0},        // fewer bytes than its length
        // A byte of one digit is a byte; "XY", "123" or "1G" are none: no frame of the trace.
        {"1 0 0 C1 123 2 A 0F", true, 1, 0x123, false, {0x0A, 0x0F}, 0},
        {"1 0 0 C1 123 1 XY", false, 0, 0, false, {}, 0},
        {"1 0 0 C1 123 2 01 123", false, 0, 0, false, {}, 0},
        {"1 0 0 C1 123 1 1G", false, 0, 0, false, {}, 0},
        // Beyond 29 bits as written (the channel's write refuses it).
        {"1 0 0 C1 20000000 0", true, 1, 0x20000000, true, {}, 0},
        {"1 0 0 C1 FFFFFFFF 1 AA", true, 1, 0xFFFFFFFF, true, {0xAA}, 0},
        {"File created : 2026-12-14 at 14:05:09", false, 0, 0, false, {}, 0},
        {"Brennack GmbH  -- KVT_DC - logger - file", false, 0, 0, false, {}, 0},
        {"", false, 0, 0, false, {}, 0},
        {"1\t0\t0\tC1\t123\t0", false, 0, 0, false, {}, 0},     // no spaces: no LOG row
        {"1 0 0 C1 123 1 AA\r\n", true, 1, 0x123, false, {0xAA}, 0},  // a text line's end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<ReplayRow> row = ParseLogRow(c.line);
        ASSERT_EQ(row.has_value(), c.valid);
        if (!row) continue;
        EXPECT_EQ(row->channel, c.channel);
        EXPECT_EQ(row->id, c.id);
        EXPECT_EQ(row->extended, c.extended);
        EXPECT_EQ(std::vector<uint8_t>(row->data, row->data + row->length), c.data);
        EXPECT_DOUBLE_EQ(row->relative, c.relative);
    }
}

TEST(TraceFormatTest, RowTimesAreExactMicroseconds) {
    const struct {
        const char* line;
        int64_t time;
    } cases[] = {
        {"       9     1765721109.001  0.001 C1  123  0", 1765721109001000},
        {"       9        8.701  0.001 C2  123  0", 8701000},
        {"9 0.1234567 0 C1 123 0", 123456},  // beyond microseconds: cut
        {"9 17 0 C1 123 0", 17000000},
        // However many whole digits: from some 292,000 years on, the most 64 bits count.
        {"9 1234567890123.5 0 C1 123 0", 1234567890123500000},
        {"9 9223372036853 0 C1 123 0", 9223372036853000000},
        {"9 9223372036854.775807 0 C1 123 0", INT64_MAX},
        {"9 0000000000000000000000000000017 0 C1 123 0", 17000000},
        {"9 99999999999999999999999999999999999999.5 0 C1 123 0", INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<ReplayRow> row = ParseLogRow(c.line);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->time, c.time);
    }
    EXPECT_DOUBLE_EQ(ParseLogRow("9 8.701 0.001 C2 123 0")->relative, 0.001);
}

TEST(BusLoadCountTest, FramesPerPass) {
    EXPECT_EQ(FillerFrameCount(100, 0, 1000000), 812);  // a whole idle 1 Mbit/s net
    EXPECT_EQ(FillerFrameCount(50, 0, 500000), 203);
    EXPECT_EQ(FillerFrameCount(50, 2500, 500000), 101);
    EXPECT_LT(FillerFrameCount(10, 5000, 500000), 0);  // above the target
    EXPECT_EQ(FillerFrameCount(100, 0, GeneratorBitRate(9)), 0);
    EXPECT_EQ(GeneratorBitRate(7), 20000u);
}

// A net whose measured load stays where it was (its frames do not get onto the bus) gets more
// frames at each correction, but never more than a whole idle net carries; a net above the
// target gets fewer, down to none.
TEST(BusLoadCountTest, CorrectionsStayWithinAWholeNet) {
    const int64_t whole = FillerFrameCount(100, 0, 500000);
    int64_t n = CorrectedFillerFrameCount(0, 60, 0, 500000);
    EXPECT_EQ(n, FillerFrameCount(60, 0, 500000));
    for (int second = 0; second < 10; ++second) n = CorrectedFillerFrameCount(n, 60, 0, 500000);
    EXPECT_EQ(n, whole);
    EXPECT_EQ(CorrectedFillerFrameCount(n, 10, 9000, 500000), whole + FillerFrameCount(10, 9000, 500000));
    EXPECT_EQ(CorrectedFillerFrameCount(5, 10, 9000, 500000), 0);
}

}  // namespace
