/*
 * Keeps the diagnostic layers of one container in an owned array per kind, with maps beside them
 * for lookup by ID. Layers arrive either from ReadObject or through the setters, and both ways end
 * in IndexLayers, which fills the map and tells each layer its container. Services are different:
 * a read yields only their numeric ids, which PostProcess looks up once the element table is
 * filled. The unit map is derived data that exists only after CollectVolatile has gathered it from
 * the layers.
 */
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"

#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXEcuSharedData.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXFunctionalGroup.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXService.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include "ZovODXIdMaps.h"
#include "ZovODXKindRefs.h"
#include "ZovODXOwnedLists.h"

#include <new>

ZOV_ODX_REGISTER_STORABLE(CZovODXDiagLayerContainer)

namespace {

// An allocation failure leaves the container without a manager rather than failing construction.
Zov::Pointer::CPtrOwn<CZovODXComparamManager> NewManager() {
    return Zov::Pointer::CPtrOwn<CZovODXComparamManager>(new (std::nothrow) CZovODXComparamManager());
}

}  // namespace

CZovODXDiagLayerContainer::CZovODXDiagLayerContainer() : m_comparamManager(NewManager()) {}

CZovODXDiagLayerContainer::~CZovODXDiagLayerContainer() {
    m_pendingServiceIds.reset();
    // The remaining members go in reverse order of declaration: the lock, the maps (whose keys
    // refer to the elements' own IDs), the manager, then the arrays that own the elements.
}

// --- persistence ---

void CZovODXDiagLayerContainer::WriteObject(Zov::Storage::CStorage& storage) const {
    // The order of the fields must match ReadObject, which has no other way to tell where one
    // ends.
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwnedArray(m_protocols, true);
    odx.WriteOwnedArray(m_ecuSharedDatas, true);
    odx.WriteOwnedArray(m_functionalGroups, true);
    odx.WriteOwnedArray(m_baseVariants, true);
    odx.WriteOwnedArray(m_ecuVariants, true);
    odx.WriteOwnedArray(m_comparamSpecs, true);
    // Services belong to their layers, so only references go out here; ReadObject takes them back
    // as a list of ids.
    odx.WriteRefMap(m_servicesById);
    // Without marks the container counts as registered, and the comparam manager is written too.
    const uint8_t registered = odx.HasMarks() ? odx.GetMark(this) : 1;
    odx.Write(registered);
    if (registered == 1) odx.WriteOwned(m_comparamManager);
    CZovODXCategory::WriteObject(storage);
}

void CZovODXDiagLayerContainer::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    // Without a file nothing is read and the container keeps its contents.
    if (!odx.GetFile()) return;
    // The version is read only to move past it; its value does not affect the rest.
    odx.ReadVersion();
    odx.ReadOwnedArrayPair(m_protocolSlots, m_protocols);
    odx.ReadOwnedArrayPair(m_ecuSharedDataSlots, m_ecuSharedDatas);
    odx.ReadOwnedArrayPair(m_functionalGroupSlots, m_functionalGroups);
    odx.ReadOwnedArrayPair(m_baseVariantSlots, m_baseVariants);
    odx.ReadOwnedArrayPair(m_ecuVariantSlots, m_ecuVariants);
    odx.ReadOwnedArrayPair(m_comparamSpecSlots, m_comparamSpecs);
    // The ids wait here because the services cannot be looked up before PostProcess receives the
    // element table.
    if (!m_pendingServiceIds) m_pendingServiceIds = std::make_unique<std::vector<uint32_t>>();
    odx.ReadIdList(*m_pendingServiceIds);
    uint8_t registered = 0;
    odx.Read(registered);
    if (registered == 1) {
        odx.GetRegisteredElements().AddTail(this);
        odx.ReadOwned(m_comparamManager);
    }
    // The layers have been read by now, own IDs included, so they can be indexed at once. Indexing
    // starts at 0 because the read may have changed any position, not just added to the end.
    IndexLayers(m_protocols, m_protocolsById, 0);
    IndexLayers(m_functionalGroups, m_functionalGroupsById, 0);
    IndexLayers(m_ecuSharedDatas, m_ecuSharedDatasById, 0);
    IndexLayers(m_baseVariants, m_baseVariantsById, 0);
    IndexLayers(m_ecuVariants, m_ecuVariantsById, 0);
    CZovODXCategory::ReadObject(storage);
}

void CZovODXDiagLayerContainer::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    // Nothing is pending when the container was filled by the setters or has been processed
    // before, so a second call does nothing.
    if (!m_pendingServiceIds) return;
    for (uint32_t id : *m_pendingServiceIds) {
        CZovODXElementId* const* found = elements.Find(id);
        // An id that is unknown or belongs to another kind of element is skipped without an error,
        // whereas the references of a layer throw in the same case.
        if (auto* service = found ? ZovODXKindRefs::FromElement<CZovODXService>(*found) : nullptr) addDiagService(service);
    }
    m_pendingServiceIds.reset();
}

