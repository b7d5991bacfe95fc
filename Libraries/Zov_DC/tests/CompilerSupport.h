/*
 * Builds small object graphs through the creator functions and setters a client would use, and
 * turns compiled objects back into plain strings that a test can compare. Parameters from Value go
 * into a Struct, which becomes the request of a Service, and services are collected in a Layer. In
 * the other direction the text functions read through the interface getters and accept a null
 * object, which they report as fixed text or an empty list. Result codes of the calls are not
 * checked here, so a failed setter shows up only in the text read back later.
 */
#pragma once
// Test support of the ODX compiler: client-made input objects (services, structures, values)
// and a text form of what a compile hands back.

#include <Zov_DC/DiagLayer.h>
#include <Zov_DC/ParamMux.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/ParamValue.h>
#include <Zov_DC/Service.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ParamTreeDump.h"

namespace DcTest {

template <class I, class C>
ComPtr<I> Made(C* object) {
    return ComPtr<I>::Attach(static_cast<I*>(object));
}

// Each char becomes one UTF-16 unit without decoding, so pass ASCII only. A two-byte UTF-8
// character would come out as two units.
inline std::u16string Wide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// The Bstr temporaries live until the end of their own statement, long enough for the setter call
// and no longer.
inline ComPtr<IParam> Value(const std::string& name, const std::string& value) {
    auto param = Made<IParamValue>(CreateParamValueObject());
    param->SetShortName(Bstr(Wide(name)).Get());
    param->SetValue(Bstr(Wide(value)).Get());
    return ComPtr<IParam>(param.Get());
}

template <class I = IParamStruct, class C = CParamStruct>
ComPtr<I> Members(C* made, const std::string& name, std::initializer_list<ComPtr<IParam>> params) {
    auto holder = Made<I>(made);
    holder->SetShortName(Bstr(Wide(name)).Get());
    for (const ComPtr<IParam>& p : params) holder->AddParam(p.Get());
    return holder;
}

inline ComPtr<IParamStruct> Struct(const std::string& name, std::initializer_list<ComPtr<IParam>> params) {
    return Members(CreateParamStructObject(), name, params);
}

// A null request is skipped, leaving the service without one. Each response ID yields a positive
// response that carries nothing but that ID.
inline ComPtr<IService> Service(const std::string& id, ComPtr<IParamStruct> request,
                                std::initializer_list<std::string> responseIds = {}, ULONG net = 0) {
    auto service = Made<IService>(CreateServiceObject());
    service->SetID(Bstr(Wide(id)).Get());
    service->SetNet(net);
    if (request) service->SetParamRequest(request.Get());
    for (const std::string& responseId : responseIds) {
        auto response = Made<IResponse>(CreateResponsePosObject());
        response->SetID(Bstr(Wide(responseId)).Get());
        service->AddResponse(response.Get());
    }
    return service;
}

inline ComPtr<IDiagLayer> Layer(std::initializer_list<ComPtr<IService>> services) {
    auto layer = Made<IDiagLayer>(CreateBaseVariantObject());
    for (const ComPtr<IService>& s : services) layer->AddService(s.Get());
    return layer;
}

// With a null table n stays 0, so the loop never touches the pointer and the result is empty.
inline std::vector<std::string> Texts(IDataTypeTextTable* table) {
    std::vector<std::string> out;
    ULONG n = 0;
    if (table) table->GetTextCount(&n);
    for (ULONG i = 0; i < n; ++i) {
        // Declared inside the loop so that every Out() call starts from an empty string.
        Bstr text;
        table->GetTextByIndex(i, text.Out());
        out.push_back(Narrow(text.View()));
    }
    return out;
}

inline ComPtr<IDataTypeTextTable> TextTable(std::initializer_list<std::string> texts) {
    auto table = Made<IDataTypeTextTable>(CreateDataTypeTextTableObject());
    for (const std::string& text : texts) table->AddText(Bstr(Wide(text)).Get(), VARIANT_TRUE);
    return table;
}

// An error object as its code and the failure the compile reported first ("no error" without one).
inline std::string FailureText(IError* error, const std::u16string& firstFailure) {
    // Without an error object the failure text is dropped, even if one was recorded.
    if (!error) return "no error";
    EErrorCode code{};
    error->GetErrorCode(&code);
    return std::to_string(code) + ": " + Narrow(firstFailure);
}

// Same "code: text" form as FailureText, but the text comes from the error object's own extended
// information.
inline std::string ErrorText(IError* error) {
    if (!error) return "no error";
    EErrorCode code{};
    Bstr info;
    error->GetErrorCode(&code);
    error->GetExtendedInformation(info.Out());
    return std::to_string(code) + ": " + Narrow(info.View());
}

// A compiled service: ID, net, ODX path and file, request tree and responses with their trees.
inline std::string DumpCompiled(IService* service) {
    if (!service) return "null\n";
    std::string out = "service " + Text<IElementID>(service, &IElementID::GetID);
    ULONG net = 0;
    service->GetNet(&net);
    out += " net=" + std::to_string(net);
    // A service that does not offer IServiceConfigured gets no odx part, so the first line also
    // shows which kind of service came back.
    if (auto configured = Ask<IServiceConfigured>(service))
        out += " odx=" + Text<IServiceConfigured>(configured.Get(), &IServiceConfigured::GetOdxPath) + "|" +
               Text<IServiceConfigured>(configured.Get(), &IServiceConfigured::GetOdxFileName);
    out += "\n";
    ComPtr<IParamStruct> request;
    service->GetParamRequest(request.Out());
    if (request) out += DumpParam(request.Get(), 0);
    ULONG count = 0;
    service->GetResponseCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IResponse> response;
        service->GetResponseByIndex(i, response.Out());
        // The kind is decided by the interface the response answers to: one without IResponsePos
        // is written as "neg". A positive response with ID R1 gives the line "pos R1".
        out += (Ask<IResponsePos>(response.Get()) ? "pos " : "neg ") +
               Text<IElementID>(response.Get(), &IElementID::GetID) + "\n";
    }
    return out;
}

// IDs come in index order, so a test can check the order of the services too. A null layer gives
// an empty list.
inline std::vector<std::string> ServiceIds(IDiagLayer* layer) {
    std::vector<std::string> ids;
    ULONG n = 0;
    if (layer) layer->GetServiceCount(&n);
    for (ULONG i = 0; i < n; ++i) {
        ComPtr<IService> service;
        layer->GetServiceByIndex(i, service.Out());
        ids.push_back(Text<IElementID>(service.Get(), &IElementID::GetID));
    }
    return ids;
}

}  // namespace DcTest
