/*
 * Builds a linked diagnostic project in code, so that a test gets a ready container without
 * reading documents. Constructing CModel does all the work: Build creates the spec, protocol, base
 * variants and ECU variants from the top down, and its helpers add each layer's parts. Parts refer
 * to one another by the numbers of one shared id handler, while m_objects gathers the created
 * elements in a flat list. Once the container has its layers, Build walks that list to resolve
 * references, runs the inheritance step and finalizes. The order counts, since each step works on
 * what the one before it left.
 */
#pragma once
// A loaded project built in memory the way the XML road leaves it: a comparam spec, a protocol,
// base variants with services (request with value parameters referring to DOPs, positive
// response), ECU variants deriving from them with services and variant patterns; every element
// numbered, references resolved, the inheritance step run and the container's indexes built.
// The sizes are parameters so the same model serves the container tests and the benchmark.

#include "../OdxDopTestSupport.h"

#include "ZovKVTOdxReader/Testing/ZovODXModelSetters.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"
#include "ZovKVTOdxReader/ZovODXFinalizable.h"
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"
#include "ZovKVTOdxReader/ZovODXParentRef.h"
#include "ZovKVTOdxReader/ZovODXPosResponse.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"
#include "ZovKVTOdxReader/ZovODXService.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Platform/Text.h"

#include <string>
#include <vector>

namespace OdxProjectModel {

using Zov::Pointer::CPtrOwn;
using Access = ZovODXModelTestAccess;

// The defaults give 50 entries in m_objects before inheritance adds its copies: 1 spec, 7 for the
// protocol (layer, 2 DOPs, 1 parameter, request, response, service) and 14 for each of the three
// variants (layer, parent ref, 2 DOPs and two services of 5 objects each).
struct Sizes {
    int baseVariants = 1;
    int ecuVariantsPerBase = 2;
    // Must be at least 1 for the base variant to hold the "Identify" service that the variant
    // patterns name.
    int servicesPerLayer = 2;  // base variant services; each ECU variant adds as many of its own
    int paramsPerRequest = 2;
};

// Makes setParams public, because MakeService fills the request from outside the class.
struct Request : ZovODXTesting::Named<CZovODXRequest> {
    using CZovODXParamContainer::setParams;
};
struct PosResponse : ZovODXTesting::Named<CZovODXPosResponse> {
    using CZovODXParamContainer::setParams;
};

class CModel {
public:
    // The container has to exist before Build runs, since Build hands it the finished layer lists
    // at its end.
    explicit CModel(const Sizes& sizes = {}) : m_table(ZOV_ODX_ELEMENT_TABLE_BUCKETS) {
        m_container = CPtrOwn<CZovODXDiagLayerContainer>(new CZovODXDiagLayerContainer());
        Build(sizes);
    }

    CPtrOwn<CZovODXDiagLayerContainer> Container() const { return m_container; }
    CPtrOwn<CZovODXCategory> Document() const { return CPtrOwn<CZovODXCategory>(m_container); }
    // Model objects built (elements, parameters, references), the inheritance step's copies included.
    int32_t ObjectCount() const { return m_objects.GetCount(); }

    // IDs of the model, for tests that name services and variants.
    static std::u16string BaseId(int b) { return std::u16string(u"BV") + N(b); }
    // These helpers repeat the id scheme that Build and Fill use, so a change there has to be made
    // here too. For example, EcuId(0, 1) is "EV0_1", EcuServiceId(0, 1, 0) is "S_EV0_1_0" and
    // InheritedId(0, 1, 0) is "EV0_1_S_BV0_0".
    static std::u16string EcuId(int b, int e) { return std::u16string(u"EV") + N(b) + std::u16string(u"_") + N(e); }
    static std::u16string BaseServiceId(int b, int s) { return std::u16string(u"S_") + BaseId(b) + std::u16string(u"_") + N(s); }
    static std::u16string EcuServiceId(int b, int e, int s) { return std::u16string(u"S_") + EcuId(b, e) + std::u16string(u"_") + N(s); }
    // The local copy of a base variant service in an ECU variant.
    static std::u16string InheritedId(int b, int e, int s) { return EcuId(b, e) + std::u16string(u"_") + BaseServiceId(b, s); }

private:
    static std::u16string N(int i) { return Zov::Platform::Widen(std::to_string(i)); }

