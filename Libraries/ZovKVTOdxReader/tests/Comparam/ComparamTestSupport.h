/*
 * Builds small ODX models in memory so that the tests can run the inheritance step without an XML
 * load. The handler turns each ID string into a number, and the functions that make elements enter
 * them in the element table under it. Parent refs, comparam refs and protocols name their targets
 * by that number and are resolved on creation, so a target has to be made before whatever refers
 * to it. Register hands a spec to the container, whose comparam manager Inherit then passes to the
 * step. Handler, table, container and the list of created objects are shared by all calls on one
 * Project.
 */
#pragma once
// A small project for the comparam and inheritance tests: comparam specs, protocols and other
// layers, services and comparam refs, all numbered and entered in one element table the way an XML
// load leaves them after post-processing.

#include "../DiagLayer/OdxServiceTestSupport.h"

#include "ZovKVTOdxReader/Testing/ZovODXModelSetters.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXComparamCollection.h"
#include "ZovKVTOdxReader/ZovODXComparamManager.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXComparamToValue.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace ComparamTest {

using namespace ServiceTest;
using Access = ZovODXModelTestAccess;

// One comparam of a spec: its ID and, when given, its default value.
struct CP {
    std::u16string id;
    // Left empty, the comparam gets no default value set at all, which is not the same as an empty
    // default.
    std::optional<std::u16string> value;
    std::u16string longName = u"";
};

class Project {
public:
    Project() : table(ZOV_ODX_ELEMENT_TABLE_BUCKETS) {}

    // The same ID has to give the same number on each call: Ref finds a comparam only through the
    // number that Spec gave it.
    uint32_t Number(const std::u16string& id) { return handler.Lookup(id); }

    // The numeric ID must be set before this call, because the element is filed under it.
    template <class T>
    T& Enter(T& element) {
        element.ResolveNumericId(table);
        return element;
    }

    CPtrOwn<CZovODXComparamSpec> Spec(const std::u16string& id, std::initializer_list<CP> comparams) {
        auto* spec = new ZovODXTesting::ComparamSpec();
        spec->setShortName(id);
        spec->setID(id);
        spec->setNumericId(Number(id));
        ZovODXTesting::ComparamSpec::ComparamList list;
        for (const CP& cp : comparams) {
            auto* c = new ZovODXTesting::Comparam();
            c->setShortName(u"SN_" + cp.id);
            c->setLongName(cp.longName);
            c->setID(cp.id);
            c->setNumericId(Number(cp.id));
            if (cp.value) c->setPhysicalDefaultValue(*cp.value);
            list.AddTail(CPtrOwn<CZovODXComparam>(c));
            Enter(*c);
        }
        spec->setComparams(list);
        Enter(*spec);
        return CPtrOwn<CZovODXComparamSpec>(spec);
    }

    // A spec's comparam by its ID.
    CZovODXComparam* Comparam(const CPtrOwn<CZovODXComparamSpec>& spec, const std::u16string& id) {
        return spec->GetComparamById(id).Get();
    }

    // The layer is entered but not post-processed. Its short name differs from its ID: "BV" gives
    // "SN_BV".
    template <class Layer>
    CPtrOwn<Layer> MakeLayer(const std::u16string& id) {
        auto* layer = new Layer();
        Access::Identify(*layer, u"SN_" + id, id, Number(id));
        Enter(*layer);
        return CPtrOwn<Layer>(layer);
    }

    CPtrOwn<CZovODXProtocol> MakeProtocol(const std::u16string& id, const CPtrOwn<CZovODXComparamSpec>& spec) {
        auto* layer = new ZovODXTesting::Protocol();
        Access::Identify(*layer, u"SN_" + id, id, Number(id));
        // The protocol keeps just the number here; PostProcess below looks the spec up in the
        // table. Without a spec the reference stays unset.
        if (spec) layer->setComparamSpecRef(spec->getNumericId());
        Enter(*layer);
        uint32_t failure = 0;
        layer->PostProcess(table, failure);
        return CPtrOwn<CZovODXProtocol>(layer);
    }

