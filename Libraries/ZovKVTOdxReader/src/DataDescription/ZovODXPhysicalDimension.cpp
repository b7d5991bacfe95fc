/*
 * Describes a physical dimension by seven exponents, one for each base quantity, on top of an
 * identified element. The exponents are stored in a fixed order ahead of the CZovODXElementId
 * data. Assignment, both storage methods and the comparison each name all seven by hand, so a new
 * exponent has to be added in all four places.
 */
#include "ZovKVTOdxReader/ZovODXPhysicalDimension.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXPhysicalDimension)

CZovODXPhysicalDimension::CZovODXPhysicalDimension() = default;
CZovODXPhysicalDimension::~CZovODXPhysicalDimension() = default;

// Takes over the element identity from the base class as well as the exponents.
CZovODXPhysicalDimension& CZovODXPhysicalDimension::operator=(const CZovODXPhysicalDimension& other) {
    CZovODXElementId::operator=(other);
    m_lengthExp = other.m_lengthExp;
    m_massExp = other.m_massExp;
    m_timeExp = other.m_timeExp;
    m_currentExp = other.m_currentExp;
    m_temperatureExp = other.m_temperatureExp;
    m_molarAmountExp = other.m_molarAmountExp;
    m_luminousIntensityExp = other.m_luminousIntensityExp;
    return *this;
}

void CZovODXPhysicalDimension::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // All the exponents go out one after another without tags, so their place in this sequence is
    // what tells them apart in ReadObject.
    odx.Write(m_lengthExp);
    odx.Write(m_massExp);
    odx.Write(m_timeExp);
    odx.Write(m_currentExp);
    odx.Write(m_temperatureExp);
    odx.Write(m_molarAmountExp);
    odx.Write(m_luminousIntensityExp);
    CZovODXElementId::WriteObject(storage);
}

void CZovODXPhysicalDimension::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_lengthExp);
    odx.Read(m_massExp);
    odx.Read(m_timeExp);
    odx.Read(m_currentExp);
    odx.Read(m_temperatureExp);
    odx.Read(m_molarAmountExp);
    odx.Read(m_luminousIntensityExp);
    CZovODXElementId::ReadObject(storage);
}

// The element identity is left out: two dimensions with different ids are equal when, say, both
// have length exponent 2 and 0 for the rest.
bool CZovODXPhysicalDimension::operator==(const CZovODXPhysicalDimension& other) const {
    return m_lengthExp == other.m_lengthExp && m_massExp == other.m_massExp && m_timeExp == other.m_timeExp &&
           m_currentExp == other.m_currentExp && m_temperatureExp == other.m_temperatureExp &&
           m_molarAmountExp == other.m_molarAmountExp && m_luminousIntensityExp == other.m_luminousIntensityExp;
}