    // Numbers come from this one handler, which Build also passes to the inheritance step, so the
    // model and its copies share one numbering.
    uint32_t Number(const std::u16string& id) { return m_handler.Lookup(id); }

    template <class T>
    T* Keep(T* element) {
        m_objects.AddTail(CPtrOwn<CZovODXBase>(element));
        return element;
    }

    // Returns an owner of the concrete layer type, so the caller can go on setting it up, and
    // enters the layer in m_objects as well. The short name is the id with "SN_" in front, so
    // short name and id lookups cannot be mixed up unnoticed.
    template <class Layer>
    CPtrOwn<Layer> MakeLayer(const std::u16string& id) {
        auto* layer = new Layer();
        Access::Identify(*layer, std::u16string(u"SN_") + id, id, Number(id));
        CPtrOwn<Layer> owner(layer);
        // Built from the existing owner plus the raw pointer, so that the list entry shares
        // ownership instead of starting a second, independent one. The other m_objects entries
        // follow the same pattern.
        m_objects.AddTail(CPtrOwn<CZovODXBase>(owner, layer));
        return owner;
    }

    // Gives the layer a single parent, referred to by number. The parent must therefore have its
    // number already, which holds because Build makes parents before children. The ref goes into
    // m_objects too, so that the resolving pass meets it.
    void SetParent(CZovODXDiagLayer& layer, const CZovODXDiagLayer& parent) {
        CZovODXDiagLayer::OwnedList<CZovODXParentRef> refs;
        auto* ref = new ZovODXTesting::ParentRef();
        ref->setParentRef(parent.getNumericId());
        refs.AddTail(CPtrOwn<CZovODXParentRef>(ref));
        m_objects.AddTail(CPtrOwn<CZovODXBase>(refs.GetTail(), ref));
        Access::SetParentRefs(layer, refs);
    }

    // A service with a request of value parameters (each referring to one of the layer's DOPs)
    // and one positive response; the request and response go to the layer's lists.
    CPtrOwn<CZovODXService> MakeService(const std::u16string& shortName, const std::u16string& id, int params,
                                        const std::vector<CPtrOwn<CZovODXDopBase>>& dops,
                                        CZovODXDiagLayer::OwnedList<CZovODXRequest>& requests,
                                        CZovODXDiagLayer::OwnedList<CZovODXPosResponse>& responses) {
        auto* request = new Request();
        // The short name follows the service's short name, but the id follows the service's id.
        // "Identify" recurs in each base variant, so an id made from it would give several
        // requests the same number.
        request->Identify(std::u16string(u"RQ_") + shortName, std::u16string(u"RQ_") + id, Number(std::u16string(u"RQ_") + id));
        CZovODXParamContainer::ParamList list;
        for (int p = 0; p < params; ++p) {
            auto* value = new ZovODXTesting::Value();
            value->Identify(std::u16string(u"P") + N(p), id + std::u16string(u"_P") + N(p), Number(id + std::u16string(u"_P") + N(p)));
            value->setBytePosition(uint32_t(p));
            // Deals the DOPs out in turn: with two DOPs, parameters 0, 1 and 2 refer to DOPs 0, 1
            // and 0. Without the check, an empty list would mean a remainder by zero.
            if (!dops.empty()) value->setDopRef(dops[size_t(p) % dops.size()]->getNumericId());
            list.AddTail(CPtrOwn<CZovODXParam>(value));
            m_objects.AddTail(CPtrOwn<CZovODXBase>(list.GetTail(), value));
        }
        request->setParams(list);
        requests.AddTail(CPtrOwn<CZovODXRequest>(request));
        m_objects.AddTail(CPtrOwn<CZovODXBase>(requests.GetTail(), request));

        // The response gets a name and a number but no parameters.
        auto* response = new PosResponse();
        response->Identify(std::u16string(u"PR_") + shortName, std::u16string(u"PR_") + id, Number(std::u16string(u"PR_") + id));
        responses.AddTail(CPtrOwn<CZovODXPosResponse>(response));
        m_objects.AddTail(CPtrOwn<CZovODXBase>(responses.GetTail(), response));

        auto* service = new ZovODXTesting::Service();
        service->setShortName(shortName);
        service->setID(id);
        service->setNumericId(Number(id));
        // Request and response are linked by number only; the pointers behind them are available
        // after the resolving pass in Build.
        service->setRequestRef(request->getNumericId());
        CZovODXService::IdList positive;
        positive.AddTail(response->getNumericId());
        service->setPosResponseRefs(positive);
        CPtrOwn<CZovODXService> owner(service);
        m_objects.AddTail(CPtrOwn<CZovODXBase>(owner, service));
        return owner;
    }

