/*
 * Implements a length key parameter, which names its DOP either by a numeric reference or by a
 * short name. PostProcess resolves the reference once, while the short name is looked up at each
 * GetDop call in the layer the caller passes.
 */
#include "ZovKVTOdxReader/ZovODXLengthKey.h"

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXLengthKey)

CZovODXLengthKey::CZovODXLengthKey() = default;
CZovODXLengthKey::~CZovODXLengthKey() = default;

CZovODXLengthKey& CZovODXLengthKey::operator=(const CZovODXLengthKey& other) {
    CZovODXPositionableParam::operator=(other);
    m_dop = other.m_dop;
    m_dopSnref = other.m_dopSnref;
    return *this;
}

void CZovODXLengthKey::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    m_dop.Write(odx);
    odx.WriteString(m_dopSnref);
    CZovODXPositionableParam::WriteObject(storage);
}

void CZovODXLengthKey::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    m_dop.Read(odx);
    odx.ReadString(m_dopSnref);
    CZovODXPositionableParam::ReadObject(storage);
}

enumDataType CZovODXLengthKey::fn_GetDiagCodedType() const {
    // No layer is at hand here, so a DOP given only by short name yields DATATYPE_NONE even if
    // GetDop could find it.
    return m_dop.Get() ? m_dop.Get()->fn_GetDiagCodedType() : DATATYPE_NONE;
}

// The resolved reference wins over the short name. Without a reference and without a layer the
// result is empty.
Zov::Pointer::CPtrUse<CZovODXDopBase> CZovODXLengthKey::GetDop(const CZovODXDiagLayer* layer) const {
    if (m_dop.Get()) return m_dop.Get();
    if (layer) return layer->GetDopBySN(m_dopSnref);
    return {};
}

void CZovODXLengthKey::PostProcess(const CZovODXElementTable& elements, uint32_t& failure) {
    // Has to come before the base call, which asks fn_GetDiagCodedType for the type and thereby
    // reads the DOP resolved here.
    m_dop.Resolve(elements, this);
    CZovODXParam::PostProcess(elements, failure);
}

void CZovODXLengthKey::setDopSnref(const CZovODXText& shortName) {
    m_dopSnref = shortName;
    ForgetEngineCache();
}
void CZovODXLengthKey::setDopRef(uint32_t numericId) {
    m_dop.SetId(numericId);
    ForgetEngineCache();
}
