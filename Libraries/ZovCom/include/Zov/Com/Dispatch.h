#pragma once
// IDispatch from a static table per interface: each member's name, dispatch id and an invoker
// that converts the VARIANT arguments to the C++ method's parameter types and the [out] values
// back. The table of a derived interface names its base interface's table, so a name or id is
// looked up along the chain, as a dual interface's type information answers.
//
// Parameters by C++ type: double, int32_t and enumerations, uint32_t, VARIANT_BOOL, BSTR,
// VARIANT and interface pointers are [in]; pointers to them are [out]. An `unsigned char*` is an
// [in] byte pointer: the caller passes its bytes by reference (VT_UI1 | VT_BYREF), and the method
// is given that pointer, not a copy. The last [out]
// parameter is the return value ([out, retval]) unless the member says otherwise; other [out]
// parameters need a by-reference argument (VT_BYREF) of their type. Trailing [in] parameters
// may be optional with a default value; a missing argument, or one passed as VT_ERROR with
// DISP_E_PARAMNOTFOUND, takes the default.

#include <Zov/Com/ComPtr.h>
#include <Zov/Com/Unknown.h>
#include <Zov/Com/Variant.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Zov::Com {

// A default value of an optional argument.
struct DispDefault {
    enum class Kind { Int, Double, Text } kind = Kind::Int;
    int64_t integer = 0;
    double real = 0.0;
    const char16_t* text = u"";

    static constexpr DispDefault Int(int64_t v) { return {Kind::Int, v, 0.0, u""}; }
    static constexpr DispDefault Real(double v) { return {Kind::Double, 0, v, u""}; }
    static constexpr DispDefault Text(const char16_t* v) { return {Kind::Text, 0, 0.0, v}; }
    void ToVariant(VARIANT& out) const;
};

// What an invoker receives: the arguments in parameter order (null where one was not passed)
// and where the result goes (null when the caller wants none).
struct DispCall {
    VARIANT* const* args;    // one per parameter that is not the return value
    uint32_t argCount;
    VARIANT* result;
    uint32_t* argError;      // index (in the caller's reversed order) of a refused argument
    uint32_t callerArgCount;
};

using DispInvoker = HRESULT (*)(IDispatch* self, const DispCall& call);

struct DispMember {
    std::u16string_view name;
    DISPID id;
    DispInvoker invoke;
    uint32_t parameterCount;                  // arguments the caller passes (the return value excluded)
    std::span<const DispDefault> defaults;    // for the trailing parameters
};

struct DispTable {
    const DispTable* base;  // the base interface's table, or null under IDispatch
    std::span<const DispMember> members;

    // Case-insensitive (ASCII) name lookup along the chain.
    const DispMember* FindName(std::u16string_view name) const;
    const DispMember* FindId(DISPID id) const;
};

// The four IDispatch methods over a table, for an object whose IDispatch is `self`.
HRESULT DispGetIDsOfNames(const DispTable& table, OLECHAR** names, uint32_t count, DISPID* ids);
HRESULT DispInvoke(const DispTable& table, IDispatch* self, DISPID id, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, uint32_t* argError);