    // A layer's DOPs, services, requests and responses.
    void Fill(CZovODXDiagLayer& layer, const std::u16string& prefix, int services, int params,
              std::vector<std::u16string> names = {}) {
        // The same DOPs are kept twice: the vector gives MakeService access by index, and the list
        // is what the layer takes.
        std::vector<CPtrOwn<CZovODXDopBase>> dops;
        IZovODXDopContainer::DopList dopList;
        // The number of DOPs is fixed at two per layer, whatever the sizes ask for. Their short
        // names DOP0 and DOP1 repeat in each layer, while the prefix keeps their ids apart.
        for (int d = 0; d < 2; ++d) {
            auto* dop = new CZovODXDataObjectProp();
            const std::u16string id = std::u16string(u"DOP_") + prefix + std::u16string(u"_") + N(d);
            Access::Identify(*dop, std::u16string(u"DOP") + N(d), id, Number(id));
            dops.emplace_back(dop);
            dopList.AddTail(dops.back());
            m_objects.AddTail(CPtrOwn<CZovODXBase>(dops.back(), dop));
        }
        static_cast<IZovODXDopContainer&>(layer).setDops(dopList);

        CZovODXDiagLayer::OwnedList<CZovODXRequest> requests;
        CZovODXDiagLayer::OwnedList<CZovODXPosResponse> responses;
        CZovODXDiagLayer::OwnedList<CZovODXService> list;
        for (int s = 0; s < services; ++s) {
            // Given names cover the first services and the rest get generated ones. With
            // {"Identify"} and prefix "BV0", service 0 is "Identify" and service 1 is "SvcBV0_1".
            // The ids ignore the names and stay "S_BV0_0" and "S_BV0_1".
            const std::u16string shortName = s < int(names.size()) ? names[size_t(s)] : std::u16string(u"Svc") + prefix + std::u16string(u"_") + N(s);
            list.AddTail(MakeService(shortName, std::u16string(u"S_") + prefix + std::u16string(u"_") + N(s), params, dops, requests, responses));
        }
        // The lists are handed over only after the loop, because each MakeService call adds to the
        // requests and responses.
        Access::SetServices(layer, list);
        Access::SetRequests(layer, requests);
        Access::SetPosResponses(layer, responses);
    }

