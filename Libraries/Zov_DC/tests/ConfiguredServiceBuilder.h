/*
 * Builds configured services with their parameter trees by hand, and flattens the mirror's service
 * tree into sorted tuples. On the building side values and structures are made first, then wrapped
 * in responses and handed to Configured, while ConfiguredCopy takes these parts from an existing
 * service. On the describing side DescribeService walks request and responses and leaves each
 * subtree to DescribeNode. EntryOf brings the runtime's own records into the same tuple form, so
 * the two descriptions can be compared once both are sorted.
 */
#pragma once
// Configured services and parameter trees made by hand, as a COM client builds them, and a
// description of the mirror's tree in the form the runtime describes its own (702 entries).

#include <Zov_DC/DC2Support.h>
#include <Zov_DC/ParamDtc.h>
#include <Zov_DC/ParamMux.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/ParamValue.h>
#include <Zov_DC/Service.h>

#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace DcTest {

using namespace Zov::DC;

// C is deduced from the creator function, so the concrete class stays available for setters that
// follow. Attach takes over the creation reference without adding another.
template <class C>
ComPtr<C> Make(C* (*creator)(), const std::u16string& shortName) {
    auto object = ComPtr<C>::Attach(creator());
    object->SetShortName(Bstr(shortName).Get());
    return object;
}

inline ComPtr<IParam> Value(const std::u16string& shortName, const std::u16string& value) {
    auto param = Make(CreateParamValueObject, shortName);
    param->SetValue(Bstr(value).Get());
    // The new pointer takes its own reference before the local one is released on return, which
    // keeps the object alive while the type changes to the interface.
    return ComPtr<IParam>(param.Get());
}

// Takes the creator as an argument so that other structure-like classes can be filled the same
// way, and returns the concrete type for further setup. Children keep the order of the vector.
template <class C = CParamStruct>
ComPtr<C> Structure(C* (*creator)(), const std::u16string& shortName, const std::vector<ComPtr<IParam>>& children) {
    auto structure = Make(creator, shortName);
    for (const auto& child : children) structure->AddParam(child.Get());
    return structure;
}

inline ComPtr<IParamStruct> Struct(const std::u16string& shortName, const std::vector<ComPtr<IParam>>& children) {
    return ComPtr<IParamStruct>(Structure(CreateParamStructObject, shortName, children).Get());
}

// The creator decides whether the response is positive or negative. Null params leave it without a
// structure.
template <class R>
ComPtr<IResponse> Response(R* (*creator)(), const std::u16string& id, ComPtr<IParamStruct> params) {
    auto response = ComPtr<R>::Attach(creator());
    response->SetID(Bstr(id).Get());
    if (params) response->SetParamResponse(params.Get());
    return ComPtr<IResponse>(response.Get());
}

// Net is fixed at 1 for every service made here. A null request is skipped, and responses are
// added in vector order, which sets their index.
inline ComPtr<IServiceConfigured> Configured(const std::u16string& id, ComPtr<IParamStruct> request,
                                             const std::vector<ComPtr<IResponse>>& responses,
                                             const std::u16string& file = u"F.odx", const std::u16string& path = u"") {
    auto service = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
    service->SetID(Bstr(id).Get());
    if (request) service->SetParamRequest(request.Get());
    for (const auto& response : responses) service->AddResponse(response.Get());
    service->SetOdxFileName(Bstr(file).Get());
    service->SetOdxPath(Bstr(path).Get());
    service->SetNet(1);
    return ComPtr<IServiceConfigured>(service.Get());
}

// A configured copy of a service loaded from an ODX database (the same request and response
// objects), as a client configures one for execution.
inline ComPtr<IServiceConfigured> ConfiguredCopy(IService* source, const std::u16string& file, ULONG firstResponses = ~0u) {
    auto service = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
    // GetID hands over a string that the caller owns, so it is freed once SetID has returned.
    // SysFreeString accepts null, should no ID have been delivered.
    BSTR id = nullptr;
    source->GetID(&id);
    service->SetID(id);
    SysFreeString(id);
    ComPtr<IParamStruct> request;
    source->GetParamRequest(request.Out());
    if (request) service->SetParamRequest(request.Get());
    ULONG count = 0;
    source->GetResponseCount(&count);
    // The default ~0u is larger than any real count, so the minimum selects all responses. With 5
    // responses and a limit of 2 only indexes 0 and 1 are taken over, and a limit of 0 copies
    // none.
    for (ULONG i = 0; i < std::min(count, firstResponses); ++i) {
        ComPtr<IResponse> response;
        source->GetResponseByIndex(i, response.Out());
        // Adds the source's own response object, not a duplicate, so a later change to it is
        // visible through both services.
        service->AddResponse(response.Get());
    }
    service->SetOdxFileName(Bstr(file).Get());
    service->SetNet(1);
    return ComPtr<IServiceConfigured>(service.Get());
}

