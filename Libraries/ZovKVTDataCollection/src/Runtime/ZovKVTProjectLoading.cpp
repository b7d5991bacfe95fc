/*
 * Reads a project file and loads the ODX files it names, accepting ODX paths only if they resolve
 * to a place inside an allowed root. ReadProjectFile turns the file into a configuration object;
 * LoadOdxFiles then finds each entry's file, loads it and appends it to the caller's list. The
 * path helpers report a refusal by returning nothing, while the two loaders throw. For one
 * customer code the bit masks of a loaded file are reversed before it is handed over.
 */
#include "Runtime/ZovKVTProjectLoading.h"

#include "Coding/ZovKVTBitMaskOrder.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <Zov/Platform/Archive.h>
#include <Zov/Platform/ArchiveException.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXEcuSharedData.h>
#include <ZovKVTOdxReader/ZovODXEcuVariant.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXFunctionalGroup.h>
#include <ZovKVTOdxReader/ZovODXProtocol.h>
#include <ZovKVTOdxReader/ZovODXReaderErrorInfo.h>
#include <ZovKVTOdxReader/ZovODXStandardLengthType.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;
using Zov::Platform::Utf16ToUtf8;
using Zov::Platform::Utf8ToUtf16;

namespace ZovKVTProjectLoading {
namespace {

fs::path ToPath(const std::u16string& text) { return fs::path(Utf16ToUtf8(ToLocalSeparators(text))); }

// Without a root nothing can be confined: ResolveAsGiven then returns nothing, and FindOdxFile
// skips the project folder.
std::optional<fs::path> CanonicalRoot(const std::u16string& root) {
    if (root.empty()) return std::nullopt;
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(ToPath(root), error);
    if (error) return std::nullopt;
    return canonical;
}

// The canonical form of a candidate that must stay inside root; nothing when it leaves it.
std::optional<fs::path> Confined(const fs::path& root, const fs::path& candidate) {
    // The system would read such a name only up to the NUL.
    if (candidate.native().find('\0') != std::string::npos) return std::nullopt;
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(candidate, error);
    // A ".." after a folder that does not exist is only removed as text: "x/../link/file" comes
    // back as "link/file" with the link not followed. A second pass follows every link of what
    // exists (the result has no ".." left, so a third would change nothing).
    if (!error) canonical = fs::weakly_canonical(canonical, error);
    // The test uses the resolved form, so a ".." or a link that leads out of the root is noticed
    // although the given text began with the root.
    if (error || !IsInside(root, canonical)) return std::nullopt;
    return canonical;
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

[[noreturn]] void ThrowProjectError(const char16_t* text) { throw CZovKVTErrorRuntime(DATA_RUNTIME_PROJECTFILE, text); }

// Replaces every ".odx" by ".codx".
std::string EncryptedForm(std::string path) {
    // The search goes on behind the inserted ".codx", five characters long: "a.odx/b.odx" is
    // matched at 1, continues at 6 and is matched again at 8, giving "a.codx/b.codx". A ".codx"
    // already present does not contain ".odx" and stays as it is.
    for (size_t at = path.find(".odx"); at != std::string::npos; at = path.find(".odx", at + 5))
        path.replace(at, 4, ".codx");
    return path;
}

// Where an entry's file is read from; nothing when no candidate is allowed.
std::optional<fs::path> FindOdxFile(const std::u16string& entryName, const fs::path& projectFolder,
                                    const std::optional<fs::path>& projectRoot, const std::u16string& odxRoot) {
    const std::u16string local = ToLocalSeparators(entryName);
    // "ODX\ecu\a.odx" becomes "ODX/ecu/a.odx" here, and its tail is "ecu/a.odx": the first folder
    // of the entry is replaced by the project folder.
    const size_t separator = local.find(u'/');
    // From the first separator on; a bare name is put into the folder (with a separator).
    std::u16string tail = separator == std::u16string::npos ? local : local.substr(separator + 1);
    if (projectRoot && !projectFolder.empty() && !tail.empty()) {
        // A tail can still begin with a separator, as "/srv/a.odx" does when cut from
        // "//srv/a.odx". Joining an absolute path would discard projectFolder, so relative_path()
        // strips the leading part first.
        const fs::path beside = projectFolder / fs::path(Utf16ToUtf8(tail)).relative_path();
        // The plain name is tried before the encrypted one, so the plain file wins when both
        // exist.
        for (const fs::path& candidate : {beside, fs::path(EncryptedForm(beside.string()))}) {
            const auto confined = Confined(*projectRoot, candidate);
            if (confined && Exists(*confined)) return confined;
        }
    }
    // Root and entry name are joined as plain text with no separator added, and existence is not
    // tested on this way. An empty odxRoot gives nothing, which LoadOdxFiles reports as
    // ODX_E_FILE_OPEN.
    return ResolveAsGiven(odxRoot, odxRoot + entryName);
}

// Only data objects whose coded type is a standard length type have their mask reversed; others
// fail one of the casts and are passed over. A null layer is accepted, so callers need not test
// for it.
void ReverseLayer(CZovODXDiagLayer* layer) {
    if (!layer) return;
    for (uint32_t i = 0; i < layer->GetDataObjectPropCount(); ++i) {
        auto* dop = dynamic_cast<CZovODXDataObjectProp*>(layer->GetDataObjectPropByIndex(i).Get());
        if (!dop) continue;
        if (auto* coded = dynamic_cast<CZovODXStandardLengthType*>(dop->GetDiagCodedType().Get()))
            ReverseBitMask(*coded);
    }
}

}  // namespace

std::u16string ToLocalSeparators(std::u16string name) {
    std::replace(name.begin(), name.end(), u'\\', u'/');
    return name;
}

// Compares element by element, not as text: "/data/proj" holds "/data/proj/a" and itself, but not
// "/data/proj2". Nothing is resolved here, so both paths must already be canonical for the answer
// to mean anything.
bool IsInside(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        // A trailing separator of the root leaves an empty last element.
        if (r->empty() && std::next(r) == root.end()) return true;
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

// An absolute name is returned unchanged, even if it lies elsewhere; ResolveInside relies on the
// later confinement to refuse it.
std::u16string PlaceInFolder(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty() || ToPath(name).is_absolute()) return name;
    return folder + u"/" + name;
}

std::optional<fs::path> ResolveInside(const std::u16string& root, const std::u16string& name) {
    // An empty name would otherwise be joined to "root/" and resolve to the root folder itself.
    if (name.empty()) return std::nullopt;
    return ResolveAsGiven(root, PlaceInFolder(root, name));
}

// The path is not joined to the root, which serves only as the limit; a caller with a relative
// name has to join them first, as ResolveInside does.
std::optional<fs::path> ResolveAsGiven(const std::u16string& root, const std::u16string& path) {
    const auto canonicalRoot = CanonicalRoot(root);
    if (!canonicalRoot || path.empty()) return std::nullopt;
    return Confined(*canonicalRoot, ToPath(path));
}

// When this throws, opened tells the caller whether the file could be opened at all or failed
// afterwards, while being read or decoded.
std::unique_ptr<CZovKVTConfigFileEx> ReadProjectFile(const fs::path& path, bool raw, bool& opened) {
    opened = false;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) ThrowProjectError(u"Can't find projectfile");
    std::ifstream in(path, std::ios::binary);
    if (!in) ThrowProjectError(u"Can't find projectfile");
    opened = true;
    const auto size = fs::file_size(path, error);
    // Checked before the content is read, so that an oversized file is not pulled into memory.
    if (error || size > kMaxProjectFileBytes) ThrowProjectError(u"Can't read projectfile");
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) ThrowProjectError(u"Can't read projectfile");
    try {
        Zov::Platform::Archive ar(std::move(bytes), path.filename().string());
        // In the raw form the object is created here and fills itself from the archive. Otherwise
        // the archive supplies the object, and the unique_ptr takes ownership of it at once.
        if (raw) {
            auto project = std::make_unique<CZovKVTConfigFileEx>();
            project->Serialize(ar);
            return project;
        }
        CZovKVTConfigFileEx* read = nullptr;
        ar >> read;
        std::unique_ptr<CZovKVTConfigFileEx> project(read);
        if (!project) ThrowProjectError(u"Can't read projectfile");
        return project;
    } catch (const CZovKVTError&) {
        // Keeps an error of this kind, with its own code and text, from being replaced by the
        // general one below.
        throw;
    } catch (const std::exception&) {
        // Wrong class, bad schema, short or damaged file.
        ThrowProjectError(u"Can't read projectfile");
    }
}

