/*
 * Gives the nodes of the data tree their storage, naming, size accounting and copying. Before a
 * name changes, by fn_SetSName or by Clone, the owner's m_byName is told through KeepNameForOwner,
 * so that call has to come ahead of the assignment.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataBase.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include "Data/ZovKVTNodeBlocks.h"

void* CZovKVTDataBase::operator new(std::size_t size) { return ZovKVTNodeBlocks::Take(size); }

void CZovKVTDataBase::operator delete(void* node, std::size_t size) noexcept { ZovKVTNodeBlocks::Give(node, size); }

CZovKVTDataBase::~CZovKVTDataBase() = default;

void CZovKVTDataBase::fn_SetSName(const std::u16string& name) {
    KeepNameForOwner();
    m_shortName.Assign(name);
}

void CZovKVTDataBase::KeepNameForOwner() {
    if (m_pOwner) m_pOwner->m_byName.KeepName(this);
}

void CZovKVTDataBase::fn_Remove(const std::u16string& /*name*/) {}

// Starts at the parent: the node's own m_ulSize stays as it is.
void CZovKVTDataBase::fn_AddSizeToParents(uint32_t n) {
    for (CZovKVTDataBase* node = m_pParent; node; node = node->m_pParent) node->m_ulSize += n;
}

void CZovKVTDataBase::Clone(const CZovKVTDataBase* source) {
    // Parent and owner are not copied, so the node keeps its place in its own tree.
    if (!source || source == this) return;
    m_ulPduPos = source->m_ulPduPos;
    m_ulDepth = source->m_ulDepth;
    m_ulSize = source->m_ulSize;
    m_nIsValue = source->m_nIsValue;
    m_nAnalyzePos = source->m_nAnalyzePos;
    m_ucFillByte = source->m_ucFillByte;
    KeepNameForOwner();
    m_shortName = source->m_shortName;
    m_value = source->m_value;
}
