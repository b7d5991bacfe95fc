/*
 * Persists a description that selects environment data by a parameter's short name reference and
 * gathers its entries from two lists: numbered references to shared objects and objects it owns.
 * Callers see both as one indexed sequence, references first. Numbers come from setEnvDataRefs or
 * storage, and PostProcess has to resolve them before the referenced entries can be used.
 */
#include "ZovKVTOdxReader/ZovODXEnvDataDesc.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

using Zov::Pointer::CPtrUse;

ZOV_ODX_REGISTER_STORABLE(CZovODXEnvDataDesc)

CZovODXEnvDataDesc::CZovODXEnvDataDesc() = default;
CZovODXEnvDataDesc::~CZovODXEnvDataDesc() = default;

void CZovODXEnvDataDesc::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_paramSnref);
    odx.WriteOwnedArray(m_envDatas);
    // Count and references are written one by one but read back by ReadIdArray as a single array
    // of numbers, so both sides must keep the same form.
    odx.WriteCount(m_envDataRefs.GetCount());
    for (const auto& ref : m_envDataRefs) ref.Write(odx);
    CZovODXComplexDop::WriteObject(storage);
}

void CZovODXEnvDataDesc::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_paramSnref);
    odx.ReadOwnedArraySingle(m_envDatas);
    // With a storage that has no file, the reference list stays as it was instead of being
    // emptied.
    if (odx.GetFile()) {
        CZovODXStorage2::IdArray ids;
        odx.ReadIdArray(ids);
        m_envDataRefs.RemoveAll();
        // Sizes the segment for the whole list up front; an empty list skips this, as its size
        // would be 0.
        if (ids.GetCount() != 0) m_envDataRefs.SetSegmentSize(ids.GetCount());
        for (uint32_t id : ids) {
            CZovODXNumericRef<CZovODXEnvData> ref;
            ref.SetId(id);
            m_envDataRefs.Add(ref);
        }
    }
    CZovODXComplexDop::ReadObject(storage);
}

std::u16string CZovODXEnvDataDesc::GetParamSnref() const { return m_paramSnref; }

uint32_t CZovODXEnvDataDesc::GetEnvDataCount() const {
    return ZovODXLists::Count(m_envDataRefs) + ZovODXLists::Count(m_envDatas);
}

CPtrUse<CZovODXEnvData> CZovODXEnvDataDesc::GetEnvDataByIndex(uint32_t index) const {
    const uint32_t refs = ZovODXLists::Count(m_envDataRefs);
    // With 2 references and 3 owned entries, index 1 is the second reference and index 4 becomes
    // owned index 2. The subtraction below cannot wrap, because index is at least refs there.
    if (index < refs) return m_envDataRefs.GetAt(int32_t(index)).Get();
    return ZovODXLists::At<CZovODXEnvData>(m_envDatas, index - refs);
}

void CZovODXEnvDataDesc::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    // Resolves the references in place; the owned entries are not visited here.
    for (int32_t i = 0; i < m_envDataRefs.GetCount(); ++i) m_envDataRefs.GetAt(i).Resolve(elements, this);
}

void CZovODXEnvDataDesc::setEnvDatas(const EnvDataList& envDatas) { ZovODXLists::Replace(m_envDatas, envDatas); }

void CZovODXEnvDataDesc::setEnvDataRefs(const EnvDataRefList& numericIds) {
    m_envDataRefs.RemoveAll();
    if (numericIds.GetCount() != 0) m_envDataRefs.SetSegmentSize(numericIds.GetCount());
    for (uint32_t id : numericIds) {
        CZovODXNumericRef<CZovODXEnvData> ref;
        ref.SetId(id);
        m_envDataRefs.Add(ref);
    }
}
