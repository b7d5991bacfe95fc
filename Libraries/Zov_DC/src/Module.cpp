// The module: lock count, object map, class objects and the four exports.
#include <Zov_DC/Module.h>

#include <Zov_DC/Computation.h>
#include <Zov_DC/Cipher.h>
#include <Zov_DC/DC2Support.h>
#include <Zov_DC/DataCollection.h>
#include <Zov_DC/DataCollectionChannel.h>
#include <Zov_DC/DataTypes.h>
#include <Zov_DC/DiagLayer.h>
#include <Zov_DC/Error.h>
#include <Zov_DC/HeartBeatChannel.h>
#include <Zov_DC/ObjectPattern.h>
#include <Zov_DC/OdxFile.h>
#include <Zov_DC/OdxFileCompiler.h>
#include <Zov_DC/ParamDtc.h>
#include <Zov_DC/ParamMux.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/ParamValue.h>

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zov::DC {

// A function-local static is built on the first call, and C++ makes that construction happen once
// even when several threads arrive together. Every caller in the library shares this one module
// and so one lock count.
ComModule& DcModule() {
    static ComModule module;
    return module;
}

namespace {

// Turns a class into the plain function pointer that a table row can hold. Being constexpr, it
// lets the whole object table be a compile-time constant.
template <class C>
constexpr InstanceCreator Creator() {
    return &ComObject<C>::CreateInstance;
}

// A row's index is also its slot in ClassObjects::factories, so both follow the same order. The
// flag selects the threading model ClassScript writes: ParamMux alone is registered as Apartment,
// the other rows as Free. The names feed the ProgIDs and the GUIDs the class keys, so changing
// either breaks clients that look the class up by the old one.
constexpr ObjectMapEntry kObjects[] = {
    {u"DataCollection", MakeGuid("92BEF273-EA2B-4D16-948C-BA35B0A105E3"), false, Creator<CDataCollection>()},
    {u"DataCollectionChannel", MakeGuid("2462E2A2-58AD-4319-B0C5-FA68F857ED11"), false, Creator<CDataCollectionChannel>()},
    {u"Service", MakeGuid("6EAB9AFE-2B79-43DD-9A82-4C19DC95FAE3"), false, Creator<CService>()},
    {u"ElementID", MakeGuid("F63B24A7-9551-4E70-B566-93BBB0DF88E5"), false, Creator<CElementID>()},
    {u"OdxLoader", MakeGuid("1D5F3A88-3774-4E46-82EF-B10E3672FE20"), false, Creator<COdxLoader>()},
    {u"Error", MakeGuid("C4A2F143-5835-4371-AE50-76FCA2D2D245"), false, Creator<CError>()},
    {u"OdxFile", MakeGuid("1A25B144-EC6B-48B4-BE00-4447E9512F49"), false, Creator<COdxFile>()},
    {u"DiagLayerContainer", MakeGuid("6BC47100-DC75-4063-8B56-31FACAA057A1"), false, Creator<CDiagLayerContainer>()},
    {u"DiagLayer", MakeGuid("E9314704-F7A8-4D24-B992-FE501E4A066D"), false, Creator<CDiagLayer>()},
    {u"Param", MakeGuid("F1EAC9B6-FEE0-4716-88C6-10877B7F273F"), false, Creator<CParam>()},
    {u"Response", MakeGuid("1CDBBE7B-4970-4646-BF17-4FA285746378"), false, Creator<CResponse>()},
    {u"ParamStruct", MakeGuid("0C5836E9-F50F-4B4E-8BF4-22A3DA7A2E3A"), false, Creator<CParamStruct>()},
    {u"ParamValue", MakeGuid("467173F2-3593-4E2A-AFBA-F3A673C5B1A6"), false, Creator<CParamValue>()},
    {u"DataType", MakeGuid("87F27CF2-A42D-4241-BA2A-91A59C70C1B1"), false, Creator<CDataType>()},
    {u"DC2Support", MakeGuid("165B0A5C-FE87-4EEA-A661-2F4B3C4B5286"), false, Creator<CDC2Support>()},
    {u"ServiceConfigured", MakeGuid("DA6B2FA8-79D3-4962-B93B-5D976DB27CAD"), false, Creator<CServiceConfigured>()},
    {u"Protocol", MakeGuid("44E3EA3D-0B9C-448A-95F5-DFF3BADECC61"), false, Creator<CProtocol>()},
    {u"EcuSharedData", MakeGuid("70ADE6AC-9F61-44D4-B13D-353A51FC0E52"), false, Creator<CEcuSharedData>()},
    {u"FunctionalGroup", MakeGuid("DD21F08B-1848-4A91-BCC3-A6FCF72DF455"), false, Creator<CFunctionalGroup>()},
    {u"BaseVariant", MakeGuid("7DC12E25-5A6B-4268-A5C8-E547912EFBA8"), false, Creator<CBaseVariant>()},
    {u"EcuVariant", MakeGuid("3A308BD4-6CEA-4038-88E2-D88262EDF78A"), false, Creator<CEcuVariant>()},
    {u"ResponsePos", MakeGuid("FA6CEC7E-2CF9-4753-9728-FDC2B1521ED4"), false, Creator<CResponsePos>()},
    {u"ResponseNeg", MakeGuid("3283B21C-34FB-4880-A01C-E0B687435749"), false, Creator<CResponseNeg>()},
    {u"ParamField", MakeGuid("DF0ED369-4166-485E-8FC3-DE4602454527"), false, Creator<CParamField>()},
    {u"ParamFieldItem", MakeGuid("1851CB15-27DB-450B-8788-24B6730C278C"), false, Creator<CParamFieldItem>()},
    {u"ParamDTC", MakeGuid("351273BC-E279-4C12-B61C-D33EA0FBFACB"), false, Creator<CParamDTC>()},
    {u"ParamDTCDesc", MakeGuid("F3209702-2C23-4EFB-8687-EEB18B771AA8"), false, Creator<CParamDTCDesc>()},
    {u"DataTypeSimple", MakeGuid("C67B1A07-3A9D-4316-863E-4C8DBADEE3E2"), false, Creator<CDataTypeSimple>()},
    {u"DataTypeTextTable", MakeGuid("70F97E62-779E-4A13-858C-A7B961AE8FF8"), false, Creator<CDataTypeTextTable>()},
    {u"DataTypeRegion", MakeGuid("C46614A6-D107-4C47-99DE-ED93B2FEFCA4"), false, Creator<CDataTypeRegion>()},
    {u"OdxFileCompiler", MakeGuid("BDC43D39-26A1-45B4-AA9A-2C0121F7F1B5"), false, Creator<COdxFileCompiler>()},
    {u"ParamCom", MakeGuid("A083133A-6157-4308-9B0F-DF0A91FF24B4"), false, Creator<CParamCom>()},
    {u"ParamEnvDataDesc", MakeGuid("7FE2E550-02FD-4FB6-A8A0-081E1CA83C4D"), false, Creator<CParamEnvDataDesc>()},
    {u"ParamEnvData", MakeGuid("F7B9E265-2483-4474-A73B-F4B3976895F3"), false, Creator<CParamEnvData>()},
    {u"Cipher", MakeGuid("4C1A77A4-6262-463B-B243-18C746683740"), false, Creator<CCipher>()},
    {u"ParamMuxDesc", MakeGuid("535A543C-98CA-4EF9-93D3-AB67CA378BFB"), false, Creator<CParamMuxDesc>()},
    {u"ParamMux", MakeGuid("7779B0CB-F5CF-40CA-A435-BEBF625A2E4B"), true, Creator<CParamMux>()},
    {u"HeartBeatChannel", MakeGuid("884FEE4F-82BB-419E-AF6B-8E075C7C828E"), false, Creator<CHeartBeatChannel>()},
    {u"RationalCoefficientCollection", MakeGuid("CB36A05A-FFDC-4EDF-8290-4FC967FEE16E"), false, Creator<CRationalCoefficientCollection>()},
    {u"ComputationScale", MakeGuid("1CEF785C-545E-4085-B5FB-BC80A0370240"), false, Creator<CComputationScale>()},
    {u"ComputationMethod", MakeGuid("FA248C63-DA68-42E1-B15B-9E51A5BC0A44"), false, Creator<CComputationMethod>()},
    {u"ParamTable", MakeGuid("B4F6325A-3953-43E6-A3C8-FCD562871003"), false, Creator<CParamTable>()},
    {u"ParamTableRow", MakeGuid("B22B5BB5-D178-4BA8-A847-A22A3CAE5075"), false, Creator<CParamTableRow>()},
};
// Catches a row lost or added by accident; a deliberate change to the table has to change this
// number as well.
static_assert(std::size(kObjects) == 43);

// Class objects, made on first request and kept until the library goes.
struct ClassObjects {
    // Guards the slots in factories: DllGetClassObject holds it while it tests, fills and uses
    // one.
    std::mutex lock;
    // One slot per row of kObjects, null until that class is first requested.
    std::array<IClassFactory*, std::size(kObjects)> factories{};
    // Gives back the single reference the map took when it stored each class object. A client that
    // still holds its own reference keeps that object's count above zero.
    ~ClassObjects() {
        for (IClassFactory*& f : factories)
            if (f) std::exchange(f, nullptr)->Release();
    }
};
ClassObjects& Classes() {
    static ClassObjects classes;
    return classes;
}

// Finds the library's own file by asking the dynamic loader which image contains one of its
// exported functions. An empty result means the loader could not tell, and DllRegisterServer then
// stops before it writes anything.
std::u16string ModulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&DllRegisterServer), &info) || !info.dli_fname) return {};
    std::error_code ec;
    // Registration should name the real file by a full path, so symbolic links and relative parts
    // are resolved. If that fails, the name the loader reported is used as it stands.
    const auto path = std::filesystem::canonical(info.dli_fname, ec);
    const std::string text = ec ? std::string(info.dli_fname) : path.string();
    return std::u16string(text.begin(), text.end());
}

}  // namespace

