/*
 * Answers late-bound calls from static member tables: a name resolves to an id, the id to a
 * member, and the member's handler runs with its arguments in declared order. Callers get the id
 * from DispGetIDsOfNames and pass it to DispInvoke; both search a DispTable and then its base
 * tables. Omitted trailing arguments are filled in through DispDefault::ToVariant.
 */
#include <Zov/Com/Dispatch.h>

#include <vector>

namespace Zov::Com {

namespace {
bool SameNameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    // Folds ASCII letters only, so the result does not depend on a locale.
    auto lower = [](char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
}  // namespace

void DispDefault::ToVariant(VARIANT& out) const {
    VariantClear(&out);
    switch (kind) {
        case Kind::Int:
            out.vt = VT_I4;
            out.lVal = static_cast<int32_t>(integer);
            break;
        case Kind::Double:
            out.vt = VT_R8;
            out.dblVal = real;
            break;
        case Kind::Text:
            out.vt = VT_BSTR;
            out.bstrVal = SysAllocString(text);
            break;
    }
}

const DispMember* DispTable::FindName(std::u16string_view name) const {
    // The most derived table is searched first, so its member hides one of the same name in a
    // base.
    for (const DispTable* t = this; t; t = t->base)
        for (const DispMember& m : t->members)
            if (SameNameNoCase(m.name, name)) return &m;
    return nullptr;
}

const DispMember* DispTable::FindId(DISPID id) const {
    for (const DispTable* t = this; t; t = t->base)
        for (const DispMember& m : t->members)
            if (m.id == id) return &m;
    return nullptr;
}

HRESULT DispGetIDsOfNames(const DispTable& table, OLECHAR** names, uint32_t count, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    if (count == 0) return S_OK;
    // The first name is the member; further names would be its parameters, which are not named here.
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    const DispMember* member = names[0] ? table.FindName(names[0]) : nullptr;
    if (member) ids[0] = member->id;
    else hr = DISP_E_UNKNOWNNAME;
    // Asking for parameter names fails the call as a whole, yet ids[0] still holds the member's id
    // if that was found.
    if (count > 1) hr = DISP_E_UNKNOWNNAME;
    return hr;
}

HRESULT DispInvoke(const DispTable& table, IDispatch* self, DISPID id, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, uint32_t* argError) {
    const DispMember* member = table.FindId(id);
    if (!member) return DISP_E_MEMBERNOTFOUND;
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none;
    if (!params) params = &none;
    if (params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
    if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
    if (params->cArgs > member->parameterCount) return DISP_E_BADPARAMCOUNT;

    const uint32_t n = member->parameterCount;
    // Defaults belong to the last parameters: with 3 parameters and 1 default this is 2, so
    // parameter 2 takes defaults[0].
    const uint32_t firstOptional = n - static_cast<uint32_t>(member->defaults.size());
    std::vector<VARIANT*> args(n, nullptr);
    // Sized once because args keeps pointers into it; the elements live until the handler has
    // returned.
    std::vector<Variant> defaults(member->defaults.size());
    for (uint32_t k = 0; k < n; ++k) {
        // The caller passes the last argument first: with cArgs 2, parameter 0 reads rgvarg[1] and
        // parameter 1 reads rgvarg[0].
        VARIANT* given = k < params->cArgs ? &params->rgvarg[params->cArgs - 1 - k] : nullptr;
        const bool missing = !given || (given->vt == VT_ERROR && given->scode == DISP_E_PARAMNOTFOUND);
        if (!missing) {
            args[k] = given;
        } else if (k >= firstOptional) {
            member->defaults[k - firstOptional].ToVariant(defaults[k - firstOptional]);
            args[k] = &defaults[k - firstOptional];
        } else if (!given) {
            return DISP_E_BADPARAMCOUNT;
        } else {
            // Reports the index within rgvarg, not the parameter's position.
            if (argError) *argError = params->cArgs - 1 - k;
            return DISP_E_PARAMNOTFOUND;
        }
    }
    const DispCall call{args.data(), n, result, argError, params->cArgs};
    return member->invoke(self, call);
}

}  // namespace Zov::Com
