// Services, responses and layers as clients make and fill them.
#include "LayerTreeDump.h"

#include <Zov_DC/DiagLayer.h>

#include <gtest/gtest.h>

using namespace Zov::DC;
using namespace DcTest;

namespace {

// Creates services, responses and layers through their creator functions and checks what a client
// sees when filling and reading them. MakeWithId is the common start: it wraps the new object and
// sets an ID only when one is given. The tests then cover the starting values, lookup by ID when
// two entries share one, refusal of null arguments, and access through IDispatch. Out variables
// mostly start with values the call should not return, so a getter that writes nothing is noticed.
template <class C>
ComPtr<C> MakeWithId(C* (*creator)(), std::u16string_view id = {}) {
    // Attach takes over the reference the creator returns; adding another one here would leak the
    // object.
    ComPtr<C> object = ComPtr<C>::Attach(creator());
    if (!id.empty()) object->SetID(Bstr(id).Get());
    return object;
}

TEST(ServiceObjects, NewConfiguredServiceAndResponseStartEmpty) {
    const ComPtr<CServiceConfigured> service = MakeWithId(&CreateServiceConfiguredObject);
    EServiceType type{};
    service->GetType(&type);
    EXPECT_EQ(type, E_SERVICE_TRX);
    ULONG net = 7, count = 7;
    service->GetNet(&net);
    service->GetResponseCount(&count);
    EXPECT_EQ(net, 0u);
    EXPECT_EQ(count, 0u);
    ComPtr<IParamStruct> request;
    service->GetParamRequest(request.Out());
    EXPECT_FALSE(request);
    VARIANT_BOOL multi = -1;
    service->GetIsMultiResponse(&multi);
    EXPECT_EQ(multi, 0);
    EXPECT_EQ(Text<IServiceConfigured>(service.Get(), &IServiceConfigured::GetOdxPath), "");
    EXPECT_EQ(Text<IServiceConfigured>(service.Get(), &IServiceConfigured::GetOdxFileName), "");
    // 17 is cast in without any range check, and the getter must give it back unchanged.
    service->SetType(static_cast<EServiceType>(17));  // any value is kept
    service->GetType(&type);
    EXPECT_EQ(type, 17);

    const ComPtr<CResponsePos> response = MakeWithId(&CreateResponsePosObject);
    int64_t stamp = -1;
    response->GetTimestamp(&stamp);
    EXPECT_EQ(stamp, 0);
    ComPtr<IParamStruct> params;
    response->GetParamResponse(params.Out());
    EXPECT_FALSE(params);
}

TEST(ServiceObjects, ResponsesByIndexAndByIdTheLastOfAnIdWins) {
    const ComPtr<CService> service = MakeWithId(&CreateServiceObject);
    const ComPtr<CResponsePos> first = MakeWithId(&CreateResponsePosObject, u"R");
    // A negative response under the same ID as the positive one: both count, but lookup by "R"
    // returns this later one.
    const ComPtr<CResponseNeg> second = MakeWithId(&CreateResponseNegObject, u"R");
    EXPECT_EQ(service->AddResponse(first.Get()), S_OK);
    EXPECT_EQ(service->AddResponse(second.Get()), S_OK);
    EXPECT_EQ(service->AddResponse(nullptr), E_POINTER);
    ULONG count = 0;
    service->GetResponseCount(&count);
    EXPECT_EQ(count, 2u);
    ComPtr<IResponse> found;
    service->GetResponseByID(Bstr(u"R").Get(), found.Out());
    // The cast compares the pointers as the same interface, since a class with several bases can
    // have a different address for each.
    EXPECT_EQ(found.Get(), static_cast<IResponse*>(second.Get()));
    // The pointer still holds the second response from the lookup before, so the check also shows
    // that a miss leaves it empty.
    service->GetResponseByID(nullptr, found.Out());  // an absent text is the empty one
    EXPECT_FALSE(found);
    // Clearing has to empty the lookup by ID as well as the count.
    service->ClearResponses();
    service->GetResponseCount(&count);
    EXPECT_EQ(count, 0u);
    service->GetResponseByID(Bstr(u"R").Get(), found.Out());
    EXPECT_FALSE(found);
}

TEST(ServiceObjects, NullArgumentsAreRefusedAndChangeNothing) {
    const ComPtr<CService> service = MakeWithId(&CreateServiceObject);
    const ComPtr<CResponse> response = MakeWithId(&CreateResponseObject);
    const ComPtr<CDiagLayer> layer = MakeWithId(&CreateDiagLayerObject);
    const ComPtr<CDiagLayerContainer> container = MakeWithId(&CreateDiagLayerContainerObject);
    EXPECT_EQ(service->SetParamRequest(nullptr), E_POINTER);
    EXPECT_EQ(service->GetParamRequest(nullptr), E_POINTER);
    EXPECT_EQ(response->SetParamResponse(nullptr), E_POINTER);
    EXPECT_EQ(response->GetTimestamp(nullptr), E_POINTER);
    EXPECT_EQ(layer->AddService(nullptr), E_POINTER);
    EXPECT_EQ(layer->GetInheritedService(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(container->AddDiagLayer(nullptr), E_POINTER);
    // Starts at 9 so that the zero read back shows the refused null layer was not added.
    ULONG count = 9;
    container->GetDiagLayerCount(&count);
    EXPECT_EQ(count, 0u);
}

TEST(ServiceObjects, ClientAddedServicesAreFoundByIdNotAsInherited) {
    const ComPtr<CBaseVariant> layer = MakeWithId(&CreateBaseVariantObject);
    const ComPtr<CService> a = MakeWithId(&CreateServiceObject, u"S"), b = MakeWithId(&CreateServiceObject, u"S");
    layer->AddService(a.Get());
    layer->AddService(b.Get());
    ULONG count = 0;
    layer->GetServiceCount(&count);
    EXPECT_EQ(count, 2u);
    ComPtr<IService> found;
    layer->GetServiceByID(Bstr(u"S").Get(), found.Out());
    // As with responses, the later of two services with the same ID is the one found.
    EXPECT_EQ(found.Get(), static_cast<IService*>(b.Get()));
    VARIANT_BOOL available = -1;
    layer->IsServiceAvailable(a.Get(), &available);
    // Adding a service directly does not make it available in this sense, although the lookup by
    // ID succeeds.
    EXPECT_EQ(available, 0);
}

// The 64-bit time stamp goes through the dispatch interface whole.
TEST(ServiceObjects, TimestampThroughDispatch) {
    const ComPtr<CResponsePos> response = MakeWithId(&CreateResponsePosObject);
    OLECHAR setName[] = u"SetTimestamp";
    OLECHAR getName[] = u"GetTimestamp";
    OLECHAR* names[] = {setName};
    DISPID setId = 0, getId = 0;
    ASSERT_EQ(response->GetIDsOfNames(IID{}, names, 1, 0, &setId), S_OK);
    names[0] = getName;
    ASSERT_EQ(response->GetIDsOfNames(IID{}, names, 1, 0, &getId), S_OK);
    // Pins the DISPID, since clients may store the number and call without looking the name up
    // again.
    EXPECT_EQ(setId, 2004);
    Variant argument;
    argument.vt = VT_I8;
    // Needs more than 32 bits: cut to its low half it would come back as 0x3456789A.
    argument.llVal = 0x123456789ALL;
    // One positional argument and no named ones.
    DISPPARAMS one{&argument, nullptr, 1, 0};
    ASSERT_EQ(response->Invoke(setId, IID{}, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
    Variant result;
    DISPPARAMS none{};
    ASSERT_EQ(response->Invoke(getId, IID{}, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
    // The type must stay VT_I8 on the way back too, or a caller would read the wrong member of the
    // Variant.
    EXPECT_EQ(result.vt, VT_I8);
    EXPECT_EQ(result.llVal, 0x123456789ALL);
}

}  // namespace
