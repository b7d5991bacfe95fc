// The effective comparams of a diag comm: the layer's and the diag comm's comparam refs merged over
// the comparam spec of the diag comm's one protocol.

#include "ZovKVTOdxReader/ZovODXDiagComm.h"

#include "ZovKVTOdxReader/ZovODXComparamCollection.h"
#include "ZovKVTOdxReader/ZovODXComparamManager.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include "ZovODXIdMaps.h"

namespace {

using RefTable = Zov::Collection::CMapIdChild<CZovODXComparamRef>;

// Under the ID of the comparam the ref points to; false for a ref that points to none.
bool EnterRef(RefTable& table, CZovODXComparamRef* ref) {
    CZovODXComparam* comparam = ref ? ref->GetComparam().Get() : nullptr;
    if (!comparam) return false;
    ZovODXIdMaps::InsertOrReplace(table, comparam->GetID(), ref);
    return true;
}

}  // namespace

uint32_t CZovODXDiagComm::BuildComparamCollection(Zov::Pointer::CPtrUse<CZovODXDiagLayer> layer,
                                                  CZovHandlerIdRef& handler, CZovODXComparamManager* manager) {
    // Every ref must reach a comparam, and the manager must exist: refuse before anything changes.
    for (const auto& ref : m_comparamRefs)
        if (!ref || !ref->GetComparam()) return ODX_E_COMPARAM_ANALYSIS;
    if (!manager) return ODX_E_COMPARAM_ANALYSIS;

    m_diagLayer = layer;
    m_diagLayerId = layer ? layer->getNumericId() : 0;

    // The layer's table already ranks its own refs over its parents'; the diag comm's own refs
    // rank over both.
    RefTable refs(COMPARAM_MAP_BUCKETS);
    if (layer) {
        for (const auto& node : layer->getComparamRefTable())
            if (!EnterRef(refs, node.value)) return ODX_E_COMPARAM_ANALYSIS;
    }
    for (const auto& ref : m_comparamRefs) EnterRef(refs, ref.Get());

    if (!m_comparamSpec) {
        ProtocolList protocols;
        if (const uint32_t result = FindProtocol(protocols, layer); result != 0) return result;
        // The search follows every path, so a protocol reached along two parent chains is listed
        // twice; it is still one protocol.
        CZovODXProtocol* protocol = nullptr;
        for (const auto& found : protocols) {
            if (protocol && found.Get() != protocol) return ODX_E_MULTIPLE_PROTOCOLS;
            protocol = found.Get();
        }
        if (!protocol) return ODX_E_MULTIPLE_PROTOCOLS;
        m_comparamSpec = protocol->GetComparamSpec();
        m_comparamSpecId = m_comparamSpec ? m_comparamSpec->getNumericId() : 0;
    }
    if (!m_comparamSpec) return ODX_E_COMPARAM_ANALYSIS;

    m_comparamCollection = Zov::Pointer::CPtrOwn<CZovODXComparamCollection>(
        new CZovODXComparamCollection(refs, m_comparamMap, m_comparamSpec, handler, manager));
    return 0;
}
