/*
 * Defines the library's one trace object, constant-initialized before any dynamic initializer
 * runs.
 */
#include "Trace.h"

namespace Zov::J1939 {

constinit Zov::J2534::LibraryTrace Trace{Zov::Platform::kTraceKeyProtocolLibraries};

}  // namespace Zov::J1939
