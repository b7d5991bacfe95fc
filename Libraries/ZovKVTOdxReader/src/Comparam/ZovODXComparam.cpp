/*
 * Keeps a comparam's default text and its link to a data object property, and moves both through
 * the storage stream. The link is held twice: as a numeric id, filled by the setter or ReadObject,
 * and as a pointer that PostProcess resolves from that id. Between loading and PostProcess, GetDop
 * is therefore empty.
 */
#include "ZovKVTOdxReader/ZovODXComparam.h"

#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXComparam)

CZovODXComparam::CZovODXComparam() = default;

// The value object is shared with the source, not cloned. Whoever wants another text in the copy
// must give it a new object with SetValue, as CZovODXComparamManager::GetComparam does; writing
// into the shared one would change the source too.
CZovODXComparam::CZovODXComparam(const CZovODXComparam& source, uint32_t numericId)
    : CZovODXElementId(source, numericId), m_value(source.m_value), m_dop(source.m_dop), m_dopId(source.m_dopId) {}

CZovODXComparam& CZovODXComparam::operator=(const CZovODXComparam& other) {
    CZovODXElementId::operator=(other);
    m_value = other.m_value;
    m_dop = other.m_dop;
    m_dopId = other.m_dopId;
    return *this;
}

CZovODXComparam::~CZovODXComparam() = default;

void CZovODXComparam::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwned(m_value);
    // A resolved target is in the element table under this same number.
    odx.Write(uint32_t(m_dop ? m_dop->getNumericId() : m_dopId));
    CZovODXElementId::WriteObject(storage);
}

void CZovODXComparam::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    // A value shared with a copy is released, never read into.
    m_value.Reset();
    odx.ReadOwned(m_value);
    odx.Read(m_dopId);
    m_dop = {};
    CZovODXElementId::ReadObject(storage);
}

Zov::Pointer::CPtrUse<CZovODXValueString> CZovODXComparam::GetValue() const { return m_value; }

void CZovODXComparam::SetValue(CZovODXValueString* value) { m_value = Zov::Pointer::CPtrOwn<CZovODXValueString>(value); }

Zov::Pointer::CPtrUse<CZovODXDataObjectProp> CZovODXComparam::GetDop() const { return m_dop; }

void CZovODXComparam::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_dop = ResolveNumericRef<CZovODXDataObjectProp>(elements, m_dopId, this);
}

void CZovODXComparam::setDataObjectPropRef(uint32_t numericId) {
    // The old target must go along with the old id: WriteObject prefers a resolved target's
    // number, so a stale one would put the previous id into the stream.
    m_dopId = numericId;
    m_dop = {};
}

void CZovODXComparam::setPhysicalDefaultValue(const CZovODXText& value) {
    auto* text = new CZovODXValueString();
    text->SetValue(value);
    SetValue(text);
}
