/*
 * Ties together a category and the two directions of a conversion, physical to internal and
 * internal to physical, as separately owned parts. It only holds and stores them: nothing here
 * checks that the category fits the parts that are present. Getters lend the parts out, while the
 * object keeps ownership.
 */
#include "ZovKVTOdxReader/ZovODXCompuMethod.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXCompuMethod)

CZovODXCompuMethod::CZovODXCompuMethod() = default;
CZovODXCompuMethod::CZovODXCompuMethod(const CZovODXCompuMethod& other) = default;
CZovODXCompuMethod& CZovODXCompuMethod::operator=(const CZovODXCompuMethod& other) = default;
CZovODXCompuMethod::~CZovODXCompuMethod() = default;

void CZovODXCompuMethod::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // The category leads the record, followed by the physical-to-internal part and then the other
    // direction; ReadObject must follow any change to this order.
    odx.Write(m_category);
    odx.WriteOwned(m_physToInternal);
    odx.WriteOwned(m_internalToPhys);
    CZovODXBase::WriteObject(storage);
}

void CZovODXCompuMethod::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_category);
    odx.ReadOwned(m_physToInternal);
    odx.ReadOwned(m_internalToPhys);
    CZovODXBase::ReadObject(storage);
}

Zov::Pointer::CPtrUse<CZovODXCompuPhysToInternal> CZovODXCompuMethod::GetCompuPhysToInternal() const {
    return m_physToInternal;
}

Zov::Pointer::CPtrUse<CZovODXCompuInternalToPhys> CZovODXCompuMethod::GetCompuInternalToPhys() const {
    return m_internalToPhys;
}

enumCompuCategory CZovODXCompuMethod::GetCategory() const { return m_category; }
void CZovODXCompuMethod::setCategory(enumCompuCategory category) { m_category = category; }

// Takes over the part and drops the previous one; the category stays as it is, so callers set it
// separately.
void CZovODXCompuMethod::setCompuInternalToPhys(Zov::Pointer::CPtrOwn<CZovODXCompuInternalToPhys> part) {
    m_internalToPhys = std::move(part);
}