namespace DispDetail {

template <class T>
constexpr bool IsInterfacePointer = std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

// [in] argument of type T.
template <class T>
struct In;

template <class T>
    requires(std::is_same_v<T, double> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
             std::is_same_v<T, int64_t> || std::is_same_v<T, VARIANT_BOOL> || std::is_enum_v<T>)
struct In<T> {
    static constexpr VARTYPE Vt = std::is_same_v<T, double>         ? VT_R8
                                  : std::is_same_v<T, uint32_t>     ? VT_UI4
                                  : std::is_same_v<T, int64_t>      ? VT_I8
                                  : std::is_same_v<T, VARIANT_BOOL> ? VT_BOOL
                                                                    : VT_I4;
    Variant converted;
    HRESULT Load(const VARIANT& arg) { return VariantChangeType(&converted, &arg, 0, Vt); }
    T Get() const {
        if constexpr (Vt == VT_R8) return converted.dblVal;
        else if constexpr (Vt == VT_UI4) return converted.ulVal;
        else if constexpr (Vt == VT_I8) return converted.llVal;
        else if constexpr (Vt == VT_BOOL) return converted.boolVal;
        else return static_cast<T>(converted.lVal);
    }
};

template <>
struct In<BSTR> {
    Variant converted;
    HRESULT Load(const VARIANT& arg) { return VariantChangeType(&converted, &arg, 0, VT_BSTR); }
    BSTR Get() const { return converted.bstrVal; }
};

template <>
struct In<VARIANT> {
    Variant copy;
    HRESULT Load(const VARIANT& arg) {
        if ((arg.vt & VT_BYREF) && (arg.vt & VT_TYPEMASK) == VT_VARIANT) return VariantCopy(&copy, arg.pvarVal);
        return VariantCopy(&copy, &arg);
    }
    VARIANT Get() const { return copy; }
};

// A byte pointer: the reference of a VT_UI1 | VT_BYREF argument (also inside a VARIANT passed by
// reference), handed on as it is; a null reference stays null.
template <>
struct In<unsigned char*> {
    unsigned char* bytes = nullptr;
    HRESULT Load(const VARIANT& arg) {
        const VARIANT* v = &arg;
        if ((v->vt & VT_BYREF) && (v->vt & VT_TYPEMASK) == VT_VARIANT) {
            if (!v->pvarVal) return DISP_E_TYPEMISMATCH;
            v = v->pvarVal;
        }
        if (v->vt != (VT_UI1 | VT_BYREF)) return DISP_E_TYPEMISMATCH;
        bytes = v->pbVal;
        return S_OK;
    }
    unsigned char* Get() const { return bytes; }
};

template <class T>
    requires IsInterfacePointer<T>
struct In<T> {
    using I = std::remove_pointer_t<T>;
    ComPtr<I> held;
    HRESULT Load(const VARIANT& arg) {
        Variant unknown;
        const HRESULT hr = VariantChangeType(&unknown, &arg, 0, VT_UNKNOWN);
        if (Failed(hr)) return hr;
        if (!unknown.punkVal) return S_OK;  // a null interface stays null
        if constexpr (std::is_same_v<I, IUnknown>) {
            held = ComPtr<I>(unknown.punkVal);
            return S_OK;
        } else {
            return Failed(unknown.punkVal->QueryInterface(I::iid, reinterpret_cast<void**>(held.Out())))
                       ? DISP_E_TYPEMISMATCH
                       : S_OK;
        }
    }
    T Get() const { return held.Get(); }
};

// [out] parameter T* : a local value, handed back as the result or through a by-reference argument.
template <class T>
struct Out {
    T value{};
    T* Get() { return &value; }
    ~Out() {
        if constexpr (std::is_same_v<T, BSTR>) SysFreeString(value);
        else if constexpr (std::is_same_v<T, VARIANT>) VariantClear(&value);
        else if constexpr (IsInterfacePointer<T>) {
            if (value) value->Release();
        }
    }
    static constexpr VARTYPE Vt() {
        if constexpr (std::is_same_v<T, double>) return VT_R8;
        else if constexpr (std::is_same_v<T, uint32_t>) return VT_UI4;
        else if constexpr (std::is_same_v<T, int64_t>) return VT_I8;
        else if constexpr (std::is_same_v<T, VARIANT_BOOL>) return VT_BOOL;
        else if constexpr (std::is_same_v<T, BSTR>) return VT_BSTR;
        else if constexpr (std::is_same_v<T, VARIANT>) return VT_VARIANT;
        else if constexpr (IsInterfacePointer<T>) {
            return std::is_base_of_v<IDispatch, std::remove_pointer_t<T>> ? VT_DISPATCH : VT_UNKNOWN;
        } else return VT_I4;  // int32_t, enumerations
    }
    // Moves the value into a result variant (ownership of strings and references passes).
    void MoveTo(VARIANT& dst) {
        VariantClear(&dst);
        if constexpr (std::is_same_v<T, VARIANT>) {
            dst = value;
            value.vt = VT_EMPTY;
        } else {
            dst.vt = Vt();
            if constexpr (std::is_same_v<T, double>) dst.dblVal = value;
            else if constexpr (std::is_same_v<T, uint32_t>) dst.ulVal = value;
            else if constexpr (std::is_same_v<T, int64_t>) dst.llVal = value;
            else if constexpr (std::is_same_v<T, VARIANT_BOOL>) dst.boolVal = value;
            else if constexpr (std::is_same_v<T, BSTR>) dst.bstrVal = std::exchange(value, nullptr);
            else if constexpr (IsInterfacePointer<T>) {
                if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>)
                    dst.pdispVal = static_cast<IDispatch*>(std::exchange(value, nullptr));
                else
                    dst.punkVal = static_cast<IUnknown*>(std::exchange(value, nullptr));
            } else dst.lVal = static_cast<int32_t>(value);
        }
    }
    // Checks a by-reference argument before the call.
    static HRESULT CheckByRef(const VARIANT& arg) {
        if (!(arg.vt & VT_BYREF) || !arg.byref) return DISP_E_TYPEMISMATCH;
        const VARTYPE target = arg.vt & VT_TYPEMASK;
        return target == Vt() || target == VT_VARIANT ? S_OK : DISP_E_TYPEMISMATCH;
    }
    // Writes the value through a by-reference argument after the call.
    void StoreByRef(VARIANT& arg) {
        if ((arg.vt & VT_TYPEMASK) == VT_VARIANT) {
            MoveTo(*arg.pvarVal);
            return;
        }
        if constexpr (std::is_same_v<T, double>) *arg.pdblVal = value;
        else if constexpr (std::is_same_v<T, uint32_t>) *arg.pulVal = value;
        else if constexpr (std::is_same_v<T, int64_t>) *arg.pllVal = value;
        else if constexpr (std::is_same_v<T, VARIANT_BOOL>) *arg.pboolVal = value;
        else if constexpr (std::is_same_v<T, BSTR>) {
            SysFreeString(*arg.pbstrVal);
            *arg.pbstrVal = std::exchange(value, nullptr);
        } else if constexpr (IsInterfacePointer<T>) {
            if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>) {
                if (*arg.ppdispVal) (*arg.ppdispVal)->Release();
                *arg.ppdispVal = static_cast<IDispatch*>(std::exchange(value, nullptr));
            } else {
                if (*arg.ppunkVal) (*arg.ppunkVal)->Release();
                *arg.ppunkVal = static_cast<IUnknown*>(std::exchange(value, nullptr));
            }
        } else if constexpr (std::is_same_v<T, VARIANT>) {
        } else *arg.plVal = static_cast<int32_t>(value);
    }
};

