// The lines of a trace file as the replay reads them (LOG rows, anything else): a row that
// reads has at most 8 data bytes and a time that is no negative number, an identifier beyond
// 11 bits only as a 29-bit frame; a LOG row written again as the logger writes it reads back as
// the same frame on the same channel, its time to the millisecond the logger keeps.
//
// Input: the file, split into lines as the replay splits it.

#include "TraceFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using namespace Zov::File1;

// The replay's longest line; longer ones are not read.
constexpr size_t kFuzzLongestLine = 4096;

void CheckRow(const ReplayRow& row) {
    if (row.length > 8 || row.time < 0) std::abort();
    if (row.id > 0x7FF && !row.extended) std::abort();
}

// Times the logger can write: a second count of at most 12 digits.
constexpr int64_t kFuzzLongestTime = 100000000000LL * 1000000;

void CheckLogRoundTrip(const ReplayRow& row) {
    if (row.time >= kFuzzLongestTime || row.relative * 1e6 >= double(kFuzzLongestTime)) return;
    TraceFrame frame;
    frame.absolute = double(row.time) / 1e6;
    frame.relative = row.relative;
    frame.id = row.id;
    frame.length = row.length;
    std::memcpy(frame.data, row.data, sizeof frame.data);
    SetFrameTexts(frame, TraceFormat::Log, row.channel, row.extended);
    const std::string text = LogRow(7, frame);
    const std::optional<ReplayRow> again = ParseLogRow(text);
    if (!again || again->id != row.id || again->length != row.length || again->channel != row.channel ||
        again->extended != row.extended || std::memcmp(again->data, row.data, row.length) != 0)
        std::abort();
    const int64_t drift = again->time - row.time;
    if (drift > 1000 || drift < -1000) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at < file.size()) {
        size_t end = file.find('\n', at);
        if (end == std::string_view::npos) end = file.size();
        const std::string_view line = file.substr(at, end - at);
        at = end + 1;
        if (line.size() > kFuzzLongestLine) continue;
        if (const auto row = ParseLogRow(line)) {
            CheckRow(*row);
            CheckLogRoundTrip(*row);
        }
    }
    return 0;
}
