/*
 * Turns an archive failure into an exception whose text joins the cause, the archive name and the
 * detail, while cause and name are also kept as fields.
 */
#include <Zov/Platform/ArchiveException.h>

namespace Zov::Platform {

const char* ArchiveCauseName(ArchiveCause cause) {
    switch (cause) {
        case ArchiveCause::None: return "no error";
        case ArchiveCause::Generic: return "archive error";
        case ArchiveCause::ReadOnly: return "archive is loading";
        case ArchiveCause::EndOfFile: return "unexpected end of archive";
        case ArchiveCause::WriteOnly: return "archive is storing";
        case ArchiveCause::BadIndex: return "bad object index";
        case ArchiveCause::BadClass: return "bad class";
        case ArchiveCause::BadSchema: return "bad schema";
    }
    // Reached only by a value outside the enumerators; leaving out a default lets compilers warn
    // about a cause without a case.
    return "archive error";
}

namespace {
// Empty parts are left out. BadClass with both parts gives "bad class in 'a.dat': unknown class
// 'X'".
std::string Describe(ArchiveCause cause, const std::string& detail, const std::string& archiveName) {
    std::string text = ArchiveCauseName(cause);
    if (!archiveName.empty()) text += " in '" + archiveName + "'";
    if (!detail.empty()) text += ": " + detail;
    return text;
}
}  // namespace

ArchiveException::ArchiveException(ArchiveCause cause, const std::string& detail, const std::string& archiveName)
    : std::runtime_error(Describe(cause, detail, archiveName)), cause_(cause), archiveName_(archiveName) {}

}  // namespace Zov::Platform
