// Multiplexer descriptions and cases, tables and rows.
#include <Zov_DC/ParamMux.h>

#include <Zov_DC/DataTypes.h>

#include <ZovKVTOdxReader/ZovODXLimit.h>
#include <ZovKVTOdxReader/ZovODXStructure.h>
#include <ZovKVTOdxReader/ZovODXTable.h>
#include <ZovKVTOdxReader/ZovODXTableKey.h>

namespace Zov::DC {

CParamMux* CreateParamMuxObject() { return ComObject<CParamMux>::CreatePlain(); }
CParamMuxDesc* CreateParamMuxDescObject() { return ComObject<CParamMuxDesc>::CreatePlain(); }
CParamTableRow* CreateParamTableRowObject() { return ComObject<CParamTableRow>::CreatePlain(); }
CParamTable* CreateParamTableObject() { return ComObject<CParamTable>::CreatePlain(); }

// Returns null when the case has no structure; LoadMembers accepts that and adds nothing. The
// overload for table rows works the same way.
const CZovODXParamContainer* ParamsOf(const CZovODXCase* source) { return source->GetStructure().Get(); }
const CZovODXParamContainer* ParamsOf(const CZovODXTableRow* source) { return source->GetStructure().Get(); }

namespace {

// Adds one member made through the load context. An error object does not end a description's
// or a table's loop: the member that failed is added as far as it loaded, and so is each one after
// it, which loads nothing while the error stands (the holder releases the whole object).
template <class Class, class List, class Model>
void AddMember(List& list, const Model* element, bool textTableMapping, ContextValue contextValue,
               COdxLoadContext* context, IError** ppError, bool* pbContextDependent, Class* (*creator)()) {
    ComPtr<Class> member = ComPtr<Class>::Attach(CreateFromOdx<Class>(
        element, element, contextValue, context, textTableMapping, false, false, ppError, pbContextDependent, creator,
        nullptr));
    // list is a callable and not a container. The multiplexer description passes a plain append,
    // while the table passes AddParamTableRow, which also records the row's key. The member is
    // fully loaded by this point, which the table relies on.
    if (member) list(member.Get());
}

// A case's limit is in use when it is OPEN or CLOSED; INFINITE, any other interval type and no
// limit leave it off.
RegionBound CaseBound(const CZovODXLimit* limit) {
    // An empty bound means that side is unlimited. A CLOSED lower limit of 1 with an INFINITE
    // upper limit gives a region bounded only from below.
    if (!limit) return {};
    const enumIntervalType type = limit->GetIntervalType();
    if (type != INTERVAL_OPEN && type != INTERVAL_CLOSED) return {};
    return {true, limit->GetLimit()};
}

}  // namespace

// Loads the cases in model order and then the default case, all into one list. With three cases
// and a default, the default is found at index 3; nothing else in this list marks it as the
// default.
HRESULT CParamMuxDesc::LoadFromOdx(const CZovODXMux* source, ContextValue contextValue, COdxLoadContext* context,
                                   IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    IElementIDImpl::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(m_lock);
    m_cases.Clear();
    auto add = [this](IParamMux* c) { m_cases.Add(c); };
    for (uint32_t i = 0; i < source->GetCaseCount(); ++i)
        if (const CZovODXCase* element = source->GetCaseByIndex(i).Get())
            AddMember<CParamMux>(add, element, m_flags.textTableMapping, contextValue, context, ppError,
                                 pbContextDependent, &CreateParamMuxObject);
    // The default case takes the same path as the others, so it gets a key region too; without
    // limits both bounds of that region are off.
    if (const CZovODXCase* fallback = source->GetDefaultCase().Get())
        AddMember<CParamMux>(add, fallback, m_flags.textTableMapping, contextValue, context, ppError, pbContextDependent,
                             &CreateParamMuxObject);
    return S_OK;
}

HRESULT CParamMux::LoadFromOdx(const CZovODXCase* source, ContextValue contextValue, COdxLoadContext* context,
                               IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    Identity::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(m_lock);
    m_members.Clear();
    // Dropping the old key before the new one is made ensures that a failed allocation does not
    // leave the key of an earlier load behind.
    m_key.Reset();
    // OPEN and CLOSED limits are in use alike (the region's bounds are closed).
    ComPtr<CDataTypeRegion> key = ComPtr<CDataTypeRegion>::Attach(CreateDataTypeRegionObject());
    // The factory reports lack of memory by a null pointer, which is turned into an error object
    // here; the members are then not loaded.
    if (!key) {
        RaiseError(ppError, E_ODX_LOAD_ERROR, u"out of memory");
        return S_OK;
    }
    key->SetBounds(CaseBound(source->GetLowerLimit().Get()), CaseBound(source->GetUpperLimit().Get()), 1);
    // Stored once its bounds are set and before the members load, so an error in a member still
    // leaves the case with its key.
    m_key = key;
    // A case makes no coded twins; one without a structure has no parameters.
    LoadMembers(m_members, ParamsOf(source), false, contextValue, context, ppError, pbContextDependent);
    return S_OK;
}

HRESULT CParamTableRow::LoadFromOdx(const CZovODXTableRow* source, ContextValue contextValue, COdxLoadContext* context,
                                    IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    Identity::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(m_lock);
    m_members.Clear();
    // The key has to be in place before the row reaches AddParamTableRow, which reads it back
    // through GetKey to file the row.
    m_key = source->GetKey();
    LoadMembers(m_members, ParamsOf(source), false, contextValue, context, ppError, pbContextDependent);
    return S_OK;
}

// Files the row twice, in the list for access by position or name and in the map for access by
// key. Rows must enter through here, or GetParamTableRowByKey will not find them. The map uses the
// key the row has at this moment.
HRESULT CParamTable::AddParamTableRow(IParamTableRow* row) {
    if (!row) return E_POINTER;
    std::lock_guard guard(m_lock);
    Bstr key;
    row->GetKey(key.Out());
    m_rows.Add(row);
    // With equal keys the later row replaces the earlier one in the map, although both were added
    // to the list. Two rows with key "1" make a lookup of "1" return the second.
    m_keys[key.Str()] = ComPtr<IParamTableRow>(row);
    return S_OK;
}

// An unknown key is not an error: the result is S_OK with a null pointer, so callers have to test
// the pointer. A row that is found comes with a reference of its own for the caller.
HRESULT CParamTable::GetParamTableRowByKey(BSTR key, IParamTableRow** pp) {
    if (!pp) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pp = nullptr;
    const auto found = m_keys.find(std::u16string(BstrView(key)));
    return found != m_keys.end() ? found->second.CopyTo(pp) : S_OK;
}

// Goes from the table structure to its table key, and from there to the rows. A key that refers to
// a table gives all its rows, one that refers to a single row gives a table of one row, and one
// with neither leaves the table empty.
HRESULT CParamTable::LoadFromOdx(const CZovODXTableStruct* source, ContextValue contextValue, COdxLoadContext* context,
                                 IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    IElementIDImpl::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(m_lock);
    m_rows.Clear();
    m_keys.clear();
    const CZovODXTableKey* key = source->GetTableKey().Get();
    // A structure without a table key counts as an empty table, not as a failed load.
    if (!key) return S_OK;
    m_tableKeyId = key->GetID();
    // AddParamTableRow takes m_lock again while this method holds it, so the lock must allow
    // re-entry by the same thread.
    auto add = [this](IParamTableRow* row) { AddParamTableRow(row); };
    if (const CZovODXTable* table = key->GetTable().Get()) {
        // Missing rows are passed over, so the row count can be lower than the model's.
        for (uint32_t i = 0; i < table->GetTableRowCount(); ++i)
            if (const CZovODXTableRow* row = table->GetTableRowByIndex(i).Get())
                AddMember<CParamTableRow>(add, row, m_flags.textTableMapping, contextValue, context, ppError,
                                          pbContextDependent, &CreateParamTableRowObject);
    } else if (const CZovODXTableRow* row = key->GetTableRow().Get()) {
        AddMember<CParamTableRow>(add, row, m_flags.textTableMapping, contextValue, context, ppError, pbContextDependent,
                                  &CreateParamTableRowObject);
    }
    return S_OK;
}

}  // namespace Zov::DC
