// Writing the binary container: a main chapter with the container as far as loading and variant
// identification need it, one chapter per ECU variant with selected services, the string table and
// the table of contents (the ID of every ECU variant's service -> that variant).

#include "ZovKVTOdxReader/ZovODXFile.h"

#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXEcuSharedData.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"
#include "ZovKVTOdxReader/ZovODXFunctionalGroup.h"
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXService.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStringTableBin.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using TableOfContent = Zov::Collection::CHashTable<uint32_t, uint32_t, uint32_t, uint32_t, 5>;
constexpr uint32_t TABLE_BUCKETS = 50021;

// A new file beside `target`, so that the target is replaced only by a complete container. It is
// removed on every way out (a failed write, an exception) unless it took the target's place; its
// descriptor is closed here until the chapter file takes it over.
class CTemporaryFile {
public:
    explicit CTemporaryFile(const std::filesystem::path& target) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && m_handle < 0; ++attempt) {
            m_path = target;
            m_path += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            m_handle = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_handle < 0 && errno != EEXIST) break;
        }
        m_made = m_handle >= 0;
    }
    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;
    ~CTemporaryFile() {
        if (m_handle >= 0) ::close(m_handle);
        if (m_made) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored);
        }
    }

    bool IsMade() const { return m_made; }
    // The descriptor for its new owner, which closes it from now on.
    int Release() { return std::exchange(m_handle, -1); }
    // Moves the file over `target`; true when it took the target's place.
    bool Replace(const std::filesystem::path& target) {
        std::error_code error;
        std::filesystem::rename(m_path, target, error);
        if (!error) m_made = false;
        return !error;
    }

private:
    std::filesystem::path m_path;
    int m_handle = -1;
    bool m_made = false;
};

// The services selected for writing: the filter list's IDs with value 2, or, without a filter,
// every service of the container with value 1; the writer adds IDs with value 1.
class CSelection {
public:
    CSelection(CZovODXDiagLayerContainer& container, const CZovODXFile::StringArray& filter)
        : m_container(container), m_all(filter.empty()) {
        for (const std::u16string& id : filter) m_values[id] = 2;
    }
    int Value(const std::u16string& id) {
        const auto found = m_values.find(id);
        if (found != m_values.end()) return found->second;
        return (m_all && m_container.GetServiceById(id)) ? 1 : 0;
    }
    void AddIfUnselected(const std::u16string& id) {
        if (Value(id) == 0) m_values[id] = 1;
    }

private:
    CZovODXDiagLayerContainer& m_container;
    bool m_all;
    std::unordered_map<std::u16string, int> m_values;
};

// The ECU variants to write, each once, with the chapter id each gets.
struct CVariantList {
    std::vector<CZovODXEcuVariant*> order;
    std::unordered_set<const CZovODXEcuVariant*> listed;
    std::unordered_map<std::u16string, uint16_t> chapterIds;

    void Append(CZovODXEcuVariant* variant) {
        if (listed.insert(variant).second) order.push_back(variant);
    }
    uint16_t& Record(CZovODXEcuVariant* variant) { return chapterIds[variant->GetID()]; }
    uint16_t ChapterId(CZovODXEcuVariant* variant) const {
        const auto found = chapterIds.find(variant->GetID());
        return (found == chapterIds.end() || found->second == 0) ? CZovODXFile::CHAPTER_ID_ON_DEMAND : found->second;
    }
};

// Marks the layer's selected services; true when it has one.
template <class Layer>
bool MarkSelectedServices(CZovODXStorage2& storage, CSelection& selection, Layer* layer) {
    bool any = false;
    for (uint32_t i = 0; i < layer->GetServiceCount(); ++i) {
        CZovODXService* service = layer->GetServiceByIndex(i).Get();
        if (!service || selection.Value(service->GetID()) == 0) continue;
        storage.MarkService(service->GetShortName(), layer);
        any = true;
    }
    return any;
}

// Adds a chapter behind the others and makes it the one written to.
bool StartChapter(Zov::ChapterFile::CChapterFile& file, uint16_t id, const std::u16string& name) {
    return file.AddChapter(id, name) && file.SelectChapter(uint32_t(file.GetChapterCount() - 1));
}

}  // namespace

