/*
 * Gives tests a way to put DOPs, DTCs, diagnostic layers and layer containers into a chosen state
 * without loading XML. The helpers are static and keep no state, so each acts on the object it is
 * handed. Most forward to a setter of the model class, while a few read or fill a member directly.
 * References are passed as numbers, and a test that needs their targets has to resolve them
 * afterwards.
 */
#pragma once
// Fills the private fields of DOPs and DTCs the way the XML loader does, for the tests.

#include "OdxValueDescTestSupport.h"

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXDtc.h"
#include "ZovKVTOdxReader/ZovODXDtcDop.h"
#include "ZovKVTOdxReader/ZovODXGlobalNegResponse.h"

#include <cstdint>
#include <initializer_list>
#include <string>

// Access to the non-public members rests on the model classes naming this struct as a friend, so
// its name and its place in the global namespace must match those declarations.
struct ZovODXModelTestAccess {
    // Sets the identity but enters the element in no table. For a reference to numericId to find
    // it, it must be added to the element table as a separate step.
    template <class T>
    static void Identify(T& element, const std::u16string& shortName, const std::u16string& id, uint32_t numericId) {
        element.setShortName(shortName);
        element.setID(id);
        element.setNumericId(numericId);
    }
    static void SetUnitRef(CZovODXDataObjectProp& dop, uint32_t id) { dop.setUnitRef(id); }
    static void SetInternalConstr(CZovODXDataObjectProp& dop, Zov::Pointer::CPtrOwn<CZovODXInternalConstr> c) {
        dop.setInternalConstr(c);
    }
    // The cast makes the compiler look up the setter, and check access to it, in the interface
    // instead of in Dop. Dop must derive from that interface. The coded type, computation method
    // and SDG setters below work the same way.
    template <class Dop>
    static void SetPhysicalType(Dop& dop, Zov::Pointer::CPtrOwn<CZovODXPhysicalType> t) {
        static_cast<IZovODXPhysicalTypeContainer&>(dop).setPhysicalType(t);
    }
    template <class Dop>
    static void SetDiagCodedType(Dop& dop, Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> t) {
        static_cast<IZovODXDiagCodedTypeContainer&>(dop).setDiagCodedType(t);
    }
    template <class Dop>
    static void SetCompuMethod(Dop& dop, Zov::Pointer::CPtrOwn<CZovODXCompuMethod> m) {
        static_cast<IZovODXCompuMethodContainer&>(dop).setCompuMethod(m);
    }
    // Derives the texts from the short name: "0001" gives the ID "ID_0001", the display code
    // "P0001" and the text "text 0001". The numeric trouble code is independent of them, so a test
    // that needs the two to agree must pass matching values. Level, DTC-DOP reference and SDGs
    // keep their defaults until the setters below are called.
    static Zov::Pointer::CPtrOwn<CZovODXDtc> MakeDtc(const std::u16string& shortName, uint32_t numericId,
                                                     int32_t troubleCode) {
        auto* dtc = new CZovODXDtc();
        Identify(*dtc, shortName, u"ID_" + shortName, numericId);
        dtc->setTroubleCode(troubleCode);
        dtc->setDisplayTroubleCode(u"P" + shortName);
        dtc->setText(u"text " + shortName);
        return Zov::Pointer::CPtrOwn<CZovODXDtc>(dtc);
    }
    static void SetLevel(CZovODXDtc& dtc, uint8_t level) { dtc.setLevel(level); }
    static void SetDtcDopRef(CZovODXDtc& dtc, uint32_t id) { dtc.setDtcDopRef(id); }
    static void SetSdgs(CZovODXDtc& dtc, Zov::Pointer::CPtrOwn<CZovODXSdgs> sdgs) {
        static_cast<IZovODXSdgsContainer&>(dtc).setSdgs(sdgs);
    }
    // The list keeps the order of the braces, so a test can rely on positions.
    static void SetDtcs(CZovODXDtcDop& dop, std::initializer_list<Zov::Pointer::CPtrOwn<CZovODXDtc>> dtcs) {
        CZovODXDtcDop::DtcList list;
        for (const auto& d : dtcs) list.AddTail(d);
        dop.setDtcs(list);
    }
    // Takes numbers where SetDtcs takes the objects themselves; the two fill separate lists of the
    // DOP.
    static void SetDtcRefs(CZovODXDtcDop& dop, std::initializer_list<uint32_t> ids) {
        CZovODXDtcDop::DtcRefList list;
        for (uint32_t id : ids) list.AddTail(id);
        dop.setDtcRefs(list);
    }
    // Returns the layer's own table, not a copy: changes through the reference act on the layer,
    // and it must not be used after the layer is gone.
    static CZovODXDiagLayer::UnitGroupTable& UnitGroupTable(CZovODXDiagLayer& layer) { return layer.m_unitGroupTable; }
    static int32_t DopSlotCount(const CZovODXDiagLayer& layer) { return layer.m_dopSlots.GetCount(); }
    static void SetParentRefs(CZovODXDiagLayer& layer, const CZovODXDiagLayer::OwnedList<CZovODXParentRef>& refs) {
        layer.setParentRefs(refs);
    }
    // As the inheritance step leaves them: the layer's own global negative responses, then its parents'.
    static void SetVisibleGlobalNegResponses(CZovODXDiagLayer& layer,
                                             std::initializer_list<CZovODXGlobalNegResponse*> responses) {
        // ids and targets are parallel arrays, where entry i of one belongs to entry i of the
        // other. Both are therefore emptied and filled together. Clearing first makes a second
        // call replace the earlier responses, and an empty list leaves none. The pointers are
        // dereferenced for their numbers, so none may be null.
        auto& visible = layer.m_visibleGlobalNegResponses;
        visible.ids.RemoveAll();
        visible.targets.RemoveAll();
        for (CZovODXGlobalNegResponse* r : responses) {
            visible.ids.Add(r->getNumericId());
            visible.targets.Add(Zov::Pointer::CPtrUse<CZovODXGlobalNegResponse>(r));
        }
    }
    static void SetServices(CZovODXDiagLayer& layer, const CZovODXDiagLayer::OwnedList<CZovODXService>& services) {
        layer.setServices(services);
    }
    static void SetGlobalNegResponses(CZovODXDiagLayer& layer,
                                      const CZovODXDiagLayer::OwnedList<CZovODXGlobalNegResponse>& responses) {
        layer.setGlobalNegResponses(responses);
    }
    static void SetServiceRefs(CZovODXDiagLayer& layer, const CZovODXDiagLayer::IdList& ids) {
        layer.setServiceRefs(ids);
    }
    static void SetUnitSpec(CZovODXDiagLayer& layer, Zov::Pointer::CPtrOwn<CZovODXUnitSpec> spec) {
        layer.setUnitSpec(spec);
    }
    // Like UnitGroupTable, hands out a reference through which a test can alter the layer's table.
    static CZovODXDiagLayer::ComparamRefTable& ComparamRefTable(CZovODXDiagLayer& layer) {
        return layer.getComparamRefTable();
    }
    static bool ServiceAvailable(const CZovODXDiagLayer& layer, Zov::Pointer::CPtrUse<CZovODXService> service,
                                 Zov::Pointer::CPtrUse<CZovODXParentRef> parentRef) {
        return layer.serviceAvailable(service, parentRef);
    }
    // The container's loader-side setters.
    using Container = CZovODXDiagLayerContainer;
    template <class T>
    using LayerList = Container::OwnedList<T>;
    static void SetProtocols(Container& c, const LayerList<CZovODXProtocol>& l) { c.setProtocols(l); }
    static void SetFunctionalGroups(Container& c, const LayerList<CZovODXFunctionalGroup>& l) { c.setFunctionalGroups(l); }
    static void SetEcuSharedDatas(Container& c, const LayerList<CZovODXEcuSharedData>& l) { c.setEcuSharedDatas(l); }
    static void SetBaseVariants(Container& c, const LayerList<CZovODXBaseVariant>& l) { c.setBaseVariants(l); }
    static void SetEcuVariants(Container& c, const LayerList<CZovODXEcuVariant>& l) { c.setEcuVariants(l); }
    // The one list setter here that also needs the ID registry, passed as non-const. Numbers are
    // unique within a single registry, so use the one that numbered the other elements of the
    // test.
    static void SetComparamSpecs(Container& c, const LayerList<CZovODXComparamSpec>& l, CZovHandlerIdRef& h) {
        c.setComparamSpecs(l, h);
    }
    // Adds a single service, in contrast to the setters above, which take a complete list.
    static void AddDiagService(Container& c, Zov::Pointer::CPtrUse<CZovODXService> s) { c.addDiagService(s); }
    // Counts the entries of the slot array, not of the list given to SetEcuVariants.
    static int32_t EcuVariantSlotCount(const Container& c) { return c.m_ecuVariantSlots.GetCount(); }
};