std::span<const ObjectMapEntry> ObjectMap() { return kObjects; }

// Describes the application id's keys for both registration and removal, so the two work on the
// same names. The AppID root is marked Never because other applications keep their entries under
// it; the two subkeys belong to this library.
RegistryKeyScript AppIdScript() {
    const std::u16string appId = FormatGuid(APPID_Zov_DC);
    RegistryKeyScript root{u"AppID", std::nullopt, {}, RegistryKeyScript::Removal::Never, {}};
    root.subkeys.push_back({appId, u"Zov_DC", {}, RegistryKeyScript::Removal::Normal, {}});
    // This key is named after the module and leads from there to the application id, while the key
    // above is the id itself.
    root.subkeys.push_back({u"Zov_DC.DLL", std::nullopt, {{u"AppID", appId}}, RegistryKeyScript::Removal::Normal, {}});
    return root;
}

// Builds the registry tree of one class without touching the registry. For the row Cipher the
// names come out as "Zov_DC.Cipher.1" for the versioned ProgID, "Zov_DC.Cipher" for the
// independent one and "Cipher Class" for the description. DllRegisterServer and
// DllUnregisterServer both go through here, so a key added here is also covered on removal.
RegistryKeyScript ClassScript(const ObjectMapEntry& entry, std::u16string_view modulePath) {
    using Removal = RegistryKeyScript::Removal;
    const std::u16string clsid = FormatGuid(entry.clsid);
    const std::u16string description = std::u16string(entry.name) + u" Class";
    const std::u16string progId = u"Zov_DC." + std::u16string(entry.name);
    const std::u16string versioned = progId + u".1";

    RegistryKeyScript script{u"", std::nullopt, {}, Removal::Never, {}};  // the class root itself
    RegistryKeyScript versionedKey{versioned, description, {}, Removal::Normal, {}};
    versionedKey.subkeys.push_back({u"CLSID", clsid, {}, Removal::Normal, {}});
    RegistryKeyScript independentKey{progId, description, {}, Removal::Normal, {}};
    independentKey.subkeys.push_back({u"CLSID", clsid, {}, Removal::Normal, {}});
    // CurVer leads from the independent name to the versioned one, so a client that asks for
    // "Zov_DC.Cipher" can find out which version is current.
    independentKey.subkeys.push_back({u"CurVer", versioned, {}, Removal::Normal, {}});

    // The class key carries the link to the AppID that AppIdScript describes, and its ProgID
    // subkeys point back to the two names above, so a lookup works in either direction.
    RegistryKeyScript classKey{clsid, description, {{u"AppID", FormatGuid(APPID_Zov_DC)}}, Removal::Force, {}};
    classKey.subkeys.push_back({u"ProgID", versioned, {}, Removal::Normal, {}});
    classKey.subkeys.push_back({u"VersionIndependentProgID", progId, {}, Removal::Normal, {}});
    classKey.subkeys.push_back({u"Programmable", std::nullopt, {}, Removal::Force, {}});
    // COM finds the library through this value. Only registration needs the real path; removal
    // passes an empty one, as the key names do not depend on it.
    classKey.subkeys.push_back({u"InprocServer32", std::u16string(modulePath),
                                {{u"ThreadingModel", entry.apartment ? u"Apartment" : u"Free"}}, Removal::Normal, {}});
    classKey.subkeys.push_back({u"TypeLib", FormatGuid(LIBID_Zov_DC), {}, Removal::Normal, {}});
    // CLSID is shared by all registered classes, hence Never: only the class's own key below it
    // may be removed.
    RegistryKeyScript clsidRoot{u"CLSID", std::nullopt, {}, Removal::Never, {}};
    clsidRoot.subkeys.push_back(std::move(classKey));

    script.subkeys.push_back(std::move(versionedKey));
    script.subkeys.push_back(std::move(independentKey));
    script.subkeys.push_back(std::move(clsidRoot));
    return script;
}

}  // namespace Zov::DC

