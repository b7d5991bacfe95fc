/*
 * Gives the tests a target for calls by name and by pointer. The table from ICalc::DispatchTable
 * ties names and ids to the virtual methods, and CCalc implements those as plain typed C++ that
 * returns a status code and writes results through pointers. CCalc names TestModule as its module,
 * which is where tests watch the lock count of living objects.
 */
#pragma once
// A small dual interface and its object, used by the layer's own tests: optional arguments with
// defaults, a plain [out] argument, strings and interfaces in and out, a byte pointer in.

#include <Zov/Com/ComObject.h>
#include <Zov/Com/Dispatch.h>

#include <string>

namespace ComTest {

using namespace Zov::Com;

inline ComModule& TestModule() {
    // One instance for the whole test program, since the function is inline; created on first use.
    static ComModule module;
    return module;
}

struct ICalc : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("0D1E2F30-4152-6374-8596-A7B8C9DAEBFC");
    static const DispTable& DispatchTable();
    virtual HRESULT Scale(double value, int32_t factor, uint32_t offset, double* result) = 0;
    virtual HRESULT Greet(BSTR name, BSTR* text) = 0;
    virtual HRESULT Check(double value, VARIANT_BOOL* ok) = 0;  // ok is a plain [out]
    virtual HRESULT Self(ICalc** self) = 0;
    virtual HRESULT Sum(unsigned char* bytes, int32_t count, uint32_t* total) = 0;
};

inline const DispTable& ICalc::DispatchTable() {
    // Defaults cover the last parameters before the result: factor 2 and offset 10, while value
    // stays required. Scale with 3 alone is thus 3*2+10 = 16.
    static constexpr DispDefault scaleDefaults[] = {DispDefault::Int(2), DispDefault::Int(10)};
    static constexpr DispDefault greetDefaults[] = {DispDefault::Text(u"world")};
    // The false for Check keeps its last pointer an argument the caller supplies; the other
    // methods return theirs as the result of the call.
    static constexpr DispMember members[] = {
        DispEntry<&ICalc::Scale>(u"Scale", 1, scaleDefaults),
        DispEntry<&ICalc::Greet>(u"Greet", 2, greetDefaults),
        DispEntry<&ICalc::Check, false>(u"Check", 7),
        DispEntry<&ICalc::Self>(u"Self", 4),
        DispEntry<&ICalc::Sum>(u"Sum", 5),
    };
    static const DispTable table{nullptr, members};
    return table;
}

class CCalc : public ComObjectRoot, public ICalc {
  public:
    using DefaultInterface = ICalc;
    static ComModule& ObjectModule() { return TestModule(); }
    ZOV_COM_DISPATCH_METHODS(ICalc)

    HRESULT Scale(double value, int32_t factor, uint32_t offset, double* result) override {
        if (!result) return E_POINTER;
        *result = value * factor + offset;
        return S_OK;
    }
    HRESULT Greet(BSTR name, BSTR* text) override {
        if (!text) return E_POINTER;
        *text = SysAllocString(u"hello " + std::u16string(BstrView(name)));
        return S_OK;
    }
    HRESULT Check(double value, VARIANT_BOOL* ok) override {
        if (!ok) return E_POINTER;
        *ok = value > 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Self(ICalc** self) override {
        if (!self) return E_POINTER;
        *self = this;
        // The caller gets a reference of its own and must release it.
        AddRef();
        return S_OK;
    }
    HRESULT Sum(unsigned char* bytes, int32_t count, uint32_t* total) override {
        if (!total) return E_POINTER;
        // Null bytes are accepted for a count of 0, giving a total of 0; a negative count is
        // refused before the loop.
        if ((!bytes && count != 0) || count < 0) return E_INVALIDARG;
        *total = 0;
        for (int32_t i = 0; i < count; ++i) *total += bytes[i];
        return S_OK;
    }
};

}  // namespace ComTest
