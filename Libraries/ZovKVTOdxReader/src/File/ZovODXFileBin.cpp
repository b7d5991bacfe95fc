// Reading the binary container: the string table and table of contents first, then the chapters
// marked to be read at load; further ECU variant chapters on demand.

#include "ZovKVTOdxReader/ZovODXFile.h"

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
#include <bit>
#include <cstring>
#include <exception>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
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

// The table of contents as stored: string table indices of a service ID and of the ECU variant
// whose chapter holds it. Only these wait beside the model while the chapters are read; the texts
// are taken once the chapters are in.
using TocIndices = std::vector<std::pair<uint32_t, uint32_t>>;

// A missing chapter is no error; a damaged one is ignored as a whole.
TocIndices ReadTableOfContent(Zov::ChapterFile::CChapterFile& file) {
    TocIndices entries;
    if (!file.SelectChapter(std::u16string_view(CZovODXFile::CHAPTER_TABLE_OF_CONTENT))) return entries;
    try {
        Zov::Storage::CStorage storage(&file, nullptr);
        uint64_t count = 0;
        storage.Read(count);
        storage.CheckCount(count, 16);
        entries.reserve(size_t(storage.ReservableCount(count)));
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t serviceIndex = 0, variantIndex = 0;
            storage.Read(serviceIndex);
            storage.Read(variantIndex);
            if (serviceIndex > UINT32_MAX || variantIndex > UINT32_MAX) continue;
            entries.emplace_back(uint32_t(serviceIndex), uint32_t(variantIndex));
        }
    } catch (const std::exception&) {
        entries.clear();
    }
    return entries;
}

// The order of std::u16string's operator< (code unit by code unit, then the shorter first),
// four units per step: the table of contents sorts thousands of service IDs that differ only
// towards their ends.
bool TocServiceIdLess(std::u16string_view a, std::u16string_view b) {
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= common; i += 4) {
            uint64_t x = 0, y = 0;
            std::memcpy(&x, a.data() + i, sizeof(x));
            std::memcpy(&y, b.data() + i, sizeof(y));
            // The lowest differing bit lies in the first differing unit.
            if (x != y) {
                const size_t unit = i + size_t(std::countr_zero(x ^ y)) / 16;
                return a[unit] < b[unit];
            }
        }
    }
    for (; i < common; ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    return a.size() < b.size();
}

// A table of contents with its texts: entries sorted by service ID (of equal IDs the later entry
// last), each naming its variant by position in `variants`, which holds each variant index's text
// once, in the order of first use.
template <class Entry>
struct TocTexts {
    std::vector<Entry> entries;
    std::vector<std::u16string> variants;
};

// Entries naming strings the table lacks are skipped; when the texts cannot be taken at all the
// table is ignored as a whole, as a damaged one is.
template <class Entry>
TocTexts<Entry> TableOfContentTexts(const TocIndices& toc, const CZovODXStringTableBin& strings) {
    constexpr uint32_t kNoVariant = UINT32_MAX;
    TocTexts<Entry> texts;
    if (toc.empty()) return texts;
    try {
        std::unordered_map<uint32_t, uint32_t> slotOfIndex;  // variant string index -> position, or kNoVariant
        texts.entries.reserve(toc.size());
        for (const auto& [serviceIndex, variantIndex] : toc) {
            Entry entry{};
            if (!strings.GetString(serviceIndex, entry.serviceId)) continue;
            auto [slot, isNew] = slotOfIndex.emplace(variantIndex, kNoVariant);
            if (isNew) {
                std::u16string variant;
                if (strings.GetString(variantIndex, variant)) {
                    slot->second = uint32_t(texts.variants.size());
                    texts.variants.push_back(std::move(variant));
                }
            }
            if (slot->second == kNoVariant) continue;
            entry.variant = slot->second;
            texts.entries.push_back(std::move(entry));
        }
        // Positions are sorted, not the entries: each entry moves once.
        std::vector<uint32_t> order(texts.entries.size());
        std::iota(order.begin(), order.end(), 0u);
        const auto byService = [&](uint32_t a, uint32_t b) {
            return TocServiceIdLess(texts.entries[a].serviceId, texts.entries[b].serviceId);
        };
        std::stable_sort(order.begin(), order.end(), byService);
        std::vector<Entry> sorted;
        sorted.reserve(order.size());
        for (const uint32_t from : order) sorted.push_back(std::move(texts.entries[from]));
        texts.entries = std::move(sorted);
    } catch (const std::exception&) {
        return {};
    }
    return texts;
}

