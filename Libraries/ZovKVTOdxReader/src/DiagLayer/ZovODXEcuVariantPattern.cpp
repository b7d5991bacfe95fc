/*
 * Groups the matching parameters of one variant pattern and stores them before the base object
 * data. Setter, count and index access work on the same list through the shared ZovODXLists
 * helpers, as the ECU variant does for its patterns.
 */
#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include "ZovODXOwnedLists.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXEcuVariantPattern)

CZovODXEcuVariantPattern::CZovODXEcuVariantPattern() = default;
CZovODXEcuVariantPattern::~CZovODXEcuVariantPattern() = default;

void CZovODXEcuVariantPattern::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwnedArray(m_matchingParameters);
    CZovODXBase::WriteObject(storage);
}

void CZovODXEcuVariantPattern::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // Reads what WriteOwnedArray wrote without its second argument, hence the single form and not
    // the pair form that the ECU variant uses for its patterns.
    odx.ReadOwnedArraySingle(m_matchingParameters);
    CZovODXBase::ReadObject(storage);
}

uint32_t CZovODXEcuVariantPattern::GetMatchingParameterCount() const {
    return ZovODXLists::Count(m_matchingParameters);
}

Zov::Pointer::CPtrUse<CZovODXMatchingParameter> CZovODXEcuVariantPattern::GetMatchingParameterByIndex(
    uint32_t index) const {
    return ZovODXLists::At<CZovODXMatchingParameter>(m_matchingParameters, index);
}

void CZovODXEcuVariantPattern::setMatchingParameters(const MatchingParameterList& parameters) {
    ZovODXLists::Replace(m_matchingParameters, parameters);
}
