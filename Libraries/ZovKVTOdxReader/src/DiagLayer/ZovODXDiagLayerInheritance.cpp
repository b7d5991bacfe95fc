// The inheritance step of a diag layer, run once per layer after an XML load has resolved every
// reference. The binary container stores its results, so it never runs on that road.

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXEcuSharedData.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXParentRef.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXService.h"

#include "ZovODXIdMaps.h"
#include "ZovODXKindRefs.h"

namespace {

using Zov::Pointer::CPtrOwn;
using Zov::Pointer::CPtrUse;

using GlobalNegResponseList = Zov::Collection::CListSimple<CPtrUse<CZovODXGlobalNegResponse>>;

}  // namespace

bool CZovODXDiagLayer::serviceAvailable(CPtrUse<CZovODXService> service, CPtrUse<CZovODXParentRef> parentRef) const {
    if (!service || !parentRef) return true;
    return parentRef->IsInhertited(service->GetShortName());
}

void CZovODXDiagLayer::layOutVisibleGlobalNegResponses(uint32_t count) {
    auto& refs = m_visibleGlobalNegResponses;
    if (count == 0) return;
    if (int32_t(count) != refs.ids.GetSegmentSize()) refs.ids.SetSegmentSize(int32_t(count));
    if (int32_t(count) != refs.targets.GetSegmentSize()) refs.targets.SetSegmentSize(int32_t(count));
}

void CZovODXDiagLayer::appendVisibleGlobalNegResponses(const GlobalNegResponseList& responses) {
    auto& refs = m_visibleGlobalNegResponses;
    for (const auto& response : responses) {
        const CZovODXElementId* element = ZovODXKindRefs::AsElement(response.Get());
        refs.ids.Add(element ? element->getNumericId() : 0u);
        refs.targets.Add(response);
    }
}

void CZovODXDiagLayer::createLocalService(CPtrUse<CZovODXService> service, CZovHandlerIdRef& handler,
                                          CZovODXDiagLayer& owner, CreatedObjects& created) {
    if (!service) return;
    const std::u16string id = GetID() + u"_" + service->GetID();
    CPtrOwn<CZovODXService> copy(new CZovODXService(id, *service, handler, owner));
    owner.m_services.Add(copy);
    created.AddTail(CPtrOwn<CZovODXBase>(copy));
}

uint32_t CZovODXDiagLayer::BuildInheritanceRelation(CPtrUse<CZovODXDiagLayerContainer> container,
                                                    CZovHandlerIdRef& handler, CreatedObjects& created,
                                                    CZovODXComparamManager* manager) {
    // An empty reference must not get this far; refuse it before anything changes.
    for (const auto& parentRef : m_parentRefs) {
        if (parentRef && parentRef->GetParent()) continue;
        return ODX_E_DIAG_LAYER_ANALYSIS;
    }
    for (const auto& ref : m_comparamRefs) {
        if (ref && ref->GetComparam()) continue;
        return ODX_E_COMPARAM_ANALYSIS;
    }

    // 1-2. Referenced services become local copies.
    for (const auto& service : m_serviceRefs.targets) createLocalService(service, handler, *this, created);
    m_serviceRefs.ids.RemoveAll();
    m_serviceRefs.targets.RemoveAll();

    // 3. The names the layer already has, own or by reference: no parent's service hides them.
    ServiceTable names(SHORT_NAME_BUCKETS);
    for (const auto& service : m_services)
        if (service) names.SetAt(service->GetShortName(), service.Get());

    // 4. Visible global negative responses: laid out for the own ones and every parent's, then the
    // own ones appended. The list is not emptied first: a repeated step appends them all again.
    uint32_t incoming = uint32_t(m_globalNegResponses.GetCount());
    for (const auto& parentRef : m_parentRefs)
        incoming += parentRef->GetParent()->GetGlobalNegResponseCount();
    layOutVisibleGlobalNegResponses(incoming);
    GlobalNegResponseList own;
    for (const auto& response : m_globalNegResponses)
        own.AddTail(CPtrUse<CZovODXGlobalNegResponse>(response));
    appendVisibleGlobalNegResponses(own);

    for (const auto& parentRef : m_parentRefs) {
        CZovODXDiagLayer* parent = parentRef->GetParent().Get();
        // 5.1. The parent's visible ones as they are now (taken first: a parent ref may name the
        // layer itself).
        GlobalNegResponseList inherited;
        for (const auto& response : parent->m_visibleGlobalNegResponses.targets) inherited.AddTail(response);
        appendVisibleGlobalNegResponses(inherited);
        // 5.2-5.4. The parent's effective tables; a later parent ref wins over an earlier one.
        for (const auto& node : parent->m_comparamRefTable)
            ZovODXIdMaps::InsertOrReplace(m_comparamRefTable, node.key.Get(), node.value);
        for (const auto& node : parent->m_dopTable)
            if (node.value) InsertOrReplace(m_dopTable, node.value);
        for (const auto& node : parent->m_unitGroupTable)
            if (node.value) InsertOrReplace(m_unitGroupTable, node.value);
        // 5.5. The parent's services (its own and the copies it made) not hidden here, as many as
        // it has now: a parent ref naming the layer itself must not copy its own new copies
        // again and again.
        const uint32_t offered = parent->GetServiceCount();
        for (uint32_t i = 0; i < offered; ++i) {
            CPtrUse<CZovODXService> service = parent->GetServiceByIndex(i);
            if (!service || !serviceAvailable(service, parentRef)) continue;
            if (names.Get(service->GetShortName())) continue;
            createLocalService(service, handler, *this, created);
        }
        // 5.6. A base variant knows the ECU variants that inherit from it: once per parent ref that
        // leads to it (identification tries a variant listed twice once more, with the same outcome).
        auto* self = dynamic_cast<CZovODXEcuVariant*>(this);
        auto* base = dynamic_cast<CZovODXBaseVariant*>(parent);
        if (self && base) base->AddECUVariant(self);
    }

    // 6-8. The layer's own entries win over every parent's.
    for (const auto& ref : m_comparamRefs)
        ZovODXIdMaps::InsertOrReplace(m_comparamRefTable, ref->GetComparam()->GetID(), ref.Get());
    for (const auto& dop : m_dops)
        if (dop) InsertOrReplace(m_dopTable, dop.Get());
    if (m_unitSpec) {
        for (uint32_t i = 0; i < m_unitSpec->GetUnitGroupCount(); ++i)
            if (CZovODXUnitGroup* group = m_unitSpec->GetUnitGroupByIndex(i).Get()) InsertOrReplace(m_unitGroupTable, group);
    }

    // 9. Every service of the layer, in creation order.
    const bool sharedData = dynamic_cast<CZovODXEcuSharedData*>(this) != nullptr;
    CZovODXDiagComm::ComparamShares comparamShares;
    for (int32_t i = 0; i < m_services.GetCount(); ++i) {
        CZovODXService* service = m_services.GetAt(i).Get();
        if (!service) continue;
        InsertOrReplace(m_serviceTable, service);
        if (!sharedData) {
            const uint32_t result =
                service->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(this), handler, manager, &comparamShares);
            if (result != 0) return result;
        }
        if (container) container->addDiagService(service);
    }
    return 0;
}
