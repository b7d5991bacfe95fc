// Reading the binary container: the string table and table of contents first, then the chapters
// marked to be read at load; further ECU variant chapters on demand.

#include "ZovKVTOdxReader/ZovODXFile.h"

#include "ZovKVTOdxReader/ZovODXDecryptError.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXService.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXElementCast.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXEngineCache.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStringTableBin.h"

#include "File/ZovHeapReserve.h"

#include "Zov/Platform/Paths.h"
#include "Zov/Storage/Storage.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <numeric>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

using Zov::Pointer::CPtrOwn;
using Zov::Pointer::CPtrUse;

// What further ECU variant chapters are read with. After a complete load only the loaded layers
// stay: every chapter a variant load could ask for has been read.
struct CZovODXFile::OpenContainer {
    std::unique_ptr<CBufferedChapterFile> file;
    std::unique_ptr<CZovODXStringTableBin> strings;
    std::optional<CZovODXElementTable> elements{std::in_place, ZOV_ODX_ELEMENT_TABLE_BUCKETS};
    LayerSet loadedLayers{LOADED_LAYER_BUCKETS};
};

namespace {

using TocEntries = std::vector<std::pair<std::u16string, std::u16string>>;

// The table of contents: service ID to the ECU variant whose chapter holds it. A missing chapter
// is no error; a damaged one is ignored as a whole, and entries naming strings the table lacks
// are skipped.
TocEntries ReadTableOfContent(Zov::ChapterFile::CChapterFile& file, const CZovODXStringTableBin& strings) {
    TocEntries entries;
    if (!file.SelectChapter(std::u16string_view(CZovODXFile::CHAPTER_TABLE_OF_CONTENT))) return entries;
    try {
        Zov::Storage::CStorage storage(&file, nullptr);
        uint64_t count = 0;
        storage.Read(count);
        storage.CheckCount(count, 16);
        entries.reserve(size_t(count));
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t serviceIndex = 0, variantIndex = 0;
            storage.Read(serviceIndex);
            storage.Read(variantIndex);
            std::u16string service, variant;
            if (serviceIndex > UINT32_MAX || variantIndex > UINT32_MAX) continue;
            if (!strings.GetString(uint32_t(serviceIndex), service) || !strings.GetString(uint32_t(variantIndex), variant))
                continue;
            entries.emplace_back(std::move(service), std::move(variant));
        }
    } catch (const std::exception&) {
        entries.clear();
    }
    return entries;
}

// Enters the table of contents into `entries` (sorted by service ID, each once): of equal service
// IDs the later entry wins, a new one over one entered before.
template <class Entries>
void MergeTableOfContent(Entries& entries, std::vector<std::u16string>& variants, const TocEntries& toc) {
    if (toc.empty()) return;
    using Entry = typename Entries::value_type;
    std::unordered_map<std::u16string, uint32_t> variantIndex;
    for (uint32_t i = 0; i < variants.size(); ++i) variantIndex.emplace(variants[i], i);
    Entries added;
    added.reserve(toc.size());
    for (const auto& [service, variant] : toc) {
        const auto [at, isNew] = variantIndex.emplace(variant, uint32_t(variants.size()));
        if (isNew) variants.push_back(variant);
        added.push_back(Entry{service, at->second});
    }
    // Sorted as positions: moving the entries' strings about costs more than comparing them.
    std::vector<uint32_t> order(added.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&added](uint32_t a, uint32_t b) { return added[a].serviceId < added[b].serviceId; });
    Entries merged;
    merged.reserve(entries.size() + added.size());
    size_t old = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        Entry& entry = added[order[i]];
        if (i + 1 < order.size() && added[order[i + 1]].serviceId == entry.serviceId) continue;
        while (old < entries.size() && entries[old].serviceId < entry.serviceId) merged.push_back(std::move(entries[old++]));
        if (old < entries.size() && entries[old].serviceId == entry.serviceId) ++old;
        merged.push_back(std::move(entry));
    }
    while (old < entries.size()) merged.push_back(std::move(entries[old++]));
    merged.shrink_to_fit();
    entries = std::move(merged);
}

// Selecting the chapter that is current already keeps its read position: stepping to another
// chapter first makes the next selection start at the beginning, also for a chapter read before.
void LeaveCurrentChapter(Zov::ChapterFile::CChapterFile& file) {
    const int32_t current = file.GetCurrentChapter();
    if (current < 0 || file.GetChapterCount() < 2) return;
    file.SelectChapter(uint32_t(current == 0 ? 1 : 0));
}

}  // namespace

// Here, where OpenContainer is complete.
CZovODXFile::CZovODXFile() = default;
CZovODXFile::~CZovODXFile() = default;

