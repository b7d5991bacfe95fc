#include "TraceFormat.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace Zov::File1 {
namespace {

constexpr std::string_view kDefaultBanner = "Brennack GmbH  -- KVT_DC - logger - file";
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Text column where a LOG row's character view of the data begins.
constexpr size_t kLogCharacterColumn = 76;
constexpr size_t kLogMinimumGap = 5;

template <class... Args>
std::string Format(const char* format, Args... args) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, n > 0 ? std::min<size_t>(size_t(n), sizeof buffer - 1) : 0);
}

void AppendLines(std::string& out, std::string_view text, std::string_view prefix, std::string_view fallback) {
    std::vector<std::string> lines = TextLines(text);
    if (lines.empty() && !fallback.empty()) lines.emplace_back(fallback);
    for (const std::string& line : lines) {
        out += prefix;
        out += line;
        out += '\n';
    }
}

// The space-separated tokens of a row (runs of spaces count as one); the line end of a text line
// (LF, or CR LF) is no part of it.
std::vector<std::string_view> Tokens(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::vector<std::string_view> tokens;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ') ++end;
        if (end > at) tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return tokens;
}

template <class T>
bool Number(std::string_view text, T& value, int base = 10) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// A time as the trace files write it, "seconds[.fraction]", in whole microseconds (digits
// beyond the sixth of the fraction are cut). However many whole digits it has: a time beyond
// what 64 bits of microseconds count (some 292,000 years) stays at their most.
bool Microseconds(std::string_view text, int64_t& value) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty()) return false;
    constexpr int64_t kMostSeconds = INT64_MAX / 1000000 - 1;
    int64_t seconds = 0;
    bool beyond = false;
    for (const char c : whole) {
        if (c < '0' || c > '9') return false;
        if (beyond || seconds > (kMostSeconds - (c - '0')) / 10)
            beyond = true;
        else
            seconds = seconds * 10 + (c - '0');
    }
    int64_t micro = 0;
    for (size_t i = 0; i < fraction.size(); ++i) {
        if (fraction[i] < '0' || fraction[i] > '9') return false;
        if (i < 6) micro = micro * 10 + (fraction[i] - '0');
    }
    for (size_t i = fraction.size(); i < 6; ++i) micro *= 10;
    value = beyond ? INT64_MAX : seconds * 1000000 + micro;
    return true;
}

// Appends a column of a LOG row. A value wider than its column keeps a blank before it, so that
// a long gap (a relative time from 100 s on) or a channel from 10 on never runs into the column
// before and the row still reads back.
void AppendLogColumn(std::string& row, const std::string& column) {
    if (!row.empty() && !column.empty() && column.front() != ' ') row += ' ';
    row += column;
}

}  // namespace

std::vector<std::string> TextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    auto finish = [&] {
        if (!line.empty()) lines.push_back(line);
        line.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 4) == "\\r\\n") {
            finish();
            i += 3;
        } else if (text.substr(i, 2) == "\\n") {
            finish();
            i += 1;
        } else if (text[i] == '\n' || text[i] == '\r') {
            finish();
        } else {
            line += text[i];
        }
    }
    finish();
    return lines;
}

std::string AscDate(const std::tm& t) {
    const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    return Format("%s %s %02d %02d:%02d:%02d %s %d", kDays[(t.tm_wday % 7 + 7) % 7], kMonths[(t.tm_mon % 12 + 12) % 12],
                  t.tm_mday, hour12, t.tm_min, t.tm_sec, t.tm_hour < 12 ? "am" : "pm", t.tm_year + 1900);
}