    void Build(const Sizes& sizes) {
        // The spec comes first because the protocol refers to it by its number.
        auto* spec = new ZovODXTesting::ComparamSpec();
        spec->setShortName(u"CPS");
        spec->setID(u"CPS");
        spec->setNumericId(Number(u"CPS"));
        CPtrOwn<CZovODXComparamSpec> specOwner(spec);
        m_objects.AddTail(CPtrOwn<CZovODXBase>(specOwner, spec));

        auto protocolOwner = MakeLayer<ZovODXTesting::Protocol>(u"P");
        protocolOwner->setComparamSpecRef(spec->getNumericId());
        // The protocol always gets one service with one parameter, independent of the sizes.
        Fill(*protocolOwner, u"P", 1, 1);

        CZovODXDiagLayerContainer::OwnedList<CZovODXProtocol> protocols;
        protocols.AddTail(CPtrOwn<CZovODXProtocol>(protocolOwner));
        CZovODXDiagLayerContainer::OwnedList<CZovODXBaseVariant> bases;
        CZovODXDiagLayerContainer::OwnedList<CZovODXEcuVariant> ecus;
        for (int b = 0; b < sizes.baseVariants; ++b) {
            auto base = MakeLayer<CZovODXBaseVariant>(BaseId(b));
            SetParent(*base, *protocolOwner);
            // The first base service is the one the variant patterns execute.
            Fill(*base, BaseId(b), sizes.servicesPerLayer, sizes.paramsPerRequest, {u"Identify"});
            bases.AddTail(base);
            for (int e = 0; e < sizes.ecuVariantsPerBase; ++e) {
                auto ecu = MakeLayer<ZovODXTesting::EcuVariant>(EcuId(b, e));
                SetParent(*ecu, *base);
                Fill(*ecu, EcuId(b, e), sizes.servicesPerLayer, sizes.paramsPerRequest);
                // Only the expected value differs between the ECU variants of one base: "V0", "V1"
                // and so on. The matching parameter and its pattern are not entered in m_objects,
                // so the walks below do not meet them there and ObjectCount leaves them out.
                auto* matching = new ZovODXTesting::MatchingParameter();
                matching->setDiagCommSnref(u"Identify");
                matching->setOutParamIfSnref(u"P0");
                matching->setExpectedValue(std::u16string(u"V") + N(e));
                CZovODXEcuVariantPattern::MatchingParameterList parameters;
                parameters.AddTail(CPtrOwn<CZovODXMatchingParameter>(matching));
                auto* pattern = new ZovODXTesting::EcuVariantPattern();
                pattern->setMatchingParameters(parameters);
                CZovODXEcuVariant::PatternList patterns;
                patterns.AddTail(CPtrOwn<CZovODXEcuVariantPattern>(pattern));
                ecu->setEcuVariantPatterns(patterns);
                ecus.AddTail(CPtrOwn<CZovODXEcuVariant>(ecu));
            }
        }
        Access::SetProtocols(*m_container, protocols);
        Access::SetBaseVariants(*m_container, bases);
        Access::SetEcuVariants(*m_container, ecus);
        CZovODXDiagLayerContainer::OwnedList<CZovODXComparamSpec> specs;
        specs.AddTail(specOwner);
        Access::SetComparamSpecs(*m_container, specs, m_handler);

        // As the XML driver: number, resolve, inherit kind by kind, finish, index.
        for (const auto& object : m_objects)
            if (auto* element = dynamic_cast<CZovODXElementId*>(object.Get())) element->ResolveNumericId(m_table);
        uint32_t failure = 0;
        // A pass of its own, so that each element has had its turn with m_table before references
        // are looked up in it.
        for (const auto& object : m_objects)
            if (auto* processable = dynamic_cast<IZovODXPostProcessable*>(object.Get()))
                processable->PostProcess(m_table, failure);
        // Collects the copies that inheritance makes. They are kept apart until all layers are
        // done and then join m_objects, which keeps them owned and lets the Finalize walk reach
        // them.
        CZovODXDiagLayer::CreatedObjects created;
        const Zov::Pointer::CPtrUse<CZovODXDiagLayerContainer> container(m_container.Get());
        CZovODXComparamManager* manager = m_container->GetComparamManager().Get();
        // Parents go before children, because a layer takes its parent's services as they are at
        // that moment. An ECU variant handled before its base variant would miss what the base
        // variant itself inherits.
        for (uint32_t i = 0; i < m_container->GetProtocolCount(); ++i)
            m_container->GetProtocolByIndex(i)->BuildInheritanceRelation(container, m_handler, created, manager);
        for (uint32_t i = 0; i < m_container->GetBaseVariantCount(); ++i)
            m_container->GetBaseVariantByIndex(i)->BuildInheritanceRelation(container, m_handler, created, manager);
        for (uint32_t i = 0; i < m_container->GetEcuVariantCount(); ++i)
            m_container->GetEcuVariantByIndex(i)->BuildInheritanceRelation(container, m_handler, created, manager);
        for (const auto& object : created) m_objects.AddTail(object);
        for (const auto& object : m_objects)
            if (auto* finalizable = dynamic_cast<IZovODXFinalizable*>(object.Get())) finalizable->Finalize();
        // Comes last, when the layers hold their inherited services and the elements are
        // finalized.
        m_container->CollectVolatile();
    }

    CZovHandlerIdRef m_handler;
    CZovODXElementTable m_table;
    CPtrOwn<CZovODXDiagLayerContainer> m_container;
    // Holds originals first, in order of creation, then the inherited copies. It has the type of
    // the inheritance step's output list, and its length is what ObjectCount reports.
    CZovODXDiagLayer::CreatedObjects m_objects;
};

}  // namespace OdxProjectModel
