#pragma once
// Trace lines of the ISO 15765 library: written to the trace library while "TraceEnabled"
// under the protocol libraries' key is non-zero; the switch is read again at every configuration
// call.

namespace Zov::Iso15765 {

void ReadTraceSwitch();
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Zov::Iso15765