using namespace Zov::DC;

// Hands out the class object for a CLSID, making it on the first request and reusing it
// afterwards. The output pointer is cleared before the search, so an unknown class leaves null
// there rather than an old value.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (size_t i = 0; i < std::size(kObjects); ++i) {
        // A row without a creator is passed over like a row with another CLSID, and the search
        // then ends in CLASS_E_CLASSNOTAVAILABLE.
        if (kObjects[i].clsid != clsid || !kObjects[i].create) continue;
        ClassObjects& classes = Classes();
        // Held from the null test to the end of QueryInterface. Without it two threads could both
        // find the slot empty and each make a class object, and one of them would be lost.
        std::lock_guard guard(classes.lock);
        // A reference to the slot, not a copy, so the assignment below is what stores the new
        // class object.
        IClassFactory*& factory = classes.factories[i];
        if (!factory) {
            auto* made = new (std::nothrow) ClassFactory(DcModule(), kObjects[i].create);
            // The slot is still null here, so a later request tries again.
            if (!made) return E_OUTOFMEMORY;
            made->AddRef();  // the map's own reference
            factory = made;
        }
        // A class object that does not have the interface is as good as no class object.
        return Succeeded(factory->QueryInterface(riid, ppv)) ? S_OK : CLASS_E_CLASSNOTAVAILABLE;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Asks the lock count alone; the class objects cached in ClassObjects are not looked at here.
