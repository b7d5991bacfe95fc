#include "ZovKVTOdxReader/Sax/ZovODXProjectFolder.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagLayerCheck.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerGetSchema.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerTableOfContent.h"
#include "ZovKVTOdxReader/Sax/ZovSaxEntityResolver.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/ZovODXEncryptedInputSource.h"

#include "ZovDocumentScan.h"
#include "ZovFolderIndex.h"

#include "Zov/Platform/FileSearch.h"
#include "Zov/Platform/Text.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/XMLException.hpp>

#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr char16_t kDefaultSchema[] = u"odx.xsd";

// Extensions of ODX files encrypted with the key they carry.
constexpr std::array<std::u16string_view, 4> kEncryptedExtensions = {u"codx", u"ccom", u"codx-d", u"codx-c"};

std::u16string Wide(const fs::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }

// The opener's source, or none when it cannot be opened (also when opening throws).
std::unique_ptr<xercesc::InputSource> Open(const CZovODXProjectFolder::Opener& open, const fs::path& path) {
    if (!open) return nullptr;
    try {
        return open(path);
    } catch (const xercesc::XMLException&) {
        return nullptr;
    }
}

// What a document's facts were read from. The inode and change time tell a document renamed over
// another, or rewritten within one tick of the modification time, from the one read before.
struct DocumentStamp {
    fs::path path;
    uintmax_t size = 0;
    int64_t modified = 0;
    int64_t changed = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    bool operator==(const DocumentStamp&) const = default;
};

