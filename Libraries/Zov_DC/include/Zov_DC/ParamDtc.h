/*
 * Keeps trouble codes and environment-data blocks in two levels: a description object holds a
 * named list of children, and the children carry the values. Content enters through LoadFromOdx
 * from the ODX reader's objects or through the Add and Set methods, and leaves through getters by
 * index or short name. The accessors written out here hold the object's m_lock for one call, so a
 * series of calls is no snapshot when another thread writes in between. SetCreationFlags, AllValue
 * and SetAllValue exist on the classes only, not on the COM interfaces.
 */
#pragma once
// DTC and environment-data parameters: the trouble codes a DTC DOP can report, and the
// environment-data blocks of a description, each tagged with the DTC values it belongs to.

#include <Zov_DC/ParamStruct.h>

#include <ZovKVTOdxReader/ZovODXDtc.h>
#include <ZovKVTOdxReader/ZovODXDtcDop.h>
#include <ZovKVTOdxReader/ZovODXEnvData.h>
#include <ZovKVTOdxReader/ZovODXEnvDataDesc.h>

#include <string>
#include <vector>

namespace Zov::DC {

// The number, displayed code, text and level are four independent fields, and no setter derives
// one from another: after SetTroubleCode(65536) the displayed code is still what it was, it does
// not turn into "P0100". Code that fills the object by hand has to set each of them.
class CParamDTC : public IElementIDImpl<IParamDTC, CZovODXDtc> {
    using Base = IElementIDImpl<IParamDTC, CZovODXDtc>;

  public:
    ZOV_COM_DISPATCH_METHODS(IParamDTC)

    HRESULT GetTroubleCode(ULONG* p) override { return Get(p, m_troubleCode); }
    HRESULT SetTroubleCode(ULONG v) override { return Set(m_troubleCode, v); }
    HRESULT GetDisplayTroubleCode(BSTR* p) override {
        std::lock_guard guard(m_lock);
        return Detail::CopyOut(m_displayTroubleCode, p);
    }
    // The explicit std::u16string is needed because Set deduces T from both arguments, which must
    // agree. It also means the text is copied before the lock is taken.
    HRESULT SetDisplayTroubleCode(BSTR v) override { return Set(m_displayTroubleCode, std::u16string(BstrView(v))); }
    HRESULT GetText(BSTR* p) override {
        std::lock_guard guard(m_lock);
        return Detail::CopyOut(m_text, p);
    }
    HRESULT SetText(BSTR v) override { return Set(m_text, std::u16string(BstrView(v))); }
    HRESULT GetLevel(ULONG* p) override { return Get(p, m_level); }
    HRESULT SetLevel(ULONG v) override { return Set(m_level, v); }

    HRESULT LoadFromOdx(const CZovODXDtc* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

  private:
    template <class T>
    HRESULT Get(T* out, const T& field) const {
        if (!out) return E_POINTER;
        std::lock_guard guard(m_lock);
        *out = field;
        return S_OK;
    }
    // Takes the value by copy, so only a move is left to do under the lock. No value is refused.
    template <class T>
    HRESULT Set(T& field, T value) {
        std::lock_guard guard(m_lock);
        field = std::move(value);
        return S_OK;
    }

    ULONG m_troubleCode = 0;
    std::u16string m_displayTroubleCode;
    std::u16string m_text;
    ULONG m_level = 0;
};

// A DTC level text read as a decimal number: leading white space and a sign allowed, reading
// stops at the first non-digit; no leading digits give 0.
ULONG ParseLevel(std::u16string_view text);

class CParamDTCDesc : public IElementIDImpl<IParamDTCDesc, CZovODXDtcDop> {
    using Base = IElementIDImpl<IParamDTCDesc, CZovODXDtcDop>;

  public:
    ZOV_COM_DISPATCH_METHODS(IParamDTCDesc)