// --- derived indexes ---

void CZovODXDiagLayerContainer::CollectVolatile() {
    // The map is rebuilt from nothing, so units of layers that have changed or gone do not linger
    // in it.
    m_unitsById.RemoveAll();
    // A generic lambda, because the five arrays hold different layer types.
    const auto collectAll = [this](const auto& layers) {
        for (const auto& layer : layers) {
            auto keep = layer;  // held for the duration of the call
            collectUnits(keep.Get());
        }
    };
    // The order decides which unit is kept when an ID occurs twice: the later one replaces the
    // earlier, so a unit of an ECU variant wins over one from shared data.
    collectAll(m_ecuSharedDatas);
    collectAll(m_protocols);
    collectAll(m_functionalGroups);
    collectAll(m_baseVariants);
    collectAll(m_ecuVariants);
}

// Adds the units of one layer to the map. A layer without a unit spec contributes nothing.
void CZovODXDiagLayerContainer::collectUnits(const CZovODXDiagLayer* layer) {
    if (!layer) return;
    const Zov::Pointer::CPtrUse<CZovODXUnitSpec> spec = layer->GetUnitSpec();
    if (!spec) return;
    for (uint32_t i = 0; i < spec->GetUnitCount(); ++i)
        if (CZovODXUnit* unit = spec->GetUnitByIndex(i).Get()) ZovODXIdMaps::InsertOrReplace(m_unitsById, unit->GetID(), unit);
}

// Indexes the layers from position `from` onwards and sets their back pointer; empty entries are
// passed over. If two layers share an ID, the map finds the later one while both remain reachable
// by index.
template <class T>
void CZovODXDiagLayerContainer::IndexLayers(OwnedArray<T>& present, Zov::Collection::CMapIdChild<T>& map, int32_t from) {
    for (int32_t i = from; i < present.GetCount(); ++i) {
        T* layer = present.GetAt(i).Get();
        if (!layer) continue;
        ZovODXIdMaps::InsertOrReplace(map, layer->GetID(), layer);
        layer->SetContainer(this);
    }
}

// Adds layers behind those already present and indexes only the new ones. With 2 present and 3
// added, `from` is 2 and total is 5, so positions 2, 3 and 4 are indexed.
template <class T>
void CZovODXDiagLayerContainer::AppendLayers(OwnedArray<T>& present, Zov::Collection::CMapIdChild<T>& map,
                                             const OwnedList<T>& layers) {
    // Has to be taken before the loop adds anything, as it marks where the new layers begin.
    const int32_t from = present.GetCount();
    const int32_t total = from + layers.GetCount();
    if (total != 0 && total != present.GetSegmentSize()) present.SetSegmentSize(total);
    for (const auto& layer : layers) present.Add(layer);
    IndexLayers(present, map, from);
}

// --- loader's setters ---

void CZovODXDiagLayerContainer::setProtocols(const OwnedList<CZovODXProtocol>& layers) {
    // Despite the name, this and the four setters below append: a second call keeps the layers of
    // the first.
    AppendLayers(m_protocols, m_protocolsById, layers);
}
void CZovODXDiagLayerContainer::setFunctionalGroups(const OwnedList<CZovODXFunctionalGroup>& layers) {
    AppendLayers(m_functionalGroups, m_functionalGroupsById, layers);
}
void CZovODXDiagLayerContainer::setEcuSharedDatas(const OwnedList<CZovODXEcuSharedData>& layers) {
    AppendLayers(m_ecuSharedDatas, m_ecuSharedDatasById, layers);
}
void CZovODXDiagLayerContainer::setBaseVariants(const OwnedList<CZovODXBaseVariant>& layers) {
    AppendLayers(m_baseVariants, m_baseVariantsById, layers);
}
void CZovODXDiagLayerContainer::setEcuVariants(const OwnedList<CZovODXEcuVariant>& layers) {
    AppendLayers(m_ecuVariants, m_ecuVariantsById, layers);
}

// Appends the specs to the container's own array and then hands each to the comparam manager
// together with the handler.
void CZovODXDiagLayerContainer::setComparamSpecs(const OwnedList<CZovODXComparamSpec>& specs,
                                                 CZovHandlerIdRef& handler) {
    const int32_t count = specs.GetCount();
    if (count != 0 && count != m_comparamSpecs.GetSegmentSize()) m_comparamSpecs.SetSegmentSize(count);
    for (const auto& spec : specs) m_comparamSpecs.Add(spec);
    // The manager is missing if its allocation failed. The specs are then still held and can be
    // read by index.
    if (!m_comparamManager) return;
    for (const auto& spec : specs) m_comparamManager->AddComparamSpec(spec, handler);
}