int64_t Nanoseconds(const struct timespec& time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

std::vector<DocumentStamp> StampsOf(const std::vector<fs::path>& documents) {
    std::vector<DocumentStamp> stamps;
    stamps.reserve(documents.size());
    for (const fs::path& document : documents) {
        DocumentStamp stamp{document};
        struct stat status {};
        if (::stat(document.c_str(), &status) == 0) {
            stamp.size = uintmax_t(status.st_size);
            stamp.modified = Nanoseconds(status.st_mtim);
            stamp.changed = Nanoseconds(status.st_ctim);
            stamp.inode = uint64_t(status.st_ino);
            stamp.device = uint64_t(status.st_dev);
        }
        stamps.push_back(std::move(stamp));
    }
    return stamps;
}

// One document's pass, with the stamp it was read under.
struct DocumentRecord : CZovFolderIndex::Document {
    DocumentStamp stamp;
    CZovHandlerTableOfContent::DocumentFacts facts;
};

struct FolderTable {
    std::mutex build;  // one build per folder at a time; loads of that folder wait for it
    std::vector<DocumentStamp> stamps;
    std::shared_ptr<const CZovFolderIndex> index;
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

// Used by the runtime's loading threads, which may still run while the process exits: it lives
// as long as the process.
TableRegistry& Registry() {
    static auto* registry = new TableRegistry;
    return *registry;
}

// The record of `stamp` that `previous` holds, when it was read the way `reading` says.
std::shared_ptr<const DocumentRecord> Reusable(const CZovFolderIndex* previous, const DocumentStamp& stamp,
                                               const CZovFolderIndex::Reading& reading) {
    if (!previous || !reading) return nullptr;
    for (const auto& document : previous->documents) {
        auto record = std::static_pointer_cast<const DocumentRecord>(document);
        if (record->stamp == stamp && record->reading == reading) return record;
    }
    return nullptr;
}

// A name of one path component that no resolver reads as anything but itself.
bool SchemaNameIsPlainFile(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (const char16_t c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'.' || c == u'_' || c == u'-';
        if (!plain) return false;
    }
    return true;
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
    // One listing for both patterns, in the order of one search per pattern.
    std::vector<Zov::Platform::FoundFile> found;
    if (Zov::Platform::FindFiles(Wide(folder), u"*", found)) return documents;
    // A symbolic link is read only when it leads to an existing file inside the folder: the folder
    // is the whole of what the runtime reads, as with the names that clients give.
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    const auto confined = [&](const fs::path& path) {
        std::error_code linkError;
        if (!fs::is_symlink(path, linkError)) return !linkError;
        if (ec) return false;
        const fs::path target = fs::canonical(path, linkError);
        if (linkError) return false;
        const fs::path inside = target.lexically_relative(base);
        return !inside.empty() && *inside.begin() != "..";
    };
    for (const char16_t* pattern : {u"*.odx*", u"*.codx*"})
        for (const Zov::Platform::FoundFile& file : found)
            if (!file.isFolder && Zov::Platform::WildcardMatch(pattern, file.name) && confined(file.path))
                documents.push_back(file.path);
    return documents;
}

std::u16string CZovODXProjectFolder::GetSchemaFileName(const fs::path& document, const Opener& open) {
    std::unique_ptr<xercesc::InputSource> source = Open(open, document);
    if (!source) return kDefaultSchema;
    // The root's start tag, scanned when the scan is sure of the document (the pass's reader reads
    // with namespaces and without validation, as the scan does).
    std::vector<char> buffer;
    ZovDocumentScan::DocumentStart start;
    if (ZovDocumentScan::PlainFileSource(*source) &&
        ZovDocumentScan::ScanSourceStart(*source, ZovDocumentScan::StartDepth::Root, buffer, start)) {
        if (start.rootName != "ODX" || !start.schemaLocation || start.schemaLocation->empty()) return kDefaultSchema;
        return *start.schemaLocation;
    }
    CZovSaxParser parser(document.parent_path().empty() ? fs::path(".") : document.parent_path(), false);
    CZovHandlerGetSchema handler;
    if (parser.Parse(handler, *source) != 0 || handler.GetSchemaLocation().empty()) return kDefaultSchema;
    return handler.GetSchemaLocation();
}

std::optional<fs::path> CZovODXProjectFolder::FindSchemaFile(const fs::path& folder, const std::u16string& schemaName) {
    if (schemaName.empty()) return std::nullopt;
    // Most folders have no schema: a plain file name that names nothing in the folder is answered
    // without resolving the folder's real path.
    if (SchemaNameIsPlainFile(schemaName)) {
        struct stat status {};
        if (::stat((folder / Zov::Platform::Utf16ToUtf8(schemaName)).c_str(), &status) != 0 && errno == ENOENT)
            return std::nullopt;
    }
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
    // Any opener may be given here, so what its passes read is never lent to a load.
    return CZovFolderIndex::Get(parser, folder, open, std::nullopt)->table;
}

const std::vector<std::u16string>* CZovFolderIndex::LayersOf(const fs::path& document, const Reading& reading) const {
    if (!reading) return nullptr;
    for (const auto& known : documents)
        if (known->path == document) return known->reading == reading ? &known->layerIds : nullptr;
    return nullptr;
}

std::shared_ptr<const CZovFolderIndex> CZovFolderIndex::Get(CZovSaxParser& parser, const fs::path& folder,
                                                            const CZovODXProjectFolder::Opener& open,
                                                            const Reading& reading) {
    const fs::path canonical = CanonicalFolder(folder);
    const std::shared_ptr<FolderTable> entry = Registry().For(canonical);
    const std::vector<fs::path> paths = CZovODXProjectFolder::ListLayerDocuments(canonical);
    std::vector<DocumentStamp> stamps = StampsOf(paths);

    std::lock_guard build(entry->build);
    if (entry->index && entry->stamps == stamps) return entry->index;

    auto index = std::make_shared<CZovFolderIndex>();
    index->documents.resize(stamps.size());
    for (const DocumentStamp& stamp : stamps) index->bytes += stamp.size;
    CZovHandlerTableOfContent handler;
    std::vector<char> bytes;  // one document's bytes at a time
    // The table is read in the reverse of the listing, as the table-of-content pass reads it.
    for (size_t i = stamps.size(); i-- > 0;) {
        std::shared_ptr<const DocumentRecord> record = Reusable(entry->index.get(), stamps[i], reading);
        if (!record) {
            auto fresh = std::make_shared<DocumentRecord>();
            fresh->path = stamps[i].path;
            fresh->reading = reading;
            fresh->stamp = stamps[i];
            handler.SetDocumentFacts(&fresh->facts);
            std::unique_ptr<xercesc::InputSource> source = Open(open, stamps[i].path);
            // The quick scan when it is sure of the document, else the pass: a failing document
            // keeps what it recorded.
            if (source && !(ZovDocumentScan::PlainFileSource(*source) &&
                            ZovDocumentScan::PlainReader(parser.GetReader()) &&
                            ZovDocumentScan::ScanFile(stamps[i].path, bytes, fresh->facts)))
                parser.Parse(handler, *source);
            handler.SetDocumentFacts(nullptr);
            fresh->layerIds = std::move(fresh->facts.layerIds);
            record = std::move(fresh);
        }
        index->documents[i] = record;
    }
    auto table = std::make_shared<CZovTableOfContent>();
    for (size_t i = stamps.size(); i-- > 0;) {
        const auto& record = static_cast<const DocumentRecord&>(*index->documents[i]);
        for (const auto& [layerId, ecuVariantId] : record.facts.variantParents) table->Add(layerId, ecuVariantId);
    }
    index->table = std::move(table);
    entry->stamps = std::move(stamps);
    entry->index = std::move(index);
    return entry->index;
}
