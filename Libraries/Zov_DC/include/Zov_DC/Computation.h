#pragma once
// Regions, rational coefficient collections, computation scales and computation methods: value
// ranges and the conversion of internal (coded) values into physical ones.

#include <Zov_DC/Interfaces.h>
#include <Zov_DC/Module.h>

#include <mutex>
#include <vector>

namespace Zov::DC {

// One end of a range: in use or not, and its value (a bound in use holds its own value).
struct RegionBound {
    bool use = false;
    double value = 0.0;
};

template <class I>
class IDataTypeRegionImpl : public DcObjectRoot, public I {
  public:
    using DefaultInterface = I;

    HRESULT GetLimitLower(double* p) override { return Get(p, m_lower); }
    HRESULT SetLimitLower(double v) override { return Set(m_lower, v); }
    HRESULT GetLimitUpper(double* p) override { return Get(p, m_upper); }
    HRESULT SetLimitUpper(double v) override { return Set(m_upper, v); }
    HRESULT GetUseLimitLower(VARIANT_BOOL* p) override { return Get(p, m_useLower); }
    HRESULT SetUseLimitLower(VARIANT_BOOL v) override { return Set(m_useLower, v); }
    HRESULT GetUseLimitUpper(VARIANT_BOOL* p) override { return Get(p, m_useUpper); }
    HRESULT SetUseLimitUpper(VARIANT_BOOL v) override { return Set(m_useUpper, v); }
    HRESULT IsValid(double value, VARIANT_BOOL* pbResult) override {
        if (!pbResult) return E_POINTER;
        std::lock_guard guard(m_lock);
        *pbResult = Contains(value) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    virtual ~IDataTypeRegionImpl() = default;

    // The region test: bounds not in use accept everything, bounds in use are closed. A NaN
    // passes only a region without bounds; bounds are never reordered.
    bool Contains(double value) const {
        std::lock_guard guard(m_lock);
        if (m_useLower && !(value >= m_lower)) return false;
        if (m_useUpper && !(value <= m_upper)) return false;
        return true;
    }
    // Loader access to both ends at once; `inUse` is the flag value stored for a bound in use.
    void SetBounds(const RegionBound& lower, const RegionBound& upper, VARIANT_BOOL inUse = 1) {
        std::lock_guard guard(m_lock);
        m_useLower = lower.use ? inUse : VARIANT_FALSE;
        m_lower = lower.value;
        m_useUpper = upper.use ? inUse : VARIANT_FALSE;
        m_upper = upper.value;
    }
    RegionBound Lower() const {
        std::lock_guard guard(m_lock);
        return {m_useLower != 0, m_lower};
    }
    RegionBound Upper() const {
        std::lock_guard guard(m_lock);
        return {m_useUpper != 0, m_upper};
    }

  protected:
    template <class T>
    HRESULT Get(T* out, const T& field) const {
        if (!out) return E_POINTER;
        std::lock_guard guard(m_lock);
        *out = field;
        return S_OK;
    }
    template <class T>
    HRESULT Set(T& field, T value) {
        std::lock_guard guard(m_lock);
        field = value;
        return S_OK;
    }

    double m_lower = 0.0;
    double m_upper = 0.0;
    VARIANT_BOOL m_useLower = VARIANT_FALSE;
    VARIANT_BOOL m_useUpper = VARIANT_FALSE;
    mutable std::recursive_mutex m_lock;
};

class CDataTypeRegion : public IDataTypeRegionImpl<IDataTypeRegion> {
  public:
    ZOV_COM_DISPATCH_METHODS(IDataTypeRegion)
};

class CRationalCoefficientCollection : public DcObjectRoot, public IRationalCoefficientCollection {
  public:
    using DefaultInterface = IRationalCoefficientCollection;
    ZOV_COM_DISPATCH_METHODS(IRationalCoefficientCollection)

    HRESULT GetCoefficientCount(ULONG* pCount) override;
    HRESULT GetCoefficientByIndex(ULONG index, double* pCoefficient) override;
    void Add(double coefficient);
    std::vector<double> Values() const;

  private:
    std::vector<double> m_values;
    mutable std::recursive_mutex m_lock;
};

class CComputationScale : public IDataTypeRegionImpl<IComputationScale> {
  public:
    ZOV_COM_DISPATCH_METHODS(IComputationScale)
    CComputationScale();
    ~CComputationScale() override;

    HRESULT GetNumerator(IRationalCoefficientCollection** pp) override;
    HRESULT GetDenominator(IRationalCoefficientCollection** pp) override;
    void AddNumerator(double coefficient);
    void AddDenominator(double coefficient);

  private:
    CRationalCoefficientCollection* m_numerator;
    CRationalCoefficientCollection* m_denominator;
};

class CComputationMethod : public DcObjectRoot, public IComputationMethod {
  public:
    using DefaultInterface = IComputationMethod;
    ZOV_COM_DISPATCH_METHODS(IComputationMethod)
    ~CComputationMethod() override;

    HRESULT GetComputationCategory(ECompuMethodCategory* pCategory) override;
    HRESULT GetComputationScaleCount(ULONG* pCount) override;
    HRESULT GetComputationScaleByIndex(ULONG index, IComputationScale** ppScale) override;
    HRESULT IsValid(double internalValue, VARIANT_BOOL* pbValid) override;
    // S_OK with the output untouched when no scale holds the value (callers ask IsValid first);
    // a zero divisor gives 0.0.
    HRESULT CalculatePhysicalValue(double internalValue, double* pPhysical) override;

    void SetCategory(ECompuMethodCategory category);
    // Takes a reference to the scale; null is ignored.
    void AddScale(IComputationScale* scale);

  private:
    ECompuMethodCategory m_category = E_IDENTICAL;
    std::vector<IComputationScale*> m_scales;
    mutable std::recursive_mutex m_lock;
};

CDataTypeRegion* CreateDataTypeRegionObject();
CComputationScale* CreateComputationScaleObject();
CRationalCoefficientCollection* CreateRationalCoefficientCollectionObject();
CComputationMethod* CreateComputationMethodObject();

// x^n by repeated squaring, each step rounded to double.
double PowerBySquaring(double x, uint32_t n);

}  // namespace Zov::DC
