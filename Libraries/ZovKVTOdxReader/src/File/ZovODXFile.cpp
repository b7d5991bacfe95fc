// The public load operations of the file front end and how they choose the form of the input.

#include "ZovKVTOdxReader/ZovODXFile.h"

#include "ZovKVTOdxReader/ZovODXEngineCache.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include "ZovODXReaderKeys.h"

#include "Zov/Platform/Text.h"

#include <algorithm>
#include <array>

// Passes public load requests on with a fixed input kind (plain, dynamic key or static key) to
// loadProject, which picks the binary or the XML loader by file extension. A request without a
// folder gets the one its path lies in. loadProjectByFile instead works out the kind from the
// extension and the first bytes, and accepts only a diag layer container as the result. Exceptions
// thrown while loading end as error codes. The binary loader fills the service table and the
// variant list under m_lock, and GetEcuVariantIdForService searches them under the same lock.
CZovTableOfContent CZovODXFile::ms_TableOfContent;

uint32_t CZovODXFile::Load(const std::u16string& path, const std::u16string& folder, const std::u16string& text,
                           bool complete) {
    return loadProject(path, folder, text, INPUT_PLAIN, nullptr, 0, complete);
}

uint32_t CZovODXFile::Load(const std::u16string& path, const std::u16string& text, bool complete) {
    return loadProject(path, text, INPUT_PLAIN, nullptr, 0, complete);
}

uint32_t CZovODXFile::LoadEncrypted(const std::u16string& path, const std::u16string& folder,
                                    const std::u16string& text, bool complete) {
    return loadProject(path, folder, text, INPUT_DYNAMIC_KEY, nullptr, 0, complete);
}

uint32_t CZovODXFile::LoadEncrypted(const std::u16string& path, const std::u16string& text, bool complete) {
    return loadProject(path, text, INPUT_DYNAMIC_KEY, nullptr, 0, complete);
}

uint32_t CZovODXFile::LoadEncrypted(const std::u16string& path, const std::u16string& folder,
                                    const unsigned char* key, unsigned keyLength, const std::u16string& text,
                                    bool complete) {
    // The key is handed on as a bare pointer and length, so its bytes must stay valid until the
    // call returns.
    return loadProject(path, folder, text, INPUT_STATIC_KEY, key, keyLength, complete);
}

uint32_t CZovODXFile::LoadEncrypted(const std::u16string& path, const unsigned char* key, unsigned keyLength,
                                    const std::u16string& text, bool complete) {
    return loadProject(path, text, INPUT_STATIC_KEY, key, keyLength, complete);
}

uint32_t CZovODXFile::LoadProject(const std::u16string& path, const StringArray&, const StringArray&,
                                  const StringArray&, bool) {
    try {
        // loadProject already turns its own exceptions into codes; the catch here covers the steps
        // around it, such as fetching the project key or probing the file's first bytes.
        return loadProjectByFile(path);
    } catch (...) {
        return ODX_E_FILE_OPEN;  // e.g. exhausted memory: the load fails, the caller goes on
    }
}

uint32_t CZovODXFile::loadProjectByFile(const std::u16string& path) {
    const std::u16string extension = getFileExtension(path);
    const std::u16string empty;
    // The project key is the one of the key settings; without it such files cannot be read.
    const auto projectKey = CZovODXReaderKeys::ProjectKey();
    const auto loadWithProjectKey = [&]() -> uint32_t {
        if (!projectKey) return ODX_E_FILE_OPEN;
        return loadProject(path, empty, INPUT_STATIC_KEY, projectKey->data(), unsigned(projectKey->size()), false);
    };

    uint32_t result = 0;
    // The extension decides between container and XML, then cbodx or codx means the dynamic key.
    // Other names are probed: a .bodx file that starts with the chapter file magic loads as plain,
    // and one that does not is tried with the project key.
    if (isBinFileExt(path)) {
        if (Zov::Platform::EqualsNoCase(extension, u"cbodx"))
            result = loadProject(path, empty, INPUT_DYNAMIC_KEY, nullptr, 0, false);
        else if (isBinFile(path))
            result = Load(path, empty, false);
        else
            result = loadWithProjectKey();
    } else {
        if (Zov::Platform::EqualsNoCase(extension, u"codx"))
            result = loadProject(path, empty, INPUT_DYNAMIC_KEY, nullptr, 0, false);
        else if (isXmlFile(path))
            result = Load(path, empty, false);
        else
            result = loadWithProjectKey();
    }
    // Callers see one code for every failure; the finer code from loadProject is dropped here.
    if (result != 0) return ODX_E_FILE_OPEN;
    return IsDiagLayerContainer() ? 0 : ODX_E_FILE_OPEN;
}

uint32_t CZovODXFile::loadProject(const std::u16string& path, const std::u16string& text, int inputKind,
                                  const unsigned char* key, unsigned keyLength, bool complete) {
    std::u16string folder;
    try {
        // This runs before the other overload's try block is entered, so it needs its own handler.
        folder = getDirectory(path);
    } catch (...) {
        return ODX_E_FATAL_UNKNOWN;  // exhausted memory
    }
    return loadProject(path, folder, text, inputKind, key, keyLength, complete);
}

uint32_t CZovODXFile::loadProject(const std::u16string& path, const std::u16string& folder,
                                  const std::u16string& text, int inputKind, const unsigned char* key,
                                  unsigned keyLength, bool complete) {
    // Whatever a load meets (damaged cipher text, a key the cipher refuses, exhausted memory in
    // the parser or the model) ends that load with its code, never its caller.
    bool binary = false;
    // The flag is declared outside the try so that the handler can pick the code; if the extension
    // test itself throws, it is still false and the XML code is returned.
    try {
        binary = isBinFileExt(path);
        if (binary) return loadProjectBin(path, inputKind, key, keyLength, complete);
        return loadProjectXml(path, folder, text, inputKind, key, keyLength, complete);
    } catch (...) {
        return binary ? ODX_E_FILE_OPEN : ODX_E_FATAL_UNKNOWN;
    }
}

void CZovODXFile::GetDependentFileNames(StringArray& names) const { names = m_dependentFileNames; }

bool CZovODXFile::GetEcuVariantIdForService(const std::u16string& serviceId, std::u16string& ecuVariantId) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // The search relies on entries sorted by service ID, each ID once, as MergeTableOfContent
    // leaves them. With IDs A and C, a search for B stops at C, so the ID is compared again below;
    // on a miss ecuVariantId stays untouched.
    const auto found = std::lower_bound(m_serviceToVariant.begin(), m_serviceToVariant.end(), serviceId,
                                        [](const ServiceVariant& entry, const std::u16string& id) { return entry.serviceId < id; });
    if (found == m_serviceToVariant.end() || found->serviceId != serviceId) return false;
    ecuVariantId = m_variantIds[found->variant];
    return true;
}

void CZovODXFile::setDocument(Zov::Pointer::CPtrOwn<CZovODXCategory> document) {
    // The binary loader calls this with m_lock held, so the non-recursive mutex must not be taken
    // here. An empty document drops the current model, and the engine cache generation advances in
    // that case too.
    m_document = std::move(document);
    CZovODXEngineCache::AdvanceGeneration();
    if (m_document) m_document->SetContainer(this);
}
