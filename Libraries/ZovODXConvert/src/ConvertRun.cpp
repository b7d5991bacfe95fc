// CZovODXConvertBase::Convert: backup first, then the subclass's conversion, each failure
// reported. A backup copy never replaces a file: an earlier backup stays as it was.
#include <ZovODXConvert/ZovODXConvertBase.h>

#include "OdxPaths.h"

#include <ZovODXConvert/XsdResources.h>

#include <Zov/Platform/Paths.h>
#include <Zov/Platform/Text.h>

#include <system_error>

using namespace ZovODXConvert;

namespace {

// Beyond this many backups of the same folder name something else is wrong.
constexpr int kMaxBackupFolders = 1000;

struct BackupCopy {
    std::filesystem::path source;
    std::u16string target;  // relative to the backup folder
};

bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace

bool CZovODXConvertBase::Convert(const char16_t* backupFolder, bool backup) {
    m_lastError.clear();
    m_backupFolder.clear();
    if (!m_comparamsLoaded) LoadComparamFiles();
    const bool needOdx = GetNeedUpdate();
    const bool needSchema = GetNeedUpdateSchema();
    // Checked before anything is touched: without every new schema file the conversion could
    // not finish, and would leave converted documents beside their old schema.
    if (needSchema)
        if (const std::string missing = MissingSchemaSources(); !missing.empty())
            return Fail("the schema files are not available: " + missing);
    if (backup && !MakeBackup(backupFolder, needOdx, needSchema)) return false;
    m_lastError.clear();
    if (!ConvertOdx() && needOdx) return Fail(m_lastError.empty() ? "the document was not converted" : m_lastError);
    if (!ConvertSchema() && needSchema)
        return Fail(m_lastError.empty() ? "the schema files were not written" : m_lastError);
    return true;
}

bool CZovODXConvertBase::MakeBackup(const char16_t* backupFolder, bool needOdx, bool needSchema) {
    const std::u16string base = GetBasePath();
    std::vector<BackupCopy> copies;
    if (needOdx) {
        const std::u16string name = Zov::Platform::FileNamePart(m_fileName);
        copies.push_back({Native(base + name), name});
        for (const std::u16string& comparam : m_comparamFiles) {
            const std::u16string comparamName = Zov::Platform::FileNamePart(comparam);
            copies.push_back({Native(base + comparamName), comparamName});
        }
    }
    // The schema path is confined to the document's folder, so it always lies below the base.
    const std::u16string schema = needSchema ? GetSchemaFilePath() : std::u16string();
    if (!schema.empty()) {
        const std::u16string relativeFolder = FolderWithSeparator(schema.substr(base.size()));
        const std::u16string schemaFolder = FolderWithSeparator(schema);
        copies.push_back({Native(schema), relativeFolder + Zov::Platform::FileNamePart(schema)});
        // The companions are backed up when they are there to back up.
        for (const std::u16string companion : {u"odx-xhtml.xsd", u"odx-cc.xsd"})
            if (Exists(Native(schemaFolder + companion)))
                copies.push_back({Native(schemaFolder + companion), relativeFolder + companion});
    }
    if (copies.empty()) return true;

    std::u16string folder = backupFolder && *backupFolder ? WithSlashes(backupFolder) : GetDateTime();
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    if (folder.front() != u'/') folder = base + folder;

    // The first of folder, folder-2, folder-3, ... that holds none of the copies yet.
    std::u16string chosen;
    for (int n = 1; n <= kMaxBackupFolders && chosen.empty(); ++n) {
        const std::u16string candidate = (n == 1 ? folder : folder + u"-" + Zov::Platform::Utf8ToUtf16(std::to_string(n))) + u"/";
        bool free = true;
        for (const BackupCopy& copy : copies) free = free && !Exists(Native(candidate + copy.target));
        if (free) chosen = candidate;
    }
    if (chosen.empty()) return Fail("backup: no free backup folder beside " + Zov::Platform::Utf16ToUtf8(folder));

    for (const BackupCopy& copy : copies) {
        const std::filesystem::path target = Native(chosen + copy.target);
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (!ec) std::filesystem::copy_file(copy.source, target, std::filesystem::copy_options::none, ec);
        if (ec)
            return Fail("backup of " + copy.source.string() + " to " + target.string() + " failed: " + ec.message() +
                        "; nothing was converted");
    }
    m_backupFolder = chosen;
    return true;
}