// Enters the table of contents into `entries` (sorted by service ID, each once): of equal service
// IDs the later entry wins, a new one over one entered before.
template <class Entries>
void MergeTableOfContent(Entries& entries, std::vector<std::u16string>& variants,
                         TocTexts<typename Entries::value_type>&& toc) {
    if (toc.entries.empty()) return;
    // Room first: the map below refers to the texts where they stand in `variants`.
    variants.reserve(variants.size() + toc.variants.size());
    std::unordered_map<std::u16string_view, uint32_t> variantIndex;
    for (uint32_t i = 0; i < variants.size(); ++i) variantIndex.emplace(variants[i], i);
    // The table's variants in their order of first use, each named once in `variants`.
    std::vector<uint32_t> slots(toc.variants.size());
    for (size_t i = 0; i < toc.variants.size(); ++i) {
        const auto found = variantIndex.find(toc.variants[i]);
        if (found != variantIndex.end()) {
            slots[i] = found->second;
            continue;
        }
        slots[i] = uint32_t(variants.size());
        variants.push_back(std::move(toc.variants[i]));
        variantIndex.emplace(variants.back(), slots[i]);
    }
    Entries& added = toc.entries;
    for (auto& entry : added) entry.variant = slots[entry.variant];
    Entries merged;
    merged.reserve(entries.size() + added.size());
    size_t old = 0;
    for (size_t i = 0; i < added.size(); ++i) {
        if (i + 1 < added.size() && added[i + 1].serviceId == added[i].serviceId) continue;
        while (old < entries.size() && TocServiceIdLess(entries[old].serviceId, added[i].serviceId))
            merged.push_back(std::move(entries[old++]));
        if (old < entries.size() && entries[old].serviceId == added[i].serviceId) ++old;
        merged.push_back(std::move(added[i]));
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
    // A binary load starts afresh: the model loaded before goes, with the container it came from,
    // whatever becomes of this load.
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_open || m_document) {
            m_open.reset();
            setDocument({});
        }
    }
    std::unique_ptr<CBufferedChapterFile> file;
    try {
        file = openFileBin(path, inputKind, key, keyLength);
    } catch (...) {
        // Cipher text that does not decrypt, a key the cipher refuses, no memory for the copy.
        return ODX_E_FILE_OPEN;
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
    // The container stays open in the file object however its reading ends; only a container read
    // completely becomes the loaded model.
    auto open = std::make_unique<OpenContainer>();
    open->file = std::move(opened);
    const auto keepOpen = [&](uint32_t result) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = std::move(open);
        return result;
    };
    CBufferedChapterFile& file = *open->file;

    StringArray chapters;
    bool hasMain = false;
    for (const Zov::ChapterFile::ChapterInformation* info : file.GetChapterInformation()) {
        if (info->id == CHAPTER_ID_MAIN || info->id == CHAPTER_ID_AT_LOAD ||
            (complete && info->id != CHAPTER_ID_AUXILIARY))
            chapters.push_back(info->name);
        hasMain = hasMain || (info->id == CHAPTER_ID_MAIN && info->name == CHAPTER_MAIN);
    }

    if (!file.SelectChapter(std::u16string_view(CHAPTER_STRING_TABLE))) return keepOpen(ODX_E_FILE_OPEN);
    try {
        auto strings = std::make_unique<CZovODXStringTableBin>();
        Zov::Storage::CStorage plain(&file, nullptr);
        strings->ReadObject(plain);
        open->strings = std::move(strings);
    } catch (const std::exception&) {
        return keepOpen(ODX_E_FILE_OPEN);
    }
    // The table of contents joins the object's map before any chapter is read, so it stays there
    // when a chapter fails.
    {
        TocTexts<ServiceVariant> toc = TableOfContentTexts<ServiceVariant>(ReadTableOfContent(file), *open->strings);
        std::lock_guard<std::mutex> guard(m_lock);
        MergeTableOfContent(m_serviceToVariant, m_variantIds, std::move(toc));
    }
    // Without its main chapter a file is no container, however well its other chapters read.
    if (!hasMain) return keepOpen(ODX_E_FILE_OPEN);

    CPtrOwn<CZovODXCategory> document;
    try {
        document = CPtrOwn<CZovODXCategory>(new CZovODXDiagLayerContainer());
    } catch (const std::exception&) {
        return keepOpen(ODX_E_FILE_OPEN);
    }
    const uint32_t result =
        loadDocumentsBin(chapters, file, document, *open->elements, *open->strings, open->loadedLayers);
    if (result != 0) return keepOpen(result);
    // After a complete load nothing further is read: what only the load needed goes.
    if (complete) {
        open->elements.reset();
        open->strings.reset();
        open->file.reset();
    }

    std::lock_guard<std::mutex> guard(m_lock);
    m_open = std::move(open);
    setDocument(document);
    if (CZovODXDiagLayerContainer* container = dynamic_cast<CZovODXDiagLayerContainer*>(m_document.Get()))
        container->CollectVolatile();
    return 0;
}

void CZovODXFile::closeContainerBin() { m_open.reset(); }

uint32_t CZovODXFile::LoadEcuVariant(const std::u16string& ecuVariantId) {
    try {
        return loadEcuVariant(ecuVariantId);
    } catch (...) {
        return ODX_E_FILE_OPEN;  // e.g. exhausted memory: the variant stays unloaded
    }
}

uint32_t CZovODXFile::loadEcuVariant(const std::u16string& ecuVariantId) {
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
    uint32_t result = ODX_E_FILE_OPEN;
    try {
        result = loadDocumentBin(ecuVariantId, *m_open->file, m_document, *m_open->elements, *m_open->strings,
                                 m_open->loadedLayers);
    } catch (...) {
        // Exhausted memory half way: the variant stays unloaded.
    }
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
