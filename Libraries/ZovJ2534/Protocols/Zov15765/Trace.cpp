#include "Trace.h"

#include "QUILLOG/Quillog.h"
#include "Zov/Platform/TraceSwitch.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace Zov::Iso15765 {
namespace {
std::atomic<uint32_t> gTraceSwitch{0};
}

void ReadTraceSwitch() {
    gTraceSwitch = Zov::Platform::ReadTraceSwitch(Zov::Platform::kTraceKeyProtocolLibraries);
}

void Trace(const char* format, ...) {
    if (!gTraceSwitch.load()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QuillogTrace(text);
}

}  // namespace Zov::Iso15765