uint32_t CZovODXFile::StoreBinary(const std::u16string& path, const StringArray& serviceIds) {
    try {
        return storeBinary(path, serviceIds);
    } catch (const std::exception&) {
        // Out of memory on a large model: nothing usable was written.
        return ODX_E_CATEGORY_NOT_SUPPORTED;
    }
}

uint32_t CZovODXFile::storeBinary(const std::u16string& path, const StringArray& serviceIds) {
    CZovODXDiagLayerContainer* container = GetDiagLayerContainer().Get();
    if (path.empty() || !container) return ODX_E_CATEGORY_NOT_SUPPORTED;

    const std::filesystem::path target = Zov::Platform::ToNativePath(path);
    CTemporaryFile temporary(target);
    if (!temporary.IsMade()) return ODX_E_CATEGORY_NOT_SUPPORTED;
    // Declared after the temporary file: closed before the file is moved or removed.
    auto file = std::make_unique<CBufferedChapterFile>();
    if (file->Open(temporary.Release(), Zov::Storage::IFile::eModeWrite) != 0) return ODX_E_CATEGORY_NOT_SUPPORTED;

    bool ok = true;
    {
        CZovODXStorageResolver resolver;
        CZovODXStringTableBin strings;
        CZovODXStorage2 storage(file.get(), &resolver, &strings);
        CSelection selection(*container, serviceIds);
        CVariantList variants;
        TableOfContent toc(TABLE_BUCKETS);

        for (uint32_t i = 0; i < container->GetProtocolCount(); ++i) {
            CZovODXProtocol* protocol = container->GetProtocolByIndex(i).Get();
            if (!protocol) continue;
            const bool any = MarkSelectedServices(storage, selection, protocol);
            storage.SetMark(protocol->GetComparamSpec().Get(), 1);
            if (any) {
                storage.SetMark(protocol, 1);
                storage.MarkParentLayers(protocol);
            }
        }
        for (uint32_t i = 0; i < container->GetFunctionalGroupCount(); ++i) {
            CZovODXFunctionalGroup* group = container->GetFunctionalGroupByIndex(i).Get();
            if (!group) continue;
            if (MarkSelectedServices(storage, selection, group)) {
                storage.SetMark(group, 1);
                storage.MarkParentLayers(group);
            }
        }
        for (uint32_t i = 0; i < container->GetEcuSharedDataCount(); ++i) {
            CZovODXEcuSharedData* shared = container->GetEcuSharedDataByIndex(i).Get();
            if (!shared) continue;
            MarkSelectedServices(storage, selection, shared);
            storage.SetMark(shared, 1);
            storage.MarkParentLayers(shared);
        }
        for (uint32_t i = 0; i < container->GetBaseVariantCount(); ++i) {
            CZovODXBaseVariant* base = container->GetBaseVariantByIndex(i).Get();
            if (!base) continue;
            bool baseSelected = false;
            const uint32_t variantCount = base->GetECUVariantCount();
            // Services selected in the ECU variants decide which chapters are read at load.
            for (uint32_t v = 0; v < variantCount; ++v) {
                CZovODXEcuVariant* variant = base->GetECUVariantByIndex(v).Get();
                if (!variant) continue;
                for (uint32_t s = 0; s < variant->GetServiceCount(); ++s) {
                    CZovODXService* service = variant->GetServiceByIndex(s).Get();
                    const int value = service ? selection.Value(service->GetID()) : 0;
                    if (value == 0) continue;
                    storage.MarkService(service->GetShortName(), variant);
                    storage.MarkParentLayers(variant);
                    baseSelected = true;
                    variants.Append(variant);
                    uint16_t& record = variants.Record(variant);
                    if (record < value) record = uint16_t(value);
                }
            }
            // A selected service of the base variant pulls in the ECU variants' services of that name.
            for (uint32_t s = 0; s < base->GetServiceCount(); ++s) {
                CZovODXService* service = base->GetServiceByIndex(s).Get();
                if (!service || selection.Value(service->GetID()) == 0) continue;
                baseSelected = true;
                storage.MarkService(service->GetShortName(), base);
                for (uint32_t v = 0; v < variantCount; ++v) {
                    CZovODXEcuVariant* variant = base->GetECUVariantByIndex(v).Get();
                    if (!variant) continue;
                    CZovODXService* own = variant->GetServiceBySN(service->GetShortName()).Get();
                    if (!own) continue;
                    storage.MarkService(own->GetShortName(), variant);
                    variants.Append(variant);
                    uint16_t& record = variants.Record(variant);
                    if (record == 0) record = CHAPTER_ID_ON_DEMAND;
                    selection.AddIfUnselected(own->GetID());
                }
            }
            if (baseSelected) {
                storage.SetMark(base, 1);
                storage.MarkParentLayers(base);
            }
            // The main chapter holds the ECU variants only as far as identification needs them.
            for (uint32_t v = 0; v < variantCount; ++v) storage.RemoveLayerMarks(base->GetECUVariantByIndex(v).Get());
            for (uint32_t v = 0; v < variantCount; ++v) {
                CZovODXEcuVariant* variant = base->GetECUVariantByIndex(v).Get();
                if (!variant) continue;
                storage.SetMarkIfUnset(variant, 0);
                for (uint32_t p = 0; p < variant->GetEcuVariantPatternCount(); ++p) {
                    CZovODXEcuVariantPattern* pattern = variant->GetEcuVariantPatternByIndex(p).Get();
                    if (!pattern) continue;
                    storage.SetMark(pattern, 1);
                    for (uint32_t m = 0; m < pattern->GetMatchingParameterCount(); ++m) {
                        CZovODXMatchingParameter* matching = pattern->GetMatchingParameterByIndex(m).Get();
                        if (!matching) continue;
                        CZovODXService* service = variant->GetServiceBySN(matching->GetDiagCommSnRef()).Get();
                        if (service) storage.MarkService(service->GetShortName(), variant);
                    }
                }
                storage.MarkSiblingVariants(variant);
                variants.Append(variant);
            }
        }

        const Zov::Storage::IStorable* document = container;
        storage.SetMark(container, 1);
        ok = StartChapter(*file, CHAPTER_ID_MAIN, CHAPTER_MAIN);
        if (ok) storage.Write(document);

        for (CZovODXEcuVariant* variant : variants.order) {
            if (!ok) break;
            storage.ClearMarks();
            const bool selected = MarkSelectedServices(storage, selection, variant);
            // Every service of every listed variant leads a reader to that variant, whether its
            // chapter holds the service or the variant has no chapter.
            const uint32_t variantIndex = strings.GetIndex(variant->GetID());
            for (uint32_t s = 0; s < variant->GetServiceCount(); ++s)
                if (CZovODXService* service = variant->GetServiceByIndex(s).Get())
                    toc.SetAt(strings.GetIndex(service->GetID()), variantIndex);
            if (!selected) continue;
            storage.SetMark(container, 0);
            storage.SetMark(variant, 1);
            storage.MarkSiblingVariants(variant);
            ok = StartChapter(*file, variants.ChapterId(variant), variant->GetID());
            if (ok) storage.Write(document);
        }

        ok = ok && StartChapter(*file, CHAPTER_ID_AUXILIARY, CHAPTER_STRING_TABLE);
        if (ok) strings.WriteObject(storage);

        ok = ok && StartChapter(*file, CHAPTER_ID_AUXILIARY, CHAPTER_TABLE_OF_CONTENT);
        if (ok) {
            Zov::Platform::ByteWriter bytes(8 + size_t(toc.GetCount()) * 16);
            bytes.U64(uint64_t(toc.GetCount()));
            for (const auto& node : toc) {
                bytes.U64(node.key);
                bytes.U64(node.value);
            }
            uint32_t written = 0;
            ok = file->Write(bytes.Data().data(), uint32_t(bytes.Data().size()), written);
        }
        ok = ok && !storage.HasWriteFailed();
    }
    // Closing flushes the buffer and writes the chapter index: its failure loses the container.
    const int32_t closed = file->Close();
    ok = ok && closed == 0 && !file->HasTransferFailed();
    file.reset();
    return ok && temporary.Replace(target) ? 0 : ODX_E_CATEGORY_NOT_SUPPORTED;
}
