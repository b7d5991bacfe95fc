/*
 * Stores the text that a reference gives for a comparam, together with the comparam it points to.
 * The target is known first by numeric id, from the setter or the stream, and becomes a pointer in
 * PostProcess; GetComparam is empty until then.
 */
#include "ZovKVTOdxReader/ZovODXComparamRef.h"

#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXComparamRef)

CZovODXComparamRef::CZovODXComparamRef() = default;
CZovODXComparamRef::~CZovODXComparamRef() = default;

void CZovODXComparamRef::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_value);
    // The id serves when the target is unresolved, so a reference that was just read can be
    // written back with the same number.
    odx.Write(uint32_t(m_comparam ? m_comparam->getNumericId() : m_comparamId));
    CZovODXBase::WriteObject(storage);
}

void CZovODXComparamRef::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    odx.ReadString(m_value);
    odx.Read(m_comparamId);
    // Any earlier target belongs to the replaced id and would otherwise win over it in
    // WriteObject.
    m_comparam = {};
    CZovODXBase::ReadObject(storage);
}

const std::u16string& CZovODXComparamRef::GetValue() const { return m_value; }
Zov::Pointer::CPtrUse<CZovODXComparam> CZovODXComparamRef::GetComparam() const { return m_comparam; }

void CZovODXComparamRef::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_comparam = ResolveNumericRef<CZovODXComparam>(elements, m_comparamId, this);
}

void CZovODXComparamRef::setValue(const CZovODXText& value) { m_value = value; }

void CZovODXComparamRef::setComparamRef(uint32_t numericId) {
    m_comparamId = numericId;
    m_comparam = {};
}