bool CZovODXFile::IsDiagLayerContainer() { return bool(GetDiagLayerContainer()); }

CPtrUse<CZovODXDiagLayerContainer> CZovODXFile::GetDiagLayerContainer() {
    return CPtrUse<CZovODXDiagLayerContainer>(dynamic_cast<CZovODXDiagLayerContainer*>(m_document.Get()));
}

uint32_t CZovODXFile::loadProjectBin(const std::u16string& path, int inputKind, const unsigned char* key,
                                     unsigned keyLength, bool complete) {
    std::unique_ptr<CBufferedChapterFile> file;
    try {
        file = openFileBin(path, inputKind, key, keyLength);
    } catch (const CZovODXDecryptError&) {
        return ODX_E_FATAL_UNKNOWN;
    } catch (const std::exception&) {
        return ODX_E_FILE_OPEN;  // e.g. no memory for the decrypted copy
    }
    if (!file) return ODX_E_FILE_OPEN;
    // Lives until the model is read.
    CZovHeapReserve heap;
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(Zov::Platform::ToNativePath(path), ec);
    if (!ec) heap.ForContainer(bytes);
    return loadContainerBin(std::move(file), complete);
}

uint32_t CZovODXFile::loadContainerBin(std::unique_ptr<CBufferedChapterFile> opened, bool complete) {
    if (!opened) return ODX_E_FILE_OPEN;
    // Everything is read beside the model loaded before, which stays until the new one is complete.
    auto open = std::make_unique<OpenContainer>();
    open->file = std::move(opened);
    CBufferedChapterFile& file = *open->file;

    StringArray chapters;
    bool hasMain = false;
    for (const Zov::ChapterFile::ChapterInformation* info : file.GetChapterInformation()) {
        if (info->id == CHAPTER_ID_MAIN || info->id == CHAPTER_ID_AT_LOAD ||
            (complete && info->id != CHAPTER_ID_AUXILIARY))
            chapters.push_back(info->name);
        hasMain = hasMain || (info->id == CHAPTER_ID_MAIN && info->name == CHAPTER_MAIN);
    }
    // Without its main chapter a file is no container, however well its other chapters read.
    if (!hasMain) return ODX_E_FILE_OPEN;

    if (!file.SelectChapter(std::u16string_view(CHAPTER_STRING_TABLE))) return ODX_E_FILE_OPEN;
    try {
        auto strings = std::make_unique<CZovODXStringTableBin>();
        Zov::Storage::CStorage plain(&file, nullptr);
        strings->ReadObject(plain);
        open->strings = std::move(strings);
    } catch (const std::exception&) {
        return ODX_E_FILE_OPEN;
    }
    const TocEntries toc = ReadTableOfContent(file, *open->strings);

    CPtrOwn<CZovODXCategory> document;
    try {
        document = CPtrOwn<CZovODXCategory>(new CZovODXDiagLayerContainer());
    } catch (const std::exception&) {
        return ODX_E_FILE_OPEN;
    }
    const uint32_t result =
        loadDocumentsBin(chapters, file, document, *open->elements, *open->strings, open->loadedLayers);
    if (result != 0) return result;
    if (complete) {
        open->elements.reset();
        open->strings.reset();
        open->file.reset();
    }

    std::lock_guard<std::mutex> guard(m_lock);
    MergeTableOfContent(m_serviceToVariant, m_variantIds, toc);
    m_open = std::move(open);
    setDocument(document);
    if (CZovODXDiagLayerContainer* container = dynamic_cast<CZovODXDiagLayerContainer*>(m_document.Get()))
        container->CollectVolatile();
    return 0;
}

void CZovODXFile::closeContainerBin() { m_open.reset(); }