    // Parent refs resolved as after post-processing.
    void SetParents(CZovODXDiagLayer& layer, std::initializer_list<const CZovODXDiagLayer*> parents,
                    std::initializer_list<std::u16string> notInherited = {}) {
        CZovODXDiagLayer::OwnedList<CZovODXParentRef> refs;
        for (const CZovODXDiagLayer* parent : parents) {
            auto* ref = new ZovODXTesting::ParentRef();
            // A null parent becomes id 0, which PostProcess lets pass, so the ref stays without a
            // target. The tests of refused input need such a ref.
            ref->setParentRef(parent ? parent->getNumericId() : 0);
            ZovODXTesting::ParentRef::NotInheritedList names;
            for (const auto& n : notInherited) {
                auto* item = new ZovODXTesting::NotInheritedDiagComm();
                item->setDiagCommSnref(n);
                names.AddTail(CPtrOwn<CZovODXNotInheritedDiagComm>(item));
            }
            ref->setNotInheritedDiagComms(names);
            uint32_t failure = 0;
            ref->PostProcess(table, failure);
            refs.AddTail(CPtrOwn<CZovODXParentRef>(ref));
        }
        Access::SetParentRefs(layer, refs);
    }

    // A comparam ref to the comparam of that ID, resolved.
    CPtrOwn<CZovODXComparamRef> Ref(const std::u16string& comparamId, const std::u16string& value) {
        auto* ref = new ZovODXTesting::ComparamRef();
        ref->setValue(value);
        // An empty ID gives a ref that names no comparam, again for the tests of refused input.
        ref->setComparamRef(comparamId.empty() ? 0 : Number(comparamId));
        uint32_t failure = 0;
        ref->PostProcess(table, failure);
        return CPtrOwn<CZovODXComparamRef>(ref);
    }

    static void SetRefs(IZovODXComparamRefsContainer& holder, std::initializer_list<CPtrOwn<CZovODXComparamRef>> refs) {
        IZovODXComparamRefsContainer::ComparamRefList list;
        for (const auto& r : refs) list.AddTail(r);
        holder.setComparamRefs(list);
    }

    // Short name and ID are given separately because inheritance compares services by short name,
    // while the ID goes into the ID of the copy.
    CPtrOwn<ZovODXTesting::Service> MakeService(const std::u16string& shortName, const std::u16string& id) {
        auto* service = new ZovODXTesting::Service();
        service->setShortName(shortName);
        service->setID(id);
        service->setNumericId(Number(id));
        Enter(*service);
        return CPtrOwn<ZovODXTesting::Service>(service);
    }

    static void SetServices(CZovODXDiagLayer& layer, std::initializer_list<CPtrOwn<ZovODXTesting::Service>> services) {
        CZovODXDiagLayer::OwnedList<CZovODXService> list;
        for (const auto& s : services) list.AddTail(CPtrOwn<CZovODXService>(s));
        Access::SetServices(layer, list);
    }

    // Returns 0 or an ODX_E_ code. Parents have to be run before their children, since a layer
    // also passes on what it gained from its own parents.
    uint32_t Inherit(CZovODXDiagLayer& layer) {
        return layer.BuildInheritanceRelation(Zov::Pointer::CPtrUse<CZovODXDiagLayerContainer>(&container), handler,
                                              created, container.GetComparamManager().Get());
    }

    // The container's setter also registers the comparams with the manager, which makes one
    // parameter for each.
    void Register(const CPtrOwn<CZovODXComparamSpec>& spec) {
        CZovODXDiagLayerContainer::OwnedList<CZovODXComparamSpec> list;
        list.AddTail(spec);
        Access::SetComparamSpecs(container, list, handler);
    }

    CZovODXComparamManager& Manager() { return *container.GetComparamManager(); }

    CZovHandlerIdRef handler;
    CZovODXElementTable table;
    CZovODXDiagLayerContainer container;
    // Collects the service copies of all Inherit calls on this project, so its count grows from
    // layer to layer.
    CZovODXDiagLayer::CreatedObjects created;
};

}  // namespace ComparamTest
