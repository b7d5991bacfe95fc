/*
 * Holds the patterns of an ECU variant and stores them ahead of the inherited diag layer data. The
 * record is version, patterns, layer; both directions must keep that order, because the read calls
 * name no field.
 */
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include "ZovODXOwnedLists.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXEcuVariant)

CZovODXEcuVariant::CZovODXEcuVariant() = default;
CZovODXEcuVariant::~CZovODXEcuVariant() = default;

void CZovODXEcuVariant::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.WriteVersion(1);
    odx.WriteOwnedArray(m_patterns, true);
    CZovODXDiagLayer::WriteObject(storage);
}

void CZovODXEcuVariant::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    // Counterpart of the WriteOwnedArray call with true. It fills two members, while the count and
    // index access below look at m_patterns alone.
    odx.ReadOwnedArrayPair(m_patternSlots, m_patterns);
    CZovODXDiagLayer::ReadObject(storage);
}

uint32_t CZovODXEcuVariant::GetEcuVariantPatternCount() { return ZovODXLists::Count(m_patterns); }

Zov::Pointer::CPtrUse<CZovODXEcuVariantPattern> CZovODXEcuVariant::GetEcuVariantPatternByIndex(uint32_t index) {
    return ZovODXLists::At<CZovODXEcuVariantPattern>(m_patterns, index);
}

void CZovODXEcuVariant::setEcuVariantPatterns(const PatternList& patterns) {
    ZovODXLists::Replace(m_patterns, patterns);
}
