// Structures (the member loop with its coded twins), field items and fields.
#include <Zov_DC/ParamStruct.h>

#include <Zov_DC/ParamDtc.h>
#include <Zov_DC/ParamValue.h>

#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXPhysConst.h>
#include <ZovKVTOdxReader/ZovODXTable.h>
#include <ZovKVTOdxReader/ZovODXTableKey.h>
#include <ZovKVTOdxReader/ZovODXTableRow.h>
#include <ZovKVTOdxReader/ZovODXValue.h>

namespace Zov::DC {

CParamStruct* CreateParamStructObject() { return ComObject<CParamStruct>::CreatePlain(); }
CParamFieldItem* CreateParamFieldItemObject() { return ComObject<CParamFieldItem>::CreatePlain(); }
CParamField* CreateParamFieldObject() { return ComObject<CParamField>::CreatePlain(); }

namespace {

// The DOP that codes a parameter's value, for the coded twin: VALUE and PHYS-CONST by their
// DOP, TABLE-KEY by the key DOP of its table (or of its row's table).
const CZovODXDopBase* ValueDop(const CZovODXParam* param, ContextValue contextValue) {
    if (const auto* value = dynamic_cast<const CZovODXValue*>(param)) return value->GetDop(LayerOf(contextValue)).Get();
    if (const auto* constant = dynamic_cast<const CZovODXPhysConst*>(param))
        return constant->GetDop(LayerOf(contextValue)).Get();
    if (const auto* key = dynamic_cast<const CZovODXTableKey*>(param)) {
        // A direct table reference wins; the row's table is consulted only when there is none. If
        // neither leads to a table, the result is null and no twin is made.
        const CZovODXTable* table = key->GetTable().Get();
        if (!table) {
            const CZovODXTableRow* row = key->GetTableRow().Get();
            table = row ? row->GetTable().Get() : nullptr;
        }
        return table ? table->GetKeyDop().Get() : nullptr;
    }
    // Other kinds, such as a coded constant, have no DOP to offer and so get no coded twin.
    return nullptr;
}

// Accepts null, since dynamic_cast of a null pointer gives null; the result of ValueDop can be
// passed in unchecked. A DOP that is no data object property, such as a structure, counts as no
// text table.
bool IsTextTable(const CZovODXDopBase* dop) {
    const auto* property = dynamic_cast<const CZovODXDataObjectProp*>(dop);
    const CZovODXCompuMethod* method = property ? property->GetCompuMethod().Get() : nullptr;
    return method && method->GetCategory() == COMPU_TEXTTABLE;
}

}  // namespace

// Adds the parameters in model order. With textTableMapping on, a positionable parameter coded by
// a text table yields two members: the text view and, right after it, a coded twin. A new
// parameter "Gear" becomes "Gear__Mappings__" for the text and "Gear" for the coded value, so a
// lookup by the plain name finds the coded one. The list can therefore be longer than the model's.
void LoadMembers(NamedList<IParam>& members, const CZovODXParamContainer* params, bool textTableMapping,
                 ContextValue contextValue, COdxLoadContext* context, IError** ppError, bool* pbContextDependent) {
    if (!params) return;
    for (uint32_t i = 0; i < params->GetParamCount(); ++i) {
        const CZovODXParam* param = params->GetParamByIndex(i).Get();
        // Both flags must start afresh for each parameter, because CreateParam does not write them
        // on every path and a value left from the previous turn would be taken for this one.
        bool shortNameRef = false;
        bool created = false;
        ComPtr<IParam> member = ComPtr<IParam>::Attach(
            CreateParam(param, ppError, contextValue, context, pbContextDependent, textTableMapping, &shortNameRef, &created));
        // Unlike the loops over DTCs, cases and rows, this one ends at the first error. The failed
        // member is released and not added, while those before it stay in the list.
        if (*ppError) return;
        if (!member) continue;

        ComPtr<IParam> twin;
        const auto* positionable = param ? param->GetPositionable() : nullptr;
        if (textTableMapping && positionable && IsTextTable(ValueDop(param, contextValue))) {
            // The two true arguments ask for text-table mapping and the coded view, which gives
            // the twin a simple data type instead of a text table. The context flag is null
            // because CreateParam has already reported the dependence for this parameter.
            twin = ComPtr<IParam>::Attach(CreateFromOdx<CParamValue>(positionable, positionable, contextValue, context,
                                                                      true, true, shortNameRef, ppError, nullptr,
                                                                      &CreateParamValueObject, nullptr));
            if (*ppError) return;
            // Only a newly made member is renamed. One that came from the load context may carry
            // the suffix already, and a second pass would turn it into
            // "Gear__Mappings____Mappings__".
            if (twin && created) {
                Bstr name;
                member->GetShortName(name.Out());
                member->SetShortName(Bstr(name.Str() + u"__Mappings__").Get());
                twin->SetShortName(name.Get());
            }
        }
        members.Add(member.Get());
        if (twin) members.Add(twin.Get());
    }
}

HRESULT CParamFieldItem::LoadFromOdx(const CZovODXBasicStructure* source, ContextValue contextValue,
                                     COdxLoadContext* context, IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    Base::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(m_lock);
    // A placeholder; AddFieldItem sets the real index when the item joins a field.
    m_index = 0;
    return S_OK;
}

// Wraps an environment-data description as a field item. The base loader is not used here: ID and
// names are copied from the description directly, and the description object becomes the item's
// single member.
HRESULT CParamFieldItem::LoadFromEnvDataDesc(const CZovODXEnvDataDesc* source, ContextValue contextValue,
                                             COdxLoadContext* context, IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    std::lock_guard guard(m_lock);
    m_members.Clear();
    m_index = 0;
    if (!source) {
        RaiseError(ppError, E_ODX_LOAD_NO_SOURCE);
        return S_OK;
    }
    m_id = source->GetID();
    m_shortName = source->GetShortName();
    m_longName = source->GetLongName();
    ComPtr<CParamEnvDataDesc> description = ComPtr<CParamEnvDataDesc>::Attach(
        CreateFromOdx<CParamEnvDataDesc>(source, source, contextValue, context, m_flags.textTableMapping, false, false,
                                         ppError, pbContextDependent, &CreateParamEnvDataDescObject, nullptr));
    // On an error the description is dropped, so the item stays without members.
    if (!*ppError && description) m_members.Add(description.Get());
    return S_OK;
}

// The item's index is set from its position, so the third item added gets index 2 whatever it held
// before.
HRESULT CParamField::AddFieldItem(IParamFieldItem* item) {
    if (!item) return E_POINTER;
    std::lock_guard guard(m_lock);
    m_items.emplace_back(item);
    item->SetIndex(static_cast<ULONG>(m_items.size() - 1));
    return S_OK;
}

HRESULT CParamField::GetFieldItemCount(ULONG* p) {
    if (!p) return E_POINTER;
    std::lock_guard guard(m_lock);
    *p = static_cast<ULONG>(m_items.size());
    return S_OK;
}

// An index past the end gives S_OK and a null pointer, not a failure code; with one item, index 1
// already does so.
HRESULT CParamField::GetFieldItemByIndex(ULONG index, IParamFieldItem** pp) {
    if (!pp) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pp = nullptr;
    return index < m_items.size() ? m_items[index].CopyTo(pp) : S_OK;
}

// A loaded field holds exactly one item unless the base part fails or memory runs out. Its content
// comes from the basic structure if there is one, else from the environment-data description;
// having neither is an error.
HRESULT CParamField::LoadFromOdx(const CZovODXField* source, ContextValue contextValue, COdxLoadContext* context,
                                 IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    Base::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(m_lock);
    m_items.clear();
    // The one item is the template of the repeated structure; it is never shared.
    ComPtr<CParamFieldItem> item = ComPtr<CParamFieldItem>::Attach(CreateParamFieldItemObject());
    if (!item) {
        RaiseError(ppError, E_ODX_LOAD_ERROR, u"out of memory");
        return S_OK;
    }
    if (const CZovODXBasicStructure* structure = source->GetBasicStructure().Get())
        item->LoadFromOdx(structure, contextValue, context, ppError, pbContextDependent);
    else if (const CZovODXEnvDataDesc* description = source->GetEnvDataDesc().Get())
        item->LoadFromEnvDataDesc(description, contextValue, context, ppError, pbContextDependent);
    else
        RaiseError(ppError, E_ODX_LOAD_NO_SOURCE);
    // The item is added even when its load raised an error, so callers must check *ppError before
    // using it. The call locks m_lock a second time, which needs a lock that the same thread may
    // re-enter.
    AddFieldItem(item.Get());
    return S_OK;
}

}  // namespace Zov::DC
