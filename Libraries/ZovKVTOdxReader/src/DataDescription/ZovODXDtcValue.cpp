/*
 * Wraps a trouble code as a storable value of its own, kept as an unsigned 32-bit number.
 */
#include "ZovKVTOdxReader/ZovODXDtcValue.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXDtcValue)

CZovODXDtcValue::CZovODXDtcValue() = default;
CZovODXDtcValue::CZovODXDtcValue(uint32_t value) : m_value(value) {}
CZovODXDtcValue::~CZovODXDtcValue() = default;

void CZovODXDtcValue::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_value);
    CZovODXBase::WriteObject(storage);
}

void CZovODXDtcValue::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // Without a file the current value stays, though the base part is still called.
    if (odx.GetFile()) odx.Read(m_value);
    CZovODXBase::ReadObject(storage);
}

uint32_t CZovODXDtcValue::GetValue() const { return m_value; }

// Takes a signed number and keeps its bit pattern, so -1 is returned by GetValue as 4294967295;
// the constructor takes the unsigned form directly.
void CZovODXDtcValue::setValue(int32_t value) { m_value = uint32_t(value); }
