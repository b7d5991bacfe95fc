#pragma once
// The trace of one library of the bus stack: its switch ("TraceEnabled" under the library's
// registry key, read again at the moments the library names) and its trace lines, written to
// the trace library. While the switch is 0 a trace call costs one atomic load: nothing is
// formatted. Libraries that include this link QUILLOG.

#include "QUILLOG/Quillog.h"
#include "Zov/Platform/TraceSwitch.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zov::J2534 {

// The longest trace line; longer texts are cut.
inline constexpr size_t kTraceLineLimit = 511;

[[gnu::format(printf, 1, 0)]] inline void WriteTraceLineV(const char* format, va_list args) {
    QuillogTrace(Zov::Platform::FormatTraceTextV(kTraceLineLimit, format, args).c_str());
}

// Writes one trace line, whatever any switch says (for callers that test theirs in their own
// way, such as "exactly 1").
[[gnu::format(printf, 1, 2)]] inline void WriteTraceLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteTraceLineV(format, args);
    va_end(args);
}

class LibraryTrace {
public:
    explicit constexpr LibraryTrace(std::string_view registryKey) : key_(registryKey) {}
    LibraryTrace(const LibraryTrace&) = delete;
    LibraryTrace& operator=(const LibraryTrace&) = delete;

    // Reads the switch again; the value as read (0 when the key or value is missing).
    uint32_t ReadSwitch() {
        const uint32_t value = Zov::Platform::ReadTraceSwitch(key_);
        switch_.store(value, std::memory_order_relaxed);
        return value;
    }
    uint32_t Switch() const { return switch_.load(std::memory_order_relaxed); }

    // Writes one trace line while the switch is non-zero.
    [[gnu::format(printf, 2, 3)]] void operator()(const char* format, ...) const {
        if (!Switch()) return;  // nothing formatted while tracing is off
        va_list args;
        va_start(args, format);
        WriteTraceLineV(format, args);
        va_end(args);
    }

private:
    std::string_view key_;
    std::atomic<uint32_t> switch_{0};
};

}  // namespace Zov::J2534
