/*
 * Holds what diag comms share: links to their layer and comparam spec, their comparam refs, and a
 * map from ID to comparam. Reading leaves the links as numbers and the map as a pending id list;
 * PostProcess turns them into pointers and map entries once the element table is filled. Maps may
 * be shared between diag comms, so reading goes through ComparamMapView and changing through
 * GetMapComParam, which first makes a private copy when needed.
 */
#include "ZovKVTOdxReader/ZovODXDiagComm.h"

#include "ZovKVTOdxReader/ZovODXElementCast.h"

#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXElementCast.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include "ZovODXIdMaps.h"
#include "ZovODXKindRefs.h"
#include "ZovODXOwnedLists.h"

#include <vector>

CZovODXDiagComm::CZovODXDiagComm() = default;

// Makes a copy under a new ID that belongs to the target layer. Spec, comparam refs and protocol
// refs come from the source; its comparam map, collection and pending ids are not taken over, so
// the collection has to be built for the copy itself.
CZovODXDiagComm::CZovODXDiagComm(const std::u16string& newId, CZovODXDiagComm& source, CZovHandlerIdRef& handler,
                                 CZovODXDiagLayer& target)
    : CZovODXElementId(newId, source, handler), m_comparamSpec(source.GetComparamSpec()),
      m_comparamSpecId(source.m_comparamSpecId), m_diagLayer(&target), m_diagLayerId(target.getNumericId()),
      m_comparamRefs(source.m_comparamRefs), m_protocolSnrefs(source.m_protocolSnrefs) {}

CZovODXDiagComm::~CZovODXDiagComm() { m_pendingComparamIds.reset(); }

void CZovODXDiagComm::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.WriteVersion(1);
    // The number comes from the resolved spec if there is one, otherwise from the number last
    // read, so an unresolved link survives rewriting.
    odx.Write(uint32_t(m_comparamSpec ? m_comparamSpec->getNumericId() : m_comparamSpecId));
    odx.Write(uint32_t(m_diagLayer ? m_diagLayer->getNumericId() : m_diagLayerId));
    odx.WriteOwnedArray(m_comparamRefs);
    ZovODXKindRefs::WriteOwned(odx, m_comparamCollection);
    // What is written here comes back in ReadObject as a plain id list, not as a map.
    odx.WriteRefMap(ComparamMapView());
    CZovODXElementId::WriteObject(storage);
    CZovODXSdgsContainer::WriteObject(storage);
    CZovODXAddParaInfoCollectionContainer::WriteObject(storage);
}

void CZovODXDiagComm::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    m_comparamSpec = {};
    odx.Read(m_comparamSpecId);
    // Cleared because the pointer would otherwise outlive the number it was resolved from.
    m_diagLayer = {};
    odx.Read(m_diagLayerId);
    odx.ReadOwnedArraySingle(m_comparamRefs);
    ZovODXKindRefs::ReadOwned(odx, m_comparamCollection);
    auto pending = std::make_unique<std::vector<uint32_t>>();
    odx.ReadIdList(*pending);
    // Kept aside for PostProcess, which has the element table to look the ids up in. An existing
    // map stays, and the ids are then added to it.
    m_pendingComparamIds = std::move(pending);
    CZovODXElementId::ReadObject(storage);
    CZovODXSdgsContainer::ReadObject(storage);
    CZovODXAddParaInfoCollectionContainer::ReadObject(storage);
}

Zov::Pointer::CPtrUse<CZovODXComparam> CZovODXDiagComm::GetComParamByID(const std::u16string& id) {
    return ComparamMapView().Get(id);
}

// Gives a map that may be changed, making one on first use. If two diag comms share a map, its use
// count is 2: the one that calls this gets a copy and the other keeps the old map. Fetch the map
// anew for each change, since a later sharing can make the next call replace it.
CZovODXDiagComm::ComparamMap& CZovODXDiagComm::GetMapComParam() {
    if (!m_comparamMap) {
        m_comparamMap = std::make_shared<ComparamMap>(COMPARAM_MAP_BUCKETS);
    } else if (m_comparamMap.use_count() > 1) {
        // Entered in iteration order, the copy keeps every chain's order.
        auto own = std::make_shared<ComparamMap>(COMPARAM_MAP_BUCKETS);
        for (const auto& node : *m_comparamMap) own->SetAt(node.key, node.value);
        m_comparamMap = std::move(own);
    }
    return *m_comparamMap;
}

const CZovODXDiagComm::ComparamMap& CZovODXDiagComm::ComparamMapView() const {
    // Read by service threads, which may still run while the process exits: never destroyed.
    static const auto* kNoComparams = new ComparamMap(1);
    // Looking something up thus neither creates a map nor copies a shared one.
    return m_comparamMap ? *m_comparamMap : *kNoComparams;
}
Zov::Pointer::CPtrUse<CZovODXComparamSpec> CZovODXDiagComm::GetComparamSpec() { return m_comparamSpec; }
Zov::Pointer::CPtrUse<CZovODXDiagLayer> CZovODXDiagComm::GetDiagLayer() { return m_diagLayer; }
Zov::Pointer::CPtrUse<CZovODXComparamCollection> CZovODXDiagComm::GetComparamCollection() {
    return Zov::Pointer::CPtrUse<CZovODXComparamCollection>(m_comparamCollection.Get());
}

void CZovODXDiagComm::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    // Layer and spec are resolved anew from their numbers on every call, unlike the id list below,
    // which is used up.
    m_diagLayer = ResolveNumericRef<CZovODXDiagLayer>(elements, m_diagLayerId, this);
    m_comparamSpec = ResolveNumericRef<CZovODXComparamSpec>(elements, m_comparamSpecId, this);
    if (m_pendingComparamIds) {
        // Ids that name nothing or another kind of element are dropped without error.
        for (uint32_t id : *m_pendingComparamIds) {
            CZovODXElementId* const* found = elements.Find(id);
            // An id missing from the table is skipped, so ids 5, 6, 7 with 6 missing enter two
            // comparams at most.
            if (!found) continue;
            if (auto* comparam = ElementCast<CZovODXComparam>(*found))
                ZovODXIdMaps::InsertOrReplace(GetMapComParam(), comparam->GetID(), comparam);
        }
        // A second PostProcess then finds no list and leaves the map as it is.
        m_pendingComparamIds.reset();
    }
    OverwriteDataType(DATATYPE_A_UNICODE2STRING);
}

// BuildComparamCollection merges these refs, so it has to run before they are dropped here.
void CZovODXDiagComm::Finalize() { m_comparamRefs.RemoveAll(); }

void CZovODXDiagComm::setComparamRefs(const ComparamRefList& refs) { ZovODXLists::Replace(m_comparamRefs, refs); }

void CZovODXDiagComm::setProtocolSnrefs(const ProtocolSnrefList& snrefs) {
    ZovODXLists::Replace(m_protocolSnrefs, snrefs);
}
