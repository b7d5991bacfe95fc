#pragma once
// DIAG-LAYER-CONTAINER: owns every layer of a loaded project (protocols, functional groups, ECU
// shared data, base variants, ECU variants), the comparam specs and the comparam manager, and keeps
// indexes by ODX ID for the layers, for all services of all layers and for all units.
//
// It also owns the reader/writer lock of the model: the runtime holds it shared while it uses the
// model and exclusively while an ECU variant is read in on demand. The container never takes the
// lock itself.
//
// Each layer kind has a present array (what the getters use) and a slot array (every position of
// the stored container, empty until its chapter is read); objects built from XML only enter the
// present arrays.

#include "ZovKVTOdxReader/ZovODXCategory.h"
#include "ZovKVTOdxReader/ZovODXComparamManager.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXUnit.h"
#include "ZovKVTOdxReader/ZovUnitCache.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Collection/MapChild.h"
#include "Zov/Lock/SrwLock.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZovHandlerIdRef;
class CZovODXBaseVariant;
class CZovODXDiagLayer;
class CZovODXEcuSharedData;
class CZovODXEcuVariant;
class CZovODXFile;
class CZovODXFunctionalGroup;
class CZovODXProtocol;
class CZovODXService;

class CZovODXDiagLayerContainer : public CZovODXCategory, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDiagLayerContainer;
    static constexpr uint32_t LAYER_BUCKETS = 503;
    // The stored container lists its services in this map's bucket order.
    static constexpr uint32_t SERVICE_BUCKETS = Zov::Collection::BucketCount::ContainerServices;
    static constexpr uint32_t UNIT_BUCKETS = 211;

    template <class T>
    using OwnedArray = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>;
    template <class T>
    using OwnedList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<T>>;

    CZovODXDiagLayerContainer();
    CZovODXDiagLayerContainer(const CZovODXDiagLayerContainer&) = delete;
    CZovODXDiagLayerContainer& operator=(const CZovODXDiagLayerContainer&) = delete;
    ~CZovODXDiagLayerContainer() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    // Reading again (a further chapter) fills further slots and rebuilds the present arrays.
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Rebuilds the units-by-ID map from the unit specs of all present layers.
    void CollectVolatile() override;

    // By exact, case-sensitive ID; empty when absent. With duplicate IDs the one indexed last.
    virtual Zov::Pointer::CPtrUse<CZovODXProtocol> GetProtocolByID(const std::u16string& id);
    virtual Zov::Pointer::CPtrUse<CZovODXEcuSharedData> GetEcuSharedDataByID(const std::u16string& id);
    virtual Zov::Pointer::CPtrUse<CZovODXFunctionalGroup> GetFunctionalGroupByID(const std::u16string& id);
    virtual Zov::Pointer::CPtrUse<CZovODXBaseVariant> GetBaseVariantByID(const std::u16string& id);
    virtual Zov::Pointer::CPtrUse<CZovODXEcuVariant> GetEcuVariantByID(const std::u16string& id);
    // Every service of every layer, own ones and the layers' local copies.
    virtual Zov::Pointer::CPtrUse<CZovODXService> GetServiceById(const std::u16string& id);
    // Present layers; an index at or past the count gives an empty pointer.
    virtual uint32_t GetProtocolCount();
    virtual Zov::Pointer::CPtrUse<CZovODXProtocol> GetProtocolByIndex(uint32_t index);
    virtual uint32_t GetFunctionalGroupCount();
    virtual Zov::Pointer::CPtrUse<CZovODXFunctionalGroup> GetFunctionalGroupByIndex(uint32_t index);
    virtual uint32_t GetEcuVariantCount();
    virtual Zov::Pointer::CPtrUse<CZovODXEcuVariant> GetEcuVariantByIndex(uint32_t index);
    virtual uint32_t GetEcuSharedDataCount();
    virtual Zov::Pointer::CPtrUse<CZovODXEcuSharedData> GetEcuSharedDataByIndex(uint32_t index);
    virtual uint32_t GetBaseVariantCount();
    virtual Zov::Pointer::CPtrUse<CZovODXBaseVariant> GetBaseVariantByIndex(uint32_t index);
    virtual Zov::Pointer::CPtrUse<CZovODXComparamManager> GetComparamManager();
    // From the map CollectVolatile builds.
    virtual Zov::Pointer::CPtrUse<CZovODXUnit> GetUnitByID(const std::u16string& id) const;

    // The comparam specs in memory (no ID index).
    uint32_t GetComparamSpecCount() const;
    Zov::Pointer::CPtrUse<CZovODXComparamSpec> GetComparamSpecByIndex(uint32_t index) const;

    Zov::Lock::CSrwLock& GetLock() { return m_lock; }
    Zov::Pointer::CPtrUse<IZovUnitCache> GetUnitCache() const { return m_unitCache; }
    void SetUnitCache(Zov::Pointer::CPtrOwn<IZovUnitCache> cache) { m_unitCache = cache; }

    // Enters the services read from the stream into the services-by-ID map; ids that name no
    // service are skipped.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

