/*
 * Converts internal values to physical ones by a category and a list of scales. A method holds a
 * reference to its scales, and a scale owns a numerator and a denominator collection of
 * coefficients. A conversion takes the first scale that accepts the value, copies its coefficients
 * and applies a linear or a rational formula. State is read and changed under m_lock, and the
 * locks nest from method to scale to collection, so code that takes them the other way round could
 * deadlock.
 */
#include <Zov_DC/Computation.h>

#include <Zov/Com/ComObject.h>

namespace Zov::DC {

CDataTypeRegion* CreateDataTypeRegionObject() { return ComObject<CDataTypeRegion>::CreatePlain(); }
CComputationScale* CreateComputationScaleObject() { return ComObject<CComputationScale>::CreatePlain(); }
CRationalCoefficientCollection* CreateRationalCoefficientCollectionObject() {
    return ComObject<CRationalCoefficientCollection>::CreatePlain();
}
CComputationMethod* CreateComputationMethodObject() { return ComObject<CComputationMethod>::CreatePlain(); }

// Walks the bits of n from the lowest up, squaring the base at each step. For x = 2 and n = 5
// (binary 101) the result goes 1, 2, 32 while the base goes 2, 4, 16. With n = 0 the loop does not
// run and the result is 1.0, also for x = 0.
double PowerBySquaring(double x, uint32_t n) {
    double result = 1.0;
    double base = x;
    while (n) {
        if (n & 1u) result *= base;
        n >>= 1;
        // After the last bit the square is not needed, and leaving it out saves a multiplication
        // that could overflow.
        if (n) base *= base;
    }
    return result;
}

// --- coefficient collection ---

HRESULT CRationalCoefficientCollection::GetCoefficientCount(ULONG* pCount) {
    if (!pCount) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pCount = static_cast<ULONG>(m_values.size());
    return S_OK;
}

HRESULT CRationalCoefficientCollection::GetCoefficientByIndex(ULONG index, double* pCoefficient) {
    if (!pCoefficient) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (index >= m_values.size()) return E_INVALIDARG;
    *pCoefficient = m_values[index];
    return S_OK;
}

void CRationalCoefficientCollection::Add(double coefficient) {
    std::lock_guard guard(m_lock);
    m_values.push_back(coefficient);
}

// Returns a copy made under the lock, so the caller can walk it while others add coefficients.
std::vector<double> CRationalCoefficientCollection::Values() const {
    std::lock_guard guard(m_lock);
    return m_values;
}

// --- scale ---

// The collections are made with the scale and never replaced; a scale whose collections could
// not be made answers E_OUTOFMEMORY for them.
CComputationScale::CComputationScale()
    : m_numerator(CreateRationalCoefficientCollectionObject()),
      m_denominator(CreateRationalCoefficientCollectionObject()) {}

CComputationScale::~CComputationScale() {
    // Gives up the scale's own reference; a collection that a caller still holds lives on.
    if (m_numerator) m_numerator->Release();
    if (m_denominator) m_denominator->Release();
}

HRESULT CComputationScale::GetNumerator(IRationalCoefficientCollection** pp) {
    if (!pp) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pp = m_numerator;
    // The output is already null at this point, so a caller that gets the error has no stale
    // pointer. The lock spans the AddRef as well.
    if (!m_numerator) return E_OUTOFMEMORY;
    m_numerator->AddRef();
    return S_OK;
}

HRESULT CComputationScale::GetDenominator(IRationalCoefficientCollection** pp) {
    if (!pp) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pp = m_denominator;
    if (!m_denominator) return E_OUTOFMEMORY;
    m_denominator->AddRef();
    return S_OK;
}

void CComputationScale::AddNumerator(double coefficient) {
    std::lock_guard guard(m_lock);
    if (m_numerator) m_numerator->Add(coefficient);
}

void CComputationScale::AddDenominator(double coefficient) {
    std::lock_guard guard(m_lock);
    if (m_denominator) m_denominator->Add(coefficient);
}

// --- method ---

CComputationMethod::~CComputationMethod() {
    // Balances the AddRef in AddScale, once for each entry.
    for (IComputationScale* scale : m_scales) scale->Release();
}

HRESULT CComputationMethod::GetComputationCategory(ECompuMethodCategory* pCategory) {
    if (!pCategory) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pCategory = m_category;
    return S_OK;
}

HRESULT CComputationMethod::GetComputationScaleCount(ULONG* pCount) {
    if (!pCount) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pCount = static_cast<ULONG>(m_scales.size());
    return S_OK;
}

HRESULT CComputationMethod::GetComputationScaleByIndex(ULONG index, IComputationScale** ppScale) {
    if (!ppScale) return E_POINTER;
    std::lock_guard guard(m_lock);
    *ppScale = nullptr;
    // The output was cleared first, so an index past the end gives null together with
    // E_INVALIDARG.
    if (index >= m_scales.size()) return E_INVALIDARG;
    *ppScale = m_scales[index];
    (*ppScale)->AddRef();
    return S_OK;
}

// The return code tells whether the question could be answered, not the answer: a value outside
// the scales gives S_OK with VARIANT_FALSE, and so does a method without scales. A scale whose own
// check fails counts as not containing the value.
HRESULT CComputationMethod::IsValid(double internalValue, VARIANT_BOOL* pbValid) {
    if (!pbValid) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pbValid = VARIANT_FALSE;
    if (m_category == E_IDENTICAL) {
        *pbValid = VARIANT_TRUE;
        return S_OK;
    }
    for (IComputationScale* scale : m_scales) {
        VARIANT_BOOL inside = VARIANT_FALSE;
        if (Succeeded(scale->IsValid(internalValue, &inside)) && inside) {
            *pbValid = VARIANT_TRUE;
            break;
        }
    }
    return S_OK;
}

namespace {
// Σ c[j]·x^j in index order.
double Polynomial(const std::vector<double>& c, double x) {
    double sum = 0.0;
    // With c = {1, 3, 2} and x = 2 the sum is 1 + 6 + 8 = 15. An empty list gives 0.
    for (size_t j = 0; j < c.size(); ++j) sum += c[j] * PowerBySquaring(x, static_cast<uint32_t>(j));
    return sum;
}

std::vector<double> ValuesOf(IRationalCoefficientCollection* collection) {
    std::vector<double> values;
    // Starts at 0, so a count that cannot be read gives an empty list.
    ULONG n = 0;
    collection->GetCoefficientCount(&n);
    for (ULONG i = 0; i < n; ++i) {
        double v = 0.0;
        if (Succeeded(collection->GetCoefficientByIndex(i, &v))) values.push_back(v);
    }
    return values;
}
}  // namespace

HRESULT CComputationMethod::CalculatePhysicalValue(double x, double* pPhysical) {
    if (!pPhysical) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (m_category == E_IDENTICAL) {
        *pPhysical = x;
        return S_OK;
    }
    IComputationScale* match = nullptr;
    for (IComputationScale* scale : m_scales) {
        VARIANT_BOOL inside = VARIANT_FALSE;
        if (Succeeded(scale->IsValid(x, &inside)) && inside) {
            // The first match wins, so where ranges overlap the order of the AddScale calls
            // decides.
            match = scale;
            break;
        }
    }
    // Without a matching scale the output is not written: the caller keeps the value it put there,
    // with S_OK.
    if (!match) return S_OK;
    ComPtr<IRationalCoefficientCollection> numerator, denominator;
    HRESULT hr = match->GetNumerator(numerator.Out());
    if (Failed(hr)) return hr;
    hr = match->GetDenominator(denominator.Out());
    if (Failed(hr)) return hr;
    const std::vector<double> num = ValuesOf(numerator.Get());
    const std::vector<double> den = ValuesOf(denominator.Get());
    switch (m_category) {
        case E_LINEAR:
        case E_SCALE_LINEAR: {
            // Coefficients are ordered by rising power. Missing ones default to offset 0, factor 1
            // and divisor 1, which leaves x unchanged. With numerator {10, 4}, denominator {2} and
            // x = 5 the result is (4 * 5 + 10) / 2 = 15; a divisor of zero gives 0.0.
            const double offset = num.size() >= 1 ? num[0] : 0.0;
            const double factor = num.size() >= 2 ? num[1] : 1.0;
            const double divisor = den.size() >= 1 ? den[0] : 1.0;
            *pPhysical = divisor == 0.0 ? 0.0 : (factor * x + offset) / divisor;
            return S_OK;
        }
        case E_RAT_FUNC:
        case E_SCALE_RAT_FUNC: {
            // A rational function needs its denominator: without one the result is 0.0.
            const double d = den.empty() ? 0.0 : Polynomial(den, x);
            *pPhysical = d == 0.0 ? 0.0 : Polynomial(num, x) / d;
            return S_OK;
        }
        // Categories without a formula here pass x through, though just for values that a scale
        // accepted.
        default:
            *pPhysical = x;
            return S_OK;
    }
}

void CComputationMethod::SetCategory(ECompuMethodCategory category) {
    std::lock_guard guard(m_lock);
    m_category = category;
}

// The method takes its own reference, so the caller keeps and releases its own. Adding one scale
// twice files it twice, with two references.
void CComputationMethod::AddScale(IComputationScale* scale) {
    if (!scale) return;
    std::lock_guard guard(m_lock);
    scale->AddRef();
    m_scales.push_back(scale);
}

}  // namespace Zov::DC
