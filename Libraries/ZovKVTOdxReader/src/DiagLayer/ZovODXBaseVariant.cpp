/*
 * Extends a diag layer with the list of its ECU variants. The variants are kept as two parallel
 * lists, numbers and resolved pointers: reading fills the numbers and adds empty pointer slots,
 * and PostProcess resolves them through the element table. AddECUVariant enters a variant in both
 * lists at once. Both lists must keep the same length, because writing and resolving use one index
 * for both.
 */
#include "ZovKVTOdxReader/ZovODXBaseVariant.h"

#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXBaseVariant)

CZovODXBaseVariant::CZovODXBaseVariant() = default;
CZovODXBaseVariant::~CZovODXBaseVariant() = default;

void CZovODXBaseVariant::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    // Without a file nothing at all is written, not even the base class data; ReadObject has the
    // same rule.
    if (!odx.GetFile()) return;
    odx.WriteVersion(1);
    odx.WriteCount(m_ecuVariants.GetCount());
    for (int32_t i = 0; i < m_ecuVariants.GetCount(); ++i) {
        const auto& variant = m_ecuVariants.GetAt(i);
        // A resolved variant gives its current number; an empty slot falls back on the number kept
        // at the same index, so an unresolved reference is written back unchanged.
        odx.Write(uint32_t(variant ? variant->getNumericId() : m_ecuVariantIds.GetAt(i)));
    }
    CZovODXDiagLayer::WriteObject(storage);
}

void CZovODXBaseVariant::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    odx.ReadIdArray(m_ecuVariantIds);
    m_ecuVariants.RemoveAll();
    if (m_ecuVariantIds.GetCount() != 0) m_ecuVariants.SetSegmentSize(m_ecuVariantIds.GetCount());
    // Gives PostProcess a slot to set for each number.
    for (int32_t i = 0; i < m_ecuVariantIds.GetCount(); ++i) m_ecuVariants.Add({});
    CZovODXDiagLayer::ReadObject(storage);
}

uint32_t CZovODXBaseVariant::GetECUVariantCount() { return uint32_t(m_ecuVariants.GetCount()); }

Zov::Pointer::CPtrUse<CZovODXEcuVariant> CZovODXBaseVariant::GetECUVariantByIndex(uint32_t index) {
    // Compared unsigned before the cast, so an index such as 0xFFFFFFFF gives an empty pointer
    // instead of turning into -1.
    if (index >= uint32_t(m_ecuVariants.GetCount())) return {};
    return m_ecuVariants.GetAt(int32_t(index));
}

void CZovODXBaseVariant::AddECUVariant(Zov::Pointer::CPtrUse<CZovODXEcuVariant> ecuVariant) {
    // A null variant still takes a place in both lists, with number 0, to keep them in step.
    m_ecuVariantIds.Add(ecuVariant ? ecuVariant->getNumericId() : 0);
    m_ecuVariants.Add(ecuVariant);
}

void CZovODXBaseVariant::PostProcess(const CZovODXElementTable& elements, uint32_t& failure) {
    for (int32_t i = 0; i < m_ecuVariantIds.GetCount(); ++i)
        m_ecuVariants.SetAt(i, ResolveNumericRef<CZovODXEcuVariant>(elements, m_ecuVariantIds.GetAt(i), this));
    // The base class resolves its own references after the variants.
    CZovODXDiagLayer::PostProcess(elements, failure);
}
