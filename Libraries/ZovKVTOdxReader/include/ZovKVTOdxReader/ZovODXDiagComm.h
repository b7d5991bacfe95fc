#pragma once
// DIAG-COMM: what every diagnostic communication primitive of a layer has in common: its comparam
// refs, the protocols it is restricted to, the layer that holds it, and the effective comparams
// built for it against that layer's protocol. Abstract: services derive from it.

#include "ZovKVTOdxReader/ZovODXAddParaInfoCollectionContainer.h"
#include "ZovKVTOdxReader/ZovODXComparamRefsContainer.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXFinalizable.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXProtocolSnref.h"
#include "ZovKVTOdxReader/ZovODXSdgsContainer.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Collection/MapChild.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZovHandlerIdRef;
class CZovODXComparam;
class CZovODXComparamCollection;
class CZovODXComparamManager;
class CZovODXComparamRef;
class CZovODXComparamSpec;
class CZovODXDiagLayer;
class CZovODXProtocol;

class CZovODXDiagComm : public CZovODXElementId,
                        public IZovODXComparamRefsContainer,
                        public CZovODXSdgsContainer,
                        public CZovODXAddParaInfoCollectionContainer,
                        public IZovODXPostProcessable,
                        public IZovODXFinalizable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDiagComm;
    static constexpr uint32_t COMPARAM_MAP_BUCKETS = 23;

    using ComparamMap = Zov::Collection::CMapIdChild<CZovODXComparam>;
    using ProtocolSnrefList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXProtocolSnref>>;
    // The protocol layers that apply to a diag comm, as the protocol search finds them.
    using ProtocolList = Zov::Collection::CListSimple<Zov::Pointer::CPtrUse<CZovODXProtocol>>;
    // Parent chains deeper than this are treated like a cycle: real layer hierarchies are a few
    // levels deep, and the search must not exhaust the stack on a hostile database.
    static constexpr uint32_t MAX_PARENT_DEPTH = 256;
    // Layers the protocol search may visit for one diag comm; bounds the walk when parent refs form
    // a wide lattice (every path is followed, so shared ancestors are visited once per path).
    static constexpr uint32_t MAX_PROTOCOL_SEARCH_VISITS = 1u << 16;

    CZovODXDiagComm();
    // A copy of `source` for the layer `target` under a new ID numbered by `handler`: it keeps the
    // source's comparam spec and shares its comparam refs and protocol snrefs; its comparam map,
    // comparam collection, SDGs and additional parameter info start empty.
    CZovODXDiagComm(const std::u16string& newId, CZovODXDiagComm& source, CZovHandlerIdRef& handler,
                    CZovODXDiagLayer& target);
    CZovODXDiagComm(const CZovODXDiagComm&) = delete;
    CZovODXDiagComm& operator=(const CZovODXDiagComm&) = delete;
    ~CZovODXDiagComm() override;

    // The whole diag comm, whichever base the call comes through. Protocol snrefs are not stored.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;

    // The effective comparam with exactly this ID (case-sensitive), or empty.
    virtual Zov::Pointer::CPtrUse<CZovODXComparam> GetComParamByID(const std::u16string& id);
    // The map to change: a map shared with other diag comms is copied first.
    virtual ComparamMap& GetMapComParam();
    // The map to look at, without copying a shared one.
    const ComparamMap& ComparamMapView() const;
    virtual Zov::Pointer::CPtrUse<CZovODXComparamSpec> GetComparamSpec();
    virtual Zov::Pointer::CPtrUse<CZovODXDiagLayer> GetDiagLayer();
    // Empty until the collection has been built (or read).
    virtual Zov::Pointer::CPtrUse<CZovODXComparamCollection> GetComparamCollection();

    // Builds of one layer pass: diag comms of the layer without comparam refs of their own come
    // out of the build with equal comparams, so the first build for a comparam spec (and the map
    // it started from) is shared by the others.
    class ComparamShares;

    // Merges the layer's and the diag comm's comparam refs over the comparam spec of the diag
    // comm's protocol into the comparam map and a new comparam collection, or takes them from
    // `shares` when an equal build is there. 0, or a reader error.
    uint32_t BuildComparamCollection(Zov::Pointer::CPtrUse<CZovODXDiagLayer> layer, CZovHandlerIdRef& handler,
                                     CZovODXComparamManager* manager, ComparamShares* shares = nullptr);

    // Lets every diag comm in `comms` whose comparam map entries (in order) and comparam parameters
    // equal an earlier one's share that one's map and collection (a binary chapter reads a copy of
    // them for each diag comm).
    static void ShareEqualComparams(const std::vector<CZovODXDiagComm*>& comms);
    // Before PostProcess: fills the comparam maps of the diag comms in `comms` that have none yet
    // from their ids read, one map for each distinct id list (what PostProcess would build for each).
    static void ResolveComparamIdsShared(const std::vector<CZovODXDiagComm*>& comms,
                                         const CZovODXElementTable& elements);

    // Resolves the diag layer and the comparam spec, and fills the comparam map from the ids read.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }
    IZovODXFinalizable* AsFinalizable() override { return this; }
    // Drops the comparam refs; the comparam map, collection and protocol snrefs stay.
    void Finalize() override;

protected:
    void setComparamRefs(const ComparamRefList& refs) override;
    void setProtocolSnrefs(const ProtocolSnrefList& snrefs);
    ZOV_ODX_LOADERS_ARE_FRIENDS;
    // Tests look at the private lists the way the comparam build does.
    friend struct ZovODXDiagCommTestAccess;

private:
    // Collects into `found` the protocol layers that apply to this diag comm, walking from `layer`
    // through its parent refs (import refs are not followed). 0, or ODX_E_DIAG_LAYER_ANALYSIS when
    // the parent refs form a cycle or a chain too deep or too wide to search; `found` then holds
    // what was collected before.
    uint32_t FindProtocol(ProtocolList& found, Zov::Pointer::CPtrUse<CZovODXDiagLayer> layer);

    using IdList = Zov::Collection::CListSimple<uint32_t>;
    template <class T>
    using OwnedArray = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>;

    // Comparam ids read from the stream, waiting for PostProcess.
    std::unique_ptr<std::vector<uint32_t>> m_pendingComparamIds;
    Zov::Pointer::CPtrUse<CZovODXComparamSpec> m_comparamSpec;
    uint32_t m_comparamSpecId = 0;
    Zov::Pointer::CPtrUse<CZovODXDiagLayer> m_diagLayer;
    uint32_t m_diagLayerId = 0;
    OwnedArray<CZovODXComparamRef> m_comparamRefs;
    OwnedArray<CZovODXProtocolSnref> m_protocolSnrefs;
    // Null while empty; both may be shared with other diag comms (never changed in place while
    // shared: GetMapComParam copies first, and a build or a read makes a new collection).
    std::shared_ptr<ComparamMap> m_comparamMap;
    Zov::Pointer::CPtrOwn<CZovODXComparamCollection> m_comparamCollection;
};

class CZovODXDiagComm::ComparamShares {
private:
    friend class CZovODXDiagComm;
    struct Entry {
        const CZovODXComparamSpec* spec = nullptr;
        // The map the build started from (kept alive, so that its address names it for the pass).
        std::shared_ptr<ComparamMap> base;
        std::shared_ptr<ComparamMap> map;
        Zov::Pointer::CPtrOwn<CZovODXComparamCollection> collection;
    };
    std::vector<Entry> m_entries;
};