// Files are appended one at a time, so when an entry throws, those loaded before it remain in the
// list.
void LoadOdxFiles(const CZovKVTConfigFileEx& project, const fs::path& projectFolder, const std::u16string& projectRoot,
                  const std::u16string& odxRoot, uint16_t sessionCustomerCode, std::vector<LoadedOdxFile>& loaded) {
    const auto canonicalProjectRoot = CanonicalRoot(projectRoot);
    for (int i = 0; i < project.GetODXFileCount(); ++i) {
        const CZovKVTConfigOdxEx* entry = project.GetODXFileByIndex(i);
        if (!entry) continue;
        const std::u16string& name = entry->GetFileName();
        const auto path = FindOdxFile(name, projectFolder, canonicalProjectRoot, odxRoot);
        if (!path) throw CZovKVTErrorODX(ODX_E_FILE_OPEN, u"");

        CZovODXFile::StringArray comparams, variants, services;
        for (int k = 0; k < entry->GetComparamCount(); ++k) comparams.push_back(entry->GetComparamByIndex(k));
        for (int k = 0; k < entry->GetEcuVariantCount(); ++k) variants.push_back(entry->GetEcuVariantByIndex(k));
        for (int k = 0; k < entry->GetServiceCount(); ++k)
            if (const auto* service = entry->GetServiceByIndex(k)) services.push_back(service->GetODXId());

        auto file = std::make_unique<CZovODXFile>();
        const uint32_t result = file->LoadProject(Utf8ToUtf16(path->string()), comparams, variants, services, true);
        // The loader's own result is passed on as the error code; zero is the only success.
        if (result != 0) throw CZovKVTErrorODX(result, u"");
        if (sessionCustomerCode == 2)
            if (CZovODXDiagLayerContainer* container = file->GetDiagLayerContainer().Get()) ReverseBitMasks(*container);
        // The first file under a name is kept. A later entry with the same name is still loaded,
        // and can still fail, but its file is then dropped.
        const bool known = std::any_of(loaded.begin(), loaded.end(), [&](const LoadedOdxFile& f) { return f.name == name; });
        if (!known) loaded.push_back({name, std::move(file)});
    }
}

