/*
 * Writes and removes trees of registry keys below the class root, and turns a class id into an
 * object through the library path registered there. Registrar notes an undo step before it changes
 * a value in an existing key and after it creates a key. A failed Register does not undo anything
 * itself; that happens in Rollback or the destructor, and Commit must come first to keep the
 * result. CoCreateInstance passes through CoGetClassObject and ClassObjectEntry to the library's
 * factory, and loaded libraries are shared process-wide behind one lock.
 */
#include <Zov/Com/Registrar.h>

#include <Zov/Platform/Registry.h>

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace Zov::Com {

using Zov::Platform::RegistryAccess;
using Zov::Platform::RegistryKey;
using Zov::Platform::RegistryStatus;

namespace {

HRESULT FromStatus(RegistryStatus status) { return HresultFromWin32(static_cast<uint32_t>(status)); }

std::u16string Join(const std::u16string& parent, const std::u16string& name) {
    return parent.empty() ? name : parent + u"\\" + name;
}

bool KeyExists(const std::u16string& path) {
    RegistryKey key;
    return key.Open(path) == RegistryStatus::Success;
}

}  // namespace

HRESULT DeleteRegistryTree(const std::u16string& path) {
    RegistryKey key;
    const RegistryStatus status = key.Open(path, RegistryAccess::ReadWrite);
    if (status == RegistryStatus::FileNotFound) return S_OK;
    if (status != RegistryStatus::Success) return FromStatus(status);
    // The registry keeps a key and its subkeys as one folder tree.
    std::error_code ec;
    // The error_code overload reports failure without throwing; whatever the cause, the caller
    // sees AccessDenied.
    std::filesystem::remove_all(key.Folder(), ec);
    return ec ? FromStatus(RegistryStatus::AccessDenied) : S_OK;
}

// After Commit the undo list is empty, so this changes nothing.
Registrar::~Registrar() { Rollback(); }

void Registrar::Rollback() {
    // Newest step first, so the oldest saved value is written last: if a value went from "a" to
    // "b" to "c", undoing restores "b" and then "a".
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
        if (it->keyCreated) {
            DeleteRegistryTree(it->key);
            continue;
        }
        RegistryKey key;
        // A key that cannot be opened is skipped so that the remaining steps are still undone.
        if (key.Open(it->key, RegistryAccess::ReadWrite) != RegistryStatus::Success) continue;
        if (it->previousText) key.SetString(it->valueName, *it->previousText);
        else if (it->previousDword) key.SetDword(it->valueName, *it->previousDword);
        else key.DeleteValue(it->valueName);
    }
    undo_.clear();
}

HRESULT Registrar::Register(const RegistryKeyScript& script) { return RegisterUnder(kClassesRoot, script); }

HRESULT Registrar::SetValue(const std::u16string& path, bool keyCreated, const std::u16string& name,
                            const std::u16string& text) {
    RegistryKey key;
    RegistryStatus status = key.Open(path, RegistryAccess::ReadWrite);
    if (status != RegistryStatus::Success) return FromStatus(status);
    // Values in a key created by this run need no step of their own, since undoing the creation
    // deletes the whole key.
    if (!keyCreated) {
        // Remember what the value was, to put it back on failure.
        UndoStep step{path, false, name, std::nullopt, std::nullopt};
        std::u16string text0;
        uint32_t dword0 = 0;
        if (key.QueryString(name, text0) == RegistryStatus::Success) step.previousText = text0;
        else if (key.QueryDword(name, dword0) == RegistryStatus::Success) step.previousDword = dword0;
        undo_.push_back(std::move(step));
    }
    status = key.SetString(name, text);
    return FromStatus(status);
}

HRESULT Registrar::RegisterUnder(const std::u16string& parent, const RegistryKeyScript& script) {
    const std::u16string path = Join(parent, script.name);
    if (script.removal == RegistryKeyScript::Removal::Force) {
        // A force-removed key is written afresh.
        const HRESULT hr = KeyExists(path) ? DeleteRegistryTree(path) : S_OK;
        if (Failed(hr)) return hr;
    }
    RegistryKey key;
    bool created = false;
    const RegistryStatus status = key.Create(path, &created);
    if (status != RegistryStatus::Success) return FromStatus(status);
    // Recorded before any value or subkey is written, so a failure further down still removes the
    // key.
    if (created) undo_.push_back(UndoStep{path, true, {}, std::nullopt, std::nullopt});
    key.Close();
    if (script.defaultValue) {
        const HRESULT hr = SetValue(path, created, u"", *script.defaultValue);
        if (Failed(hr)) return hr;
    }
    for (const auto& [name, text] : script.values) {
        const HRESULT hr = SetValue(path, created, name, text);
        if (Failed(hr)) return hr;
    }
    // Parents are created before their subkeys, so the reverse order of Rollback reaches the
    // subkeys first.
    for (const RegistryKeyScript& sub : script.subkeys) {
        const HRESULT hr = RegisterUnder(path, sub);
        if (Failed(hr)) return hr;
    }
    return S_OK;
}

