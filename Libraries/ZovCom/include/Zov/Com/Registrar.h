#pragma once
// Registration of servers in the settings registry, and the client's side: a program id's class
// id and the creation of an object of a registered class.
//
// The class root (the original platform's HKEY_CLASSES_ROOT) is the key "SOFTWARE\Classes" of the
// file-backed settings registry. A server describes its entries as key scripts; registering
// writes them and undoes what it wrote when a step fails, so a failed registration leaves the
// registry as it found it.

#include <Zov/Com/ComTypes.h>
#include <Zov/Com/Unknown.h>

#include <optional>
#include <string>
#include <vector>

namespace Zov::Com {

inline constexpr char16_t kClassesRoot[] = u"SOFTWARE\\Classes";

struct RegistryKeyScript {
    enum class Removal {
        Normal,  // removed on unregistration when nothing else is left in it
        Never,   // shared roots ("CLSID", "AppID"): never removed
        Force,   // removed with everything below it
    };
    std::u16string name;
    std::optional<std::u16string> defaultValue;
    std::vector<std::pair<std::u16string, std::u16string>> values;  // named string values
    Removal removal = Removal::Normal;
    std::vector<RegistryKeyScript> subkeys;
};

// One registration run. Steps done are undone by Rollback, or by the destructor unless Commit
// was called.
class Registrar {
  public:
    Registrar() = default;
    Registrar(const Registrar&) = delete;
    Registrar& operator=(const Registrar&) = delete;
    ~Registrar();

    // Writes a script below the class root; the first failure is returned (as a result code
    // from the registry status) and nothing more is written.
    HRESULT Register(const RegistryKeyScript& script);
    // Removes a script's keys as its removal marks say; keys and values that are missing are
    // no failure.
    HRESULT Unregister(const RegistryKeyScript& script);

    void Commit() { undo_.clear(); }
    void Rollback();

  private:
    struct UndoStep {
        std::u16string key;
        bool keyCreated = false;        // delete the whole key
        std::u16string valueName;       // else restore this value
        std::optional<std::u16string> previousText;
        std::optional<uint32_t> previousDword;
    };
    HRESULT RegisterUnder(const std::u16string& parent, const RegistryKeyScript& script);
    HRESULT SetValue(const std::u16string& key, bool keyCreated, const std::u16string& name,
                     const std::u16string& text);
    HRESULT UnregisterUnder(const std::u16string& parent, const RegistryKeyScript& script);

    std::vector<UndoStep> undo_;
};

// Deletes a key with everything below it; a missing key is no failure.
HRESULT DeleteRegistryTree(const std::u16string& path);

// The class id registered for a program id ("<root>\<progid>\CLSID"); CO_E_CLASSSTRING when
// there is none.
HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid);

// Creates an object of a registered in-process class: loads the library that
// "<root>\CLSID\{id}\InprocServer32" names (an absolute path), asks its DllGetClassObject for the
// class factory and has it create the object. Libraries stay loaded for the life of the process.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv);
// The class factory of a registered in-process class, as above.
HRESULT CoGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// The signatures of a server library's exports.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();

}  // namespace Zov::Com
