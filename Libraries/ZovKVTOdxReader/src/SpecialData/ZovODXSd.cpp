/*
 * Holds one text value with an optional second string. Both are stored ahead of the CZovODXSdBase
 * part, and ReadObject has to follow the order used by WriteObject.
 */
#include "ZovKVTOdxReader/ZovODXSd.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXSd)

CZovODXSd::CZovODXSd() = default;
CZovODXSd::CZovODXSd(const CZovODXSd& other) = default;
CZovODXSd& CZovODXSd::operator=(const CZovODXSd& other) = default;
CZovODXSd::~CZovODXSd() = default;

void CZovODXSd::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_value);
    // Held through an owning pointer that may be empty, so it needs the optional form here and the
    // matching one when reading.
    odx.WriteOptionalString(m_semInfo);
    CZovODXSdBase::WriteObject(storage);
}

void CZovODXSd::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_value);
    odx.ReadOptionalString(m_semInfo);
    CZovODXSdBase::ReadObject(storage);
}

void CZovODXSd::setValue(const CZovODXText& value) { m_value = value; }
// Takes over the caller's pointer; passing an empty one clears the earlier string.
void CZovODXSd::setSemInfo(Zov::Pointer::CPtrOwn<std::u16string> semInfo) { m_semInfo = std::move(semInfo); }