void ReverseBitMask(CZovODXStandardLengthType& codedType) {
    CZovODXStandardLengthType::BitMask mask;
    codedType.GetBitMask(mask);
    const int32_t n = mask.GetSize();
    // An empty mask is left unset and not written back.
    if (n == 0) return;
    CZovODXStandardLengthType::BitMask reversed;
    // Entries 1, 0, 0 are added in the order k = 2, 1, 0 and become 0, 0, 1. The index has to be
    // signed, because the loop ends when k reaches -1.
    for (int32_t k = n - 1; k >= 0; --k) reversed.Add(mask.GetAt(k));
    // These databases were written for a mask whose reversed entry k selects bit k of the value;
    // the coders read a mask digit by digit, so it is kept in the written form of those bits.
    codedType.setBitMask(ZovKVTCoding::MaskAsWritten(reversed));
}

// A mask is reached only through the layer that lists its data object, so each kind of layer needs
// its own loop here; a kind left out would keep its masks as read.
void ReverseBitMasks(CZovODXDiagLayerContainer& container) {
    for (uint32_t i = 0; i < container.GetProtocolCount(); ++i) ReverseLayer(container.GetProtocolByIndex(i).Get());
    for (uint32_t i = 0; i < container.GetFunctionalGroupCount(); ++i)
        ReverseLayer(container.GetFunctionalGroupByIndex(i).Get());
    for (uint32_t i = 0; i < container.GetBaseVariantCount(); ++i)
        ReverseLayer(container.GetBaseVariantByIndex(i).Get());
    for (uint32_t i = 0; i < container.GetEcuVariantCount(); ++i) ReverseLayer(container.GetEcuVariantByIndex(i).Get());
    for (uint32_t i = 0; i < container.GetEcuSharedDataCount(); ++i)
        ReverseLayer(container.GetEcuSharedDataByIndex(i).Get());
}

}  // namespace ZovKVTProjectLoading
