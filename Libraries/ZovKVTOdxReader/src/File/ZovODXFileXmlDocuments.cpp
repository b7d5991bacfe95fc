// Which documents of the folder an XML load reads, and in which order: the main document first,
// then, while loaded documents name layers that none of them defines, the first unread document
// of the folder that defines one; then the comparam specs the loaded protocols name.
//
// Only files the folder search lists are ever opened (besides the main document the caller
// names): references inside documents choose among them by the IDs they define, never by a path.

#include "ZovKVTOdxReader/ZovODXFile.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerComparamCheck.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerComparamSpecLoad.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXProjectFolder.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include "File/ZovHeapReserve.h"
#include "Sax/ZovDocumentScan.h"
#include "Sax/ZovFolderIndex.h"
#include "Sax/ZovHandlerLayerIndex.h"

#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

using IdFlags = CZovHandlerDlcLoad::IdFlags;
using ObjectList = std::vector<Zov::Pointer::CPtrOwn<CZovODXBase>>;

// One spelling per file, so a document reached under two names is still read once.
fs::path Identity(const std::u16string& path) {
    const fs::path native = Zov::Platform::ToNativePath(path);
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(native, ec);
    return ec ? native.lexically_normal() : canonical;
}

// The first ID still flagged in `table`, or null.
const std::u16string* FirstWanted(const IdFlags& table) {
    for (const auto& entry : table)
        if (entry.value) return &entry.key;
    return nullptr;
}

// The pending layers are looked for in the order a table of the large bucket count lists them:
// by bucket, then in the order they were entered. The pending table itself has one bucket (a
// project has a few hundred layers at most, and a large table's bucket array would cost a small
// load more than its whole parse), which keeps the entering order; the bucket is computed here.
constexpr uint32_t kPendingOrderBuckets = Zov::Collection::BucketCount::Large;
constexpr uint32_t kPendingBuckets = 1;

// A document takes at least this much text per object that finishing works on (about 140 in
// generated and real databases); a folder of unrelated documents reserves no more than the cap.
constexpr uint64_t kXmlBytesPerFinishedObject = 128;
constexpr uint64_t kMostObjectsReserved = uint64_t(1) << 22;

const std::u16string* NextPendingLayer(const IdFlags& pending) {
    const std::u16string* first = nullptr;
    uint64_t firstBucket = 0;
    for (const auto& entry : pending) {
        if (!entry.value) continue;
        const uint64_t bucket = Zov::Collection::CHashKeyTraits<std::u16string>::Hash(entry.key) % kPendingOrderBuckets;
        if (!first || bucket < firstBucket) {
            first = &entry.key;
            firstBucket = bucket;
        }
    }
    return first;
}

// Listed files whose real path stays inside `folder` (a link in the folder may point anywhere),
// with that real path, which also tells two spellings of one file apart.
struct FolderDocumentsInside {
    CZovODXFile::StringArray paths;
    std::vector<fs::path> identities;
};

FolderDocumentsInside KeepInsideFolder(const CZovODXFile::StringArray& found, const std::u16string& folder) {
    FolderDocumentsInside inside;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(folder.empty() ? fs::path(".") : Zov::Platform::ToNativePath(folder), ec);
    if (ec) return inside;
    for (const std::u16string& path : found) {
        const fs::path native = Zov::Platform::ToNativePath(path);
        // A listed name that is no link is a file of the folder itself, so its real path is the
        // folder's with that name: one look at the entry instead of resolving every step again.
        const fs::file_status status = fs::symlink_status(native, ec);
        fs::path target = !ec && !fs::is_symlink(status) && native.has_filename() ? root / native.filename()
                                                                                  : fs::weakly_canonical(native, ec);
        if (ec) continue;
        const fs::path relative = target.lexically_relative(root);
        if (relative.empty() || *relative.begin() == "..") continue;
        inside.paths.push_back(path);
        inside.identities.push_back(std::move(target));
    }
    return inside;
}

// The layers each document of the folder defines: from the folder's index when it read the
// document the way this load opens it, else read once per document and load (searching the folder
// anew for every wanted layer would read it over and over: a base variant with many ECU variant
// documents wants each of them in turn).
class LayerDefinitions {
public:
    using Opener = std::function<std::unique_ptr<xercesc::InputSource>(const std::u16string&)>;

