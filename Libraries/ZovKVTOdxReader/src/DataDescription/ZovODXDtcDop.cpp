/*
 * Describes a DOP whose values are DTCs, some owned directly in m_dtcs and others referred to by
 * numeric ID. The references live in two parallel arrays, m_dtcRefIds and m_dtcRefs, which must
 * have equal lengths because WriteObject and PostProcess use one index for both. ReadObject and
 * setDtcRefs fill the second with null placeholders, and PostProcess replaces them with the DTCs
 * found in the element table. Callers see both groups as one sequence, references first.
 */
#include "ZovKVTOdxReader/ZovODXDtcDop.h"

#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXDtcDop)

CZovODXDtcDop::CZovODXDtcDop() = default;
CZovODXDtcDop::~CZovODXDtcDop() = default;

void CZovODXDtcDop::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwned(m_physicalType);
    odx.WriteOwned(m_diagCodedType);
    odx.WriteOwned(m_compuMethod);
    odx.WriteOwnedArray(m_dtcs);
    odx.WriteCount(m_dtcRefIds.GetCount());
    for (int32_t i = 0; i < m_dtcRefIds.GetCount(); ++i) {
        const auto& resolved = m_dtcRefs.GetAt(i);
        // An unresolved reference falls back to its stored ID, so writing before PostProcess loses
        // nothing.
        odx.Write(uint32_t(resolved ? resolved->getNumericId() : m_dtcRefIds.GetAt(i)));
    }
    CZovODXDopBase::WriteObject(storage);
}

void CZovODXDtcDop::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadOwned(m_physicalType);
    odx.ReadOwned(m_diagCodedType);
    odx.ReadOwned(m_compuMethod);
    odx.ReadOwnedArraySingle(m_dtcs);
    if (odx.GetFile()) {
        odx.ReadIdArray(m_dtcRefIds);
        m_dtcRefs.RemoveAll();
        // One placeholder per ID gives PostProcess a slot to set.
        for (int32_t i = 0; i < m_dtcRefIds.GetCount(); ++i) m_dtcRefs.Add(Zov::Pointer::CPtrUse<CZovODXDtc>());
    }
    CZovODXDopBase::ReadObject(storage);
}

enumDataType CZovODXDtcDop::fn_GetDiagCodedType() const {
    return m_physicalType ? m_physicalType->GetBaseDataType() : DATATYPE_NONE;
}

Zov::Pointer::CPtrUse<CZovODXDiagCodedType> CZovODXDtcDop::GetDiagCodedType() const { return m_diagCodedType; }
Zov::Pointer::CPtrUse<CZovODXCompuMethod> CZovODXDtcDop::GetCompuMethod() const { return m_compuMethod; }
Zov::Pointer::CPtrUse<CZovODXPhysicalType> CZovODXDtcDop::GetPhysicalType() const { return m_physicalType; }

// Unresolved references count too, so a valid index can still yield null.
uint32_t CZovODXDtcDop::GetDtcCount() const { return uint32_t(m_dtcRefs.GetCount()) + uint32_t(m_dtcs.GetCount()); }

Zov::Pointer::CPtrUse<CZovODXDtc> CZovODXDtcDop::GetDtcByIndex(uint32_t index) const {
    const uint32_t refs = uint32_t(m_dtcRefs.GetCount());
    if (index < refs) return m_dtcRefs.GetAt(int32_t(index));
    // With 2 references and 3 owned DTCs, index 3 becomes 1 and picks the second owned DTC, while
    // index 5 becomes 3 and yields null.
    index -= refs;
    if (index < uint32_t(m_dtcs.GetCount())) return m_dtcs.GetAt(int32_t(index));
    return {};
}

void CZovODXDtcDop::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    for (int32_t i = 0; i < m_dtcRefIds.GetCount(); ++i)
        m_dtcRefs.SetAt(i, ResolveNumericRef<CZovODXDtc>(elements, m_dtcRefIds.GetAt(i), this));
}

void CZovODXDtcDop::setPhysicalType(Zov::Pointer::CPtrOwn<CZovODXPhysicalType> physicalType) {
    m_physicalType = std::move(physicalType);
}
void CZovODXDtcDop::setDiagCodedType(Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> codedType) {
    m_diagCodedType = std::move(codedType);
}
void CZovODXDtcDop::setCompuMethod(Zov::Pointer::CPtrOwn<CZovODXCompuMethod> compuMethod) {
    m_compuMethod = std::move(compuMethod);
}

void CZovODXDtcDop::setDtcs(const DtcList& dtcs) {
    m_dtcs.RemoveAll();
    if (dtcs.GetCount() != 0) m_dtcs.SetSegmentSize(dtcs.GetCount());
    for (const auto& dtc : dtcs) {
        // Points each DTC back at this DOP by number, so this object's numeric ID has to be final
        // before setDtcs is called.
        if (dtc) dtc->setDtcDopRef(getNumericId());
        m_dtcs.Add(dtc);
    }
}

// Replaces all references and leaves the owned DTCs alone. Repeated IDs are kept as separate
// entries, and each one is null until PostProcess runs.
void CZovODXDtcDop::setDtcRefs(const DtcRefList& numericIds) {
    m_dtcRefIds.RemoveAll();
    m_dtcRefs.RemoveAll();
    if (numericIds.GetCount() != 0) {
        m_dtcRefIds.SetSegmentSize(numericIds.GetCount());
        m_dtcRefs.SetSegmentSize(numericIds.GetCount());
    }
    for (uint32_t id : numericIds) {
        m_dtcRefIds.Add(id);
        m_dtcRefs.Add(Zov::Pointer::CPtrUse<CZovODXDtc>());
    }
}
