// The D-PDU API's root description file with any bytes: the lookup ends in a library path or one
// of its result codes, never anything else, and a path it gives is absolute (what follows
// "file:" in the supplier entry's URI).
//
// Input: the root description file.

#include "DPduRootFile.h"

#include "Zov/Platform/Files.h"
#include "Zov/TestSupport/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Zov::Iso15765;
    static const std::string root = (Zov::TestSupport::ProcessScratchFolder() / "root.xml").string();
    if (Zov::Platform::WriteFileAtomically(root, std::span(data, size))) std::abort();
    const DPduLibraryLookup lookup = DPduLibraryFromRootFile(root);
    if (lookup.result == 0) {
        if (lookup.path.empty() || lookup.path.front() != '/') std::abort();
    } else if (lookup.result != kDPduNoLibraryEntry) {
        std::abort();
    } else if (!lookup.path.empty()) {
        std::abort();
    }
    return 0;
}
