#include "Trace.h"

#include "QUILLOG/Quillog.h"
#include "Zov/Platform/TraceSwitch.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Zov::J1939 {
namespace {
std::atomic<uint32_t> gSwitch{0};
}

void ReadTraceSwitch() { gSwitch = Zov::Platform::ReadTraceSwitch(Zov::Platform::kTraceKeyProtocolLibraries); }

void Trace(const char* format, ...) {
    if (!gSwitch.load()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QuillogTrace(text);
}

}  // namespace Zov::J1939
