// The write marks of a chapter: which objects the chapter holds, found by following the
// references of the model from the services and layers that the binary writer selects.

#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXBasicStructure.h"
#include "ZovKVTOdxReader/ZovODXCase.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXDtc.h"
#include "ZovKVTOdxReader/ZovODXDtcDop.h"
#include "ZovKVTOdxReader/ZovODXDynamicEndmarkerField.h"
#include "ZovKVTOdxReader/ZovODXDynamicLengthField.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXEnvData.h"
#include "ZovKVTOdxReader/ZovODXEnvDataDesc.h"
#include "ZovKVTOdxReader/ZovODXField.h"
#include "ZovKVTOdxReader/ZovODXImportRef.h"
#include "ZovKVTOdxReader/ZovODXLengthKey.h"
#include "ZovKVTOdxReader/ZovODXMux.h"
#include "ZovKVTOdxReader/ZovODXNegResponse.h"
#include "ZovKVTOdxReader/ZovODXParentRef.h"
#include "ZovKVTOdxReader/ZovODXPhysConst.h"
#include "ZovKVTOdxReader/ZovODXPhysicalDimension.h"
#include "ZovKVTOdxReader/ZovODXPosResponse.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"
#include "ZovKVTOdxReader/ZovODXResponse.h"
#include "ZovKVTOdxReader/ZovODXService.h"
#include "ZovKVTOdxReader/ZovODXStructure.h"
#include "ZovKVTOdxReader/ZovODXSwitchKey.h"
#include "ZovKVTOdxReader/ZovODXTable.h"
#include "ZovKVTOdxReader/ZovODXTableKey.h"
#include "ZovKVTOdxReader/ZovODXTableRow.h"
#include "ZovKVTOdxReader/ZovODXUnit.h"
#include "ZovKVTOdxReader/ZovODXUnitGroup.h"
#include "ZovKVTOdxReader/ZovODXUnitSpec.h"
#include "ZovKVTOdxReader/ZovODXValue.h"

#include <unordered_set>

// Visits the layer itself first and then the parts it lists, skipping null entries. A visitor that
// returns true stops the walk and makes the result true, so the same function serves as a search
// and as a full pass. The visitor must accept pointers of several types, hence the generic lambdas
// at the callers.
template <class Visit>
bool CZovODXStorage2::ForEachLayerPart(const CZovODXDiagLayer& layer, Visit&& visit) {
    if (visit(&layer)) return true;
    const auto each = [&](const auto& list) {
        for (const auto& entry : list)
            if (entry && visit(entry.Get())) return true;
        return false;
    };
    if (each(layer.m_dops) || each(layer.m_tables)) return true;
    if (const CZovODXUnitSpec* spec = layer.m_unitSpec.Get()) {
        if (each(spec->m_unitGroups) || each(spec->m_units) || each(spec->m_physicalDimensions)) return true;
    }
    return each(layer.m_services) || each(layer.m_requests) || each(layer.m_posResponses) ||
           each(layer.m_negResponses);
}

// Stops at the first hit. Contains also finds marks whose value is 0, and a mark on the layer
// itself is enough.
bool CZovODXStorage2::HasMarkedParts(const CZovODXDiagLayer* layer) const {
    if (!layer) return false;
    return ForEachLayerPart(*layer, [&](const auto* part) { return m_writeMarks.Contains(MarkKey(part)); });
}

void CZovODXStorage2::RemoveLayerMarks(const CZovODXDiagLayer* layer) {
    if (!layer) return;
    ForEachLayerPart(*layer, [&](const auto* part) {
        RemoveMark(part);
        // Returning false keeps the walk going, so it reaches the parts after this one too.
        return false;
    });
}

// Marks the layers reachable through parent and import references, not the starting layer as such.
// In a cycle where A inherits B and B inherits A, A does get marked, as the parent of B.
void CZovODXStorage2::MarkParentLayers(const CZovODXDiagLayer* layer) {
    // A cyclic inheritance graph (invalid, but possible in stored data) must not recurse forever.
    std::unordered_set<const CZovODXDiagLayer*> visited;
    MarkParentLayers(layer, visited);
}

void CZovODXStorage2::MarkParentLayers(const CZovODXDiagLayer* layer,
                                       std::unordered_set<const CZovODXDiagLayer*>& visited) {
    // The set spans the whole walk, so a layer reached over two paths is marked twice but expanded
    // once.
    if (!layer || !visited.insert(layer).second) return;
    for (uint32_t i = 0; i < layer->GetParentRefCount(); ++i) {
        const auto ref = layer->GetParentRefIdByIndex(i);
        if (!ref) continue;
        const CZovODXDiagLayer* parent = ref->GetParent().Get();
        if (!parent) continue;
        SetMark(parent, 1);
        MarkParentLayers(parent, visited);
    }
    for (uint32_t i = 0; i < layer->GetImportRefCount(); ++i) {
        const auto ref = layer->GetImportRefIdByIndex(i);
        if (!ref) continue;
        const CZovODXDiagLayer* imported = ref->GetImport().Get();
        if (!imported) continue;
        SetMark(imported, 1);
        MarkParentLayers(imported, visited);
    }
    // This also runs for the starting layer, so a protocol passed in directly has its comparam
    // spec marked although the protocol itself is not.
    if (const auto* protocol = dynamic_cast<const CZovODXProtocol*>(layer)) SetMark(protocol->GetComparamSpec().Get(), 1);
}

