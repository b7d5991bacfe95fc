#pragma once
// The ODX file object: loads one database file through the ODX reader (plain or binary, or
// encrypted with the caller's key), builds the layer container's object
// tree from it and records every file the database needed: the reader's further files, the
// schema the document names and the schemas that one includes.

#include <Zov_DC/DiagLayer.h>
#include <Zov_DC/ServiceInterfaces.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace Zov::DC {

// What one load leaves in a file object.
struct OdxFileState {
    std::u16string fileName;
    ComPtr<IDiagLayerContainer> container;
    std::vector<std::u16string> requiredFiles;
};

// The key of a load with the caller's key, taken to the reader as it comes: the reader, not this
// object, refuses bytes that cannot be an AES key (none, or a length other than 16, 24 or 32).
struct CallerKey {
    const unsigned char* bytes = nullptr;
    unsigned length = 0;
};

// One load: without `key` the file is read as it is (an XML document, or a binary container by
// its extension), else decrypted with the caller's key. Replaces `state` wholly; a failure is an error
// object in *ppError (which must be null on entry).
void LoadOdxFile(OdxFileState& state, const std::u16string& fileName, const std::optional<CallerKey>& key,
                 bool textTableMapping, IError** ppError);

// The folder of a file name: its text before the last '/' or '\', empty without one.
std::u16string FolderOf(std::u16string_view fileName);

// Appends `schemaFile` (named relative to `folder`) and, depth first, every schema it includes to
// `list`, each as the folder, `separator` and the location. A location outside the folder is
// neither listed nor read; a schema reached again is listed again but not read again, so schemas
// that include each other end the walk.
void AddSchemaFiles(std::vector<std::u16string>& list, const std::u16string& schemaFile, const std::u16string& folder,
                    char16_t separator = u'/');

template <class I>
class IOdxFileImpl : public IOdxLoaderImpl<I, NoModel> {
  public:
    HRESULT GetDiagLayerContainer(IDiagLayerContainer** pp) override {
        if (!pp) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *pp = nullptr;
        return m_state.container.CopyTo(pp);
    }
    HRESULT GetFileName(BSTR* p) override {
        std::lock_guard guard(this->m_lock);
        return Detail::CopyOut(m_state.fileName, p);
    }
    HRESULT LoadFile(BSTR fileName, IError** ppError) override { return LoadAny(fileName, std::nullopt, ppError); }
    HRESULT LoadFileEncrypted(BSTR fileName, unsigned char* key, LONG size, IError** ppError) override {
        if (!ppError) return E_POINTER;
        if (size < 0 || size > kMaxKeyBytes) return E_INVALIDARG;
        return LoadAny(fileName, CallerKey{key, static_cast<unsigned>(size)}, ppError);
    }
    HRESULT SetGenerateTexttableMapping(VARIANT_BOOL on, IError** ppError) override {
        if (!ppError) return E_POINTER;
        m_textTableMapping = on != 0;
        return S_OK;
    }

    // The files the last successful load needed, in the order found (duplicates kept).
    std::vector<std::u16string> RequiredFiles() const {
        std::lock_guard guard(this->m_lock);
        return m_state.requiredFiles;
    }
    virtual void AddSchemaFile(const std::u16string& schemaFile, const std::u16string& folder) {
        std::lock_guard guard(this->m_lock);
        AddSchemaFiles(m_state.requiredFiles, schemaFile, folder);
    }

  private:
    // The longest key a caller may pass: AES-256's.
    static constexpr LONG kMaxKeyBytes = 32;

    HRESULT LoadAny(BSTR fileName, const std::optional<CallerKey>& key, IError** ppError) {
        if (!ppError) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        // The caller's slot is only written on failure: whatever it held on entry says nothing
        // about this load.
        IError* error = nullptr;
        LoadOdxFile(m_state, std::u16string(BstrView(fileName)), key, m_textTableMapping, &error);
        if (error) *ppError = error;
        return S_OK;
    }

  protected:
    OdxFileState m_state;
    std::atomic<bool> m_textTableMapping{false};
};

class COdxFile : public IOdxFileImpl<IOdxFile> {
  public:
    ZOV_COM_DISPATCH_METHODS(IOdxFile)
};

COdxFile* CreateOdxFileObject();

}  // namespace Zov::DC