private:
    // Each appends the list's layers to the present array and indexes them (ID map, back-pointer).
    void setProtocols(const OwnedList<CZovODXProtocol>& layers);
    void setFunctionalGroups(const OwnedList<CZovODXFunctionalGroup>& layers);
    void setEcuSharedDatas(const OwnedList<CZovODXEcuSharedData>& layers);
    void setBaseVariants(const OwnedList<CZovODXBaseVariant>& layers);
    void setEcuVariants(const OwnedList<CZovODXEcuVariant>& layers);
    // Appends the specs and registers each with the comparam manager.
    void setComparamSpecs(const OwnedList<CZovODXComparamSpec>& specs, CZovHandlerIdRef& handler);
    // Insert-or-replace under the service's ID.
    void addDiagService(Zov::Pointer::CPtrUse<CZovODXService> service);
    void collectUnits(const CZovODXDiagLayer* layer);

    template <class T>
    void IndexLayers(OwnedArray<T>& present, Zov::Collection::CMapIdChild<T>& map, int32_t from);
    template <class T>
    void AppendLayers(OwnedArray<T>& present, Zov::Collection::CMapIdChild<T>& map, const OwnedList<T>& layers);

    ZOV_ODX_LOADERS_ARE_FRIENDS;
    friend class CZovODXFile;
    friend class CZovODXDiagLayer;
    friend struct ZovODXModelTestAccess;

    std::unique_ptr<std::vector<uint32_t>> m_pendingServiceIds;
    OwnedArray<CZovODXProtocol> m_protocols;
    OwnedArray<CZovODXProtocol> m_protocolSlots;
    OwnedArray<CZovODXEcuSharedData> m_ecuSharedDataSlots;
    OwnedArray<CZovODXEcuSharedData> m_ecuSharedDatas;
    OwnedArray<CZovODXFunctionalGroup> m_functionalGroups;
    OwnedArray<CZovODXFunctionalGroup> m_functionalGroupSlots;
    OwnedArray<CZovODXBaseVariant> m_baseVariants;
    OwnedArray<CZovODXBaseVariant> m_baseVariantSlots;
    OwnedArray<CZovODXEcuVariant> m_ecuVariants;
    OwnedArray<CZovODXEcuVariant> m_ecuVariantSlots;
    OwnedArray<CZovODXComparamSpec> m_comparamSpecs;
    OwnedArray<CZovODXComparamSpec> m_comparamSpecSlots;
    Zov::Pointer::CPtrOwn<CZovODXComparamManager> m_comparamManager;
    Zov::Collection::CMapIdChild<CZovODXProtocol> m_protocolsById{LAYER_BUCKETS};
    Zov::Collection::CMapIdChild<CZovODXEcuSharedData> m_ecuSharedDatasById{LAYER_BUCKETS};
    Zov::Collection::CMapIdChild<CZovODXFunctionalGroup> m_functionalGroupsById{LAYER_BUCKETS};
    Zov::Collection::CMapIdChild<CZovODXBaseVariant> m_baseVariantsById{LAYER_BUCKETS};
    Zov::Collection::CMapIdChild<CZovODXEcuVariant> m_ecuVariantsById{LAYER_BUCKETS};
    Zov::Collection::CMapIdChild<CZovODXService> m_servicesById{SERVICE_BUCKETS};
    Zov::Pointer::CPtrOwn<IZovUnitCache> m_unitCache;
    Zov::Collection::CMapIdChild<CZovODXUnit> m_unitsById{UNIT_BUCKETS};
    // The runtime takes it after a session's project lock and holds it shared across the
    // bus stack's calls (its lock chain: ZovKVTDataCollection's Runtime/ZovKVTLockOrder.h).
    Zov::Lock::CSrwLock m_lock;
};