// Marks one service and what it reaches: request, responses, comparams and the DOPs behind them.
// An unknown short name changes no marks. The layer is handed down because several parameter kinds
// look up their DOP relative to it.
void CZovODXStorage2::MarkService(const std::u16string& shortName, CZovODXDiagLayer* layer) {
    if (!layer) return;
    CZovODXService* service = layer->GetServiceBySN(shortName).Get();
    if (!service) return;
    SetMark(service, 1);
    MarkParamContainer(service->GetRequest().Get(), layer);
    for (uint32_t i = 0; i < service->GetPosResponseCount(); ++i)
        MarkParamContainer(service->GetPosResponseByIndex(i).Get(), layer);
    for (uint32_t i = 0; i < service->GetNegResponseCount(); ++i)
        MarkParamContainer(service->GetNegResponseByIndex(i).Get(), layer);
    for (const auto& node : service->ComparamMapView()) {
        CZovODXComparam* comparam = node.value;
        if (!comparam) continue;
        SetMark(comparam, 1);
        MarkDop(comparam->GetDop().Get(), layer);
    }
}

void CZovODXStorage2::MarkParamContainer(CZovODXRequest* request, CZovODXDiagLayer* layer) {
    if (!request) return;
    SetMark(request, 1);
    MarkParams(*request, layer);
}

void CZovODXStorage2::MarkParamContainer(CZovODXResponse* response, CZovODXDiagLayer* layer) {
    if (!response) return;
    SetMark(response, 1);
    MarkParams(*response, layer);
}

void CZovODXStorage2::MarkParams(CZovODXParamContainer& container, CZovODXDiagLayer* layer) {
    for (uint32_t i = 0; i < container.GetParamCount(); ++i) MarkParam(container.GetParamByIndex(i).Get(), layer);
}

// The parameter gets no mark of its own here; it only leads to a DOP or a table. Parameter kinds
// other than the four tested add nothing.
void CZovODXStorage2::MarkParam(CZovODXParam* param, CZovODXDiagLayer* layer) {
    if (!param) return;
    if (auto* value = dynamic_cast<CZovODXValue*>(param)) {
        MarkDop(value->GetDop(layer).Get(), layer);
    } else if (auto* constant = dynamic_cast<CZovODXPhysConst*>(param)) {
        MarkDop(constant->GetDop(layer).Get(), layer);
    } else if (auto* lengthKey = dynamic_cast<CZovODXLengthKey*>(param)) {
        MarkDop(lengthKey->GetDop(layer).Get(), layer);
    } else if (auto* tableKey = dynamic_cast<CZovODXTableKey*>(param)) {
        CZovODXTable* table = tableKey->GetTable().Get();
        // A table key may name only a row, in which case the row's table is used. If neither is
        // found, MarkTable receives null and returns.
        if (!table) {
            if (CZovODXTableRow* row = tableKey->GetTableRow().Get()) table = row->GetTable().Get();
        }
        MarkTable(table, layer);
    }
}

