/*
 * Describes a unit: a display name, an optional factor and offset from SI, and a reference to its
 * physical dimension. The reference lives twice, as a stored number and as a resolved pointer.
 * Reading or setting the number clears the pointer, and PostProcess fills it from the element
 * table, so that step has to follow once the table holds the elements.
 */
#include "ZovKVTOdxReader/ZovODXUnit.h"

#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include <optional>

ZOV_ODX_REGISTER_STORABLE(CZovODXUnit)

namespace {

// An absent value takes just the byte 0, so a missing factor stays distinct from a factor of 0.0,
// which is written as 1 and then 0.0.
void WriteOptional(CZovODXStorage2& odx, const std::optional<double>& value) {
    odx.Write(uint8_t(value ? 1 : 0));
    if (value) odx.Write(*value);
}

void ReadOptional(CZovODXStorage2& odx, std::optional<double>& value) {
    // Without a file the value stays as it is, instead of being cleared.
    if (!odx.GetFile()) return;
    value.reset();
    uint8_t present = 0;
    odx.Read(present);
    // A presence byte other than 1 leaves the value absent, and no double is read for it.
    if (present != 1) return;
    double read = 0.0;
    odx.Read(read);
    value = read;
}

}  // namespace

CZovODXUnit::CZovODXUnit() = default;
CZovODXUnit::~CZovODXUnit() = default;

CZovODXUnit& CZovODXUnit::operator=(const CZovODXUnit& other) {
    CZovODXElementId::operator=(other);
    m_displayName = other.m_displayName;
    m_factorSiToUnit = other.m_factorSiToUnit;
    m_offsetSiToUnit = other.m_offsetSiToUnit;
    // Pointer and number are copied as a pair, so the copy refers to the same dimension, resolved
    // or not.
    m_physicalDimension = other.m_physicalDimension;
    m_physicalDimensionId = other.m_physicalDimensionId;
    return *this;
}

void CZovODXUnit::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_displayName);
    WriteOptional(odx, m_factorSiToUnit);
    WriteOptional(odx, m_offsetSiToUnit);
    // A resolved target is in the element table under this same number.
    odx.Write(m_physicalDimensionId);
    CZovODXElementId::WriteObject(storage);
}

void CZovODXUnit::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_displayName);
    ReadOptional(odx, m_factorSiToUnit);
    ReadOptional(odx, m_offsetSiToUnit);
    if (odx.GetFile()) {
        odx.Read(m_physicalDimensionId);
        // A pointer left from before could belong to another number than the one just read.
        m_physicalDimension = {};
    }
    CZovODXElementId::ReadObject(storage);
}

// Looks the dimension up by its number; the unit passes itself along as the element that holds the
// reference.
void CZovODXUnit::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_physicalDimension = ResolveNumericRef<CZovODXPhysicalDimension>(elements, m_physicalDimensionId, this);
}

void CZovODXUnit::setDisplayName(const CZovODXText& displayName) { m_displayName = displayName; }
void CZovODXUnit::setFactorSiToUnit(double factor) { m_factorSiToUnit = factor; }
void CZovODXUnit::setOffsetSiToUnit(double offset) { m_offsetSiToUnit = offset; }

// GetPhysicalDimension-style pointers are dropped here, so the new number takes effect on the
// pointer at the next PostProcess.
void CZovODXUnit::setPhysicalDimension(uint32_t numericId) {
    m_physicalDimensionId = numericId;
    m_physicalDimension = {};
}
