/*
 * Manages what a tagged value owns, a string allocation or an interface reference, and converts
 * between types; anything flagged as by reference is borrowed and not freed here. A conversion
 * first reduces the source to a Scalar through Read, then ToReal, ToInteger or FormatNumber derive
 * the target from that one form, so no code is needed per pair of types. Destinations are replaced
 * last, once the new value is complete, so a failed copy or conversion leaves them as they were.
 */
#include <Zov/Com/Unknown.h>
#include <Zov/Com/Variant.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Zov::Com {

// Overwrites the value without releasing it, so it suits raw storage or a value already released;
// on one that owns a string it would leak the string.
void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!(v->vt & VT_BYREF)) {
        switch (v->vt) {
            case VT_BSTR: SysFreeString(v->bstrVal); break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                if (v->punkVal) v->punkVal->Release();
                break;
            default: break;
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    if (dst == src) return S_OK;
    // Flat copy, enough for numbers and for by-reference values, which then share one target.
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt == VT_BSTR && src->bstrVal) {
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
            src->punkVal->AddRef();
        }
    }
    // The old content goes only now: running out of memory above leaves dst unchanged, and src is
    // not read again after this release, which may destroy what it lived in.
    VariantClear(dst);
    *dst = copy;
    return S_OK;
}

namespace {

// A source value reduced to one of a few kinds.
struct Scalar {
    // kind tells which of the fields below holds the value. It starts as Invalid, so a type that
    // Read has no case for is refused without further code.
    enum class Kind { Empty, Signed, Unsigned, Real, Bool, Text, Interface, Invalid } kind = Kind::Invalid;
    int64_t s = 0;
    uint64_t u = 0;
    double d = 0.0;
    bool b = false;
    // Borrowed from the source VARIANT, like unknown below: valid only until that is cleared or
    // its string freed.
    std::u16string_view text;
    IUnknown* unknown = nullptr;
};

Scalar Read(const VARIANT& v) {
    Scalar r;
    const bool ref = (v.vt & VT_BYREF) != 0;
    if (ref && !v.byref) return r;
    const VARTYPE type = v.vt & VT_TYPEMASK;
    // A VARIANT inside a VARIANT is read by reference only; a direct VT_VARIANT falls to the
    // default case and stays Invalid.
    if (ref && type == VT_VARIANT) return Read(*v.pvarVal);
    // Picks the value in the union or the one behind the pointer; the pointer type given in each
    // case fixes how many bytes are read there.
    auto as = [&](auto direct, auto* indirect) { return ref ? *indirect : direct; };
    switch (type) {
        case VT_EMPTY: r.kind = Scalar::Kind::Empty; break;
        case VT_I1: r.kind = Scalar::Kind::Signed; r.s = as(v.cVal, static_cast<int8_t*>(v.byref)); break;
        case VT_I2: r.kind = Scalar::Kind::Signed; r.s = as(v.iVal, v.piVal); break;
        case VT_I4:
        case VT_INT: r.kind = Scalar::Kind::Signed; r.s = as(v.lVal, v.plVal); break;
        case VT_I8: r.kind = Scalar::Kind::Signed; r.s = as(v.llVal, static_cast<int64_t*>(v.byref)); break;
        case VT_UI1: r.kind = Scalar::Kind::Unsigned; r.u = as(v.bVal, static_cast<uint8_t*>(v.byref)); break;
        case VT_UI2: r.kind = Scalar::Kind::Unsigned; r.u = as(v.uiVal, static_cast<uint16_t*>(v.byref)); break;
        case VT_UI4:
        case VT_UINT: r.kind = Scalar::Kind::Unsigned; r.u = as(v.ulVal, v.pulVal); break;
        case VT_UI8: r.kind = Scalar::Kind::Unsigned; r.u = as(v.ullVal, static_cast<uint64_t*>(v.byref)); break;
        case VT_R4: r.kind = Scalar::Kind::Real; r.d = as(v.fltVal, static_cast<float*>(v.byref)); break;
        case VT_R8: r.kind = Scalar::Kind::Real; r.d = as(v.dblVal, v.pdblVal); break;
        case VT_BOOL: r.kind = Scalar::Kind::Bool; r.b = as(v.boolVal, v.pboolVal) != 0; break;
        case VT_BSTR: r.kind = Scalar::Kind::Text; r.text = BstrView(as(v.bstrVal, v.pbstrVal)); break;
        case VT_DISPATCH:
        case VT_UNKNOWN: r.kind = Scalar::Kind::Interface; r.unknown = as(v.punkVal, v.ppunkVal); break;
        default: break;
    }
    return r;
}

// A number text, read without the C locale: optional blanks around, a decimal number.
bool ParseNumber(std::u16string_view text, double& out) {
    std::string narrow;
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        narrow += static_cast<char>(c);
    }
    // Only spaces and tabs are trimmed: "  12.75 " gives b = 2, e = 6 and a view of 5 characters.
    // Blank or empty text is no number, though an Empty value converts to 0.
    size_t b = narrow.find_first_not_of(" \t");
    size_t e = narrow.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    std::string_view s(narrow.data() + b, e - b + 1);
    // from_chars accepts a minus sign but not a plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be used up. For "1,5" parsing stops at the comma, so the result is false
    // although out already holds 1.
    return ec == std::errc() && end == s.data() + s.size();
}

