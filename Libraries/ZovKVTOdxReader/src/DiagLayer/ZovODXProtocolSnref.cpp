/*
 * Keeps the short name of a protocol as text and stores it between a version number and the base
 * data. It has no numeric id and no lookup step, unlike the references to parents and imports.
 */
#include "ZovKVTOdxReader/ZovODXProtocolSnref.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXProtocolSnref::CZovODXProtocolSnref() = default;
CZovODXProtocolSnref::CZovODXProtocolSnref(const CZovODXProtocolSnref& other)
    : CZovODXBase(other), m_protocolSnref(other.m_protocolSnref) {}
// Assigns the name alone; the base part of the target stays, whereas the copy constructor copies
// it.
CZovODXProtocolSnref& CZovODXProtocolSnref::operator=(const CZovODXProtocolSnref& other) {
    m_protocolSnref = other.m_protocolSnref;
    return *this;
}
CZovODXProtocolSnref::~CZovODXProtocolSnref() = default;

void CZovODXProtocolSnref::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_protocolSnref);
    CZovODXBase::WriteObject(storage);
}

void CZovODXProtocolSnref::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_protocolSnref);
    CZovODXBase::ReadObject(storage);
}

void CZovODXProtocolSnref::setProtocolSnref(const CZovODXText& shortName) { m_protocolSnref = shortName; }
