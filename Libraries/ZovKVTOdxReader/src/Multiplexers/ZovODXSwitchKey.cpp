/*
 * Describes where the selecting value of a multiplexer lies, as a byte and a bit position, and
 * which data object property belongs to it. The positions are plain numbers, but the property is
 * set as a numeric id and becomes an object only when PostProcess resolves it.
 */
#include "ZovKVTOdxReader/ZovODXSwitchKey.h"

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXSwitchKey)

CZovODXSwitchKey::CZovODXSwitchKey() = default;
CZovODXSwitchKey::~CZovODXSwitchKey() = default;

void CZovODXSwitchKey::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_bytePosition);
    odx.Write(m_bitPosition);
    m_dop.Write(odx);
    CZovODXBase::WriteObject(storage);
}

// Must read in the order WriteObject used. For a key stored with byte position 2 and bit position
// 4, exchanged reads would put the values into the wrong fields.
void CZovODXSwitchKey::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_bytePosition);
    odx.Read(m_bitPosition);
    m_dop.Read(odx);
    CZovODXBase::ReadObject(storage);
}

uint32_t CZovODXSwitchKey::GetBytePosition() const { return m_bytePosition; }
uint32_t CZovODXSwitchKey::GetBitPosition() const { return m_bitPosition; }
Zov::Pointer::CPtrUse<CZovODXDataObjectProp> CZovODXSwitchKey::GetDop() const { return m_dop.Get(); }
uint32_t CZovODXSwitchKey::GetDopId() const { return m_dop.GetId(); }

// Resolves only this key's own reference and leaves the failure count alone.
void CZovODXSwitchKey::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_dop.Resolve(elements, this);
}

void CZovODXSwitchKey::setBytePosition(uint32_t bytePosition) { m_bytePosition = bytePosition; }
void CZovODXSwitchKey::setBitPosition(uint32_t bitPosition) { m_bitPosition = bitPosition; }
void CZovODXSwitchKey::setDataObjectPropRef(uint32_t numericId) { m_dop.SetId(numericId); }
