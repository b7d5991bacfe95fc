#pragma once
// DIAG-LAYER: the services, requests, responses, DOPs, tables and unit spec one layer defines,
// its comparam, import and parent refs, and the short-name tables that make it usable after
// loading. Abstract: the five layer kinds derive from it.
//
// Each owned kind has a working list (what the getters, the inheritance step and the writer use)
// and load slots (one per stream position, empty ones included), so that reading the same layer
// again from a further chapter fills the objects already present in place and keeps their identity.

#include "ZovKVTOdxReader/ZovODXAddParaInfoCollectionContainer.h"
#include "ZovKVTOdxReader/ZovODXComparamRefsContainer.h"
#include "ZovKVTOdxReader/ZovODXDopBase.h"
#include "ZovKVTOdxReader/ZovODXDopContainer.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXUnitGroup.h"
#include "ZovKVTOdxReader/ZovODXUnitSpec.h"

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
class CZovODXBase;
class CZovODXComparamManager;
class CZovODXComparamRef;
class CZovODXDiagLayerContainer;
class CZovODXGlobalNegResponse;
class CZovODXImportRef;
class CZovODXNegResponse;
class CZovODXParentRef;
class CZovODXPosResponse;
class CZovODXRequest;
class CZovODXService;
class CZovODXTable;

class CZovODXDiagLayer : public CZovODXElementId,
                         public IZovODXComparamRefsContainer,
                         public CZovODXAddParaInfoCollectionContainer,
                         public IZovODXDopContainer,
                         public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDiagLayer;
    static constexpr uint32_t STREAM_VERSION = 3;
    static constexpr uint32_t SHORT_NAME_BUCKETS = 211;  // services and DOPs
    static constexpr uint32_t SMALL_TABLE_BUCKETS = 23;  // unit groups and comparam refs

    template <class T>
    using OwnedArray = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>;
    template <class T>
    using OwnedList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<T>>;
    // Reference lists while loading: the numeric ids of the targets.
    using IdList = Zov::Collection::CListSimple<uint32_t>;

    CZovODXDiagLayer();
    CZovODXDiagLayer(const CZovODXDiagLayer&) = delete;
    CZovODXDiagLayer& operator=(const CZovODXDiagLayer&) = delete;
    ~CZovODXDiagLayer() override;

    // The whole layer, whichever base the call comes through (version 3 written; 1 to 3 read).
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;

    virtual uint32_t GetServiceCount();
    virtual Zov::Pointer::CPtrUse<CZovODXService> GetServiceByIndex(uint32_t index);
    // Exact and case-sensitive, through the inheritance chain (own entries hide the parents').
    virtual Zov::Pointer::CPtrUse<CZovODXService> GetServiceBySN(const std::u16string& shortName) const;
    virtual uint32_t GetServiceRefCount();
    virtual Zov::Pointer::CPtrUse<CZovODXService> GetServiceRefByIndex(uint32_t index);
    virtual Zov::Pointer::CPtrUse<CZovODXDopBase> GetDopBySN(const std::u16string& shortName) const;
    // 1 and the DOP when found, 0 and an empty pointer when not.
    int GetDopBySN(const std::u16string& shortName, Zov::Pointer::CPtrUse<CZovODXDopBase>& dop) const;
    virtual Zov::Pointer::CPtrUse<CZovODXUnitGroup> GetUnitGroupBySN(const std::u16string& shortName) const;
    // Releases the layer's share of its own comparam refs. Entries of the comparam-ref table whose
    // ref dies with that share leave the table too, so it never points at a freed object.
    virtual void Finalize();

    unsigned long GetImportRefCount() const;
    Zov::Pointer::CPtrUse<CZovODXImportRef> GetImportRefIdByIndex(uint32_t index) const;
    unsigned long GetParentRefCount() const;
    Zov::Pointer::CPtrUse<CZovODXParentRef> GetParentRefIdByIndex(uint32_t index) const;
    // The layer's own global negative responses, then its parents' (after inheritance or reading).
    unsigned long GetGlobalNegResponseCount() const;
    Zov::Pointer::CPtrUse<CZovODXGlobalNegResponse> GetGlobalNegResponseByIndex(uint32_t index) const;
    // The layer's own DOPs only.
    unsigned long GetDataObjectPropCount() const;
    Zov::Pointer::CPtrUse<CZovODXDopBase> GetDataObjectPropByIndex(uint32_t index) const;
    Zov::Pointer::CPtrUse<CZovODXUnitSpec> GetUnitSpec() const;
    void SetContainer(CZovODXDiagLayerContainer* container) { m_container = container; }
    CZovODXDiagLayerContainer* GetContainer() const { return m_container; }

    // Resolves the service refs and the visible global negative responses, fills the short-name
    // tables from the ids read, and marks additional parameter info as Unicode strings.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

    using CreatedObjects = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXBase>>;
    // The inheritance step of an XML load, once every reference of the load is resolved: services
    // named by reference or inherited from the parents become layer-local copies (appended to
    // `created` too), the short-name and comparam-ref tables gain the parents' entries, the visible
    // global negative responses become the own ones followed by the parents', every service gets its
    // comparam collection (except in ECU shared data) and enters the container's service table.
    // 0, or the first non-zero code of a service's comparam build; a parent ref without a parent or a
    // comparam ref without a comparam is refused before anything changes (the reader's analysis
    // errors). Running it again makes no further copies and does not repeat global negative responses.
    uint32_t BuildInheritanceRelation(Zov::Pointer::CPtrUse<CZovODXDiagLayerContainer> container,
                                      CZovHandlerIdRef& handler, CreatedObjects& created,
                                      CZovODXComparamManager* manager);

