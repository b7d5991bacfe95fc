#pragma once
// The version record compiled into the libraries that carry one, the stand-in for the original
// platform's file version resource. The build adds it to a target with
//     zov_add_version_record(<target>)
// (Libraries/ZovPlatform/cmake/ZovVersionRecord.cmake), taking major.minor.build from the
// project version and the revision from the cache variable ZOV_VERSION_REVISION.
//
// Each module also exports the C function "ZovVersionRecord" (no arguments, returning a pointer
// to its record), so the version of another library can be read after loading it by name.

#include <cstdint>
#include <optional>
#include <string>

namespace Zov::Platform {

class SharedLibrary;

struct VersionRecord {
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    uint16_t revision;
    char productName[64];  // zero-terminated
    char moduleName[64];   // the target's name, zero-terminated
};

// The record of the library or program whose code calls it (each module has its own copy).
__attribute__((visibility("hidden"))) const VersionRecord& ThisModuleVersion();

// "major.minor.build.revision".
std::string VersionText(const VersionRecord& record);

// The record exported by a loaded library; nothing when it has none (LastError says why).
std::optional<VersionRecord> LibraryVersion(SharedLibrary& library);

}  // namespace Zov::Platform