// One entry as the runtime describes it: type, parent id, id, name, second text.
using Entry = std::tuple<int64_t, int64_t, int64_t, std::u16string, std::u16string>;

// The field order must match Entry exactly. Parent id and id have the same type, so the compiler
// would not notice a swap.
inline Entry EntryOf(const Zov::DC::CMessageOdxStructure& s) { return {s.entryType, s.parentId, s.id, s.name, s.secondText}; }

// Compares the exact dynamic type, so the order of the tests does not matter. A class derived from
// one of these is not recognised as its base and falls through to 5.
inline int64_t NodeType(const CZovKVTConfigParamBase& node) {
    const std::type_info& t = typeid(node);
    if (t == typeid(CZovKVTConfigParamField)) return 7;
    if (t == typeid(CZovKVTConfigParamFieldItem)) return 8;
    if (t == typeid(CZovKVTConfigParamEnvDataDesc)) return 9;
    if (t == typeid(CZovKVTConfigParamEnvData)) return 10;
    if (t == typeid(CZovKVTConfigParamDTC)) return 11;
    if (t == typeid(CZovKVTConfigParamMux)) return 12;
    if (t == typeid(CZovKVTConfigParamDTCDesc)) return 15;
    if (t == typeid(CZovKVTConfigParamMuxDesc)) return 16;
    if (t == typeid(CZovKVTConfigParamTable)) return 17;
    if (t == typeid(CZovKVTConfigParamTableRow)) return 18;
    if (t == typeid(CZovKVTConfigParamStruct)) return 6;
    return 5;
}

// Writes the node before its children, each child naming this node's id as parent. A structure
// with id 10 below parent 3 and one plain child 11 gives (6, 3, 10) and then (5, 10, 11), followed
// by their texts. Only field items fill the second text, with their index.
inline void DescribeNode(const CZovKVTConfigParamBase& node, int64_t parentId, std::vector<Entry>& out) {
    const auto* item = dynamic_cast<const CZovKVTConfigParamFieldItem*>(&node);
    out.emplace_back(NodeType(node), parentId, node.GetId(), node.GetName(), item ? item->GetIndex() : u"");
    // The casts also accept derived classes, unlike NodeType, so any kind built on a field or
    // structure is descended into. Other nodes end the recursion.
    if (const auto* field = dynamic_cast<const CZovKVTConfigParamField*>(&node)) {
        for (int i = 0; i < field->GetParamCount(); ++i) DescribeNode(*field->GetParam(i), node.GetId(), out);
    } else if (const auto* structure = dynamic_cast<const CZovKVTConfigParamStruct*>(&node)) {
        for (int i = 0; i < structure->GetParamCount(); ++i) DescribeNode(*structure->GetParam(i), node.GetId(), out);
    }
}

// The mirror's service with everything below it, sorted.
inline std::vector<Entry> DescribeService(const CZovKVTConfigServiceEx& service) {
    std::vector<Entry> out;
    // A service without a parent gets parent id 0.
    out.emplace_back(2, service.GetParent() ? service.GetParent()->GetId() : 0, service.GetId(), service.GetODXId(), u"");
    if (const CZovKVTConfigRequestEx* request = service.GetRequest()) {
        out.emplace_back(3, service.GetId(), request->GetId(), request->GetODXId(), u"");
        // The request's structure hangs below its unnumbered root.
        for (int i = 0; i < request->GetParamCount(); ++i) DescribeNode(*request->GetParam(i), request->GetId(), out);
    }
    for (int i = 0; i < service.GetResponseCount(); ++i) {
        const CZovKVTConfigResponseEx* response = service.GetResponseByIndex(i);
        // Type 14 marks a negative response and 13 a positive one.
        out.emplace_back(response->GetNegResponse() ? 14 : 13, service.GetId(), response->GetId(), response->GetODXId(), u"");
        // A response root with id 0 is left out together with everything below it. A numbered root
        // gets an entry itself, unlike the request's root, where the walk begins at the children.
        if (const CZovKVTConfigParamStruct* root = response->GetParams(); root && root->GetId() != 0)
            DescribeNode(*root, response->GetId(), out);
    }
    // Tuples sort by type, then parent id, id and texts, so the result does not depend on the
    // order of the walk. A list to be compared with it needs the same sorting.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace DcTest