protected:
    using ComparamRefTable = Zov::Collection::CMapIdChild<CZovODXComparamRef>;
    using DopTable = Zov::Collection::CMapSnChild<CZovODXDopBase>;
    using ServiceTable = Zov::Collection::CMapSnChild<CZovODXService>;
    using UnitGroupTable = Zov::Collection::CMapSnChild<CZovODXUnitGroup>;

    ServiceTable& getDiagComSNTable() { return m_serviceTable; }
    DopTable& getDopSNTable() { return m_dopTable; }
    UnitGroupTable& getUnitGroupSNTable() { return m_unitGroupTable; }
    // Effective comparam refs keyed by the ID of the comparam each ref points to.
    ComparamRefTable& getComparamRefTable() { return m_comparamRefTable; }

    // Insert or replace under the element's own short name; an existing entry keeps its place in
    // its bucket and takes the new element's name as its key.
    static void InsertOrReplace(DopTable& table, CZovODXDopBase* dop);
    static void InsertOrReplace(ServiceTable& table, CZovODXService* service);
    static void InsertOrReplace(UnitGroupTable& table, CZovODXUnitGroup* unitGroup);

    // False only when both are given and the parent ref does not inherit the service's short name.
    bool serviceAvailable(Zov::Pointer::CPtrUse<CZovODXService> service,
                          Zov::Pointer::CPtrUse<CZovODXParentRef> parentRef) const;
    // Lays the visible global negative responses out in segments of `count` (the ones to come).
    void layOutVisibleGlobalNegResponses(uint32_t count);
    // Appends to the visible global negative responses, keeping each target's number for the stream.
    void appendVisibleGlobalNegResponses(
        const Zov::Collection::CListSimple<Zov::Pointer::CPtrUse<CZovODXGlobalNegResponse>>& responses);

    void setDops(const DopList& dops) override;
    void setComparamRefs(const ComparamRefList& refs) override;
    void setUnitSpec(Zov::Pointer::CPtrOwn<CZovODXUnitSpec> unitSpec);

private:
    void setServices(const OwnedList<CZovODXService>& services);
    void setServiceRefs(const IdList& numericIds);
    void setRequests(const OwnedList<CZovODXRequest>& requests);
    void setPosResponses(const OwnedList<CZovODXPosResponse>& responses);
    void setNegResponses(const OwnedList<CZovODXNegResponse>& responses);
    void setGlobalNegResponses(const OwnedList<CZovODXGlobalNegResponse>& responses);
    void setTables(const OwnedList<CZovODXTable>& tables);
    void setImportRefs(const OwnedList<CZovODXImportRef>& refs);
    void setParentRefs(const OwnedList<CZovODXParentRef>& refs);
    // A copy of `service` under the ID "<layer ID>_<service ID>", owned by `owner` (this layer).
    void createLocalService(Zov::Pointer::CPtrUse<CZovODXService> service, CZovHandlerIdRef& handler,
                            CZovODXDiagLayer& owner, CreatedObjects& created);
    ZOV_ODX_LOADERS_ARE_FRIENDS;
    // A diag comm builds its comparams from the layer's comparam-ref table.
    friend class CZovODXDiagComm;
    // Tests fill private fields the way the loader does.
    friend struct ZovODXModelTestAccess;
    // The write marks of a chapter cover the layer's parts.
    friend class CZovODXStorage2;

    // Short-name ids read from the stream, waiting for PostProcess (vectors: one allocation per
    // list, not one per id).
    struct PendingShortNames {
        std::vector<uint32_t> dops;
        std::vector<uint32_t> services;
        std::vector<uint32_t> unitGroups;
    };
    // A reference list: the stored numeric ids and, after PostProcess, the targets (same count).
    template <class T>
    struct RefArray {
        Zov::Collection::CArray<uint32_t, uint32_t> ids;
        Zov::Collection::CArray<Zov::Pointer::CPtrUse<T>> targets;
    };

    std::unique_ptr<PendingShortNames> m_pending;
    OwnedArray<CZovODXService> m_services, m_serviceSlots;
    OwnedArray<CZovODXRequest> m_requests, m_requestSlots;
    OwnedArray<CZovODXPosResponse> m_posResponses, m_posResponseSlots;
    OwnedArray<CZovODXNegResponse> m_negResponses, m_negResponseSlots;
    OwnedArray<CZovODXGlobalNegResponse> m_globalNegResponses, m_globalNegResponseSlots;
    OwnedArray<CZovODXDopBase> m_dops, m_dopSlots;
    OwnedArray<CZovODXTable> m_tables, m_tableSlots;
    OwnedArray<CZovODXComparamRef> m_comparamRefs;
    OwnedArray<CZovODXImportRef> m_importRefs;
    OwnedArray<CZovODXParentRef> m_parentRefs;
    RefArray<CZovODXService> m_serviceRefs;
    RefArray<CZovODXGlobalNegResponse> m_visibleGlobalNegResponses;
    Zov::Pointer::CPtrOwn<CZovODXUnitSpec> m_unitSpec;
    ComparamRefTable m_comparamRefTable{SMALL_TABLE_BUCKETS};
    DopTable m_dopTable{SHORT_NAME_BUCKETS};
    ServiceTable m_serviceTable{SHORT_NAME_BUCKETS};
    UnitGroupTable m_unitGroupTable{SMALL_TABLE_BUCKETS};
    CZovODXDiagLayerContainer* m_container = nullptr;
};