std::u16string FormatNumber(const Scalar& v) {
    char buf[64];
    std::to_chars_result r{};
    if (v.kind == Scalar::Kind::Signed) r = std::to_chars(buf, buf + sizeof buf, v.s);
    else if (v.kind == Scalar::Kind::Unsigned) r = std::to_chars(buf, buf + sizeof buf, v.u);
    else r = std::to_chars(buf, buf + sizeof buf, v.d);
    // to_chars writes no terminating NUL, so r.ptr marks the end. A double gets the shortest text
    // that reads back as the same value.
    return std::u16string(buf, r.ptr);
}

// The value as a double when it is a number (or converts to one).
HRESULT ToReal(const Scalar& v, double& out) {
    switch (v.kind) {
        case Scalar::Kind::Empty: out = 0.0; return S_OK;
        case Scalar::Kind::Signed: out = static_cast<double>(v.s); return S_OK;
        case Scalar::Kind::Unsigned: out = static_cast<double>(v.u); return S_OK;
        case Scalar::Kind::Real: out = v.d; return S_OK;
        // True is -1, the numeric value of VARIANT_TRUE, so it becomes -1 as VT_I2 and overflows
        // as VT_UI1.
        case Scalar::Kind::Bool: out = v.b ? -1.0 : 0.0; return S_OK;
        case Scalar::Kind::Text: {
            if (ParseNumber(v.text, out)) return S_OK;
            if (v.text == u"True" || v.text == u"true") { out = -1.0; return S_OK; }
            if (v.text == u"False" || v.text == u"false") { out = 0.0; return S_OK; }
            return DISP_E_TYPEMISMATCH;
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

// An integer within [lo, hi]; reals are rounded half to even, as the original conversions do.
HRESULT ToInteger(const Scalar& v, double lo, double hi, int64_t& out) {
    if (v.kind == Scalar::Kind::Signed) {
        if (double(v.s) < lo || double(v.s) > hi) return DISP_E_OVERFLOW;
        out = v.s;
        return S_OK;
    }
    if (v.kind == Scalar::Kind::Unsigned) {
        // Checked before the cast, which would turn values above INT64_MAX negative. lo needs no
        // test, as the callers pass none above 0.
        if (double(v.u) > hi) return DISP_E_OVERFLOW;
        out = static_cast<int64_t>(v.u);
        return S_OK;
    }
    double d = 0.0;
    const HRESULT hr = ToReal(v, d);
    if (Failed(hr)) return hr;
    // NaN compares false with both bounds and would slip past the range test into the cast.
    if (std::isnan(d)) return DISP_E_OVERFLOW;
    // Rounding comes before the range check: for VT_UI1, 255.4 becomes 255 and fits, while 255.5
    // becomes 256 and overflows.
    d = std::nearbyint(d);
    if (d < lo || d > hi) return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(d);
    return S_OK;
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t, VARTYPE vt) {
    if (!dst || !src) return E_INVALIDARG;
    const Scalar v = Read(*src);
    if (v.kind == Scalar::Kind::Invalid) return DISP_E_TYPEMISMATCH;
    VARIANT out;
    out.vt = vt;
    HRESULT hr = S_OK;
    int64_t n = 0;
    switch (vt) {
        case VT_I2:
            hr = ToInteger(v, INT16_MIN, INT16_MAX, n);
            out.iVal = static_cast<int16_t>(n);
            break;
        case VT_I4:
        case VT_INT:
            out.vt = VT_I4;
            hr = ToInteger(v, INT32_MIN, INT32_MAX, n);
            out.lVal = static_cast<int32_t>(n);
            break;
        case VT_UI1:
            hr = ToInteger(v, 0, UINT8_MAX, n);
            out.bVal = static_cast<uint8_t>(n);
            break;
        case VT_UI2:
            hr = ToInteger(v, 0, UINT16_MAX, n);
            out.uiVal = static_cast<uint16_t>(n);
            break;
        case VT_UI4:
        case VT_UINT:
            out.vt = VT_UI4;
            hr = ToInteger(v, 0, UINT32_MAX, n);
            out.ulVal = static_cast<uint32_t>(n);
            break;
        case VT_I8:
            // The upper bound is 2^63 - 1024, the largest double below 2^63. INT64_MAX as a double
            // would round up to 2^63, a real the cast cannot hold.
            hr = ToInteger(v, -9223372036854775808.0, 9223372036854774784.0, n);
            out.llVal = n;
            break;
        case VT_R8: hr = ToReal(v, out.dblVal); break;
        case VT_R4: {
            double d = 0.0;
            hr = ToReal(v, d);
            if (Succeeded(hr) && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                hr = DISP_E_OVERFLOW;
            out.fltVal = static_cast<float>(d);
            break;
        }
        case VT_BOOL: {
            double d = 0.0;
            hr = ToReal(v, d);
            out.boolVal = d != 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        }
        case VT_BSTR: {
            std::u16string text;
            switch (v.kind) {
                case Scalar::Kind::Empty: break;
                case Scalar::Kind::Text: text = v.text; break;
                case Scalar::Kind::Bool: text = v.b ? u"True" : u"False"; break;
                case Scalar::Kind::Signed:
                case Scalar::Kind::Unsigned:
                case Scalar::Kind::Real: text = FormatNumber(v); break;
                default: hr = DISP_E_TYPEMISMATCH; break;
            }
            if (Succeeded(hr)) {
                out.bstrVal = SysAllocString(text);
                if (!out.bstrVal) hr = E_OUTOFMEMORY;
            }
            break;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            if (v.kind == Scalar::Kind::Empty) {
                out.punkVal = nullptr;
            } else if (v.kind != Scalar::Kind::Interface) {
                hr = DISP_E_TYPEMISMATCH;
            } else if (!v.unknown) {
                out.punkVal = nullptr;
            } else if (vt == VT_UNKNOWN) {
                // QueryInterface adds the reference that out, and later dst, owns.
                hr = v.unknown->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&out.punkVal));
            } else {
                hr = v.unknown->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&out.pdispVal));
            }
            if (Failed(hr)) hr = DISP_E_TYPEMISMATCH;
            break;
        }
        default: hr = DISP_E_BADVARTYPE; break;
    }
    if (Failed(hr)) {
        out.vt = VT_EMPTY;
        return hr;
    }
    // v borrows its text and interface pointer from src, so dst is released only after out is
    // complete. This lets dst and src be the same VARIANT.
    VariantClear(dst);
    *dst = out;
    return S_OK;
}

}  // namespace Zov::Com
