/*
 * Models the two parameter kinds whose layout depends on a key. CParamMuxDesc lists CParamMux
 * cases and CParamTable lists CParamTableRow rows; cases and rows are themselves structures, with
 * their parameters held by the structure base class and only the key added here. A case's key is a
 * region object, a row's key is plain text. Objects are filled by LoadFromOdx or by the Add and
 * Set methods, and the accessors written out here work under the object's own m_lock.
 */
#pragma once
// Multiplexer and table parameters: a multiplexer's cases, each a structure with the range of
// switch-key values that selects it; a table's rows, each a structure with its key text.

#include <Zov_DC/Computation.h>
#include <Zov_DC/ParamStruct.h>

#include <ZovKVTOdxReader/ZovODXCase.h>
#include <ZovKVTOdxReader/ZovODXMux.h>
#include <ZovKVTOdxReader/ZovODXTableRow.h>
#include <ZovKVTOdxReader/ZovODXTableStruct.h>

#include <string>
#include <unordered_map>

namespace Zov::DC {

class CParamMux : public IParamStructImpl<IParamMux, CZovODXCase> {
    using Base = IParamStructImpl<IParamMux, CZovODXCase>;

  public:
    ZOV_COM_DISPATCH_METHODS(IParamMux)

    HRESULT SetKey(IDataTypeRegion* region) override {
        // Null is refused, so a key can be replaced but not cleared. The region is kept by
        // pointer, not cloned: a later change to that object shows in this case too.
        if (!region) return E_POINTER;
        std::lock_guard guard(m_lock);
        m_key = ComPtr<IDataTypeRegion>(region);
        return S_OK;
    }
    // A case without a key is not an error: the caller gets S_OK and a null region, so test the
    // pointer as well as the result.
    HRESULT GetKey(IDataTypeRegion** pp) override {
        if (!pp) return E_POINTER;
        std::lock_guard guard(m_lock);
        *pp = nullptr;
        return m_key ? m_key.CopyTo(pp) : S_OK;
    }
    HRESULT LoadFromOdx(const CZovODXCase* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

  private:
    ComPtr<IDataTypeRegion> m_key;
};

// Cases are found by index or short name only. To find the case for a switch value, a caller has
// to walk the cases and compare the value with the region from each GetKey.
class CParamMuxDesc : public IElementIDImpl<IParamMuxDesc, CZovODXMux> {
  public:
    ZOV_COM_DISPATCH_METHODS(IParamMuxDesc)

    HRESULT AddParamMux(IParamMux* p) override {
        std::lock_guard guard(m_lock);
        return m_cases.Add(p);
    }
    HRESULT GetParamMuxCount(ULONG* p) override {
        std::lock_guard guard(m_lock);
        return m_cases.Count(p);
    }
    HRESULT GetParamMuxByIndex(ULONG index, IParamMux** pp) override {
        std::lock_guard guard(m_lock);
        return m_cases.ByIndex(index, pp);
    }
    HRESULT GetParamMuxByShortName(BSTR name, IParamMux** pp) override {
        std::lock_guard guard(m_lock);
        return m_cases.ByName(name, pp);
    }
    HRESULT LoadFromOdx(const CZovODXMux* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

    // The mapping flag is on only for (true, false); a coded view switches it off whatever the
    // first argument says. Cases already in m_cases are not touched.
    void SetCreationFlags(bool textTableMapping, bool codedView) {
        std::lock_guard guard(m_lock);
        m_flags.textTableMapping = textTableMapping && !codedView;
    }

  private:
    NamedList<IParamMux> m_cases;
    MappingFlag m_flags;
};

class CParamTableRow : public IParamStructImpl<IParamTableRow, CZovODXTableRow> {
    using Base = IParamStructImpl<IParamTableRow, CZovODXTableRow>;

  public:
    ZOV_COM_DISPATCH_METHODS(IParamTableRow)

    HRESULT SetKey(BSTR key) override {
        std::lock_guard guard(m_lock);
        // Changes this row's own text only. A table that has the row in its m_keys map is not
        // told, so its entry there stays under the text it was filed with.
        m_key = BstrView(key);
        return S_OK;
    }
    HRESULT GetKey(BSTR* p) override {
        std::lock_guard guard(m_lock);
        return Detail::CopyOut(m_key, p);
    }
    HRESULT LoadFromOdx(const CZovODXTableRow* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

  private:
    std::u16string m_key;
};

class CParamTable : public IElementIDImpl<IParamTable, CZovODXTableStruct> {
  public:
    ZOV_COM_DISPATCH_METHODS(IParamTable)

    HRESULT GetTableKeyID(BSTR* p) override {
        std::lock_guard guard(m_lock);
        return Detail::CopyOut(m_tableKeyId, p);
    }
    HRESULT SetTableKeyID(BSTR v) override {
        std::lock_guard guard(m_lock);
        m_tableKeyId = BstrView(v);
        return S_OK;
    }
    HRESULT AddParamTableRow(IParamTableRow* row) override;
    HRESULT GetParamTableRowCount(ULONG* p) override {
        std::lock_guard guard(m_lock);
        return m_rows.Count(p);
    }
    HRESULT GetParamTableRowByIndex(ULONG index, IParamTableRow** pp) override {
        std::lock_guard guard(m_lock);
        return m_rows.ByIndex(index, pp);
    }
    HRESULT GetParamTableRowByShortName(BSTR name, IParamTableRow** pp) override {
        std::lock_guard guard(m_lock);
        return m_rows.ByName(name, pp);
    }
    HRESULT GetParamTableRowByKey(BSTR key, IParamTableRow** pp) override;
    HRESULT LoadFromOdx(const CZovODXTableStruct* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

    // Same rule as in CParamMuxDesc: coded view wins, and rows already in m_rows are left alone.
    void SetCreationFlags(bool textTableMapping, bool codedView) {
        std::lock_guard guard(m_lock);
        m_flags.textTableMapping = textTableMapping && !codedView;
    }

  private:
    NamedList<IParamTableRow> m_rows;
    // Holds at most one row per key text, whereas m_rows is reached by position and short name.
    // Both refer to row objects, so a change to the rows of a table has to keep the two in step.
    std::unordered_map<std::u16string, ComPtr<IParamTableRow>> m_keys;
    std::u16string m_tableKeyId;
    MappingFlag m_flags;
};

CParamMux* CreateParamMuxObject();
CParamMuxDesc* CreateParamMuxDescObject();
CParamTableRow* CreateParamTableRowObject();
CParamTable* CreateParamTableObject();

}  // namespace Zov::DC
