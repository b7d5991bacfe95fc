/*
 * Links a layer to one parent and lists the short names of the services it does not take from
 * there. The parent is a numeric id until PostProcess looks up the pointer; this must come before
 * BuildInheritanceRelation, which returns ODX_E_DIAG_LAYER_ANALYSIS for an empty parent.
 */
#include "ZovKVTOdxReader/ZovODXParentRef.h"

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include <string_view>

ZOV_ODX_REGISTER_STORABLE(CZovODXParentRef)

CZovODXParentRef::CZovODXParentRef() = default;
CZovODXParentRef::~CZovODXParentRef() = default;

void CZovODXParentRef::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(uint32_t(m_parent ? m_parent->getNumericId() : m_parentId));
    odx.WriteCount(m_notInherited.GetCount());
    for (const auto& node : m_notInherited) {
        odx.WriteString(node.key);
        odx.Write(node.value);
    }
    CZovODXBase::WriteObject(storage);
}

void CZovODXParentRef::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    odx.Read(m_parentId);
    m_parent = {};
    const uint32_t count = odx.ReadCount(5);
    // Cleared first, so that a repeated read does not mix old names with new ones.
    m_notInherited.RemoveAll();
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string shortName;
        odx.ReadString(shortName);
        uint8_t value = 0;
        odx.Read(value);
        m_notInherited.SetAt(shortName, value);
    }
    CZovODXBase::ReadObject(storage);
}

// The presence of the name decides, not the byte stored with it: with "Reset" in the table,
// "Reset" gives false and "Start" true. An empty table lets every name through.
bool CZovODXParentRef::IsInhertited(const std::u16string& shortName) const {
    return !m_notInherited.Contains(std::u16string_view(shortName));
}

void CZovODXParentRef::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_parent = ResolveNumericRef<CZovODXDiagLayer>(elements, m_parentId, this);
}

// Replaces the whole table; empty entries are skipped.
void CZovODXParentRef::setNotInheritedDiagComms(const NotInheritedList& diagComms) {
    m_notInherited.RemoveAll();
    for (const auto& diagComm : diagComms)
        if (diagComm) m_notInherited.SetAt(diagComm->GetDiagCommSnRef(), uint8_t(1));
}

void CZovODXParentRef::setParentRef(uint32_t numericId) {
    m_parentId = numericId;
    // WriteObject prefers the pointer to the id, so a pointer left here would store the former
    // parent.
    m_parent = {};
}