// Marks a DOP and follows what its concrete kind refers to. An existing mark does not stop the
// walk, so a DOP met again on another path is expanded again with the layer given there. Only DOPs
// still being expanded further up the call chain are cut off.
void CZovODXStorage2::MarkDop(CZovODXDopBase* dop, CZovODXDiagLayer* layer) {
    if (!dop) return;
    SetMark(dop, 1);
    // A structure that (through its parameters) contains itself would never end.
    const void* key = MarkKey(dop);
    // If structure S has a value parameter whose DOP is S, the inner call marks S again, fails to
    // insert it and returns, which ends the recursion.
    if (!m_dopsBeingMarked.insert(key).second) return;
    // The destructor takes the key out on every way out, exceptions included. A key left behind
    // would make later calls mark this DOP without following its references.
    struct Done {
        std::unordered_set<const void*>& set;
        const void* key;
        ~Done() { set.erase(key); }
    } done{m_dopsBeingMarked, key};
    if (auto* dataObjectProp = dynamic_cast<CZovODXDataObjectProp*>(dop)) {
        if (CZovODXUnit* unit = dataObjectProp->GetUnit().Get()) {
            SetMark(unit, 1);
            SetMark(unit->GetPhysicalDimension().Get(), 1);
        }
    } else if (auto* dtcDop = dynamic_cast<CZovODXDtcDop*>(dop)) {
        for (uint32_t i = 0; i < dtcDop->GetDtcCount(); ++i) {
            CZovODXDtc* dtc = dtcDop->GetDtcByIndex(i).Get();
            if (!dtc) continue;
            SetMark(dtc, 1);
            CZovODXDtcDop* own = dtc->GetDtcDop().Get();
            // A listed DTC can belong to a different DTC DOP, which is then followed as well, but
            // only while its mark is absent or 0. This spares walking the same owner again for
            // each of its DTCs.
            if (own && own != dtcDop && GetMark(own) == 0) MarkDop(own, layer);
        }
    } else if (auto* envDataDesc = dynamic_cast<CZovODXEnvDataDesc*>(dop)) {
        for (uint32_t i = 0; i < envDataDesc->GetEnvDataCount(); ++i) {
            CZovODXEnvData* envData = envDataDesc->GetEnvDataByIndex(i).Get();
            if (!envData) continue;
            SetMark(envData, 1);
            MarkParams(*envData, layer);
        }
    } else if (auto* field = dynamic_cast<CZovODXField*>(dop)) {
        // Either reference may be missing; MarkDop ignores null. The two field kinds tested below
        // each add one more DOP.
        MarkDop(field->GetBasicStructure().Get(), layer);
        MarkDop(field->GetEnvDataDesc().Get(), layer);
        if (auto* endmarker = dynamic_cast<CZovODXDynamicEndmarkerField*>(field))
            MarkDop(endmarker->GetTerminationDop().Get(), layer);
        else if (auto* dynamicLength = dynamic_cast<CZovODXDynamicLengthField*>(field))
            MarkDop(dynamicLength->GetDetermineNumOfItemsDop().Get(), layer);
    } else if (auto* mux = dynamic_cast<CZovODXMux*>(dop)) {
        // The switch key's DOP, the default case and the numbered cases are all followed, since
        // the case actually taken depends on data that is not known here.
        if (CZovODXSwitchKey* key = mux->GetSwitchKey().Get()) MarkDop(key->GetDop().Get(), layer);
        if (CZovODXCase* defaultCase = mux->GetDefaultCase().Get()) MarkDop(defaultCase->GetStructure().Get(), layer);
        for (uint32_t i = 0; i < mux->GetCaseCount(); ++i)
            if (CZovODXCase* muxCase = mux->GetCaseByIndex(i).Get()) MarkDop(muxCase->GetStructure().Get(), layer);
    } else if (auto* structure = dynamic_cast<CZovODXBasicStructure*>(dop)) {
        // Closes the recursion: parameters lead through MarkParam back to MarkDop for nested
        // structures.
        MarkParams(*structure, layer);
    }
}

void CZovODXStorage2::MarkTable(CZovODXTable* table, CZovODXDiagLayer* layer) {
    // A table already marked ends the walk, also between tables whose rows name each other.
    if (!table || GetMark(table) != 0) return;
    // The mark must be set before the rows are walked. If a row of T1 belongs to T2 and a row of
    // T2 to T1, the second visit to T1 sees its mark and returns; marking at the end would recurse
    // without limit.
    SetMark(table, 1);
    MarkDop(table->GetKeyDop().Get(), layer);
    for (uint32_t i = 0; i < table->GetTableRowCount(); ++i) {
        CZovODXTableRow* row = table->GetTableRowByIndex(i).Get();
        if (!row) continue;
        MarkDop(row->GetStructure().Get(), layer);
        // A row can be listed here yet belong to another table, and that owner is then marked with
        // its own key DOP and rows.
        CZovODXTable* owner = row->GetTable().Get();
        if (owner && owner != table) MarkTable(owner, layer);
    }
}

// For an ECU variant, looks through its base variants for other variants that have marked parts.
// It depends on marks already made, so it has to run after the services are marked. Other layer
// kinds are left alone.
void CZovODXStorage2::MarkSiblingVariants(CZovODXDiagLayer* layer) {
    auto* variant = dynamic_cast<CZovODXEcuVariant*>(layer);
    if (!variant) return;
    for (uint32_t i = 0; i < variant->GetParentRefCount(); ++i) {
        const auto ref = variant->GetParentRefIdByIndex(i);
        auto* base = ref ? dynamic_cast<CZovODXBaseVariant*>(ref->GetParent().Get()) : nullptr;
        if (!base) continue;
        for (uint32_t j = 0; j < base->GetECUVariantCount(); ++j) {
            CZovODXEcuVariant* sibling = base->GetECUVariantByIndex(j).Get();
            // The value 0 records the sibling as present without raising it to 1, and a sibling
            // already marked 1 keeps that value.
            if (sibling && sibling != variant && HasMarkedParts(sibling)) SetMarkIfUnset(sibling, 0);
        }
    }
}
