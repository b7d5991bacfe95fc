// Registration, class objects, creation through the registry and calls through IDispatch.
#include "DcTestSupport.h"

#include <Zov_DC/Computation.h>
#include <Zov_DC/Error.h>
#include <Zov_DC/Module.h>
#include <Zov_DC/ObjectPattern.h>

#include <Zov/Com/Registrar.h>
#include <Zov/Platform/Registry.h>

#include <fstream>

using namespace Zov::DC;

namespace {

// Drives the COM server through its exported entry points, with registry keys that show up as
// folders on disk. The registration tests call DllRegisterServer and read the resulting keys back
// through ReadDefault, both on full success and with a plain file blocking one key. The class
// object tests skip the registry and get factories straight from DllGetClassObject, watching
// DllCanUnloadNow. That answer is shared by the whole module, so a reference left over from one
// test would upset the next one that checks it.
const CLSID kErrorClass = MakeGuid("C4A2F143-5835-4371-AE50-76FCA2D2D245");

// Resolves the name to its DISPID first and invokes that, as a late-bound client would. If the
// lookup fails, its error is returned and the result stays untouched.
HRESULT CallNoArgs(IDispatch* object, const char16_t* name, Variant& result) {
    DISPID id = 0;
    OLECHAR* names[] = {const_cast<OLECHAR*>(name)};
    HRESULT hr = object->GetIDsOfNames(IUnknown::iid, names, 1, 0, &id);
    if (Failed(hr)) return hr;
    DISPPARAMS none;
    return object->Invoke(id, IUnknown::iid, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
}

std::u16string ReadDefault(const std::u16string& key) {
    Zov::Platform::RegistryKey k;
    std::u16string text;
    if (k.Open(std::u16string(kClassesRoot) + u"\\" + key) != Zov::Platform::RegistryStatus::Success) return u"<none>";
    if (k.QueryString(u"", text) != Zov::Platform::RegistryStatus::Success) return u"<no value>";
    return text;
}

}  // namespace

TEST(ServerRegistration, RegistersLooksUpCreatesCallsAndUnregisters) {
    DcTest::ScopedRegistry registry;
    ASSERT_EQ(DllRegisterServer(), S_OK);

    EXPECT_EQ(ReadDefault(u"Zov_DC.Error.1"), u"Error Class");
    // The program id without a version points to the versioned one through CurVer.
    EXPECT_EQ(ReadDefault(u"Zov_DC.Service\\CurVer"), u"Zov_DC.Service.1");
    EXPECT_EQ(ReadDefault(u"CLSID\\{C4A2F143-5835-4371-AE50-76FCA2D2D245}\\ProgID"), u"Zov_DC.Error.1");
    EXPECT_EQ(ReadDefault(u"AppID\\{8F318294-14F4-4C80-8DCB-A1F4F569F907}"), u"Zov_DC");
    Zov::Platform::RegistryKey inproc;
    ASSERT_EQ(inproc.Open(std::u16string(kClassesRoot) + u"\\CLSID\\{7779B0CB-F5CF-40CA-A435-BEBF625A2E4B}\\InprocServer32"),
              Zov::Platform::RegistryStatus::Success);
    std::u16string model;
    ASSERT_EQ(inproc.QueryString(u"ThreadingModel", model), Zov::Platform::RegistryStatus::Success);
    EXPECT_EQ(model, u"Apartment");

    CLSID clsid{};
    // Lookup by the unversioned program id must reach the same class as the versioned key checked
    // above.
    ASSERT_EQ(CLSIDFromProgID(u"Zov_DC.Error", &clsid), S_OK);
    EXPECT_EQ(clsid, kErrorClass);
    EXPECT_EQ(CLSIDFromProgID(u"Zov_DC.Nothing", &clsid), CO_E_CLASSSTRING);

    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(kErrorClass, nullptr, IDispatch::iid, reinterpret_cast<void**>(object.Out())), S_OK);
    Variant code;
    ASSERT_EQ(CallNoArgs(object.Get(), u"GetErrorCode", code), S_OK);
    EXPECT_EQ(code.vt, VT_I4);
    // A new error object already carries E_COMM_TIMEOUT as its code, before anything has been set
    // on it.
    EXPECT_EQ(code.lVal, E_COMM_TIMEOUT);
    Variant info;
    // The name is in lower case on purpose: the dispatch lookup must ignore case.
    ASSERT_EQ(CallNoArgs(object.Get(), u"getextendedinformation", info), S_OK);
    EXPECT_EQ(info.vt, VT_BSTR);
    EXPECT_EQ(BstrView(info.bstrVal), u"");
    object.Reset();

