// Element actions of the diag comms of a layer (services and references to diag comms defined
// elsewhere) and of the request and response definitions the services refer to. Services keep
// only numeric ids of their request and responses; the model resolves them after the load.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXLoadLiterals.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXAddParaInfoCollectionContainer.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXGlobalNegResponse.h"
#include "ZovKVTOdxReader/ZovODXNegResponse.h"
#include "ZovKVTOdxReader/ZovODXPosResponse.h"
#include "ZovKVTOdxReader/ZovODXProtocolSnref.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"
#include "ZovKVTOdxReader/ZovODXService.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

constexpr char16_t kIsMultiple[] = u"IS-MULTIPLE";
constexpr char16_t kServiceShortName[] = u"SHORT-NAME";

using PosResponseRefList = CZovODXListUse<CZovODXPosResponse>;
using NegResponseRefList = CZovODXListUse<CZovODXNegResponse>;
using ProtocolSnrefList = CZovODXListOwn<CZovODXProtocolSnref>;

// Start of a request or response definition: a target of the services' references.
template <class T>
void StartDefinition(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    // The definition is created before its ID is read, so that the ID lands on it and not on the
    // enclosing list.
    Dlc(handler).Create<T>();
    Dlc(handler).ReadId(attributes);
}

// Start of an element that merely collects its items. The new list becomes the current object, so
// the items inside find it as their parent, and its end action passes the content on.
template <class T>
void StartList(CZovHandlerXml& handler, const xercesc::Attributes&) {
    Dlc(handler).Create<T>();
}

// End of an item of a CZovODXListOwn<T>.
template <class T>
void AppendToList(CZovHandlerXml& handler) {
    // Both types follow from T, so an item is added only to a list of exactly its own kind. A
    // global negative response, for instance, cannot end up among the ordinary negative responses.
    Dlc(handler).Attach<T, CZovODXListOwn<T>>(
        [](CZovODXListOwn<T>& list, const CPtrOwn<T>& item) { list.Add(item); });
}

// A reference inside a CZovODXListUse<T>: its target's number at the list's end.
template <class T>
void StartRefInList(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    // The target's number is read before the list is looked up, so a missing ID-REF ends the pass
    // even when there is no matching list to receive it.
    const uint32_t target = Dlc(handler).ReadIdRef(attributes);
    if (auto* list = CurrentPart<CZovODXListUse<T>>(Dlc(handler))) list->Add(target);
}

}  // namespace

