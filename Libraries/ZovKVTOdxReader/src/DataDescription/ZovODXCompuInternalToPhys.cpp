/*
 * Holds the scales and the default value for converting internal values to physical ones, and
 * stores them; the conversion itself is not done here. The scales keep their list order and are
 * reached by index through the shared list helpers. WriteObject and ReadObject mirror each other
 * field by field.
 */
#include "ZovKVTOdxReader/ZovODXCompuInternalToPhys.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXCompuInternalToPhys)

CZovODXCompuInternalToPhys::CZovODXCompuInternalToPhys() = default;
CZovODXCompuInternalToPhys::CZovODXCompuInternalToPhys(const CZovODXCompuInternalToPhys& other) = default;
CZovODXCompuInternalToPhys& CZovODXCompuInternalToPhys::operator=(const CZovODXCompuInternalToPhys& other) = default;
CZovODXCompuInternalToPhys::~CZovODXCompuInternalToPhys() = default;

void CZovODXCompuInternalToPhys::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // The default value precedes the scales in the record, and ReadObject relies on that order.
    odx.WriteOwned(m_defaultValue);
    odx.WriteOwnedArray(m_scales);
    CZovODXBase::WriteObject(storage);
}

void CZovODXCompuInternalToPhys::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadOwned(m_defaultValue);
    odx.ReadOwnedArraySingle(m_scales);
    // The base part comes last because WriteObject puts it after this class's own fields.
    CZovODXBase::ReadObject(storage);
}

uint32_t CZovODXCompuInternalToPhys::GetCompuScaleCount() const { return ZovODXLists::Count(m_scales); }

Zov::Pointer::CPtrUse<CZovODXCompuScale> CZovODXCompuInternalToPhys::GetCompuScaleByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXCompuScale>(m_scales, index);
}

Zov::Pointer::CPtrUse<CZovODXVal> CZovODXCompuInternalToPhys::GetCompuDefalutValue() const { return m_defaultValue; }

// Replaces the whole list rather than adding to it; the default value is not affected.
void CZovODXCompuInternalToPhys::setCompuScales(const ScaleList& scales) { ZovODXLists::Replace(m_scales, scales); }

void CZovODXCompuInternalToPhys::setCompuDefaultValue(Zov::Pointer::CPtrOwn<CZovODXVal> value) {
    m_defaultValue = std::move(value);
}
