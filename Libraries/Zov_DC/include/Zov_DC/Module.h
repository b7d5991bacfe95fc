#pragma once
// The server library's module: its lock count (objects alive, client-held class objects,
// LockServer) and its object map (every coclass with its ids, names and creator).

#include <Zov/Com/ComObject.h>
#include <Zov/Com/Registrar.h>

#include <span>
#include <string_view>

namespace Zov::DC {

using namespace Zov::Com;

ComModule& DcModule();

// Every object of the server locks the module from construction to destruction.
class DcObjectRoot : public ComObjectRoot {
  public:
    static ComModule& ObjectModule() { return DcModule(); }
};

inline constexpr GUID APPID_Zov_DC = MakeGuid("8F318294-14F4-4C80-8DCB-A1F4F569F907");

struct ObjectMapEntry {
    std::u16string_view name;      // coclass name: "Service"; program ids "Zov_DC.Service(.1)"
    CLSID clsid;
    bool apartment;                // registered threading model: Apartment, else Free
    InstanceCreator create;        // null while the class is not part of the server yet
};

std::span<const ObjectMapEntry> ObjectMap();

// The registration script of one coclass, for the module at `modulePath`.
RegistryKeyScript ClassScript(const ObjectMapEntry& entry, std::u16string_view modulePath);
RegistryKeyScript AppIdScript();

}  // namespace Zov::DC

// The exports of the server library.
extern "C" {
Zov::Com::HRESULT DllGetClassObject(Zov::Com::REFCLSID clsid, Zov::Com::REFIID riid, void** ppv);
Zov::Com::HRESULT DllCanUnloadNow();
Zov::Com::HRESULT DllRegisterServer();
Zov::Com::HRESULT DllUnregisterServer();
}