// Services and definitions are read independently of each other. A service stores the numbers of
// its request and responses, while the definitions are collected in lists of their own and handed
// to the layer, so either may come first in the document.
void CZovHandlerDlcLoad::BuildServiceGrammar() {
    // This list differs from the others in holding two things: owned diag comms, and the numbers
    // of those defined elsewhere.
    m_elemDiagComms.m_pfnStart = &StartList<CZovODXDiagComms>;
    // Owned services first, then the references, so the layer sees both in one piece.
    m_elemDiagComms.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXDiagComms, CZovODXDiagLayer>(
            [](CZovODXDiagLayer& layer, const CPtrOwn<CZovODXDiagComms>& diagComms) {
                CZovODXDiagLayer::OwnedList<CZovODXService> services;
                // The list holds the base type, so each entry is cast and one that is not a
                // service is left out. With two DIAG-SERVICE and one DIAG-COMM-REF inside, the
                // layer receives two services and one reference. How the two sorts were
                // interleaved in the document is not kept.
                for (const CPtrOwn<CZovODXDiagComm>& diagComm : diagComms->GetElements())
                    if (CPtrOwn<CZovODXService> service = Zov::Pointer::DynamicPtrCast<CZovODXService>(diagComm))
                        services.AddTail(service);
                // Both setters run even when nothing was collected, so an empty DIAG-COMMS gives
                // the layer two empty lists.
                layer.setServices(services);
                layer.setServiceRefs(diagComms->GetRefs());
            });
    };
    // Created before IS-MULTIPLE and the ID are read, so both land on the new service; an absent
    // IS-MULTIPLE keeps the model's default.
    m_elemDiagService.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        CPtrOwn<CZovODXService> service = self.Create<CZovODXService>();
        // The setter is called only when the attribute is present, because converting an absent
        // one would overwrite the default.
        if (const char16_t* isMultiple = Attribute(a, kIsMultiple)) service->SetIsMultiple(ZovODXBoolean(isMultiple));
        self.ReadId(a);
    };
    // The additional parameter info is finished whatever encloses the service.
    m_elemDiagService.m_pfnEnd = [](CZovHandlerXml& h) {
        CZovHandlerDlcLoad& self = Dlc(h);
        CPtrOwn<CZovODXService> service = self.CurrentAs<CZovODXService>();
        if (!service) return;
        // Finishing comes before the service is added, so the enclosing list receives it complete.
        // It waits for the end action because COMPARAM-REFS and the other children have been read
        // by then.
        static_cast<IZovODXAddParaInfoCollectionContainer&>(*service).finalizeLoading();
        // The service is passed as its base type, since the list holds diag comms in general; the
        // end of DIAG-COMMS casts it back.
        if (auto* diagComms = dynamic_cast<CZovODXDiagComms*>(self.GetParent().Get()))
            diagComms->AddElement(CPtrOwn<CZovODXDiagComm>(service));
    };
    m_elemDiagCommRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t target = Dlc(h).ReadIdRef(a);
        // The reference creates no object. Its number goes straight into the current list, which
        // is why the end action has nothing to attach.
        if (auto* diagComms = CurrentPart<CZovODXDiagComms>(Dlc(h))) diagComms->AddRef(target);
    };
    m_elemDiagCommRef.m_pfnEnd = &EndEmpty;
    // A second REQUEST-REF replaces the first.
    m_elemRequestRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // A REQUEST-REF without ID-REF ends the pass, so a service cannot silently lose its
        // request through a missing attribute.
        const uint32_t request = Dlc(h).ReadIdRef(a);
        if (auto* service = CurrentPart<CZovODXService>(Dlc(h))) service->setRequestRef(request);
    };
    m_elemRequestRef.m_pfnEnd = &EndEmpty;

    m_elemPosResponseRefs.m_pfnStart = &StartList<PosResponseRefList>;
    m_elemPosResponseRefs.m_pfnEnd = [](CZovHandlerXml& h) {
        // The list carries numbers and not responses, so nothing is looked up here and the
        // responses may still be unread at this point.
        Dlc(h).Attach<PosResponseRefList, CZovODXService>(
            [](CZovODXService& service, const CPtrOwn<PosResponseRefList>& refs) {
                service.setPosResponseRefs(refs->GetList());
            });
    };
    // The type argument must match the list made by the enclosing element. With another response
    // type the lookup in StartRefInList would find no list and the number would be dropped.
    m_elemPosResponseRef.m_pfnStart = &StartRefInList<CZovODXPosResponse>;
    m_elemPosResponseRef.m_pfnEnd = &EndEmpty;
    m_elemNegResponseRefs.m_pfnStart = &StartList<NegResponseRefList>;
    m_elemNegResponseRefs.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<NegResponseRefList, CZovODXService>(
            [](CZovODXService& service, const CPtrOwn<NegResponseRefList>& refs) {
                service.setNegResponseRefs(refs->GetList());
            });
    };
    m_elemNegResponseRef.m_pfnStart = &StartRefInList<CZovODXNegResponse>;
    m_elemNegResponseRef.m_pfnEnd = &EndEmpty;

    m_elemProtocolSnrefs.m_pfnStart = &StartList<ProtocolSnrefList>;
    m_elemProtocolSnrefs.m_pfnEnd = [](CZovHandlerXml& h) {
        // The target is the base class CZovODXDiagComm, so the same end action would serve another
        // kind of diag comm as well as a service.
        Dlc(h).Attach<ProtocolSnrefList, CZovODXDiagComm>(
            [](CZovODXDiagComm& diagComm, const CPtrOwn<ProtocolSnrefList>& snrefs) {
                diagComm.setProtocolSnrefs(snrefs->GetList());
            });
    };
    // Without SHORT-NAME the reference stays empty and is still listed.
    m_elemProtocolSnref.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        // The object is created unconditionally and filled afterwards, so the end action has an
        // item to append even when the attribute or the registry is missing.
        CPtrOwn<CZovODXProtocolSnref> snref = self.Create<CZovODXProtocolSnref>();
        const char16_t* shortName = Attribute(a, kServiceShortName);
        if (shortName && self.GetIdRef()) snref->setProtocolSnref(self.GetIdRef()->Pool(shortName));
    };
    m_elemProtocolSnref.m_pfnEnd = &AppendToList<CZovODXProtocolSnref>;

    // The four definition lists work alike: the list is created here, the items append themselves
    // when they end, and the layer takes the whole content once, at the end of the list element.
    m_elemRequests.m_pfnStart = &StartList<CZovODXListOwn<CZovODXRequest>>;
    m_elemRequests.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXListOwn<CZovODXRequest>, CZovODXDiagLayer>(
            [](CZovODXDiagLayer& layer, const auto& list) { layer.setRequests(list->GetList()); });
    };
    m_elemPosResponses.m_pfnStart = &StartList<CZovODXListOwn<CZovODXPosResponse>>;
    m_elemPosResponses.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXListOwn<CZovODXPosResponse>, CZovODXDiagLayer>(
            [](CZovODXDiagLayer& layer, const auto& list) { layer.setPosResponses(list->GetList()); });
    };
    m_elemNegResponses.m_pfnStart = &StartList<CZovODXListOwn<CZovODXNegResponse>>;
    m_elemNegResponses.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXListOwn<CZovODXNegResponse>, CZovODXDiagLayer>(
            [](CZovODXDiagLayer& layer, const auto& list) { layer.setNegResponses(list->GetList()); });
    };
    m_elemGlobalNegResponses.m_pfnStart = &StartList<CZovODXListOwn<CZovODXGlobalNegResponse>>;
    m_elemGlobalNegResponses.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXListOwn<CZovODXGlobalNegResponse>, CZovODXDiagLayer>(
            [](CZovODXDiagLayer& layer, const auto& list) { layer.setGlobalNegResponses(list->GetList()); });
    };
    // Requests and responses share one pair of templates. Their end action needs no finishing
    // step, since PARAMS has already handed over its list when the definition ends.
    m_elemRequest.m_pfnStart = &StartDefinition<CZovODXRequest>;
    m_elemRequest.m_pfnEnd = &AppendToList<CZovODXRequest>;
    m_elemPosResponse.m_pfnStart = &StartDefinition<CZovODXPosResponse>;
    m_elemPosResponse.m_pfnEnd = &AppendToList<CZovODXPosResponse>;
    m_elemNegResponse.m_pfnStart = &StartDefinition<CZovODXNegResponse>;
    m_elemNegResponse.m_pfnEnd = &AppendToList<CZovODXNegResponse>;
    m_elemGlobalNegResponse.m_pfnStart = &StartDefinition<CZovODXGlobalNegResponse>;
    m_elemGlobalNegResponse.m_pfnEnd = &AppendToList<CZovODXGlobalNegResponse>;

    using E = CZovHandlerElement;
    // The same five layer elements also receive children in BuildLayerGrammar. Here ECU shared
    // data is not left out, so it can define services, requests and responses like the other
    // layers.
    for (CZovHandlerElement* layer :
         {&m_elemProtocol, &m_elemFunctionalGroup, &m_elemEcuSharedData, &m_elemBaseVariant, &m_elemEcuVariant}) {
        E::AddElement(*layer, u"DIAG-COMMS", m_elemDiagComms);
        E::AddElement(*layer, u"REQUESTS", m_elemRequests);
        E::AddElement(*layer, u"POS-RESPONSES", m_elemPosResponses);
        E::AddElement(*layer, u"NEG-RESPONSES", m_elemNegResponses);
        E::AddElement(*layer, u"GLOBAL-NEG-RESPONSES", m_elemGlobalNegResponses);
    }
    E::AddElement(m_elemDiagComms, u"DIAG-SERVICE", m_elemDiagService);
    E::AddElement(m_elemDiagComms, u"DIAG-COMM-REF", m_elemDiagCommRef);
    AddNameElements(m_elemDiagService);
    E::AddElement(m_elemDiagService, u"REQUEST-REF", m_elemRequestRef);
    // The REFS elements hang under a service and hold numbers, while the similarly named elements
    // in the loop above hang under a layer and hold the definitions themselves. Their item
    // elements must not be swapped.
    E::AddElement(m_elemDiagService, u"POS-RESPONSE-REFS", m_elemPosResponseRefs);
    E::AddElement(m_elemDiagService, u"NEG-RESPONSE-REFS", m_elemNegResponseRefs);
    E::AddElement(m_elemDiagService, u"PROTOCOL-SNREFS", m_elemProtocolSnrefs);
    // COMPARAM-REFS is the same element object that the layers use, so its end action has to cope
    // with a service as well as a layer as its parent.
    E::AddElement(m_elemDiagService, u"COMPARAM-REFS", m_elemComparamRefs);
    E::AddElement(m_elemDiagService, u"SDGS", m_elemSdgs);
    E::AddElement(m_elemPosResponseRefs, u"POS-RESPONSE-REF", m_elemPosResponseRef);
    E::AddElement(m_elemNegResponseRefs, u"NEG-RESPONSE-REF", m_elemNegResponseRef);
    E::AddElement(m_elemProtocolSnrefs, u"PROTOCOL-SNREF", m_elemProtocolSnref);
    E::AddElement(m_elemRequests, u"REQUEST", m_elemRequest);
    E::AddElement(m_elemPosResponses, u"POS-RESPONSE", m_elemPosResponse);
    E::AddElement(m_elemNegResponses, u"NEG-RESPONSE", m_elemNegResponse);
    E::AddElement(m_elemGlobalNegResponses, u"GLOBAL-NEG-RESPONSE", m_elemGlobalNegResponse);
    // PARAMS is shared by all four definitions. Its end action finds the current definition
    // through the CZovODXParamContainer class, so a new kind of definition must derive from it to
    // receive its parameters.
    for (CZovHandlerElement* definition : {&m_elemRequest, &m_elemPosResponse, &m_elemNegResponse, &m_elemGlobalNegResponse}) {
        AddNameElements(*definition);
        E::AddElement(*definition, u"PARAMS", m_elemParams);
    }
}