uint32_t CZovODXFile::LoadEcuVariant(const std::u16string& ecuVariantId) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open || !m_document) return ODX_E_FILE_OPEN;
    if (m_open->loadedLayers.Contains(ecuVariantId)) return 0;
    if (!m_open->file || !m_open->strings || !m_open->elements) return ODX_E_FILE_OPEN;
    // A variant chapter re-reads the layers and services it shares with the loaded container in
    // place, so a chapter that fails half way would leave them half changed. It is read whole
    // beside the container first, into a fresh container whose references resolve against a copy
    // of the element table; only a chapter that reads and resolves completely there is read into
    // the loaded container.
    try {
        if (!dynamic_cast<CZovODXDiagLayerContainer*>(m_document.Get())) return ODX_E_FILE_OPEN;
        CPtrOwn<CZovODXCategory> aside(new CZovODXDiagLayerContainer());
        CZovODXElementTable elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
        for (const auto& entry : *m_open->elements) elements.SetAt(entry.key, entry.value);
        LayerSet layers(LOADED_LAYER_BUCKETS);
        LeaveCurrentChapter(*m_open->file);
        if (const uint32_t result =
                loadDocumentBin(ecuVariantId, *m_open->file, aside, elements, *m_open->strings, layers))
            return result;
    } catch (const std::exception&) {
        return ODX_E_FILE_OPEN;  // e.g. no memory for the copy
    }
    LeaveCurrentChapter(*m_open->file);
    const uint32_t result = loadDocumentBin(ecuVariantId, *m_open->file, m_document, *m_open->elements,
                                            *m_open->strings, m_open->loadedLayers);
    // The chapter re-read shared layers and services in place, failed or not: what the engine
    // derived from them is stale.
    CZovODXEngineCache::AdvanceGeneration();
    if (result == 0) {
        if (CZovODXDiagLayerContainer* container = dynamic_cast<CZovODXDiagLayerContainer*>(m_document.Get()))
            container->CollectVolatile();
    }
    return result;
}

uint32_t CZovODXFile::loadDocumentsBin(const StringArray& chapters, Zov::ChapterFile::CChapterFile& file,
                                       CPtrOwn<CZovODXCategory>& document, CZovODXElementTable& elements,
                                       CZovODXStringTableBin& strings, LayerSet& loadedLayers) {
    for (const std::u16string& chapter : chapters) {
        const uint32_t result = loadDocumentBin(chapter, file, document, elements, strings, loadedLayers);
        if (result != 0) return result;
    }
    return 0;
}

uint32_t CZovODXFile::loadDocumentBin(const std::u16string& chapter, Zov::ChapterFile::CChapterFile& file,
                                      CPtrOwn<CZovODXCategory>& document, CZovODXElementTable& elements,
                                      CZovODXStringTableBin& strings, LayerSet& loadedLayers) {
    if (!document || !file.SelectChapter(std::u16string_view(chapter))) return ODX_E_FILE_OPEN;
    CZovODXStorageResolver resolver;
    CZovODXStorage2 storage(&file, &resolver, &strings);
    if (const uint32_t result = loadFileBin(storage, document)) return result;

    uint32_t errors = 0;
    uint32_t failure = 0;
    std::vector<CZovODXDiagLayer*> layers;
    std::vector<CZovODXDiagComm*> diagComms;
    try {
        for (const CPtrOwn<CZovODXBase>& object : storage.GetReadObjects())
            if (CZovODXElementId* element = object->AsElementId()) element->ResolveNumericId(elements);
        for (CZovODXElementId* element : storage.GetRegisteredElements()) {
            auto* layer = ElementCast<CZovODXDiagLayer>(element);
            if (!layer) continue;
            layers.push_back(layer);
            for (uint32_t i = 0; i < layer->GetServiceCount(); ++i)
                diagComms.push_back(layer->GetServiceByIndex(i).Get());
        }
        // Most services of a layer read the same comparam ids: one map for each list.
        CZovODXDiagComm::ResolveComparamIdsShared(diagComms, elements);
    } catch (const std::exception&) {
        return ODX_E_FILE_OPEN;
    }
    for (const CPtrOwn<CZovODXBase>& object : storage.GetReadObjects()) {
        IZovODXPostProcessable* processable = object->AsPostProcessable();
        if (!processable) continue;
        try {
            processable->PostProcess(elements, failure);
        } catch (const CZovODXElementIdNotFoundException&) {
            ++errors;
        } catch (const CZovODXObjectNotFoundException&) {
            ++errors;
        } catch (const std::exception&) {
            // Any other refusal of stored data counts the same: the chapter is not usable.
            ++errors;
        }
    }
    if (errors != 0 || failure != 0) return ODX_E_FILE_OPEN;

    // Each diag comm was read with its own copy of the comparams; equal ones share one.
    for (CZovODXDiagLayer* layer : layers) loadedLayers.SetAt(layer->GetID(), true);
    CZovODXDiagComm::ShareEqualComparams(diagComms);
    return 0;
}

uint32_t CZovODXFile::loadFileBin(CZovODXStorage2& storage, CPtrOwn<CZovODXCategory>& document) {
    try {
        uint32_t classId = 0;
        storage.Read(classId);
        // The chapter must describe the document object it is read into.
        if (classId != document->GetClassId()) return ODX_E_FILE_OPEN;
        document->ReadObject(storage);
        storage.GetReadObjects().AddTail(CPtrOwn<CZovODXBase>(document, document.Get()));
    } catch (...) {
        return ODX_E_FILE_OPEN;
    }
    return 0;
}
