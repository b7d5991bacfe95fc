/*
 * Holds three texts, an expected value and two short names, and copies, stores and loads them
 * together. The short names stay text; nothing here turns them into pointers.
 */
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXMatchingParameter)

CZovODXMatchingParameter::CZovODXMatchingParameter() = default;

// Both bases are copied along with the texts, in contrast to the assignment below.
CZovODXMatchingParameter::CZovODXMatchingParameter(const CZovODXMatchingParameter& other)
    : CZovODXBase(other), IZovODXDiagCommSnrefContainer(other), m_expectedValue(other.m_expectedValue),
      m_diagCommSnref(other.m_diagCommSnref), m_outParamIfSnref(other.m_outParamIfSnref) {}

// Takes over the three texts and leaves the base parts of the target as they were.
CZovODXMatchingParameter& CZovODXMatchingParameter::operator=(const CZovODXMatchingParameter& other) {
    m_expectedValue = other.m_expectedValue;
    m_diagCommSnref = other.m_diagCommSnref;
    m_outParamIfSnref = other.m_outParamIfSnref;
    return *this;
}

CZovODXMatchingParameter::~CZovODXMatchingParameter() = default;

void CZovODXMatchingParameter::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // All three are strings, so a different order in ReadObject would still read strings but put
    // them into the wrong members.
    odx.WriteString(m_expectedValue);
    odx.WriteString(m_diagCommSnref);
    odx.WriteString(m_outParamIfSnref);
    CZovODXBase::WriteObject(storage);
}

void CZovODXMatchingParameter::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_expectedValue);
    odx.ReadString(m_diagCommSnref);
    odx.ReadString(m_outParamIfSnref);
    CZovODXBase::ReadObject(storage);
}

void CZovODXMatchingParameter::setDiagCommSnref(const CZovODXText& shortName) { m_diagCommSnref = shortName; }
void CZovODXMatchingParameter::setExpectedValue(const CZovODXText& value) { m_expectedValue = value; }
void CZovODXMatchingParameter::setOutParamIfSnref(const std::u16string& shortName) { m_outParamIfSnref = shortName; }