    LayerDefinitions(CZovSaxParser& reader, size_t count, Opener open, const CZovFolderIndex& index,
                     CZovFolderIndex::Reading reading)
        : m_reader(reader), m_open(std::move(open)), m_folderIndex(index), m_reading(reading), m_known(count) {}

    const std::vector<std::u16string>& For(size_t index, const std::u16string& path, const fs::path& identity) {
        std::optional<std::vector<std::u16string>>& known = m_known[index];
        if (!known) {
            if (const std::vector<std::u16string>* kept = m_folderIndex.LayersOf(identity, m_reading)) {
                known = *kept;
                return *known;
            }
            m_index.Reset();
            // A document that cannot be read defines what was met before its failure.
            if (const std::unique_ptr<xercesc::InputSource> source = m_open(path))
                m_reader.Parse(m_index, *source);
            known = m_index.GetLayerIds();
        }
        return *known;
    }

private:
    CZovSaxParser& m_reader;
    Opener m_open;
    const CZovFolderIndex& m_folderIndex;
    CZovFolderIndex::Reading m_reading;
    CZovHandlerLayerIndex m_index;
    std::vector<std::optional<std::vector<std::u16string>>> m_known;
};

}  // namespace

CZovODXFile::StringArray CZovODXFile::findFolderDocuments(const std::u16string& folder, bool comparamFiles) {
    return KeepInsideFolder(findDocuments(folder, comparamFiles), folder).paths;
}

uint32_t CZovODXFile::loadDocument(CZovSaxParser& reader, CZovHandlerIdRef& ids, const std::u16string& path,
                                   int inputKind, const unsigned char* key, unsigned keyLength,
                                   IdFlags& wantedComparamSpecs, IdFlags& wantedLayers, IdFlags& definedLayers,
                                   const CZovTableOfContent* tableOfContent,
                                   Zov::Pointer::CPtrOwn<CZovODXCategory>& document, ObjectList& objects) {
    CZovHandlerDlcLoad handler;
    handler.SetRootObject(document);
    handler.SetIdRef(&ids);
    handler.SetComparamSpecIds(&wantedComparamSpecs);
    handler.SetPendingIds(&wantedLayers);
    handler.SetLoadedIds(&definedLayers);
    handler.SetTableOfContent(tableOfContent);
    // What finishing works on goes straight to the load's list (a failed document fails the load).
    handler.SetFinishingList(&objects);
    const std::unique_ptr<xercesc::InputSource> source = openFile(path, inputKind, key, keyLength);
    // A document that cannot even be opened is a failed document, not an empty one.
    if (!source || loadFile(reader, *source, handler) != 0) return ODX_E_FILE_OPEN;
    document = Zov::Pointer::DynamicPtrCast<CZovODXCategory>(handler.GetRootObject());
    return 0;
}

