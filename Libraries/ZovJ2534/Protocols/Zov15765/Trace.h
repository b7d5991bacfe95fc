#pragma once
// Trace lines of the ISO 15765 library: written to the trace library while "TraceEnabled"
// under the protocol libraries' key is non-zero; the switch is read again at every configuration
// call. `Trace(format, ...)` writes one line.

#include "Zov/J2534/LibraryTrace.h"

namespace Zov::Iso15765 {

extern Zov::J2534::LibraryTrace Trace;
inline void ReadTraceSwitch() { Trace.ReadSwitch(); }

}  // namespace Zov::Iso15765