    HRESULT AddParamDTC(IParamDTC* p) override {
        std::lock_guard guard(m_lock);
        return m_dtcs.Add(p);
    }
    HRESULT GetParamDTCCount(ULONG* p) override {
        std::lock_guard guard(m_lock);
        return m_dtcs.Count(p);
    }
    HRESULT GetParamDTCByIndex(ULONG index, IParamDTC** pp) override {
        std::lock_guard guard(m_lock);
        return m_dtcs.ByIndex(index, pp);
    }
    HRESULT GetParamDTCByShortName(BSTR name, IParamDTC** pp) override {
        std::lock_guard guard(m_lock);
        return m_dtcs.ByName(name, pp);
    }
    HRESULT LoadFromOdx(const CZovODXDtcDop* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

    // Coded view overrides text-table mapping: (true, false) turns the flag on, (true, true) turns
    // it off. The call only stores the flag and does not touch children already in m_dtcs.
    void SetCreationFlags(bool textTableMapping, bool codedView) {
        std::lock_guard guard(m_lock);
        m_flags.textTableMapping = textTableMapping && !codedView;
    }

  private:
    NamedList<IParamDTC> m_dtcs;
    MappingFlag m_flags;
};

class CParamEnvData : public IParamStructImpl<IParamEnvData, CZovODXEnvData> {
    using Base = IParamStructImpl<IParamEnvData, CZovODXEnvData>;

  public:
    ZOV_COM_DISPATCH_METHODS(IParamEnvData)

    HRESULT AddKey(LONG key) override {
        std::lock_guard guard(m_lock);
        // Keys stay in the order given, duplicates included. They are signed while CParamDTC holds
        // its code as ULONG, so comparing the two mixes signedness; a code such as 65536 has the
        // same value in both.
        m_keys.push_back(key);
        return S_OK;
    }
    HRESULT GetKeyCount(ULONG* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(m_lock);
        *p = static_cast<ULONG>(m_keys.size());
        return S_OK;
    }
    // An index past the end gives 0 with S_OK: with keys 5 and 7, index 2 yields 0, just as a
    // stored key 0 would. Use GetKeyCount to bound the index.
    HRESULT GetKeyByIndex(ULONG index, LONG* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(m_lock);
        *p = index < m_keys.size() ? m_keys[index] : 0;
        return S_OK;
    }
    HRESULT LoadFromOdx(const CZovODXEnvData* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

    // The block stands for every DTC value (ODX ALL-VALUE); it then has no keys.
    bool AllValue() const {
        std::lock_guard guard(m_lock);
        return m_allValue;
    }
    // Changes the flag alone and leaves m_keys as it is, so the caller keeps the two consistent.
    void SetAllValue(bool allValue) {
        std::lock_guard guard(m_lock);
        m_allValue = allValue;
    }

  private:
    std::vector<LONG> m_keys;
    bool m_allValue = false;
};

class CParamEnvDataDesc : public IElementIDImpl<IParamEnvDataDesc, CZovODXEnvDataDesc> {
    using Base = IElementIDImpl<IParamEnvDataDesc, CZovODXEnvDataDesc>;

  public:
    ZOV_COM_DISPATCH_METHODS(IParamEnvDataDesc)

    HRESULT AddParamEnvData(IParamEnvData* p) override {
        std::lock_guard guard(m_lock);
        return m_blocks.Add(p);
    }
    HRESULT GetParamEnvDataCount(ULONG* p) override {
        std::lock_guard guard(m_lock);
        return m_blocks.Count(p);
    }
    HRESULT GetParamEnvDataByIndex(ULONG index, IParamEnvData** pp) override {
        std::lock_guard guard(m_lock);
        return m_blocks.ByIndex(index, pp);
    }
    HRESULT GetParamEnvDataByShortName(BSTR name, IParamEnvData** pp) override {
        std::lock_guard guard(m_lock);
        return m_blocks.ByName(name, pp);
    }
    HRESULT LoadFromOdx(const CZovODXEnvDataDesc* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

    void SetCreationFlags(bool textTableMapping, bool codedView) {
        std::lock_guard guard(m_lock);
        m_flags.textTableMapping = textTableMapping && !codedView;
    }

  private:
    NamedList<IParamEnvData> m_blocks;
    MappingFlag m_flags;
};

// These return the class rather than the interface, which gives the creator access to
// SetCreationFlags and SetAllValue.
CParamDTC* CreateParamDTCObject();
CParamDTCDesc* CreateParamDTCDescObject();
CParamEnvData* CreateParamEnvDataObject();
CParamEnvDataDesc* CreateParamEnvDataDescObject();

}  // namespace Zov::DC
