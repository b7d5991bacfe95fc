/*
 * Persists a basic structure extended by a list of trouble code values and one separate "all"
 * value. The list is held as owned objects, written and read whole, and replaced as a whole by
 * setDtcValues. Count and index access cover only that list; the separate value has its own getter
 * and does not add to the count.
 */
#include "ZovKVTOdxReader/ZovODXEnvData.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXEnvData)

CZovODXEnvData::CZovODXEnvData() = default;
CZovODXEnvData::~CZovODXEnvData() = default;

void CZovODXEnvData::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwnedArray(m_dtcValues);
    odx.Write(m_allValue);
    CZovODXBasicStructure::WriteObject(storage);
}

void CZovODXEnvData::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // The array comes before the single value and the base part, mirroring WriteObject.
    odx.ReadOwnedArraySingle(m_dtcValues);
    odx.Read(m_allValue);
    CZovODXBasicStructure::ReadObject(storage);
}

uint32_t CZovODXEnvData::GetDtcValueCount() const { return ZovODXLists::Count(m_dtcValues); }
uint32_t CZovODXEnvData::GetAllValue() const { return m_allValue; }

Zov::Pointer::CPtrUse<CZovODXDtcValue> CZovODXEnvData::GetDtcValueByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXDtcValue>(m_dtcValues, index);
}

void CZovODXEnvData::setDtcValues(const DtcValueList& values) { ZovODXLists::Replace(m_dtcValues, values); }