HRESULT Registrar::Unregister(const RegistryKeyScript& script) { return UnregisterUnder(kClassesRoot, script); }

HRESULT Registrar::UnregisterUnder(const std::u16string& parent, const RegistryKeyScript& script) {
    const std::u16string path = Join(parent, script.name);
    // The whole tree goes at once, so the script's values and subkeys are not looked at.
    if (script.removal == RegistryKeyScript::Removal::Force) return DeleteRegistryTree(path);
    if (!KeyExists(path)) return S_OK;
    // Subkeys go first, because the key itself is removed only once nothing is left below it.
    for (const RegistryKeyScript& sub : script.subkeys) {
        const HRESULT hr = UnregisterUnder(path, sub);
        if (Failed(hr)) return hr;
    }
    // Checked after the subkeys, so a shared root stays, with its values, while the script's
    // entries below it are still removed.
    if (script.removal == RegistryKeyScript::Removal::Never) return S_OK;
    RegistryKey key;
    if (key.Open(path, RegistryAccess::ReadWrite) == RegistryStatus::Success) {
        if (script.defaultValue) key.DeleteValue(u"");
        for (const auto& value : script.values) key.DeleteValue(value.first);
    }
    key.Close();
    // A key that still holds subkeys of others stays.
    const RegistryStatus status = RegistryKey::DeleteKey(path);
    // A key that is already gone or has to stay counts as done, so unregistering can be repeated.
    if (status != RegistryStatus::Success && status != RegistryStatus::FileNotFound &&
        status != RegistryStatus::AccessDenied)
        return FromStatus(status);
    return S_OK;
}

HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = GUID_NULL;
    // A backslash would make the program id a path to some deeper key. A plain id such as Demo.App
    // is looked up at SOFTWARE\Classes\Demo.App\CLSID.
    if (progId.empty() || progId.find(u'\\') != std::u16string_view::npos) return CO_E_CLASSSTRING;
    RegistryKey key;
    if (key.Open(Join(kClassesRoot, Join(std::u16string(progId), u"CLSID"))) != RegistryStatus::Success)
        return CO_E_CLASSSTRING;
    std::u16string text;
    if (key.QueryString(u"", text) != RegistryStatus::Success) return CO_E_CLASSSTRING;
    const auto id = ParseGuid(text);
    if (!id) return CO_E_CLASSSTRING;
    *clsid = *id;
    return S_OK;
}

namespace {

// Server libraries loaded by path, kept for the life of the process.
std::mutex g_librariesLock;
std::map<std::string, void*>& Libraries() {
    static std::map<std::string, void*> libraries;
    return libraries;
}

// Finds the DllGetClassObject export of the library registered for a class. A missing or empty
// registration, a library that cannot be loaded and a missing export each give a different error
// code.
HRESULT ClassObjectEntry(REFCLSID clsid, DllGetClassObjectFunction& entry) {
    RegistryKey key;
    const std::u16string path = Join(kClassesRoot, u"CLSID\\" + FormatGuid(clsid) + u"\\InprocServer32");
    if (key.Open(path) != RegistryStatus::Success) return REGDB_E_CLASSNOTREG;
    std::u16string module;
    if (key.QueryString(u"", module) != RegistryStatus::Success || module.empty()) return REGDB_E_CLASSNOTREG;
    std::string file;
    for (char16_t c : module) {
        if (c > 0x7F) return CO_E_DLLNOTFOUND;  // our build paths are ASCII; refuse the rest
        file += static_cast<char>(c);
    }
    // dlopen would look for a bare file name along the library search path, so only absolute paths
    // are accepted.
    if (!std::filesystem::path(file).is_absolute()) return CO_E_DLLNOTFOUND;
    // Held across both lookup and load, so two threads asking for the same file cannot both find
    // the slot empty and load it twice.
    std::lock_guard guard(g_librariesLock);
    void*& handle = Libraries()[file];
    if (!handle) handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // The lookup above inserted an empty slot for this path; it is removed so that failed
        // paths do not pile up, and a later call tries to load again.
        Libraries().erase(file);
        return CO_E_DLLNOTFOUND;
    }
    entry = reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
    return entry ? S_OK : CO_E_ERRORINDLL;
}

}  // namespace

// The library's own result is returned unchanged, so a class it does not serve is reported in its
// own terms.
HRESULT CoGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    DllGetClassObjectFunction entry = nullptr;
    const HRESULT hr = ClassObjectEntry(clsid, entry);
    if (Failed(hr)) return hr;
    return entry(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, IClassFactory::iid, reinterpret_cast<void**>(&factory));
    if (Failed(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    // The factory is needed only for this one creation, so its reference is dropped whether or not
    // an object was made.
    factory->Release();
    return hr;
}

}  // namespace Zov::Com
