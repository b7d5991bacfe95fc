/*
 * Turns a loaded layer container into indented text, so that a test can compare a whole tree with
 * one string. Control runs down the tree in index order: the container's layers, then a layer's
 * parents and services, then a service's request and responses, and each level appends the text of
 * the level below. Nothing is kept between calls. The getters' result codes are ignored; counts
 * start at 0, so a getter that leaves its slot alone reads as an empty list.
 */
#pragma once
// Text form of a layer container for the tests: layers with their kind, parents, data types and
// services; services with their request and responses.

#include "ParamTreeDump.h"

#include <Zov_DC/ServiceInterfaces.h>

#include <string>

namespace DcTest {

// The first interface the object answers decides the kind; "DiagLayer" is left for an object that
// answers none of the five.
inline std::string LayerKind(IDiagLayer* layer) {
    if (Ask<IProtocol>(layer)) return "Protocol";
    if (Ask<IFunctionalGroup>(layer)) return "FunctionalGroup";
    if (Ask<IEcuSharedData>(layer)) return "EcuSharedData";
    if (Ask<IBaseVariant>(layer)) return "BaseVariant";
    if (Ask<IEcuVariant>(layer)) return "EcuVariant";
    return "DiagLayer";
}

inline std::string Id(IElementID* e) { return Text<IElementID>(e, &IElementID::GetID); }

// A response without a parameter structure prints params=0, because n keeps its start value.
inline std::string DumpResponse(IResponse* response) {
    std::string out = (Ask<IResponsePos>(response) ? "    pos " : Ask<IResponseNeg>(response) ? "    neg " : "    rsp ") +
                      Id(response);
    ComPtr<IParamStruct> params;
    response->GetParamResponse(params.Out());
    ULONG n = 0;
    if (params) params->GetParamCount(&n);
    return out + " params=" + std::to_string(n) + "\n";
}

inline std::string DumpService(IService* service) {
    std::string out = "  service " + Id(service);
    ComPtr<IParamStruct> request;
    service->GetParamRequest(request.Out());
    // Printed as ID/parameter count, such as "request=BV_DemoEcu.RQ_ExtendedSession/12"; a service
    // without a request leaves the part out.
    if (request) {
        ULONG n = 0;
        request->GetParamCount(&n);
        out += " request=" + Id(request.Get()) + "/" + std::to_string(n);
    }
    VARIANT_BOOL multi = 0;
    service->GetIsMultiResponse(&multi);
    if (multi) out += " multi";
    out += "\n";
    ULONG count = 0;
    service->GetResponseCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IResponse> response;
        service->GetResponseByIndex(i, response.Out());
        out += DumpResponse(response.Get());
    }
    return out;
}

inline std::string DumpLayer(IDiagLayer* layer) {
    std::string out = LayerKind(layer) + " " + Id(layer) + " (" + Text<IElementID>(layer, &IElementID::GetShortName) + ")";
    ULONG parents = 0;
    layer->GetParentCount(&parents);
    for (ULONG i = 0; i < parents; ++i) {
        ComPtr<IDiagLayer> parent;
        layer->GetParentByIndex(i, parent.Out());
        // A parent is named by kind and ID but not walked into, so its services appear just under
        // its own line.
        out += " parent=" + LayerKind(parent.Get()) + ":" + Id(parent.Get());
    }
    out += "\n";
    ULONG services = 0;
    layer->GetServiceCount(&services);
    for (ULONG i = 0; i < services; ++i) {
        ComPtr<IService> service;
        layer->GetServiceByIndex(i, service.Out());
        out += DumpService(service.Get());
    }
    return out;
}

inline std::string DumpContainer(IDiagLayerContainer* container) {
    std::string out = "Container " + Id(container) + "\n";
    ULONG count = 0;
    container->GetDiagLayerCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IDiagLayer> layer;
        container->GetDiagLayerByIndex(i, layer.Out());
        out += DumpLayer(layer.Get());
    }
    return out;
}

}  // namespace DcTest
