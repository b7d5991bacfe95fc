/*
 * Loads data types from ODX data object properties and then decides whether a text is a value of
 * such a type. For numbers, the loader turns the internal constraint into intervals, clips integer
 * ones to what the bit length can hold, converts them with the compu scales and stores them as
 * regions, which a later check asks in turn. Strings and byte arrays are checked by length, text
 * tables by membership. Load failures arrive through ppError while the HRESULT stays S_OK, so
 * callers must look at both. Checks call each other with m_lock held, so the lock must let its
 * owning thread take it again.
 */
#include <Zov_DC/DataTypes.h>

#include <Zov_DC/RestrictedCopies.h>
#include <Zov_DC/ValueText.h>

#include <Zov/Com/ComObject.h>
#include <Zov/Platform/Text.h>

#include <ZovKVTOdxReader/ZovODXCompuInternalToPhys.h>
#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXCompuRationalCoeff.h>
#include <ZovKVTOdxReader/ZovODXCompuScale.h>
#include <ZovKVTOdxReader/ZovODXInternalConstr.h>
#include <ZovKVTOdxReader/ZovODXLimit.h>
#include <ZovKVTOdxReader/ZovODXMinMaxLengthType.h>
#include <ZovKVTOdxReader/ZovODXPhysicalType.h>
#include <ZovKVTOdxReader/ZovODXScaleConstr.h>
#include <ZovKVTOdxReader/ZovODXStandardLengthType.h>
#include <ZovKVTOdxReader/ZovODXValueDouble.h>
#include <ZovKVTOdxReader/ZovODXValueString.h>

#include <cmath>
#include <optional>

