// The schema files converters write, read from the configured schema folder.
#include <ZovODXConvert/XsdResources.h>
#include <ZovODXConvert/ZovODXConvertBase.h>

#include "OdxFileWrite.h"
#include "OdxPaths.h"

#include <Zov/Platform/Files.h>
#include <Zov/Platform/Text.h>

#include <cstdlib>

namespace ZovODXConvert {

// Null for an unknown id. WriteXsd checks for that, but MissingSchemaSources does not, so each id
// in kXsdAll needs a case here.
const char16_t* XsdSourceFileName(int resourceId) {
    switch (resourceId) {
        case kXsdOdx: return u"odx.xsd";
        case kXsdOdxXhtml: return u"odx-xhtml.xsd";
        case kXsdOdxCatalog: return u"odx-cc.xsd";
        default: return nullptr;
    }
}

}  // namespace ZovODXConvert

// A folder set on the object wins over the environment variable, which is read again on each call.
// An empty path means that neither is set.
std::filesystem::path CZovODXConvertBase::GetSchemaSourceFolder() const {
    if (!m_schemaSource.empty()) return m_schemaSource;
    const char* setting = std::getenv(ZovODXConvert::kSchemaFolderVariable);
    // A missing variable gives null, from which no path may be built.
    return setting ? std::filesystem::path(setting) : std::filesystem::path();
}

// An empty text means that every source can be read. Convert asks before the backup and the
// conversion, so a missing source stops the run while the files are still unchanged.
std::string CZovODXConvertBase::MissingSchemaSources() const {
    const std::filesystem::path folder = GetSchemaSourceFolder();
    if (folder.empty()) return std::string(ZovODXConvert::kSchemaFolderVariable) + " is not set";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return std::string(ZovODXConvert::kSchemaFolderVariable) + " does not name a folder: " + folder.string();
    std::string missing;
    for (const int id : ZovODXConvert::kXsdAll) {
        const std::filesystem::path source = folder / ZovODXConvert::Native(ZovODXConvert::XsdSourceFileName(id));
        std::vector<uint8_t> content;
        // The file is read in full and its content dropped, because a file that exists may still
        // be unreadable. The loop goes on after an error, so one message names all the failing
        // sources.
        if (const std::error_code error = Zov::Platform::ReadWholeFile(source, content))
            missing += (missing.empty() ? "" : "; ") + source.string() + ": " + error.message();
    }
    return missing;
}

// Reports failure in two ways: a problem with the source goes through Fail, while a target that
// cannot be written throws filesystem_error, so callers must expect both. The source is read
// completely before the target is touched, and its bytes are written unchanged.
bool CZovODXConvertBase::WriteXsd(int resourceId, const std::u16string& path) {
    const char16_t* name = ZovODXConvert::XsdSourceFileName(resourceId);
    if (!name) return Fail("no schema file " + std::to_string(resourceId));
    const std::filesystem::path folder = GetSchemaSourceFolder();
    if (folder.empty())
        return Fail(std::string("no schema folder: ") + ZovODXConvert::kSchemaFolderVariable + " is not set");
    const std::filesystem::path source = folder / ZovODXConvert::Native(name);
    std::vector<uint8_t> content;
    if (const std::error_code ec = Zov::Platform::ReadWholeFile(source, content))
        return Fail(source.string() + ": " + ec.message());
    // A target that cannot be written is no missing schema: it raises the file error.
    const std::filesystem::path target = ZovODXConvert::Native(path);
    // GetSchemaFilePath gives an empty path for a location it rejects. Turning that into an error
    // here keeps ReplaceFileContent from starting a temporary file in the current folder.
    std::error_code ec = path.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                                      : ZovODXConvert::ReplaceFileContent(target, content);
    if (ec) throw std::filesystem::filesystem_error("cannot write the schema file", target, ec);
    return true;
}
