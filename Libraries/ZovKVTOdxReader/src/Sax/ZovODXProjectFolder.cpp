#include "ZovKVTOdxReader/Sax/ZovODXProjectFolder.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagLayerCheck.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerGetSchema.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerTableOfContent.h"
#include "ZovKVTOdxReader/Sax/ZovSaxEntityResolver.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/ZovODXEncryptedInputSource.h"

#include "Zov/Platform/FileSearch.h"
#include "Zov/Platform/Text.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/XMLException.hpp>

#include <array>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char16_t kDefaultSchema[] = u"odx.xsd";

// Extensions of ODX files encrypted with the key they carry.
constexpr std::array<std::u16string_view, 4> kEncryptedExtensions = {u"codx", u"ccom", u"codx-d", u"codx-c"};

std::u16string Wide(const fs::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }

void AppendMatches(const fs::path& folder, std::u16string_view pattern, std::vector<fs::path>& out) {
    std::vector<Zov::Platform::FoundFile> found;
    if (Zov::Platform::FindFiles(Wide(folder), pattern, found)) return;
    for (const Zov::Platform::FoundFile& file : found)
        if (!file.isFolder) out.push_back(file.path);
}

// The opener's source, or none when it cannot be opened (also when opening throws).
std::unique_ptr<xercesc::InputSource> Open(const CZovODXProjectFolder::Opener& open, const fs::path& path) {
    if (!open) return nullptr;
    try {
        return open(path);
    } catch (const xercesc::XMLException&) {
        return nullptr;
    }
}

// What a folder's table of content was built from: its layer documents with their sizes and
// modification times.
struct DocumentStamp {
    fs::path path;
    uintmax_t size = 0;
    fs::file_time_type::rep time = 0;
    bool operator==(const DocumentStamp&) const = default;
};

std::vector<DocumentStamp> StampsOf(const std::vector<fs::path>& documents) {
    std::vector<DocumentStamp> stamps;
    stamps.reserve(documents.size());
    for (const fs::path& document : documents) {
        std::error_code ec;
        DocumentStamp stamp{document};
        stamp.size = fs::file_size(document, ec);
        if (ec) stamp.size = 0;
        const fs::file_time_type time = fs::last_write_time(document, ec);
        stamp.time = ec ? 0 : time.time_since_epoch().count();
        stamps.push_back(std::move(stamp));
    }
    return stamps;
}

struct FolderTable {
    std::mutex build;  // one build per folder at a time; loads of that folder wait for it
    std::vector<DocumentStamp> stamps;
    std::shared_ptr<const CZovTableOfContent> table;
};

class TableRegistry {
public:
    std::shared_ptr<FolderTable> For(const fs::path& folder) {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<FolderTable>& entry = m_folders[folder];
        if (!entry) entry = std::make_shared<FolderTable>();
        return entry;
    }

private:
    std::mutex m_mutex;
    std::map<fs::path, std::shared_ptr<FolderTable>> m_folders;
};

TableRegistry& Registry() {
    static TableRegistry registry;
    return registry;
}

fs::path CanonicalFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) return folder.lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec) canonical = absolute.lexically_normal();
    // "folder/" and "folder" are one folder.
    if (!canonical.has_filename() && canonical.has_relative_path()) canonical = canonical.parent_path();
    return canonical;
}

}  // namespace

std::unique_ptr<xercesc::InputSource> CZovODXProjectFolder::OpenDocument(const fs::path& path) {
    const std::u16string wide = Wide(path);
    const std::u16string extension = Wide(path.extension());
    const std::u16string_view bare = std::u16string_view(extension).substr(extension.empty() ? 0 : 1);
    for (std::u16string_view encrypted : kEncryptedExtensions)
        if (Zov::Platform::EqualsNoCase(bare, encrypted))
            return std::make_unique<CZovODXEncryptedInputSourceDynamic>(wide.c_str());
    return std::make_unique<xercesc::LocalFileInputSource>(wide.c_str());
}

std::vector<fs::path> CZovODXProjectFolder::ListLayerDocuments(const fs::path& folder) {
    std::vector<fs::path> documents;
    AppendMatches(folder, u"*.odx*", documents);
    AppendMatches(folder, u"*.codx*", documents);
    return documents;
}

std::u16string CZovODXProjectFolder::GetSchemaFileName(const fs::path& document, const Opener& open) {
    std::unique_ptr<xercesc::InputSource> source = Open(open, document);
    if (!source) return kDefaultSchema;
    CZovSaxParser parser(document.parent_path().empty() ? fs::path(".") : document.parent_path(), false);
    CZovHandlerGetSchema handler;
    if (parser.Parse(handler, *source) != 0 || handler.GetSchemaLocation().empty()) return kDefaultSchema;
    return handler.GetSchemaLocation();
}

std::optional<fs::path> CZovODXProjectFolder::FindSchemaFile(const fs::path& folder, const std::u16string& schemaName) {
    if (schemaName.empty()) return std::nullopt;
    const CZovSaxEntityResolver confined(folder);
    std::optional<fs::path> schema = confined.ResolveInFolder(schemaName, std::u16string_view());
    std::error_code ec;
    if (!schema || !fs::is_regular_file(*schema, ec)) return std::nullopt;
    return schema;
}

std::optional<fs::path> CZovODXProjectFolder::FindLayerDocument(CZovSaxParser& parser,
                                                               const std::vector<fs::path>& candidates,
                                                               const std::u16string& layerId,
                                                               const std::function<bool(const fs::path&)>& isLoaded,
                                                               const Opener& open) {
    CZovHandlerDiagLayerCheck check(layerId);
    for (const fs::path& candidate : candidates) {
        if (isLoaded && isLoaded(candidate)) continue;
        std::unique_ptr<xercesc::InputSource> source = Open(open, candidate);
        if (source && parser.Parse(check, *source) == 0) return candidate;
    }
    return std::nullopt;
}

void CZovODXProjectFolder::FillTableOfContent(CZovSaxParser& parser, const std::vector<fs::path>& documents,
                                              CZovTableOfContent& table, const Opener& open) {
    CZovHandlerTableOfContent handler;
    handler.SetTableOfContent(&table);
    for (auto it = documents.rbegin(); it != documents.rend(); ++it) {
        std::unique_ptr<xercesc::InputSource> source = Open(open, *it);
        if (source) parser.Parse(handler, *source);  // a failing document keeps what it recorded
    }
}

std::shared_ptr<const CZovTableOfContent> CZovODXProjectFolder::GetTableOfContent(CZovSaxParser& parser,
                                                                                 const fs::path& folder,
                                                                                 const Opener& open) {
    const fs::path canonical = CanonicalFolder(folder);
    const std::shared_ptr<FolderTable> entry = Registry().For(canonical);
    const std::vector<fs::path> documents = ListLayerDocuments(canonical);
    std::vector<DocumentStamp> stamps = StampsOf(documents);

    std::lock_guard build(entry->build);
    if (entry->table && entry->stamps == stamps) return entry->table;
    auto table = std::make_shared<CZovTableOfContent>();
    FillTableOfContent(parser, documents, *table, open);
    entry->stamps = std::move(stamps);
    entry->table = std::move(table);
    return entry->table;
}
