#pragma once
// Trace lines of the J1939 library, written through the trace library while "TraceEnabled"
// under the protocol libraries' key is non-zero (read at every PConfig).

#include <cstdint>

namespace Zov::J1939 {

void ReadTraceSwitch();
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Zov::J1939
