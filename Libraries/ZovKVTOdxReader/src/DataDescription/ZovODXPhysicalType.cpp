/*
 * Describes how a physical value is typed and shown: its base data type, a precision and a display
 * radix. WriteObject and ReadObject pass the three in one fixed order between the version and the
 * CZovODXBase data. The rest is plain access to those fields.
 */
#include "ZovKVTOdxReader/ZovODXPhysicalType.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXPhysicalType)

CZovODXPhysicalType::CZovODXPhysicalType() = default;
CZovODXPhysicalType::CZovODXPhysicalType(const CZovODXPhysicalType& other) = default;
CZovODXPhysicalType& CZovODXPhysicalType::operator=(const CZovODXPhysicalType& other) = default;
CZovODXPhysicalType::~CZovODXPhysicalType() = default;

void CZovODXPhysicalType::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // Precision, radix and data type follow each other untagged, so ReadObject must use this very
    // order.
    odx.Write(m_precision);
    odx.Write(m_displayRadix);
    odx.Write(m_baseDataType);
    CZovODXBase::WriteObject(storage);
}

void CZovODXPhysicalType::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_precision);
    odx.Read(m_displayRadix);
    odx.Read(m_baseDataType);
    CZovODXBase::ReadObject(storage);
}

uint32_t CZovODXPhysicalType::GetPrecision() const { return m_precision; }
enumRadix CZovODXPhysicalType::GetDisplayRadix() const { return m_displayRadix; }
enumDataType CZovODXPhysicalType::GetBaseDataType() const { return m_baseDataType; }
// The setters check neither the value nor its fit with the other fields; a precision stays stored
// whatever base data type is set later.
void CZovODXPhysicalType::setPrecision(uint32_t precision) { m_precision = precision; }
void CZovODXPhysicalType::setDisplayRadix(enumRadix radix) { m_displayRadix = radix; }
void CZovODXPhysicalType::setBaseDataType(enumDataType dataType) { m_baseDataType = dataType; }
