#include "ZovKVTOdxReader/ZovODXDiagComm.h"

#include "ZovKVTOdxReader/ZovODXParentRef.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <algorithm>
#include <vector>

namespace {

}  // namespace

uint32_t CZovODXDiagComm::FindProtocol(ProtocolList& found, Zov::Pointer::CPtrUse<CZovODXDiagLayer> layer) {
    // Depth-first over the parent refs. The parent refs come from the database, so the layers on
    // the current path are kept to recognise a cycle, and depth and visits are bounded.
    struct Walker {
        const CZovODXDiagComm& comm;
        ProtocolList& found;
        std::vector<const CZovODXDiagLayer*> path;
        uint32_t visits = 0;

        // Without protocol snrefs every protocol applies; otherwise one whose short name is listed.
        bool Applies(const CZovODXProtocol& protocol) const {
            if (comm.m_protocolSnrefs.IsEmpty()) return true;
            for (const auto& snref : comm.m_protocolSnrefs)
                if (snref && snref->GetProtocolSnref() == protocol.GetShortName()) return true;
            return false;
        }

        uint32_t Visit(CZovODXDiagLayer* layer) {
            if (!layer) return 0;
            if (auto* protocol = dynamic_cast<CZovODXProtocol*>(layer)) {
                if (Applies(*protocol)) found.AddTail(Zov::Pointer::CPtrUse<CZovODXProtocol>(protocol));
                return 0;
            }
            // A cycle, a chain too deep or a lattice too wide: the search gives up on this layer.
            if (std::find(path.begin(), path.end(), layer) != path.end()) return ODX_E_DIAG_LAYER_ANALYSIS;
            if (path.size() >= CZovODXDiagComm::MAX_PARENT_DEPTH) return ODX_E_DIAG_LAYER_ANALYSIS;
            if (++visits > CZovODXDiagComm::MAX_PROTOCOL_SEARCH_VISITS) return ODX_E_DIAG_LAYER_ANALYSIS;
            path.push_back(layer);
            uint32_t result = 0;
            const uint32_t count = uint32_t(layer->GetParentRefCount());
            for (uint32_t i = 0; i < count && result == 0; ++i) {
                Zov::Pointer::CPtrUse<CZovODXParentRef> ref = layer->GetParentRefIdByIndex(i);
                if (ref) result = Visit(ref->GetParent().Get());
            }
            path.pop_back();
            return result;
        }
    };
    Walker walker{*this, found, {}, 0};
    return walker.Visit(layer.Get());
}
