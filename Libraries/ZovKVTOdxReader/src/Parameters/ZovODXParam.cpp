/*
 * Common base of the parameters: it joins the element identity with the additional parameter info
 * and keeps the engine cache. Reading and post-processing both drop that cache, since they change
 * what it was built from.
 */
#include "ZovKVTOdxReader/ZovODXParam.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXParam::CZovODXParam() { setNumericId(NO_TABLE_ENTRY); }
CZovODXParam::~CZovODXParam() = default;

CZovODXParam& CZovODXParam::operator=(const CZovODXParam& other) {
    CZovODXElementId::operator=(other);
    CZovODXAddParaInfoCollectionContainer::operator=(other);
    // Taken over rather than forgotten, so derived assignments must copy their own fields as well.
    m_engineCache = other.m_engineCache;
    return *this;
}

void CZovODXParam::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXElementId::WriteObject(storage);
    CZovODXAddParaInfoCollectionContainer::WriteObject(storage);
}

void CZovODXParam::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXElementId::ReadObject(storage);
    CZovODXAddParaInfoCollectionContainer::ReadObject(storage);
    ForgetEngineCache();
}

void CZovODXParam::PostProcess(const CZovODXElementTable& /*elements*/, uint32_t& /*failure*/) {
    // The derived classes resolve their references before they come here.
    ForgetEngineCache();
    // Asks the concrete class, whose answer may depend on a DOP resolved just before.
    OverwriteDataType(fn_GetDiagCodedType());
}
