/*
 * Describes one segment of a conversion: its two limits plus the parts that can define the result,
 * namely a constant, rational coefficients and an inverse value. Each part is owned separately and
 * set on its own, and nothing here enforces which of them may occur together or that the lower
 * limit lies below the upper. Readers must test the pointers to see which kind of scale they have.
 */
#include "ZovKVTOdxReader/ZovODXCompuScale.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXCompuScale)

using Zov::Pointer::CPtrOwn;
using Zov::Pointer::CPtrUse;

CZovODXCompuScale::CZovODXCompuScale() = default;
CZovODXCompuScale::CZovODXCompuScale(const CZovODXCompuScale& other) = default;
CZovODXCompuScale& CZovODXCompuScale::operator=(const CZovODXCompuScale& other) = default;
CZovODXCompuScale::~CZovODXCompuScale() = default;

void CZovODXCompuScale::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // The upper limit is stored before the lower one. Both have the same type, so swapping them on
    // one side only would exchange the limits without any type error.
    odx.WriteOwned(m_upperLimit);
    odx.WriteOwned(m_lowerLimit);
    odx.WriteOwned(m_inverseValue);
    odx.WriteOwned(m_rationalCoeffs);
    odx.WriteOwned(m_const);
    CZovODXBase::WriteObject(storage);
}

void CZovODXCompuScale::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadOwned(m_upperLimit);
    odx.ReadOwned(m_lowerLimit);
    odx.ReadOwned(m_inverseValue);
    odx.ReadOwned(m_rationalCoeffs);
    odx.ReadOwned(m_const);
    CZovODXBase::ReadObject(storage);
}

// These getters lend out parts that the scale still owns; a part that was not set comes back as
// null.
CPtrUse<CZovODXLimit> CZovODXCompuScale::GetUpperLimit() const { return m_upperLimit; }
CPtrUse<CZovODXLimit> CZovODXCompuScale::GetLowerLimit() const { return m_lowerLimit; }
CPtrUse<CZovODXCompuRationalCoeff> CZovODXCompuScale::GetCompuRationalCoeff() const { return m_rationalCoeffs; }
CPtrUse<CZovODXValueDouble> CZovODXCompuScale::GetCompuInverseValue() const { return m_inverseValue; }
CPtrUse<CZovODXVal> CZovODXCompuScale::GetCompuConst() const { return m_const; }

// The setters take the owner by value and move it in, which releases whatever part was held
// before.
void CZovODXCompuScale::setLowerLimit(CPtrOwn<CZovODXLimit> limit) { m_lowerLimit = std::move(limit); }
void CZovODXCompuScale::setUpperLimit(CPtrOwn<CZovODXLimit> limit) { m_upperLimit = std::move(limit); }
void CZovODXCompuScale::setCompuInverseValue(CPtrOwn<CZovODXValueDouble> value) { m_inverseValue = std::move(value); }
void CZovODXCompuScale::setCompuConst(CPtrOwn<CZovODXVal> value) { m_const = std::move(value); }
void CZovODXCompuScale::setCompuRationalCoeffs(CPtrOwn<CZovODXCompuRationalCoeff> coeffs) {
    m_rationalCoeffs = std::move(coeffs);
}
