/*
 * Defines the one trace object the library's sources share.
 */
#include "Trace.h"

namespace Zov::Iso15765 {

// Constant initialisation makes it ready before any dynamic initialiser runs.
constinit Zov::J2534::LibraryTrace Trace{Zov::Platform::kTraceKeyProtocolLibraries};

}  // namespace Zov::Iso15765