namespace Zov::DC {

using Zov::Pointer::CPtrUse;

CDataTypeSimple* CreateDataTypeSimpleObject() { return ComObject<CDataTypeSimple>::CreatePlain(); }
CDataTypeTextTable* CreateDataTypeTextTableObject() { return ComObject<CDataTypeTextTable>::CreatePlain(); }
CDataType* CreateDataTypeObject() { return ComObject<CDataType>::CreatePlain(); }

// --- ranges ---

RegionBound BoundFromLimit(const CZovODXLimit* limit) {
    // A missing limit and an INFINITE one both give the default bound, which the code below reads
    // as open on that side.
    if (!limit || limit->GetIntervalType() == INTERVAL_INFINITE) return {};
    return {true, limit->GetLimit()};
}

std::vector<Interval> RegionsFromConstraint(const CZovODXInternalConstr* constraint) {
    // No constraint means one region open on both sides, not an empty list: NumberIsValid refuses
    // every number when there is no region.
    if (!constraint) return {Interval{}};
    std::vector<Interval> regions{
        Interval{BoundFromLimit(constraint->GetLoweLimit().Get()), BoundFromLimit(constraint->GetUpperLimit().Get())}};
    // Taken once before the loop, because the scale constraints below rewrite regions[0] and the
    // answer must still describe the constraint's own limits.
    const bool unbounded = !regions[0].lower.use && !regions[0].upper.use;
    bool firstValid = true;
    for (uint32_t i = 0; i < constraint->GetScaleConstrCount(); ++i) {
        CPtrUse<CZovODXScaleConstr> scale = constraint->GetScaleConstrByIndex(i);
        if (!scale) continue;
        const Interval range{BoundFromLimit(scale->GetLowerLimit().Get()), BoundFromLimit(scale->GetUpperLimit().Get())};
        if (scale->GetValidity() == VALIDITY_VALID) {
            // Valid ranges narrow only a constraint without limits of its own.
            if (!unbounded) continue;
            // The open starting region has to go before the first valid range is added, or it
            // would still accept every number. Later valid ranges join the earlier ones.
            if (firstValid) {
                regions.clear();
                firstValid = false;
            }
            // The range goes before the first region that starts at or above its upper limit,
            // which keeps separate ranges ascending: with [10, 20] present, [1, 5] is put in front
            // because 5 <= 10, and [30, 40] goes to the end. Overlapping ranges are not merged,
            // and a range without an upper limit goes last.
            auto at = regions.begin();
            for (; at != regions.end(); ++at)
                if (range.upper.use && at->lower.use && range.upper.value <= at->lower.value) break;
            regions.insert(at, range);
            continue;
        }
        // An excluded range [l, u] splits the first region that holds it strictly inside into
        // [lower, l] and [u, upper]; l and u stay valid. A range that no region holds strictly
        // inside, or that is open to a side, changes nothing.
        if (!range.lower.use || !range.upper.use) continue;
        const double l = range.lower.value;
        const double u = range.upper.value;
        for (auto at = regions.begin(); at != regions.end(); ++at) {
            // Both comparisons are strict, so a range that shares an edge with the region does not
            // split it: excluding [0, 5] from [0, 100] fails at 0 < 0.
            if ((at->lower.use && !(at->lower.value < l)) || (at->upper.use && !(u < at->upper.value))) continue;
            // Excluding [10, 20] from [0, 100] makes this part [0, 10] and leaves [20, 100] in
            // place. The old lower bound must be copied here before the next statement overwrites
            // it.
            const Interval below{at->lower, {true, l}};
            at->lower = {true, u};
            // Inserting in front keeps the ascending order. It also invalidates the iterator, so
            // the loop has to end right after it.
            regions.insert(at, below);
            break;
        }
    }
    return regions;
}

std::u16string ConstantText(const CZovODXVal* constant) {
    // A null constant fails both casts and ends as an empty text, as does a constant of any other
    // type.
    if (auto* text = dynamic_cast<const CZovODXValueString*>(constant)) return text->GetValue();
    if (auto* number = dynamic_cast<const CZovODXValueDouble*>(constant))
        return Zov::Platform::FormatDouble(number->GetValue());
    return {};
}

// --- base data type ---

template <class I>
bool IDataTypeImpl<I>::NumberIsValid(std::u16string_view text, bool allowSigns, bool integersOnly) const {
    std::lock_guard guard(this->m_lock);
    // The syntax rules are applied first because the caller chooses them, while the scan below
    // only supplies the number to compare.
    if (!CheckNumberSyntax(text, allowSigns, integersOnly)) return false;
    const std::optional<double> value = ScanNumber(text);
    if (!value) return false;
    // One accepting region is enough, so the regions act as alternatives. Without regions the
    // answer is false.
    for (IDataTypeRegion* region : m_regions) {
        VARIANT_BOOL inside = VARIANT_FALSE;
        // A region whose check fails counts as not holding the value, and the search goes on with
        // the next one.
        if (Succeeded(region->IsValid(*value, &inside)) && inside) return true;
    }
    return false;
}

// --- text table ---

template <class I>
void IDataTypeTextTableImpl<I>::ClearTexts() {
    // Takes no lock itself, so the caller must hold m_lock, as LoadFromOdx does.
    m_texts.clear();
    m_present.clear();
    // The map holds raw pointers that each own a reference, so they must be released before the
    // map is cleared. A slot can be null because SetTextValue accepts a null region.
    for (auto& [index, region] : m_values)
        if (region) region->Release();
    m_values.clear();
}

template <class I>
HRESULT IDataTypeTextTableImpl<I>::AddText(BSTR text, VARIANT_BOOL unique) {
    std::lock_guard guard(this->m_lock);
    const std::u16string value(BstrView(text));
    // Empty and refused duplicate texts also report S_OK; a caller that needs to know whether the
    // text was added has to compare the count.
    if (value.empty()) return S_OK;
    if (unique && m_present.count(value)) return S_OK;
    // m_texts gives a text its index and m_present answers IsValid, so both must change together.
    // Without the unique flag a repeated text gets a second index.
    m_texts.push_back(value);
    m_present.insert(value);
    return S_OK;
}

template <class I>
HRESULT IDataTypeTextTableImpl<I>::GetTextCount(ULONG* pCount) {
    if (!pCount) return E_POINTER;
    std::lock_guard guard(this->m_lock);
    *pCount = static_cast<ULONG>(m_texts.size());
    return S_OK;
}

template <class I>
HRESULT IDataTypeTextTableImpl<I>::GetTextByIndex(ULONG index, BSTR* pText) {
    // An index past the end is no error: the caller gets S_OK and a null text. Otherwise the
    // string is a new allocation that the caller must free.
    if (!pText) return E_POINTER;
    std::lock_guard guard(this->m_lock);
    *pText = index < m_texts.size() ? SysAllocString(m_texts[index]) : nullptr;
    return S_OK;
}

template <class I>
HRESULT IDataTypeTextTableImpl<I>::SetTextValue(ULONG index, IDataTypeRegion* region) {
    std::lock_guard guard(this->m_lock);
    if (index >= m_texts.size()) return S_OK;
    // The new region is referenced before the old one is released; setting the same region again
    // could otherwise destroy it between the two steps.
    if (region) region->AddRef();
    // The lookup creates the slot when there is none, so setting null leaves an entry that
    // GetTextValue treats like a missing one.
    IDataTypeRegion*& slot = m_values[index];
    if (slot) slot->Release();
    slot = region;
    return S_OK;
}

template <class I>
HRESULT IDataTypeTextTableImpl<I>::GetTextValue(ULONG index, IDataTypeRegion** ppRegion) {
    if (!ppRegion) return E_POINTER;
    std::lock_guard guard(this->m_lock);
    *ppRegion = nullptr;
    // A bad index and a text without a region look the same to the caller: S_OK with a null
    // pointer. A region that is found carries its own reference, which the caller must release.
    if (index >= m_texts.size()) return S_OK;
    auto it = m_values.find(index);
    if (it != m_values.end() && it->second) {
        *ppRegion = it->second;
        (*ppRegion)->AddRef();
    }
    return S_OK;
}

template <class I>
HRESULT IDataTypeTextTableImpl<I>::IsValid(BSTR value, VARIANT_BOOL* pbValid) {
    // Membership in m_present alone decides; the regions attached to the texts are not asked.
    if (!pbValid) return E_POINTER;
    std::lock_guard guard(this->m_lock);
    *pbValid = m_present.count(std::u16string(BstrView(value))) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

template <class I>
HRESULT IDataTypeTextTableImpl<I>::LoadFromOdx(const CZovODXDataObjectProp* source, ContextValue contextValue,
                                               COdxLoadContext* context, IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    Base::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(this->m_lock);
    // Emptied before the source is examined, so a load that fails from here on leaves an empty
    // table and no mixture with earlier texts.
    ClearTexts();
    CPtrUse<CZovODXCompuMethod> method = source->GetCompuMethod();
    CPtrUse<CZovODXCompuInternalToPhys> part = method ? method->GetCompuInternalToPhys() : nullptr;
    if (!method || method->GetCategory() != COMPU_TEXTTABLE || !part) {
        RaiseError(ppError, E_ODX_LOAD_OBJECT_NOT_FOUND);
        return S_OK;
    }
    for (uint32_t i = 0; i < part->GetCompuScaleCount(); ++i) {
        CPtrUse<CZovODXCompuScale> scale = part->GetCompuScaleByIndex(i);
        CPtrUse<CZovODXVal> constant = scale ? scale->GetCompuConst() : nullptr;
        // One scale without a constant fails the whole load, and the texts read so far are dropped
        // again.
        if (!constant) {
            RaiseError(ppError, E_ODX_LOAD_OBJECT_NOT_FOUND);
            ClearTexts();
            return S_OK;
        }
        // Read before the text is appended, so it is the position the text is about to get. It
        // equals i, since a scale that yields no text ends the load.
        const uint32_t index = static_cast<uint32_t>(m_texts.size());
        const std::u16string text = ConstantText(constant.Get());
        // Unlike AddText, this keeps empty and repeated texts; skipping one would shift later
        // texts away from their scale positions.
        m_texts.push_back(text);
        m_present.insert(text);
        // A scale without any limit gets no region, and GetTextValue then returns null for its
        // text.
        if (scale->GetLowerLimit() || scale->GetUpperLimit()) {
            CDataTypeRegion* region = CreateDataTypeRegionObject();
            if (!region) continue;
            region->SetBounds(BoundFromLimit(scale->GetLowerLimit().Get()), BoundFromLimit(scale->GetUpperLimit().Get()),
                              VARIANT_TRUE);
            // No AddRef here: the map takes over the reference from creation, and ClearTexts or
            // SetTextValue gives it back.
            m_values[index] = region;
        }
    }
    return S_OK;
}

// --- simple data type ---

template <class I>
HRESULT IDataTypeSimpleImpl<I>::GetDataType(EDataType* p) {
    if (!p) return E_POINTER;
    std::lock_guard guard(this->m_lock);
    *p = m_dataType;
    return S_OK;
}
template <class I>
HRESULT IDataTypeSimpleImpl<I>::SetDataType(EDataType v) {
    std::lock_guard guard(this->m_lock);
    // Only the type changes; lengths, character width and regions keep their values.
    m_dataType = v;
    return S_OK;
}
template <class I>
HRESULT IDataTypeSimpleImpl<I>::GetBitLength(ULONG* p) {
    if (!p) return E_POINTER;
    std::lock_guard guard(this->m_lock);
    *p = m_bitLength;
    return S_OK;
}
template <class I>
HRESULT IDataTypeSimpleImpl<I>::SetBitLength(ULONG v) {
    std::lock_guard guard(this->m_lock);
    // Affects the length checks of strings and byte arrays. Numeric regions are not recomputed, as
    // they are derived from the bit length only during a load.
    m_bitLength = v;
    return S_OK;
}
template <class I>
HRESULT IDataTypeSimpleImpl<I>::GetMaxStringLength(ULONG* p) {
    if (!p) return E_POINTER;
    std::lock_guard guard(this->m_lock);
    *p = m_dataType == E_STRING && m_charBits != 0 ? m_bitLength / m_charBits : 0;
    return S_OK;
}
template <class I>
HRESULT IDataTypeSimpleImpl<I>::GetComputationMethod(IComputationMethod** pp) {
    if (!pp) return E_POINTER;
    std::lock_guard guard(this->m_lock);
    *pp = m_method;
    // The reference added here belongs to the caller. A null method is handed out with S_OK.
    if (m_method) m_method->AddRef();
    return S_OK;
}

namespace {
bool IsHex(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

template <class I>
HRESULT IDataTypeSimpleImpl<I>::IsValid(BSTR value, VARIANT_BOOL* pbValid) {
    if (!pbValid) return E_POINTER;
    std::lock_guard guard(this->m_lock);
    const std::u16string_view text = BstrView(value);
    bool valid = false;
    switch (m_dataType) {
        // The first check sets the strict rule, whole numbers only and for E_UINT no sign;
        // NumberIsValid repeats a looser one and adds the region test.
        case E_INT: valid = CheckNumberSyntax(text, true, true) && this->NumberIsValid(text, true, false); break;
        case E_UINT: valid = CheckNumberSyntax(text, false, true) && this->NumberIsValid(text, true, false); break;
        case E_FLOAT: valid = this->NumberIsValid(text, true, false); break;
        case E_STRING: {
            // A string type without a character width (set on a non-string type) accepts nothing.
            if (m_charBits < 8) break;
            ULONG maxChars = 0;
            this->GetMaxStringLength(&maxChars);
            // The minimum is compared whole: a minimum of 2^31 characters or more refuses every text.
            const int64_t minChars = m_minLength / (m_charBits / 8u);
            const auto length = static_cast<int64_t>(text.size());
            // With at least 8 bits a character, maxChars is at most 536870911, so the cast cannot
            // turn it negative.
            valid = minChars <= length && length <= static_cast<int32_t>(maxChars);
            break;
        }
        case E_BYTE_ARRAY: {
            bool hex = true;
            // An empty text passes this test, so it is accepted when the minimum length is 0.
            for (char16_t c : text) hex = hex && IsHex(c);
            // Twice the minimum in 64 bits: a minimum of 2^31 bytes or more does not wrap to a small one.
            const auto length = static_cast<int64_t>(text.size());
            // A hex digit stands for 4 bits, hence the shift by 2: 32 bits allow 8 digits. Even
            // 0xFFFFFFFF gives 1073741823, which fits the signed type.
            valid = hex && 2 * int64_t(m_minLength) <= length && length <= static_cast<int32_t>(m_bitLength >> 2);
            break;
        }
        default: break;
    }
    *pbValid = valid ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

namespace {

// One compu scale as the loader converts region bounds with it.
struct Formula {
    Interval range;
    bool limited = false;  // the scale has a lower or an upper limit (INFINITE ones included)
    // The position is the power of x: {5, 2} means 5 + 2x.
    std::vector<double> numerator;
    std::vector<double> denominator;

    bool Accepts(double x) const {
        // Limits are inclusive. The negated comparison also refuses NaN wherever a bound is in
        // use.
        if (range.lower.use && !(x >= range.lower.value)) return false;
        if (range.upper.use && !(x <= range.upper.value)) return false;
        return true;
    }
    static double Sum(const std::vector<double>& c, double x) {
        double sum = 0.0;
        // With {5, 2} and x = 10 the sum is 5 + 20 = 25. Zero coefficients are skipped, so a power
        // that overflows to infinity is not multiplied by 0, which would make the sum NaN.
        for (size_t i = 0; i < c.size(); ++i)
            if (c[i] != 0.0) sum += c[i] * PowerBySquaring(x, static_cast<uint32_t>(i));
        return sum;
    }
    // A zero divisor leaves the numerator's value.
    double Compute(double x) const {
        const double n = Sum(numerator, x);
        // No denominator means a divisor of 1. With numerator {5, 2}, denominator {10} and x = 10
        // the result is 25 / 10 = 2.5.
        if (denominator.empty()) return n;
        const double d = Sum(denominator, x);
        return d != 0.0 ? n / d : n;
    }
};

void ReadCoefficients(const CZovODXCompuScale& scale, std::vector<double>& num, std::vector<double>& den) {
    CPtrUse<CZovODXCompuRationalCoeff> coeffs = scale.GetCompuRationalCoeff();
    if (!coeffs) return;
    // Values are appended in source order because Formula::Sum takes the position as the power.
    for (uint32_t i = 0; i < coeffs->GetCompuNumeratorCount(); ++i)
        if (auto v = coeffs->GetCompuNumeratorByIndex(i)) num.push_back(v->GetValue());
    for (uint32_t i = 0; i < coeffs->GetCompuDenominatorCount(); ++i)
        if (auto v = coeffs->GetCompuDenominatorByIndex(i)) den.push_back(v->GetValue());
}

// Converts a bound in use by the first formula that accepts it; a bound none accepts stays.
void ConvertBound(const std::vector<Formula>& formulas, RegionBound& bound) {
    if (!bound.use) return;
    for (const Formula& f : formulas) {
        // Order matters where scales touch: 10 is converted by [0, 10] and not by a following [10,
        // 20]. Returning after the first match also keeps a converted value from being converted
        // again.
        if (!f.Accepts(bound.value)) continue;
        bound.value = f.Compute(bound.value);
        return;
    }
}

ECompuMethodCategory MapCategory(enumCompuCategory category) {
    // Switching on int lets 8 and 9 stand beside the enumerators. Unlisted categories fall back to
    // E_IDENTICAL.
    switch (static_cast<int>(category)) {
        case COMPU_LINEAR:
        case 8: return E_LINEAR;
        case COMPU_SCALE_LINEAR:
        case 9: return E_SCALE_LINEAR;
        case COMPU_TEXTTABLE: return E_TEXTTABLE;
        case COMPU_COMPUCODE: return E_COMPUCODE;
        case COMPU_TAB_INTP: return E_TAB_INTP;
        case COMPU_RAT_FUNC: return E_RAT_FUNC;
        case COMPU_SCALE_RAT_FUNC: return E_SCALE_RAT_FUNC;
        default: return E_IDENTICAL;
    }
}

}  // namespace

template <class I>
HRESULT IDataTypeSimpleImpl<I>::LoadFromOdx(const CZovODXDataObjectProp* source, ContextValue contextValue,
                                            COdxLoadContext* context, IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    Base::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(this->m_lock);
    // Built locally and stored only by SetRegions, so the exits before that call do not publish
    // half-processed bounds.
    std::vector<Interval> regions = RegionsFromConstraint(source->GetInternalConstr().Get());

    CPtrUse<CZovODXCompuMethod> odxMethod = source->GetCompuMethod();
    if (!odxMethod) {
        RaiseError(ppError, E_ODX_LOAD_OBJECT_NOT_FOUND);
        return S_OK;
    }
    // Created before the old method is released, so a failed creation leaves the old one in place.
    // m_method then takes over the creation reference.
    CComputationMethod* method = CreateComputationMethodObject();
    if (!method) {
        RaiseError(ppError, E_ODX_LOAD_ERROR, u"out of memory");
        return S_OK;
    }
    if (m_method) m_method->Release();
    m_method = method;
    const enumCompuCategory category = odxMethod->GetCategory();
    // The values of a restricted copy are physical already, whatever its category.
    const bool restricted = dynamic_cast<const CZovODXCompuMethodEx*>(odxMethod.Get()) != nullptr;
    method->SetCategory(MapCategory(category));
    CPtrUse<CZovODXCompuInternalToPhys> part = odxMethod->GetCompuInternalToPhys();
    std::vector<Formula> formulas;
    // An identical category gets no scales even if the source has some, which also leaves formulas
    // empty for the steps below.
    if (category != COMPU_IDENTICAL && part) {
        for (uint32_t i = 0; i < part->GetCompuScaleCount(); ++i) {
            CPtrUse<CZovODXCompuScale> odxScale = part->GetCompuScaleByIndex(i);
            if (!odxScale) continue;
            Formula f;
            f.range = {BoundFromLimit(odxScale->GetLowerLimit().Get()), BoundFromLimit(odxScale->GetUpperLimit().Get())};
            f.limited = odxScale->GetLowerLimit() || odxScale->GetUpperLimit();
            ReadCoefficients(*odxScale, f.numerator, f.denominator);
            // Attach takes over the creation reference without adding another, and the smart
            // pointer drops it at the end of each turn.
            ComPtr<CComputationScale> scale = ComPtr<CComputationScale>::Attach(CreateComputationScaleObject());
            // Skipping here leaves out the formula too, so formulas and the scales passed to the
            // method stay in step.
            if (!scale) continue;
            scale->SetBounds(f.range.lower, f.range.upper, VARIANT_TRUE);
            for (double v : f.numerator) scale->AddNumerator(v);
            for (double v : f.denominator) scale->AddDenominator(v);
            method->AddScale(scale.Get());
            formulas.push_back(std::move(f));
        }
    }

    const int kind = static_cast<int>(category);
    const bool numeric = kind == COMPU_IDENTICAL || kind == COMPU_LINEAR || kind == COMPU_SCALE_LINEAR ||
                         kind == COMPU_RAT_FUNC || kind == COMPU_SCALE_RAT_FUNC || kind == 8 || kind == 9;
    const bool codedTextTable = kind == COMPU_TEXTTABLE && m_codedView;
    if (!numeric && !codedTextTable) return S_OK;  // regions stay internal, type as it was

    CPtrUse<CZovODXDiagCodedType> coded = source->GetDiagCodedType();
    if (!coded) {
        RaiseError(ppError, E_ODX_LOAD_OBJECT_NOT_FOUND);
        return S_OK;
    }
    // Reset on each load, because not every coded or physical type sets them and values from an
    // earlier load would distort the length checks.
    m_minLength = 0;
    m_charBits = 0;
    if (auto* standard = dynamic_cast<const CZovODXStandardLengthType*>(coded.Get())) {
        m_bitLength = standard->GetBitLength();
    } else if (auto* minMax = dynamic_cast<const CZovODXMinMaxLengthType*>(coded.Get())) {
        m_minLength = minMax->GetMinLength();
        const uint32_t* max = minMax->GetMaxLength();
        // Bytes become bits: 0x1FFFFFFF is the largest count whose eightfold, 0xFFFFFFF8, still
        // fits 32 bits. A larger or missing maximum becomes 0xFFFFFFFF, the widest length
        // available.
        m_bitLength = max && *max <= 0x1FFFFFFFu ? 8u * *max : 0xFFFFFFFFu;
    } else {
        m_bitLength = 0xFFFFFFFFu;
    }

    if (codedTextTable) {
        // In the coded view the values are the numbers behind the texts, so the coded type decides
        // here and the physical type is not read.
        switch (coded->GetBaseDataType()) {
            case DATATYPE_A_INT32: m_dataType = E_INT; break;
            case DATATYPE_A_UINT32: m_dataType = E_UINT; break;
            case DATATYPE_A_FLOAT32:
            case DATATYPE_A_FLOAT64: m_dataType = E_FLOAT; break;
            default: RaiseError(ppError, E_ODX_LOAD_ERROR); return S_OK;
        }
        if (!part) {
            RaiseError(ppError, E_ODX_LOAD_OBJECT_NOT_FOUND);
            return S_OK;
        }
        // The coded ranges are made as a text table's values are: their bounds in use as VARIANT_TRUE.
        std::vector<Interval> codedRanges;
        // A scale without limits is left out, because its range would be open on both sides and
        // accept every number. The regions from the internal constraint are not used on this path.
        for (const Formula& f : formulas)
            if (f.limited) codedRanges.push_back(f.range);
        this->SetRegions(codedRanges, VARIANT_TRUE);
        return S_OK;
    }

    CPtrUse<CZovODXPhysicalType> physical = source->GetPhysicalType();
    if (!physical) {
        RaiseError(ppError, E_ODX_LOAD_OBJECT_NOT_FOUND);
        return S_OK;
    }
    const double n = static_cast<double>(m_bitLength);
    // Stays empty for floats, strings and byte arrays, whose regions are therefore not clipped.
    std::optional<std::pair<double, double>> range;
    switch (physical->GetBaseDataType()) {
        case DATATYPE_A_INT32:
            m_dataType = E_INT;
            // 8 bits give -128 to 127. For the length 0xFFFFFFFF the power overflows to infinity,
            // so both ends are infinite and finite limits survive the clipping.
            range = std::pair{-std::pow(2.0, n - 1), std::pow(2.0, n - 1) - 1};
            break;
        case DATATYPE_A_UINT32:
            m_dataType = E_UINT;
            // 8 bits give 0 to 255. From 54 bits on, a double can no longer show the subtraction
            // of 1, so the upper end is the power itself.
            range = std::pair{0.0, std::pow(2.0, n) - 1};
            break;
        case DATATYPE_A_FLOAT32:
        case DATATYPE_A_FLOAT64: m_dataType = E_FLOAT; break;
        case DATATYPE_A_ASCIISTRING:
        case DATATYPE_A_UTF8STRING:
        case DATATYPE_A_UNICODE2STRING:
            // The coded type decides how many characters fit: two bytes each for UCS-2, one
            // for the single-byte encodings, whatever the physical string type is.
            m_dataType = E_STRING;
            m_charBits = coded->GetBaseDataType() == DATATYPE_A_UNICODE2STRING ? 16 : 8;
            break;
        case DATATYPE_A_BYTEFIELD: m_dataType = E_BYTE_ARRAY; break;
        // Other physical types leave m_dataType as it was, yet the regions are still stored below.
        default: break;
    }
    if (range) {
        const auto [min, max] = *range;
        // For signed 8 bits an open region becomes [-128, 127] and [-200, 50] becomes [-128, 50].
        // This has to precede the conversion, because the range comes from the coded bit length
        // and so applies to internal values.
        for (Interval& r : regions) {
            if (!r.lower.use || r.lower.value < min) r.lower = {true, min};
            else if (r.lower.value > max) r.lower = {true, max};
            if (!r.upper.use || r.upper.value > max) r.upper = {true, max};
            else if (r.upper.value < min) r.upper = {true, min};
        }
        if (regions.empty()) regions.push_back({{true, min}, {true, max}});
    }

    // Identical types, restricted copies and categories 8 and 9 keep their bounds unconverted.
    const bool converts = !restricted && (kind == COMPU_LINEAR || kind == COMPU_SCALE_LINEAR ||
                                          kind == COMPU_RAT_FUNC || kind == COMPU_SCALE_RAT_FUNC);
    if (converts) {
        // Each bound by itself: a falling formula leaves a region whose lower limit exceeds its
        // upper one, which holds no value.
        for (Interval& r : regions) {
            // With numerator {-40, 1} and no denominator, the unsigned 8-bit region [0, 255]
            // becomes [-40, 215].
            ConvertBound(formulas, r.lower);
            ConvertBound(formulas, r.upper);
        }
    }
    this->SetRegions(regions);
    return S_OK;
}

// The member bodies are visible only in this source file, so other translation units link against
// these instantiations. Using a template with a further interface needs another line here.
template class IDataTypeImpl<IDataType>;
template class IDataTypeImpl<IDataTypeTextTable>;
template class IDataTypeImpl<IDataTypeSimple>;
template class IDataTypeTextTableImpl<IDataTypeTextTable>;
template class IDataTypeSimpleImpl<IDataTypeSimple>;

}  // namespace Zov::DC
