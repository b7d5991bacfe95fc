/*
 * Turns a version record into dotted text and fetches such a record from a loaded library through
 * its exported function. A missing export or a null record gives nullopt.
 */
#include "Zov/Platform/Version.h"

#include "Zov/Platform/SharedLibrary.h"

namespace Zov::Platform {

std::string VersionText(const VersionRecord& record) {
    return std::to_string(record.major) + "." + std::to_string(record.minor) + "." +
           std::to_string(record.build) + "." + std::to_string(record.revision);
}

std::optional<VersionRecord> LibraryVersion(SharedLibrary& library) {
    using RecordFunction = const VersionRecord* (*)();
    const auto recordOf = library.FunctionNamed<RecordFunction>("ZovVersionRecord");
    if (!recordOf) return std::nullopt;
    const VersionRecord* found = recordOf();
    if (!found) return std::nullopt;
    // Work on a copy: the record is reached through a const pointer into the other module.
    VersionRecord record = *found;
    // Never trust the terminators of another module's texts.
    record.productName[sizeof record.productName - 1] = '\0';
    record.moduleName[sizeof record.moduleName - 1] = '\0';
    return record;
}

}  // namespace Zov::Platform