// An empty pointer is ignored, and a service whose ID is already known replaces the earlier one.
// The map does not keep the service alive; its layer does.
void CZovODXDiagLayerContainer::addDiagService(Zov::Pointer::CPtrUse<CZovODXService> service) {
    if (service) ZovODXIdMaps::InsertOrReplace(m_servicesById, service->GetID(), service.Get());
}

// --- getters ---

Zov::Pointer::CPtrUse<CZovODXProtocol> CZovODXDiagLayerContainer::GetProtocolByID(const std::u16string& id) {
    return m_protocolsById.Get(id);
}
Zov::Pointer::CPtrUse<CZovODXEcuSharedData> CZovODXDiagLayerContainer::GetEcuSharedDataByID(const std::u16string& id) {
    return m_ecuSharedDatasById.Get(id);
}
Zov::Pointer::CPtrUse<CZovODXFunctionalGroup> CZovODXDiagLayerContainer::GetFunctionalGroupByID(const std::u16string& id) {
    return m_functionalGroupsById.Get(id);
}
Zov::Pointer::CPtrUse<CZovODXBaseVariant> CZovODXDiagLayerContainer::GetBaseVariantByID(const std::u16string& id) {
    return m_baseVariantsById.Get(id);
}
Zov::Pointer::CPtrUse<CZovODXEcuVariant> CZovODXDiagLayerContainer::GetEcuVariantByID(const std::u16string& id) {
    return m_ecuVariantsById.Get(id);
}
// After a load this finds nothing new until PostProcess has run, since the map is filled only
// through addDiagService.
Zov::Pointer::CPtrUse<CZovODXService> CZovODXDiagLayerContainer::GetServiceById(const std::u16string& id) {
    return m_servicesById.Get(id);
}
// Counts and index access use the arrays rather than the maps, so layers with a repeated ID are
// each counted.
uint32_t CZovODXDiagLayerContainer::GetProtocolCount() { return ZovODXLists::Count(m_protocols); }
Zov::Pointer::CPtrUse<CZovODXProtocol> CZovODXDiagLayerContainer::GetProtocolByIndex(uint32_t index) {
    return ZovODXLists::At<CZovODXProtocol>(m_protocols, index);
}
uint32_t CZovODXDiagLayerContainer::GetFunctionalGroupCount() { return ZovODXLists::Count(m_functionalGroups); }
Zov::Pointer::CPtrUse<CZovODXFunctionalGroup> CZovODXDiagLayerContainer::GetFunctionalGroupByIndex(uint32_t index) {
    return ZovODXLists::At<CZovODXFunctionalGroup>(m_functionalGroups, index);
}
uint32_t CZovODXDiagLayerContainer::GetEcuVariantCount() { return ZovODXLists::Count(m_ecuVariants); }
Zov::Pointer::CPtrUse<CZovODXEcuVariant> CZovODXDiagLayerContainer::GetEcuVariantByIndex(uint32_t index) {
    return ZovODXLists::At<CZovODXEcuVariant>(m_ecuVariants, index);
}
uint32_t CZovODXDiagLayerContainer::GetEcuSharedDataCount() { return ZovODXLists::Count(m_ecuSharedDatas); }
Zov::Pointer::CPtrUse<CZovODXEcuSharedData> CZovODXDiagLayerContainer::GetEcuSharedDataByIndex(uint32_t index) {
    return ZovODXLists::At<CZovODXEcuSharedData>(m_ecuSharedDatas, index);
}
uint32_t CZovODXDiagLayerContainer::GetBaseVariantCount() { return ZovODXLists::Count(m_baseVariants); }
Zov::Pointer::CPtrUse<CZovODXBaseVariant> CZovODXDiagLayerContainer::GetBaseVariantByIndex(uint32_t index) {
    return ZovODXLists::At<CZovODXBaseVariant>(m_baseVariants, index);
}
// Can be empty if the manager could not be allocated, so callers need to check it.
Zov::Pointer::CPtrUse<CZovODXComparamManager> CZovODXDiagLayerContainer::GetComparamManager() {
    return m_comparamManager;
}
// Reflects the layers as they were at the last CollectVolatile call; layers added since then are
// not included.
Zov::Pointer::CPtrUse<CZovODXUnit> CZovODXDiagLayerContainer::GetUnitByID(const std::u16string& id) const {
    return m_unitsById.Get(id);
}
// Reads the container's own array, so it works without a comparam manager as well.
uint32_t CZovODXDiagLayerContainer::GetComparamSpecCount() const { return ZovODXLists::Count(m_comparamSpecs); }
Zov::Pointer::CPtrUse<CZovODXComparamSpec> CZovODXDiagLayerContainer::GetComparamSpecByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXComparamSpec>(m_comparamSpecs, index);
}
