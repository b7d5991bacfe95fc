// The effective comparams of a diag comm: the layer's and the diag comm's comparam refs merged over
// the comparam spec of the diag comm's one protocol.

#include "ZovKVTOdxReader/ZovODXDiagComm.h"

#include "ZovKVTOdxReader/ZovODXComparamCollection.h"
#include "ZovKVTOdxReader/ZovODXComparamManager.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXElementCast.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include "ZovODXIdMaps.h"

#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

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
                                                  CZovHandlerIdRef& handler, CZovODXComparamManager* manager,
                                                  ComparamShares* shares) {
    // Every ref must reach a comparam, and the manager must exist: refuse before anything changes.
    for (const auto& ref : m_comparamRefs) {
        if (ref && ref->GetComparam()) continue;
        return ODX_E_COMPARAM_ANALYSIS;
    }
    if (!manager) return ODX_E_COMPARAM_ANALYSIS;

    m_diagLayer = layer;
    m_diagLayerId = layer ? layer->getNumericId() : 0;

    if (layer) {
        for (const auto& node : layer->getComparamRefTable()) {
            const CZovODXComparamRef* ref = node.value;
            if (ref && ref->GetComparam()) continue;
            return ODX_E_COMPARAM_ANALYSIS;
        }
    }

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

    // Without refs of its own the result depends only on the layer's refs, the spec and the map
    // the build starts from: an equal build of this pass is taken as it is.
    const bool shareable = shares && m_comparamRefs.IsEmpty();
    if (shareable) {
        for (const ComparamShares::Entry& entry : shares->m_entries) {
            if (entry.spec != m_comparamSpec.Get() || entry.base != m_comparamMap) continue;
            m_comparamMap = entry.map;
            m_comparamCollection = entry.collection;
            return 0;
        }
    }
    std::shared_ptr<ComparamMap> base = shareable ? m_comparamMap : nullptr;

    // The layer's table already ranks its own refs over its parents'; the diag comm's own refs
    // rank over both.
    RefTable refs(COMPARAM_MAP_BUCKETS);
    if (layer)
        for (const auto& node : layer->getComparamRefTable()) EnterRef(refs, node.value);
    for (const auto& ref : m_comparamRefs) EnterRef(refs, ref.Get());

    m_comparamCollection = Zov::Pointer::CPtrOwn<CZovODXComparamCollection>(
        new CZovODXComparamCollection(refs, GetMapComParam(), m_comparamSpec, handler, manager));
    if (shareable)
        shares->m_entries.push_back({m_comparamSpec.Get(), std::move(base), m_comparamMap, m_comparamCollection});
    return 0;
}

void CZovODXDiagComm::ShareEqualComparams(const std::vector<CZovODXDiagComm*>& comms) {
    const auto sameMaps = [](const ComparamMap& a, const ComparamMap& b) {
        if (&a == &b) return true;
        if (a.GetCount() != b.GetCount()) return false;
        auto other = b.begin();
        for (const auto& node : a) {
            // Keys mostly refer to the very name of the comparam they map to: the text is only
            // compared when they do not.
            const std::u16string& key = node.key.Get();
            const std::u16string& otherKey = other->key.Get();
            if (node.value != other->value || (&key != &otherKey && key != otherKey)) return false;
            ++other;
        }
        return true;
    };
    const auto sameCollections = [](const CZovODXComparamCollection* a, const CZovODXComparamCollection* b) {
        return a == b || (a && b && a->HoldsSameParams(*b));
    };
    // The first diag comm of each kind, under a hash of what is compared.
    std::unordered_multimap<size_t, CZovODXDiagComm*> firsts;
    // Most diag comms share their map already: each map's part of the hash is taken once, and
    // two maps are compared once (no map is made or changed here, so the answer stays).
    std::unordered_map<const ComparamMap*, size_t> mapHashes;
    std::map<std::pair<const ComparamMap*, const ComparamMap*>, bool> mapsCompared;
    const auto sameMapsOnce = [&](const ComparamMap& a, const ComparamMap& b) {
        if (&a == &b) return true;
        const auto [at, isNew] = mapsCompared.try_emplace({&a, &b}, false);
        if (isNew) at->second = sameMaps(a, b);
        return at->second;
    };
    for (CZovODXDiagComm* comm : comms) {
        if (!comm) continue;
        const ComparamMap& map = comm->ComparamMapView();
        const CZovODXComparamCollection* collection = comm->m_comparamCollection.Get();
        if (map.IsEmpty() && !collection) continue;
        auto [known, isNew] = mapHashes.try_emplace(&map, size_t(map.GetCount()));
        size_t& mapHash = known->second;
        const auto mixInto = [](size_t& h, const void* p) { h = h * 1000003u ^ std::hash<const void*>()(p); };
        if (isNew)
            for (const auto& node : map) mixInto(mapHash, node.value);
        const size_t hash = collection ? collection->MixParamsInto(mapHash) : mapHash;
        CZovODXDiagComm* equal = nullptr;
        for (auto [at, end] = firsts.equal_range(hash); at != end && !equal; ++at) {
            CZovODXDiagComm* first = at->second;
            if (sameCollections(first->m_comparamCollection.Get(), collection) && sameMapsOnce(first->ComparamMapView(), map))
                equal = first;
        }
        if (!equal) {
            firsts.emplace(hash, comm);
            continue;
        }
        comm->m_comparamMap = equal->m_comparamMap;
        comm->m_comparamCollection = equal->m_comparamCollection;
    }
}

void CZovODXDiagComm::ResolveComparamIdsShared(const std::vector<CZovODXDiagComm*>& comms,
                                               const CZovODXElementTable& elements) {
    // Keyed by the id list in order: the map PostProcess builds depends on nothing else while the
    // element table stays as it is. An empty result stays null, as in PostProcess.
    std::map<std::vector<uint32_t>, std::shared_ptr<ComparamMap>> built;
    const std::pair<const std::vector<uint32_t>, std::shared_ptr<ComparamMap>>* last = nullptr;
    for (CZovODXDiagComm* comm : comms) {
        // A map read by an earlier chapter is added to in PostProcess, not replaced.
        if (!comm || !comm->m_pendingComparamIds || comm->m_comparamMap) continue;
        const std::vector<uint32_t>& ids = *comm->m_pendingComparamIds;
        // Services next to each other mostly read the same list.
        if (!last || last->first != ids) {
            auto [at, isNew] = built.try_emplace(ids);
            if (isNew) {
                auto map = std::make_shared<ComparamMap>(COMPARAM_MAP_BUCKETS);
                for (uint32_t id : ids) {
                    CZovODXElementId* const* found = elements.Find(id);
                    if (!found) continue;
                    if (auto* comparam = ElementCast<CZovODXComparam>(*found))
                        ZovODXIdMaps::InsertOrReplace(*map, comparam->GetID(), comparam);
                }
                if (!map->IsEmpty()) at->second = std::move(map);
            }
            last = &*at;
        }
        comm->m_comparamMap = last->second;
        comm->m_pendingComparamIds.reset();
    }
}