uint32_t CZovODXFile::loadDocuments(CZovSaxParser& reader, CZovHandlerIdRef& ids, const std::u16string& mainPath,
                                    const std::u16string& folder, int inputKind, const unsigned char* key,
                                    unsigned keyLength, IdFlags& wantedComparamSpecs,
                                    Zov::Pointer::CPtrOwn<CZovODXCategory>& document, StringArray& dependentFileNames,
                                    ObjectList& objects, CZovHeapReserve& heap) {
    IdFlags wantedLayers(kPendingBuckets);
    // Only looked up; a project has far fewer layers than a large table has buckets.
    IdFlags definedLayers(Zov::Collection::BucketCount::LayerKind);
    std::set<fs::path> loaded;
    // The real paths found while listing tell which candidates are loaded already.
    const FolderDocumentsInside inside = KeepInsideFolder(findDocuments(folder, false), folder);
    const StringArray& candidates = inside.paths;
    const std::vector<fs::path>& candidateIdentities = inside.identities;

    // The folder's table tells which ECU variants of other documents derive from a base variant.
    // It is read with the caller's input kind and key, like every other pass of this load.
    // What a validating pass sees depends on the schema too, so only plain passes share theirs.
    const bool validating = reader.GetReader().getFeature(xercesc::XMLUni::fgSAX2CoreValidation);
    const CZovFolderIndex::Reading reading = (validating || (key != nullptr && keyLength > 0))
                                                 ? CZovFolderIndex::Reading()
                                                 : CZovFolderIndex::Reading(inputKind);
    const std::shared_ptr<const CZovFolderIndex> folderIndex = CZovFolderIndex::Get(
        reader, folder.empty() ? fs::path(".") : Zov::Platform::ToNativePath(folder),
        [&](const fs::path& document) {
            return openFile(Zov::Platform::Utf8ToUtf16(document.string()), inputKind, key, keyLength);
        },
        reading);
    const CZovTableOfContent* const tableOfContent = folderIndex->table.get();
    heap.ForXml(folderIndex->bytes);
    // Room for the objects finishing works on, so the list is not copied as it grows.
    objects.reserve(size_t(std::min<uint64_t>(folderIndex->bytes / kXmlBytesPerFinishedObject, kMostObjectsReserved)));

    LayerDefinitions definitions(
        reader, candidates.size(),
        [&](const std::u16string& path) { return openFile(path, inputKind, key, keyLength); }, *folderIndex, reading);
    std::u16string current = mainPath;
    fs::path currentIdentity = Identity(mainPath);
    for (;;) {
        if (const uint32_t result = loadDocument(reader, ids, current, inputKind, key, keyLength, wantedComparamSpecs,
                                                 wantedLayers, definedLayers, tableOfContent, document, objects))
            return result;
        loaded.insert(currentIdentity);
        if (current != mainPath) dependentFileNames.push_back(current);

        const std::u16string* wanted = NextPendingLayer(wantedLayers);
        if (!wanted) return 0;
        // The first unread document of the folder, in list order, that defines the layer.
        bool found = false;
        for (size_t i = 0; i < candidates.size() && !found; ++i) {
            if (loaded.count(candidateIdentities[i])) continue;
            const std::vector<std::u16string>& defines = definitions.For(i, candidates[i], candidateIdentities[i]);
            if (std::find(defines.begin(), defines.end(), *wanted) == defines.end()) continue;
            current = candidates[i];
            currentIdentity = candidateIdentities[i];
            found = true;
        }
        if (!found) return ODX_E_DIAG_LAYER_ANALYSIS;
    }
}

uint32_t CZovODXFile::loadComparamSpecs(CZovSaxParser& reader, CZovHandlerIdRef& ids, const std::u16string& folder,
                                        const unsigned char* key, unsigned keyLength, IdFlags& wantedComparamSpecs,
                                        ComparamSpecList& specs, StringArray& dependentFileNames, ObjectList& objects) {
    CZovHandlerComparamCheck check;
    check.setWantedComparamSpecs(&wantedComparamSpecs);
    std::vector<char> bytes;  // a plain candidate's bytes, for the quick scan of its start
    for (const std::u16string& candidate : findFolderDocuments(folder, true)) {
        if (!FirstWanted(wantedComparamSpecs)) break;
        // Comparam files are told apart by their own extension and content, whatever the caller
        // chose for the layer documents.
        std::unique_ptr<xercesc::InputSource> source = openFile(candidate, INPUT_BY_FILE, key, keyLength);
        if (!source) continue;
        const std::optional<bool> quick =
            ZovDocumentScan::IsWantedComparamSpec(reader.GetReader(), *source, wantedComparamSpecs, bytes);
        if (quick ? !*quick : loadFile(reader, *source, check) != 0) continue;
        CZovHandlerComparamSpecLoad load;
        load.SetIdRef(&ids);
        load.setWantedComparamSpecs(&wantedComparamSpecs);
        load.SetFinishingList(&objects);
        source = openFile(candidate, INPUT_BY_FILE, key, keyLength);
        const uint32_t result = source ? loadFile(reader, *source, load) : ODX_E_FILE_OPEN;
        if (result != 0) return result;
        dependentFileNames.push_back(candidate);
        // A pass that met no COMPARAM-SPEC (the file changed after its check) adds an empty
        // entry, which the container keeps as a spec without comparams.
        specs.AddTail(Zov::Pointer::DynamicPtrCast<CZovODXComparamSpec>(load.GetRootObject()));
    }
    return FirstWanted(wantedComparamSpecs) ? ODX_E_COMPARAM_SPEC_NOT_FOUND : 0;
}
