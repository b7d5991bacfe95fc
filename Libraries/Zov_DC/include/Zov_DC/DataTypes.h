#pragma once
// Data types: which values a parameter accepts. The base keeps valid regions built from an ODX
// data object property's internal constraint; the text table keeps texts with optional regions
// of internal values; the simple type (numbers, strings, byte fields) adds lengths and the
// computation method and keeps its regions in physical units.

#include <Zov_DC/Computation.h>
#include <Zov_DC/ObjectPattern.h>

#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CZovODXInternalConstr;
class CZovODXLimit;
class CZovODXCompuScale;
class CZovODXVal;

namespace Zov::DC {

// A range as the loaders compute it before it becomes a region object.
struct Interval {
    RegionBound lower;
    RegionBound upper;
};

// A bound from an ODX limit: OPEN and CLOSED are in use with the limit's value (regions are
// closed), INFINITE and a missing limit are not.
RegionBound BoundFromLimit(const CZovODXLimit* limit);
// The regions of an internal constraint (none: one region without bounds); see the loader.
std::vector<Interval> RegionsFromConstraint(const CZovODXInternalConstr* constraint);
// The text of a compu constant (a number is written without the C locale).
std::u16string ConstantText(const CZovODXVal* constant);

template <class I>
class IDataTypeImpl : public IElementIDImpl<I, CZovODXDataObjectProp> {
    using Base = IElementIDImpl<I, CZovODXDataObjectProp>;

  public:
    ~IDataTypeImpl() override { ClearRegions(); }

    HRESULT AddValidRegion(IDataTypeRegion* region) override {
        if (!region) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        region->AddRef();
        m_regions.push_back(region);
        return S_OK;
    }
    HRESULT GetValidRegionCount(ULONG* pCount) override {
        if (!pCount) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *pCount = static_cast<ULONG>(m_regions.size());
        return S_OK;
    }
    HRESULT GetValidRegionByIndex(ULONG index, IDataTypeRegion** ppRegion) override {
        if (!ppRegion) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *ppRegion = index < m_regions.size() ? m_regions[index] : nullptr;
        if (*ppRegion) (*ppRegion)->AddRef();
        return S_OK;
    }
    HRESULT IsValid(BSTR value, VARIANT_BOOL* pbValid) override {
        if (!pbValid) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *pbValid = NumberIsValid(BstrView(value), true, false) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT LoadFromOdx(const CZovODXDataObjectProp* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override {
        if (!ppError) return E_POINTER;
        Base::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
        if (*ppError) return S_OK;
        std::lock_guard guard(this->m_lock);
        SetRegions(RegionsFromConstraint(source->GetInternalConstr().Get()));
        return S_OK;
    }

  protected:
    // The base validity rule after the syntax check with the given flags.
    bool NumberIsValid(std::u16string_view text, bool allowSigns, bool integersOnly) const;
    void ClearRegions() {
        for (IDataTypeRegion* region : m_regions) region->Release();
        m_regions.clear();
    }
    void SetRegions(const std::vector<Interval>& intervals, VARIANT_BOOL inUse = 1) {
        ClearRegions();
        for (const Interval& interval : intervals) {
            CDataTypeRegion* region = CreateDataTypeRegionObject();
            if (!region) continue;
            region->SetBounds(interval.lower, interval.upper, inUse);
            m_regions.push_back(region);
        }
    }

    std::vector<IDataTypeRegion*> m_regions;
};

class CDataType : public IDataTypeImpl<IDataType> {
  public:
    ZOV_COM_DISPATCH_METHODS(IDataType)
};

template <class I>
class IDataTypeTextTableImpl : public IDataTypeImpl<I> {
    using Base = IDataTypeImpl<I>;

  public:
    ~IDataTypeTextTableImpl() override { ClearTexts(); }

    HRESULT AddText(BSTR text, VARIANT_BOOL unique) override;
    HRESULT GetTextCount(ULONG* pCount) override;
    HRESULT GetTextByIndex(ULONG index, BSTR* pText) override;
    HRESULT SetTextValue(ULONG index, IDataTypeRegion* region) override;
    HRESULT GetTextValue(ULONG index, IDataTypeRegion** ppRegion) override;
    HRESULT IsValid(BSTR value, VARIANT_BOOL* pbValid) override;
    HRESULT LoadFromOdx(const CZovODXDataObjectProp* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

  protected:
    void ClearTexts();

    std::vector<std::u16string> m_texts;
    std::unordered_set<std::u16string> m_present;
    std::unordered_map<uint32_t, IDataTypeRegion*> m_values;
};

class CDataTypeTextTable : public IDataTypeTextTableImpl<IDataTypeTextTable> {
  public:
    ZOV_COM_DISPATCH_METHODS(IDataTypeTextTable)
};

template <class I>
class IDataTypeSimpleImpl : public IDataTypeImpl<I> {
    using Base = IDataTypeImpl<I>;

  public:
    ~IDataTypeSimpleImpl() override {
        if (m_method) m_method->Release();
    }

    HRESULT IsValid(BSTR value, VARIANT_BOOL* pbValid) override;
    HRESULT GetDataType(EDataType* p) override;
    HRESULT SetDataType(EDataType v) override;
    HRESULT GetBitLength(ULONG* p) override;
    HRESULT SetBitLength(ULONG v) override;
    HRESULT GetMaxStringLength(ULONG* p) override;
    HRESULT GetComputationMethod(IComputationMethod** pp) override;
    HRESULT LoadFromOdx(const CZovODXDataObjectProp* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

    // CreateFromOdx: the coded view (bVariant2) describes a text table's coded number.
    void SetCreationFlags(bool /*textTableMapping*/, bool codedView) {
        std::lock_guard guard(this->m_lock);
        m_codedView = codedView;
    }
    uint32_t MinimumLength() const { return m_minLength; }
    uint8_t CharacterBits() const { return m_charBits; }

  protected:
    EDataType m_dataType = E_INT;
    uint32_t m_bitLength = 0;
    uint32_t m_minLength = 0;
    uint8_t m_charBits = 8;
    bool m_codedView = false;
    CComputationMethod* m_method = nullptr;
};

class CDataTypeSimple : public IDataTypeSimpleImpl<IDataTypeSimple> {
  public:
    ZOV_COM_DISPATCH_METHODS(IDataTypeSimple)
};

CDataTypeSimple* CreateDataTypeSimpleObject();
CDataTypeTextTable* CreateDataTypeTextTableObject();
CDataType* CreateDataTypeObject();

}  // namespace Zov::DC
