/*
 * Holds the numerator and denominator coefficients of a rational function as two independent lists
 * of doubles, and stores them. Neither the lengths nor the values are checked here, so code that
 * evaluates the function must cope with an empty list or a zero denominator itself. The position
 * in each list is significant and survives storing.
 */
#include "ZovKVTOdxReader/ZovODXCompuRationalCoeff.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXCompuRationalCoeff)

CZovODXCompuRationalCoeff::CZovODXCompuRationalCoeff() = default;
CZovODXCompuRationalCoeff::CZovODXCompuRationalCoeff(const CZovODXCompuRationalCoeff& other) = default;
CZovODXCompuRationalCoeff& CZovODXCompuRationalCoeff::operator=(const CZovODXCompuRationalCoeff& other) = default;
CZovODXCompuRationalCoeff::~CZovODXCompuRationalCoeff() = default;

void CZovODXCompuRationalCoeff::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // Both lists go out through the same call, so nothing in the record tells them apart except
    // their order: numerators first, as ReadObject expects.
    odx.WriteOwnedArray(m_numerators);
    odx.WriteOwnedArray(m_denominators);
    CZovODXBase::WriteObject(storage);
}

void CZovODXCompuRationalCoeff::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadOwnedArraySingle(m_numerators);
    odx.ReadOwnedArraySingle(m_denominators);
    CZovODXBase::ReadObject(storage);
}

uint32_t CZovODXCompuRationalCoeff::GetCompuNumeratorCount() const { return ZovODXLists::Count(m_numerators); }

// Numerators and denominators are indexed separately, so an index that is valid here need not be
// valid for the denominators.
Zov::Pointer::CPtrUse<CZovODXValueDouble> CZovODXCompuRationalCoeff::GetCompuNumeratorByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXValueDouble>(m_numerators, index);
}

uint32_t CZovODXCompuRationalCoeff::GetCompuDenominatorCount() const { return ZovODXLists::Count(m_denominators); }

Zov::Pointer::CPtrUse<CZovODXValueDouble> CZovODXCompuRationalCoeff::GetCompuDenominatorByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXValueDouble>(m_denominators, index);
}

// Each setter replaces its own list as a whole and leaves the other one alone.
void CZovODXCompuRationalCoeff::setCompuNumerator(const ValueList& values) { ZovODXLists::Replace(m_numerators, values); }
void CZovODXCompuRationalCoeff::setCompuDenominator(const ValueList& values) {
    ZovODXLists::Replace(m_denominators, values);
}
