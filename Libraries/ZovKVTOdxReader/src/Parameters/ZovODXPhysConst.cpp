/*
 * Implements a parameter with a constant physical value, kept as text, and the DOP that belongs to
 * it. The DOP comes from a numeric reference resolved in PostProcess or from a short name searched
 * in a layer on demand. Setting either one forgets the engine cache.
 */
#include "ZovKVTOdxReader/ZovODXPhysConst.h"

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXPhysConst)

CZovODXPhysConst::CZovODXPhysConst() = default;
CZovODXPhysConst::~CZovODXPhysConst() = default;

CZovODXPhysConst& CZovODXPhysConst::operator=(const CZovODXPhysConst& other) {
    CZovODXPositionableParam::operator=(other);
    m_dop = other.m_dop;
    m_dopSnref = other.m_dopSnref;
    m_physConstantValue = other.m_physConstantValue;
    return *this;
}

// The reference and the short name are both stored, whichever of them is in use, so ReadObject can
// read a fixed sequence without a marker.
void CZovODXPhysConst::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    m_dop.Write(odx);
    odx.WriteString(m_dopSnref);
    odx.WriteString(m_physConstantValue);
    CZovODXPositionableParam::WriteObject(storage);
}

void CZovODXPhysConst::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    m_dop.Read(odx);
    odx.ReadString(m_dopSnref);
    odx.ReadString(m_physConstantValue);
    CZovODXPositionableParam::ReadObject(storage);
}

enumDataType CZovODXPhysConst::fn_GetDiagCodedType() const {
    // Sees only the resolved reference. With just a short name set, the type stays DATATYPE_NONE,
    // since finding that DOP takes a layer.
    return m_dop.Get() ? m_dop.Get()->fn_GetDiagCodedType() : DATATYPE_NONE;
}

std::u16string CZovODXPhysConst::GetPhysConstantValue() const { return m_physConstantValue; }

// The short name counts only while no reference is resolved, and only if the caller supplies a
// layer; otherwise the result is empty.
Zov::Pointer::CPtrUse<CZovODXDopBase> CZovODXPhysConst::GetDop(const CZovODXDiagLayer* layer) const {
    if (m_dop.Get()) return m_dop.Get();
    if (layer) return layer->GetDopBySN(m_dopSnref);
    return {};
}

void CZovODXPhysConst::PostProcess(const CZovODXElementTable& elements, uint32_t& failure) {
    // Resolved first because the base call derives the data type from this DOP.
    m_dop.Resolve(elements, this);
    CZovODXParam::PostProcess(elements, failure);
}

void CZovODXPhysConst::setDopSnref(const CZovODXText& shortName) {
    m_dopSnref = shortName;
    ForgetEngineCache();
}
void CZovODXPhysConst::setDopRef(uint32_t numericId) {
    m_dop.SetId(numericId);
    ForgetEngineCache();
}