extern "C" HRESULT DllCanUnloadNow() { return DcModule().LockCount() > 0 ? S_FALSE : S_OK; }

extern "C" HRESULT DllRegisterServer() {
    const std::u16string module = ModulePath();
    if (module.empty()) return SELFREG_E_CLASS;
    // Each script is one step: a step that fails takes back its own writes, steps done before it
    // stay. The application id's step is not checked.
    const auto runStep = [](const RegistryKeyScript& script) {
        // A fresh Registrar per script keeps the steps apart: what one step commits is out of
        // reach of a later step's failure.
        Registrar step;
        const HRESULT hr = step.Register(script);
        if (Succeeded(hr)) step.Commit();
        return hr;
    };
    runStep(AppIdScript());
    for (const ObjectMapEntry& entry : kObjects) {
        const HRESULT hr = runStep(ClassScript(entry, module));
        // Stops at the first class that fails. If the tenth row fails, the nine before it stay
        // registered and the rest are never tried.
        if (Failed(hr)) return hr;
    }
    return S_OK;
}

extern "C" HRESULT DllUnregisterServer() {
    // One Registrar spans the whole removal, unlike registration with one per step, and Commit is
    // reached only after every class went through.
    Registrar registrar;
    // The result is not checked, as in registration, so a missing application id does not keep the
    // classes from being removed.
    registrar.Unregister(AppIdScript());
    for (const ObjectMapEntry& entry : kObjects) {
        const HRESULT hr = registrar.Unregister(ClassScript(entry, u""));
        if (Failed(hr)) return hr;
    }
    registrar.Commit();
    return S_OK;
}
