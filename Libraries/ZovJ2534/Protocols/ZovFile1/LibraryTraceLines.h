#pragma once
// The library's own trace lines (not the CAN traces of its trace services): written to the
// trace library while "TraceEnabled" under the protocol libraries' key is non-zero, read at
// every PConfig. `LibraryTraceLines(format, ...)` writes one line.

#include "Zov/J2534/LibraryTrace.h"

namespace Zov::File1 {

inline constinit Zov::J2534::LibraryTrace LibraryTraceLines{Zov::Platform::kTraceKeyProtocolLibraries};

}  // namespace Zov::File1