template <class P>
struct Param {
    static constexpr bool IsOut = std::is_pointer_v<P> && !IsInterfacePointer<P> && !std::is_same_v<P, BSTR> &&
                                  !std::is_same_v<P, unsigned char*>;
};

template <class P>
using SlotOf = std::conditional_t<Param<P>::IsOut, Out<std::remove_pointer_t<P>>, In<P>>;

template <class... A>
struct LastIsOut {
    static constexpr bool value = false;
};
template <class... A>
    requires(sizeof...(A) > 0)
struct LastIsOut<A...> {
    static constexpr bool value = Param<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>>::IsOut;
};

template <auto Method, bool Retval>
struct Invoker;

template <class I, class... A, HRESULT (I::*Method)(A...), bool Retval>
struct Invoker<Method, Retval> {
    static constexpr bool HasRetval = Retval && LastIsOut<A...>::value;
    static constexpr uint32_t CallerArgs = sizeof...(A) - (HasRetval ? 1 : 0);

    static HRESULT Call(IDispatch* self, const DispCall& call) {
        return CallWith(self, call, std::index_sequence_for<A...>{});
    }

  private:
    template <size_t... K>
    static HRESULT CallWith(IDispatch* self, const DispCall& call, std::index_sequence<K...>) {
        std::tuple<SlotOf<A>...> slots;
        HRESULT hr = S_OK;
        // Load the [in] arguments and check the by-reference [out] ones, in parameter order.
        [[maybe_unused]] auto prepare = [&](auto& slot, size_t k) {
            if (Failed(hr)) return;
            using Slot = std::remove_reference_t<decltype(slot)>;
            if (HasRetval && k == sizeof...(A) - 1) return;
            const VARIANT* arg = k < call.argCount ? call.args[k] : nullptr;
            if (!arg) {
                hr = DISP_E_PARAMNOTFOUND;
            } else if constexpr (requires { Slot::CheckByRef(*arg); }) {
                hr = Slot::CheckByRef(*arg);
            } else {
                hr = slot.Load(*arg);
            }
            if (Failed(hr) && call.argError) *call.argError = call.callerArgCount - 1 - static_cast<uint32_t>(k);
        };
        (prepare(std::get<K>(slots), K), ...);
        if (Failed(hr)) return hr;
        I* target = static_cast<I*>(self);
        hr = (target->*Method)(std::get<K>(slots).Get()...);
        if (Failed(hr)) return hr;
        [[maybe_unused]] auto finish = [&](auto& slot, size_t k) {
            using Slot = std::remove_reference_t<decltype(slot)>;
            if constexpr (requires { Slot::CheckByRef(VARIANT()); }) {
                if (HasRetval && k == sizeof...(A) - 1) {
                    if (call.result) slot.MoveTo(*call.result);
                } else {
                    slot.StoreByRef(*call.args[k]);
                }
            }
        };
        (finish(std::get<K>(slots), K), ...);
        return hr;
    }
};

}  // namespace DispDetail

