/*
 * Answers a service call with the four version numbers of the CAN driver library, asking the
 * driver's own function first and reading the file's version record only if that function is not
 * exported.
 */
#include "CanDriverVersion.h"

#include "FileCodes.h"

#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/Version.h"

#include <optional>

namespace Zov::File1 {
namespace {

constexpr char kDriverName[] = "ZovCanDrv.dll";

struct Version {
    uint32_t major, minor, build, revision;
};

// The version the running driver reports, else the version record of its file.
std::optional<Version> DriverVersion() {
    Zov::Platform::SharedLibrary driver;
    if (driver.LoadBeside(kDriverName, reinterpret_cast<const void*>(&CanDriverVersion)) !=
        Zov::Platform::LibraryStatus::Success)
        return std::nullopt;
    using Query = int32_t (*)(uint32_t*, uint32_t*, uint32_t*, uint32_t*);
    if (const auto query = driver.FunctionNamed<Query>("queryRunningVersion")) {
        Version v{};
        // A driver that has the function but reports an error counts as having no version; the
        // file's record is not tried then.
        if (query(&v.major, &v.minor, &v.build, &v.revision) != 0) return std::nullopt;
        return v;
    }
    const auto record = Zov::Platform::LibraryVersion(driver);
    if (!record) return std::nullopt;
    return Version{record->major, record->minor, record->build, record->revision};
}

}  // namespace

void CanDriverVersion(ServiceCall& call) {
    const std::optional<Version> v = DriverVersion();
    // A missing version gives the short answer 2, 0 and a negative result, in place of the service
    // id, four numbers and a closing 0.
    if (!v) {
        call.answer.U32(2);
        call.answer.U32(0);
        call.result = kNegResponse;
        return;
    }
    call.answer.U32(call.id);
    call.answer.U32(v->major);
    call.answer.U32(v->minor);
    call.answer.U32(v->build);
    call.answer.U32(v->revision);
    call.answer.U32(0);
}

}  // namespace Zov::File1
