#pragma once
// VARIANT with the types the automation interfaces of this system carry, and the conversions
// between them. Number texts are read and written without regard to the C locale.

#include <Zov/Com/Bstr.h>
#include <Zov/Com/ComTypes.h>

#include <cstdint>

namespace Zov::Com {

struct IUnknown;
struct IDispatch;

using VARTYPE = uint16_t;
enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    uint16_t reserved1 = 0, reserved2 = 0, reserved3 = 0;
    union {
        int64_t llVal;
        uint64_t ullVal;
        int32_t lVal;
        uint32_t ulVal;
        int16_t iVal;
        uint16_t uiVal;
        int8_t cVal;
        uint8_t bVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        uint8_t* pbVal;
        int64_t* pllVal;
        int32_t* plVal;
        uint32_t* pulVal;
        int16_t* piVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        void* byref;
    };
    VARIANT() : llVal(0) {}
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what the variant owns (string, interface reference) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// dst := deep copy of src (strings copied, interfaces AddRef'ed); dst is cleared first.
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// dst := src converted to `vt` (a by-reference src is read through its reference). Conversions:
// between the integer, floating, boolean types and BSTR (texts parsed and formatted as numbers,
// "True"/"False" for booleans), VT_EMPTY to any of them as zero / empty, VT_DISPATCH and
// VT_UNKNOWN between each other by QueryInterface. Out of range: DISP_E_OVERFLOW; anything
// else: DISP_E_TYPEMISMATCH. dst may be src.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t flags, VARTYPE vt);

// Owns one VARIANT.
class Variant : public VARIANT {
  public:
    Variant() = default;
    explicit Variant(int32_t v) { vt = VT_I4; lVal = v; }
    explicit Variant(uint32_t v) { vt = VT_UI4; ulVal = v; }
    explicit Variant(double v) { vt = VT_R8; dblVal = v; }
    static Variant Bool(bool v) {
        Variant r;
        r.vt = VT_BOOL;
        r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
        return r;
    }
    explicit Variant(std::u16string_view text) { vt = VT_BSTR; bstrVal = SysAllocString(text); }
    Variant(const Variant& other) : VARIANT() { VariantCopy(this, &other); }
    Variant& operator=(const Variant& other) {
        if (this != &other) VariantCopy(this, &other);
        return *this;
    }
    ~Variant() { VariantClear(this); }
};

}  // namespace Zov::Com
