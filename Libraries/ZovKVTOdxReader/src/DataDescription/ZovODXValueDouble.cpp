/*
 * Holds a double as a value object. Storage puts its version and the number first and leaves the
 * rest to CZovODXVal, which adds a version of its own.
 */
#include "ZovKVTOdxReader/ZovODXValueDouble.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXValueDouble)

CZovODXValueDouble::CZovODXValueDouble() = default;
CZovODXValueDouble::CZovODXValueDouble(const CZovODXValueDouble& other) = default;
CZovODXValueDouble& CZovODXValueDouble::operator=(const CZovODXValueDouble& other) = default;
CZovODXValueDouble::~CZovODXValueDouble() = default;

void CZovODXValueDouble::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_value);
    // The record thus runs: this class's version, the number, the CZovODXVal version, the
    // CZovODXBase data. ReadObject follows the same chain.
    CZovODXVal::WriteObject(storage);
}

void CZovODXValueDouble::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_value);
    CZovODXVal::ReadObject(storage);
}

double CZovODXValueDouble::GetValue() const { return m_value; }
void CZovODXValueDouble::setValue(double value) { m_value = value; }