std::string FileNameStamp(const std::tm& t) {
    return Format("%04d-%02d-%02d_%02d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
}

std::string LogHeader(std::string_view banner, std::string_view comment, const std::tm& t) {
    std::string out;
    AppendLines(out, banner, "", kDefaultBanner);
    AppendLines(out, comment, "", "");
    out += '\n';
    out += Format("File created : %04i-%02i-%02i at %02i:%02i:%02i\n\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return out;
}

std::string AscHeader(std::string_view banner, std::string_view comment, const std::tm& t, bool absoluteTimes) {
    std::string out;
    AppendLines(out, banner, "//", kDefaultBanner);
    AppendLines(out, comment, "//", "");
    out += '\n';
    out += "date " + AscDate(t) + "\n";
    out += absoluteTimes ? "base hex  timestamps absolute\n" : "base hex  timestamps relative\n";
    out += "internal events logged\n";
    if (absoluteTimes) out += "   0.000000 Start of measurement\n";
    return out;
}

std::string AscTriggerBlockBegin(const std::tm& t) { return "Begin Triggerblock " + AscDate(t) + "\n"; }

void SetFrameTexts(TraceFrame& frame, TraceFormat format, uint32_t channel, bool extended) {
    frame.channelText = Format(format == TraceFormat::Log ? "C%u" : "%u", channel);
    frame.idText = Format("%8X", frame.id);
    std::string& marked = format == TraceFormat::Asc ? frame.idText : frame.channelText;
    marked += extended ? (format == TraceFormat::Asc ? 'x' : 'e') : ' ';
}

std::string LogRow(uint32_t rowNumber, const TraceFrame& f) {
    std::string row = Format("%8u", rowNumber);
    AppendLogColumn(row, Format("%13.3f", f.absolute));
    AppendLogColumn(row, Format("%7.3f", f.relative));
    AppendLogColumn(row, Format("%4s", f.channelText.c_str()));
    AppendLogColumn(row, Format("%11X", f.id));
    AppendLogColumn(row, Format("%3d", int(f.length)));
    row += ' ';
    const uint8_t n = std::min<uint8_t>(f.length, 8);
    for (uint8_t i = 0; i < n; ++i) row += Format(" %02X", f.data[i]);
    row.append(row.size() + kLogMinimumGap > kLogCharacterColumn ? kLogMinimumGap : kLogCharacterColumn - row.size(),
               ' ');
    // Each byte as itself from 26 on, control bytes below it (line ends among them) as ".".
    for (uint8_t i = 0; i < n; ++i) row += f.data[i] >= 26 ? char(f.data[i]) : '.';
    row += '\n';
    return row;
}

std::string AscRow(const TraceFrame& f, bool absoluteTimes) {
    const double time = absoluteTimes ? f.absolute : std::max(f.relative, 0.0);
    std::string row = Format("%11.6f ", time);
    row += f.channelText + "  ";
    row += f.idText + "       ";
    row += f.transmitted ? "Tx   " : "Rx   ";
    row += Format("d %d", int(f.length));
    const uint8_t n = std::min<uint8_t>(f.length, 8);
    for (uint8_t i = 0; i < n; ++i) row += Format(" %02X", f.data[i]);
    row += '\n';
    return row;
}

std::optional<ReplayRow> ParseLogRow(std::string_view line) {
    const std::vector<std::string_view> t = Tokens(line);
    if (t.size() < 6) return std::nullopt;
    ReplayRow row;
    uint64_t rowNumber = 0;
    int64_t relative = 0;
    if (!Number(t[0], rowNumber) || !Microseconds(t[1], row.time) || !Microseconds(t[2], relative))
        return std::nullopt;
    row.relative = double(relative) / 1e6;
    // Channel "C<n>" with an optional letter; "e" marks a 29-bit identifier.
    std::string_view channel = t[3];
    if (channel.size() < 2 || channel[0] != 'C') return std::nullopt;
    channel.remove_prefix(1);
    if (!channel.empty() && (channel.back() < '0' || channel.back() > '9')) {
        row.extended = channel.back() == 'e';
        channel.remove_suffix(1);
    }
    uint32_t length = 0;
    // An identifier beyond 29 bits is read as written: no CAN frame has it, and the channel's
    // write refuses it.
    if (!Number(channel, row.channel) || !Number(t[4], row.id, 16) || !Number(t[5], length) || length > 8 ||
        t.size() < 6 + length)
        return std::nullopt;
    row.length = uint8_t(length);
    // A data byte is one or two hexadecimal digits: a row with anything else ("XY", "123") has
    // no frame to send that the trace holds.
    for (uint32_t i = 0; i < length; ++i)
        if (t[6 + i].size() > 2 || !Number(t[6 + i], row.data[i], 16)) return std::nullopt;
    // Identifiers beyond 11 bits exist only as 29-bit frames.
    row.extended = row.extended || row.id > 0x7FF;
    return row;
}

}  // namespace Zov::File1