// A table entry for `Method`; `defaults` for its trailing optional parameters.
template <auto Method, bool Retval = true>
constexpr DispMember DispEntry(std::u16string_view name, DISPID id, std::span<const DispDefault> defaults = {}) {
    using Inv = DispDetail::Invoker<Method, Retval>;
    return DispMember{name, id, &Inv::Call, Inv::CallerArgs, defaults};
}

// The IDispatch methods of a class whose interface `I` has the table I::DispatchTable().
#define ZOV_COM_DISPATCH_METHODS(I)                                                                        \
    ::Zov::Com::HRESULT GetTypeInfoCount(uint32_t* count) override {                                       \
        if (!count) return ::Zov::Com::E_POINTER;                                                          \
        *count = 0;                                                                                        \
        return ::Zov::Com::S_OK;                                                                           \
    }                                                                                                      \
    ::Zov::Com::HRESULT GetTypeInfo(uint32_t, ::Zov::Com::LCID, ::Zov::Com::ITypeInfo** info) override {   \
        if (!info) return ::Zov::Com::E_POINTER;                                                           \
        *info = nullptr;                                                                                   \
        return ::Zov::Com::TYPE_E_ELEMENTNOTFOUND;                                                         \
    }                                                                                                      \
    ::Zov::Com::HRESULT GetIDsOfNames(::Zov::Com::REFIID, ::Zov::Com::OLECHAR** names, uint32_t count,     \
                                      ::Zov::Com::LCID, ::Zov::Com::DISPID* ids) override {                \
        return ::Zov::Com::DispGetIDsOfNames(I::DispatchTable(), names, count, ids);                       \
    }                                                                                                      \
    ::Zov::Com::HRESULT Invoke(::Zov::Com::DISPID id, ::Zov::Com::REFIID, ::Zov::Com::LCID, uint16_t flags, \
                               ::Zov::Com::DISPPARAMS* params, ::Zov::Com::VARIANT* result,                 \
                               ::Zov::Com::EXCEPINFO*, uint32_t* argError) override {                      \
        return ::Zov::Com::DispInvoke(I::DispatchTable(), static_cast<I*>(this), id, flags, params, result, \
                                      argError);                                                           \
    }

}  // namespace Zov::Com
