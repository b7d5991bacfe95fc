#include "AssociatedProgram.h"

#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Registry.h"
#include "Zov/Platform/Text.h"

#include <filesystem>

namespace Zov::File1 {
namespace {

constexpr size_t kKeyUnits = 256;
constexpr size_t kProgramValueUnits = 512;  // a default value of at most 1024 bytes

uint32_t Check(const std::u16string& name) {
    using Zov::Platform::RegistryAccess;
    using Zov::Platform::RegistryKey;
    using Zov::Platform::RegistryStatus;
    // Both keys are opened with all access rights: a user who may not write them gets 1 or 3.
    RegistryKey extension;
    if (extension.Open(std::u16string(kClassRoot) + name, RegistryAccess::ReadWrite) != RegistryStatus::Success)
        return 1;
    std::u16string className;
    if (extension.QueryString(u"", className) != RegistryStatus::Success || className.size() >= kProgramValueUnits) return 2;
    RegistryKey command;
    if (command.Open(std::u16string(kClassRoot) + className + u"\\Shell\\Open\\Command", RegistryAccess::ReadWrite) !=
        RegistryStatus::Success)
        return 3;
    std::u16string text;
    if (command.QueryString(u"", text) != RegistryStatus::Success || text.size() >= kProgramValueUnits) return 4;
    // A program path written the Windows way (\opt\tools\ed) names the host's file: '\' separates
    // folders here as for every other file the library looks at.
    const std::u16string program = ProgramOfCommand(text);
    std::error_code ec;
    return !program.empty() && std::filesystem::is_regular_file(Zov::Platform::ToNativePath(program), ec) ? 0 : 5;
}

}  // namespace

std::u16string ProgramOfCommand(std::u16string_view command) {
    std::u16string path(command);
    for (size_t i = 1; i + 1 < path.size(); ++i)
        if (path[i] == u'"' && path[i + 1] == u' ') {
            path.resize(i + 1);
            break;
        }
    for (char16_t& c : path)
        if (c == u'"') c = u' ';
    return std::u16string(Zov::Platform::TrimBlanks(path));
}

void CheckAssociatedProgram(ServiceCall& call) {
    const std::u16string name = Zov::Platform::ReadUtf16Field(call.body, 0, 2 * kKeyUnits).text;
    call.answer.U32(18);
    call.answer.U32(name.size() < kKeyUnits ? Check(name) : 1);
    call.answer.U32(0);
}

}  // namespace Zov::File1