    // A data class by its program id, called through its own interface.
    ASSERT_EQ(CLSIDFromProgID(u"Zov_DC.ComputationScale", &clsid), S_OK);
    ComPtr<IComputationScale> scale;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, IComputationScale::iid, reinterpret_cast<void**>(scale.Out())), S_OK);
    ASSERT_EQ(scale->SetLimitLower(1.0), S_OK);
    ASSERT_EQ(scale->SetUseLimitLower(VARIANT_TRUE), S_OK);
    // Starts as true so that the false expected below can only come from the call: 0.5 lies under
    // the lower limit 1.0, which counts once its use flag is set.
    VARIANT_BOOL inside = VARIANT_TRUE;
    ASSERT_EQ(scale->IsValid(0.5, &inside), S_OK);
    EXPECT_EQ(inside, VARIANT_FALSE);
    ComPtr<IRationalCoefficientCollection> numerator;
    // No numerator was set on the scale, yet it hands out a collection object.
    ASSERT_EQ(scale->GetNumerator(numerator.Out()), S_OK);
    EXPECT_TRUE(numerator);
    scale.Reset();
    numerator.Reset();

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(ReadDefault(u"Zov_DC.Error.1"), u"<none>");
    EXPECT_EQ(ReadDefault(u"Zov_DC.ParamTableRow"), u"<none>");
    EXPECT_EQ(ReadDefault(u"CLSID\\{C4A2F143-5835-4371-AE50-76FCA2D2D245}"), u"<none>");
    EXPECT_EQ(ReadDefault(u"AppID\\{8F318294-14F4-4C80-8DCB-A1F4F569F907}"), u"<none>");
    // Unregistering takes away the server's own entries but must leave the parent keys, which
    // other servers share.
    EXPECT_TRUE(std::filesystem::is_directory(registry.ClassKey("clsid")));
    EXPECT_TRUE(std::filesystem::is_directory(registry.ClassKey("appid")));
    EXPECT_EQ(CoCreateInstance(kErrorClass, nullptr, IDispatch::iid, reinterpret_cast<void**>(object.Out())),
              REGDB_E_CLASSNOTREG);
}

TEST(ServerRegistration, AFailingClassStepStopsRegistrationAndKeepsTheStepsDoneBeforeIt) {
    // Registration is not rolled back on failure, so both the application id entries and the
    // classes already written are expected to remain.
    DcTest::ScopedRegistry registry;
    // A value that was there before, and a file where a late class's key folder would go.
    {
        // The inner scope ends the key object's life before registration writes to the same key.
        Zov::Platform::RegistryKey appid;
        ASSERT_EQ(appid.Create(std::u16string(kClassesRoot) + u"\\AppID\\Zov_DC.DLL"), Zov::Platform::RegistryStatus::Success);
        ASSERT_EQ(appid.SetString(u"AppID", u"old"), Zov::Platform::RegistryStatus::Success);
    }
    // A plain file under this name keeps the key's folder from being created, which makes that one
    // class step fail.
    std::ofstream(registry.ClassKey("zov_dc.paramtable.1")) << "blocker";

    EXPECT_TRUE(Failed(DllRegisterServer()));
    // The classes before the failing one stay registered, the ones after it are not written.
    EXPECT_EQ(ReadDefault(u"Zov_DC.Error.1"), u"Error Class");
    EXPECT_EQ(ReadDefault(u"CLSID\\{C4A2F143-5835-4371-AE50-76FCA2D2D245}"), u"Error Class");
    EXPECT_EQ(ReadDefault(u"Zov_DC.ParamTableRow.1"), u"<none>");
    EXPECT_EQ(ReadDefault(u"AppID\\{8F318294-14F4-4C80-8DCB-A1F4F569F907}"), u"Zov_DC");
    Zov::Platform::RegistryKey appid;
    ASSERT_EQ(appid.Open(std::u16string(kClassesRoot) + u"\\AppID\\Zov_DC.DLL"), Zov::Platform::RegistryStatus::Success);
    std::u16string value;
    ASSERT_EQ(appid.QueryString(u"AppID", value), Zov::Platform::RegistryStatus::Success);
    // The earlier "old" value is overwritten even though registration as a whole fails.
    EXPECT_EQ(value, u"{8F318294-14F4-4C80-8DCB-A1F4F569F907}");
}

