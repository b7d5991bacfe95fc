#pragma once
// Trace lines of the J1939 library, written through the trace library while "TraceEnabled"
// under the protocol libraries' key is non-zero (read at every PConfig). `Trace(format, ...)`
// writes one line.

#include "Zov/J2534/LibraryTrace.h"

namespace Zov::J1939 {

extern Zov::J2534::LibraryTrace Trace;
inline void ReadTraceSwitch() { Trace.ReadSwitch(); }

}  // namespace Zov::J1939
