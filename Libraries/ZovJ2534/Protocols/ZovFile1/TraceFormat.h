#pragma once
// The text of the CAN trace files: the ASC and LOG headers, trigger-block lines and rows, and
// the LOG rows that a replay reads back.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zov::File1 {

enum class TraceFormat : uint32_t { Asc = 0, Log = 1 };

// One frame on its way into a trace file.
struct TraceFrame {
    double absolute = 0;  // seconds since the measurement started
    double relative = 0;  // seconds since the previous frame (of the channel; ASC: of the file)
    std::string channelText;   // "C1 " / "C1e" (LOG), "1" (ASC)
    uint32_t id = 0;
    uint8_t length = 0;
    uint8_t data[8] = {};
    std::string idText;        // "     123 " / "18DAF110x" (ASC)
    bool transmitted = false;  // "Tx": the echo of a frame sent on the logged net
};

// Banner or comment text as lines: the two-character sequences "\r\n" and "\n" of the text
// and real line ends split it; empty lines are dropped.
std::vector<std::string> TextLines(std::string_view text);

std::string LogHeader(std::string_view banner, std::string_view comment, const std::tm& local);
std::string AscHeader(std::string_view banner, std::string_view comment, const std::tm& local, bool absoluteTimes);
// "Begin Triggerblock <date>\n", the date as in the ASC header.
std::string AscTriggerBlockBegin(const std::tm& local);
inline constexpr std::string_view kAscTriggerBlockEnd = "End Triggerblock\n";
// "Mon Dec 14 02:29:43 am 2026": English names, whatever the process's locale.
std::string AscDate(const std::tm& local);
// "_2026-12-14_02_29_43"-style suffix of a file name with date and time (without the "_").
std::string FileNameStamp(const std::tm& local);

// Channel and identifier texts of a frame of channel number `channel`.
void SetFrameTexts(TraceFrame& frame, TraceFormat format, uint32_t channel, bool extended);

std::string LogRow(uint32_t rowNumber, const TraceFrame& frame);
std::string AscRow(const TraceFrame& frame, bool absoluteTimes);

// A row read back for replay.
struct ReplayRow {
    int64_t time = 0;     // recorded (absolute) time in microseconds
    double relative = 0;  // the row's relative time in seconds (per channel)
    uint32_t channel = 0; // 1 to 3 name an entry of the replay
    uint32_t id = 0;
    bool extended = false;
    uint8_t length = 0;
    uint8_t data[8] = {};
};

// A LOG row ("row abs rel C<n>[e] id len bytes..."); nullopt for anything else, and for rows
// with more than 8 data bytes, fewer bytes than their length or a byte that is not one or two
// hexadecimal digits.
std::optional<ReplayRow> ParseLogRow(std::string_view line);

}  // namespace Zov::File1