TEST(ServerRegistration, AFailingApplicationIdStepDoesNotStopRegistration) {
    DcTest::ScopedRegistry registry;
    // The root folder has to exist first, because opening an ofstream does not create missing
    // folders.
    std::filesystem::create_directories(registry.ClassKey(""));
    // With a file in place of the AppID folder, no key below it can be created, while the class
    // keys are unaffected.
    std::ofstream(registry.ClassKey("appid")) << "blocker";

    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(ReadDefault(u"Zov_DC.Error.1"), u"Error Class");
    EXPECT_EQ(ReadDefault(u"Zov_DC.ParamTableRow"), u"ParamTableRow Class");
    EXPECT_EQ(ReadDefault(u"AppID\\{8F318294-14F4-4C80-8DCB-A1F4F569F907}"), u"<none>");
}

TEST(ServerClassObjects, LockCountFollowsObjectsAndClientHeldClassObjects) {
    // The baseline: this holds only if no earlier test in the process left an object or lock
    // behind.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    // A non-null start value, never dereferenced, so the null check after the call proves that the
    // failing call cleared the pointer.
    IUnknown* nothing = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(DllGetClassObject(MakeGuid("00000000-1111-2222-3333-444444444444"), IClassFactory::iid,
                                reinterpret_cast<void**>(&nothing)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(nothing, nullptr);
    nothing = reinterpret_cast<IUnknown*>(1);
    // A known class asked for an interface its class object lacks gives the same code as an
    // unknown class.
    EXPECT_EQ(DllGetClassObject(kErrorClass, IError::iid, reinterpret_cast<void**>(&nothing)), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(nothing, nullptr);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(kErrorClass, IClassFactory::iid, reinterpret_cast<void**>(factory.Out())), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ComPtr<IError> error;
    ASSERT_EQ(factory->CreateInstance(nullptr, IError::iid, reinterpret_cast<void**>(error.Out())), S_OK);
    factory.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the object
    ComPtr<IDispatch> second;
    // A second interface on the same object keeps it alive, so releasing the first one must not
    // let the module unload.
    ASSERT_EQ(error.As(second), S_OK);
    error.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    second.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ComPtr<IClassFactory> again;
    ASSERT_EQ(DllGetClassObject(kErrorClass, IClassFactory::iid, reinterpret_cast<void**>(again.Out())), S_OK);
    // The lock belongs to the module, not to this class object: it outlasts the Reset below and is
    // undone through a newly fetched class object.
    again->LockServer(1);
    again.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(DllGetClassObject(kErrorClass, IClassFactory::iid, reinterpret_cast<void**>(again.Out())), S_OK);
    again->LockServer(0);
    again.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ServerClassObjects, AggregatedCreationGivesTheInnerUnknown) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(kErrorClass, IClassFactory::iid, reinterpret_cast<void**>(factory.Out())), S_OK);
    ComPtr<IError> direct;
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory.Get());  // any non-null outer
    // With an outer object given, asking for IError instead of IUnknown is refused and the pointer
    // stays empty.
    EXPECT_EQ(factory->CreateInstance(outer, IError::iid, reinterpret_cast<void**>(direct.Out())), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(direct);
}
