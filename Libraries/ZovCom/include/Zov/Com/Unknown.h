#pragma once
// The base interfaces: IUnknown (identity and reference counting), IDispatch (late-bound calls
// by name and dispatch id) and IClassFactory (instance creation), laid out as pure abstract
// classes so every object's table of virtual functions starts with the same slots.
//
// Every interface names its id (`iid`) and its base interface (`Base`), which QueryInterface
// walks to answer for base interfaces too.

#include <Zov/Com/Bstr.h>
#include <Zov/Com/ComTypes.h>
#include <Zov/Com/Variant.h>

namespace Zov::Com {

struct IUnknown {
    static constexpr IID iid = MakeGuid("00000000-0000-0000-C000-000000000046");
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};

// Arguments of IDispatch::Invoke, in the original order: the last argument first.
struct DISPPARAMS {
    VARIANTARG* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

struct EXCEPINFO {
    uint16_t wCode = 0;
    uint16_t wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    uint32_t dwHelpContext = 0;
    void* pvReserved = nullptr;
    void* pfnDeferredFillIn = nullptr;
    SCODE scode = 0;
};

constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr DISPID DISPID_UNKNOWN = -1;

// No type information objects are handed out: the dispatch tables are compiled in, and
// GetTypeInfoCount answers 0.
struct ITypeInfo;

struct IDispatch : IUnknown {
    using Base = IUnknown;
    static constexpr IID iid = MakeGuid("00020400-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeInfoCount(uint32_t* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, OLECHAR** rgszNames, uint32_t cNames, LCID lcid,
                                  DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, uint32_t* puArgErr) = 0;

  protected:
    ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
    using Base = IUnknown;
    static constexpr IID iid = MakeGuid("00000001-0000-0000-C000-000000000046");
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(int32_t fLock) = 0;

  protected:
    ~IClassFactory() = default;
};

// The id of interface I.
template <class I>
constexpr const IID& IidOf() {
    return I::iid;
}

// QueryInterface along an interface chain: `object` as I (or one of I's bases) when `riid` names it.
template <class I>
void* FindInterfaceChain(I* object, REFIID riid) {
    if (riid == I::iid) return object;
    if constexpr (requires { typename I::Base; }) {
        return FindInterfaceChain<typename I::Base>(object, riid);
    } else {
        return nullptr;
    }
}

}  // namespace Zov::Com
