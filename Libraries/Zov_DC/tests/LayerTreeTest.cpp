// The shared UDS ECU database browsed through the layer container, its layers and services.
#include "LayerTreeDump.h"
#include "OdxModelBuilder.h"
#include "OdxTestDatabase.h"

#include <Zov_DC/DiagLayer.h>

#include <ZovKVTOdxReader/ZovODXComparamCollection.h>

#include <gtest/gtest.h>

using namespace Zov::DC;
using namespace DcTest;

namespace {

const std::filesystem::path kUdsEcu = std::filesystem::path(ZOV_ODX_TEST_DATA) / "uds-ecu" / "DemoEcu.odx";

// Loads DemoEcu.odx anew for each test and builds one layer container from the model. The members
// are destroyed in reverse order, so the container goes before the database whose model it was
// loaded from; keep them declared in this order.
class UdsEcuLayers : public ::testing::Test {
  protected:
    // The asserts are fatal, so a failed load skips the test body instead of running it on an
    // empty container. The load context lives only for this call; the loaded objects go on without
    // it.
    void SetUp() override {
        ASSERT_EQ(database.LoadCode(), 0u);
        ASSERT_NE(database.Container(), nullptr);
        container = ComPtr<CDiagLayerContainer>::Attach(CreateDiagLayerContainerObject());
        COdxLoadContext context;
        IError* error = nullptr;
        container->LoadFromOdx(database.Container(), 0, &context, &error, nullptr);
        ASSERT_EQ(error, nullptr);
    }
    // Linear search by ID. An unknown ID gives an empty pointer, not a test failure.
    ComPtr<IDiagLayer> Layer(const std::u16string& id) {
        ULONG count = 0;
        container->GetDiagLayerCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            ComPtr<IDiagLayer> layer;
            container->GetDiagLayerByIndex(i, layer.Out());
            if (Id(layer.Get()) == Narrow(id)) return layer;
        }
        return {};
    }

    // A missing layer and a missing service both end in an empty pointer, so one check of the
    // result by the caller covers both lookups.
    ComPtr<IService> Service(const std::u16string& layer, const std::u16string& id) {
        ComPtr<IService> service;
        if (ComPtr<IDiagLayer> l = Layer(layer)) l->GetServiceByID(Bstr(id).Get(), service.Out());
        return service;
    }
    // S_OK alone does not prove that there is a response: an index past the end also answers S_OK
    // and leaves the pointer empty, so the caller has to check the pointer too.
    static ComPtr<IResponse> Response(IService* service, ULONG index) {
        ComPtr<IResponse> response;
        EXPECT_EQ(service->GetResponseByIndex(index, response.Out()), S_OK);
        return response;
    }
    // Empty when the response has no structure. Callers compare the returned pointer for object
    // identity, not for equal content.
    static ComPtr<IParam> FirstParam(IResponse* response) {
        ComPtr<IParamStruct> params;
        response->GetParamResponse(params.Out());
        ComPtr<IParam> param;
        if (params) params->GetParamByIndex(0, param.Out());
        return param;
    }

    OdxTestDatabase database{kUdsEcu};
    ComPtr<CDiagLayerContainer> container;
};

TEST_F(UdsEcuLayers, LayersInKindOrderWithParentsLinkedToTheContainersObjects) {
    const std::string dump = DumpContainer(container.Get());
    // The text is cut before the first service line. That the BaseVariant line is still inside the
    // cut also shows that the protocol layer prints no services of its own.
    EXPECT_EQ(dump.substr(0, dump.find("  service")),
              "Container DLC_DemoEcu\n"
              "Protocol PR_UDSOnCAN (UDSOnCAN)\n"
              "BaseVariant BV_DemoEcu (DemoEcu) parent=Protocol:PR_UDSOnCAN\n");
    // Both variants come after the base variant's services, so they are searched for in the full
    // dump; their order between themselves is not checked here.
    EXPECT_NE(dump.find("EcuVariant EV_DemoEcu_HW1 (DemoEcu_HW1) parent=BaseVariant:BV_DemoEcu\n"), std::string::npos);
    EXPECT_NE(dump.find("EcuVariant EV_DemoEcu_HW2 (DemoEcu_HW2) parent=BaseVariant:BV_DemoEcu\n"), std::string::npos);

    ComPtr<IDiagLayer> variant = Layer(u"EV_DemoEcu_HW1"), base = Layer(u"BV_DemoEcu"), protocol = Layer(u"PR_UDSOnCAN");
    ComPtr<IDiagLayer> parent, grandParent;
    ASSERT_EQ(variant->GetParentByIndex(0, parent.Out()), S_OK);
    // Compares addresses: the parent link must lead to the very object the container lists, not to
    // a second one with the same ID.
    EXPECT_EQ(parent.Get(), base.Get());
    ASSERT_EQ(parent->GetParentByIndex(0, grandParent.Out()), S_OK);
    EXPECT_EQ(grandParent.Get(), protocol.Get());

    ULONG count = 0;
    container->GetDiagLayerCount(&count);
    // One protocol, one base variant and two ECU variants.
    EXPECT_EQ(count, 4u);
    ComPtr<IDiagLayer> beyond;
    // The index equal to the count is the first one past the end; it answers S_OK with an empty
    // pointer, not an error code.
    EXPECT_EQ(container->GetDiagLayerByIndex(count, beyond.Out()), S_OK);
    EXPECT_FALSE(beyond);
}

TEST_F(UdsEcuLayers, ServiceListsPositiveThenOwnNegativeThenGlobalNegativeResponses) {
    const ComPtr<IService> service = Service(u"BV_DemoEcu", u"BV_DemoEcu.DS_ExtendedSession");
    ASSERT_TRUE(service);
    // Index 0 is the positive response, index 1 the layer's own negative one and index 2 the
    // global one, whose ID begins with the protocol's ID instead of the base variant's.
    EXPECT_EQ(DumpService(service.Get()),
              "  service BV_DemoEcu.DS_ExtendedSession request=BV_DemoEcu.RQ_ExtendedSession/12\n"
              "    pos BV_DemoEcu.PR_ExtendedSession params=4\n"
              "    neg BV_DemoEcu.NR_General params=3\n"
              "    neg PR_UDSOnCAN.GNR_General params=3\n");
    ComPtr<IResponse> beyond;
    // Three responses have the indices 0 to 2, so 3 is the first past the end.
    EXPECT_EQ(service->GetResponseByIndex(3, beyond.Out()), S_OK);
    EXPECT_FALSE(beyond);
    ComPtr<IResponse> byId;
    // Lookup by ID also reaches the global negative response, although it is defined in the
    // protocol layer.
    service->GetResponseByID(Bstr(u"PR_UDSOnCAN.GNR_General").Get(), byId.Out());
    EXPECT_TRUE(Ask<IResponseNeg>(byId.Get()));
    // Starts at -1 so that the expected 0 must have been written by the call.
    VARIANT_BOOL multi = -1;
    service->GetIsMultiResponse(&multi);
    EXPECT_EQ(multi, 0);
}

TEST_F(UdsEcuLayers, RequestHoldsItsParametersThenTheCommunicationParameters) {
    const ComPtr<IService> service = Service(u"BV_DemoEcu", u"BV_DemoEcu.DS_ExtendedSession");
    ComPtr<IParamStruct> request;
    service->GetParamRequest(request.Out());
    ASSERT_TRUE(request);
    // The structure carries the request's ID as its short name too.
    EXPECT_EQ(Text<IElementID>(request.Get(), &IElementID::GetShortName), "BV_DemoEcu.RQ_ExtendedSession");
    ULONG count = 0;
    request->GetParamCount(&count);
    ASSERT_EQ(count, 12u);
    // One letter per parameter puts kind and order into a single comparison: two P for the
    // request's own parameters, then ten C for the communication parameters, 12 in all.
    std::string kinds;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IParam> param;
        request->GetParamByIndex(i, param.Out());
        kinds += Ask<IParamCom>(param.Get()) ? 'C' : 'P';
    }
    EXPECT_EQ(kinds, "PPCCCCCCCCCC");
    ComPtr<IParam> first;
    request->GetParamByIndex(0, first.Out());
    EXPECT_EQ(Text<IElementID>(first.Get(), &IElementID::GetShortName), "SID_RQ");
}

TEST_F(UdsEcuLayers, InheritedServiceOfAVariantStandsForTheBaseVariantsService) {
    const ComPtr<IDiagLayer> variant = Layer(u"EV_DemoEcu_HW1");
    const ComPtr<IService> base = Service(u"BV_DemoEcu", u"BV_DemoEcu.DS_ReadVin");
    // A service of the sibling variant: it exists in the database but is not inherited by HW1,
    // which makes it the counterexample for the calls below.
    const ComPtr<IService> other = Service(u"EV_DemoEcu_HW2", u"EV_DemoEcu_HW2.DS_ReadBootVersion");
    ASSERT_TRUE(variant && base && other);

    ComPtr<IService> inherited;
    ASSERT_EQ(variant->GetInheritedService(base.Get(), inherited.Out()), S_OK);
    ASSERT_TRUE(inherited);
    // The inherited service is an object with an ID of its own: the variant's ID, an underscore
    // and the ID of the base variant's service.
    EXPECT_EQ(Id(inherited.Get()), "EV_DemoEcu_HW1_BV_DemoEcu.DS_ReadVin");
    VARIANT_BOOL available = -1;
    EXPECT_EQ(variant->IsServiceAvailable(base.Get(), &available), S_OK);
    // Yes is reported as 1, not as -1, so a caller has to test for nonzero. The start value of -1
    // keeps the two apart.
    EXPECT_EQ(available, 1);

    ComPtr<IService> none;
    EXPECT_EQ(variant->GetInheritedService(other.Get(), none.Out()), S_OK);
    EXPECT_FALSE(none);
    // The copy is found by the ID of the service it stands for, not by its own.
    EXPECT_EQ(variant->GetInheritedService(inherited.Get(), none.Out()), S_OK);
    EXPECT_FALSE(none);
    // The slot still holds 1 from the call above, so the 0 expected next must have been written.
    EXPECT_EQ(variant->IsServiceAvailable(other.Get(), &available), S_OK);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(variant->IsServiceAvailable(nullptr, &available), E_POINTER);
    // The out pointer is checked even though the service passed in is a valid one.
    EXPECT_EQ(variant->GetInheritedService(base.Get(), nullptr), E_POINTER);
}

TEST_F(UdsEcuLayers, DataTypesByShortNameForPlainPropertiesOnly) {
    const ComPtr<IDiagLayer> base = Layer(u"BV_DemoEcu");
    struct Case {
        const char16_t* name;
        const char* kind;
    };
    // A name that yields no type still answers S_OK; the empty pointer is the only sign. DtcNumber
    // and Missing therefore look the same to a caller.
    for (const Case& c : {Case{u"UInt8", "simple"}, Case{u"SupplyVoltage", "simple"}, Case{u"Session", "texts"},
                          Case{u"DtcNumber", "none"}, Case{u"Missing", "none"}}) {
        ComPtr<IDataType> type;
        EXPECT_EQ(base->GetDataTypeByShortName(Bstr(c.name).Get(), type.Out()), S_OK);
        // The text table is asked for before the simple type, so a type that answered both
        // interfaces would count as "texts".
        const std::string kind = !type                             ? "none"
                                 : Ask<IDataTypeTextTable>(type.Get()) ? "texts"
                                 : Ask<IDataTypeSimple>(type.Get())    ? "simple"
                                                                       : "other";
        EXPECT_EQ(kind, c.kind) << Narrow(c.name);
    }
}

// A negative response that several services of a load name is one object, held by each of them:
// what is written through one service shows through the other.
TEST_F(UdsEcuLayers, AResponseSharedByServicesIsOneObject) {
    const ComPtr<IService> a = Service(u"BV_DemoEcu", u"BV_DemoEcu.DS_ExtendedSession");
    const ComPtr<IService> b = Service(u"BV_DemoEcu", u"BV_DemoEcu.DS_ReadVin");
    ASSERT_TRUE(a && b);
    for (const ULONG index : {1u, 2u}) {  // the layer's own negative response, then the global one
        SCOPED_TRACE(index);
        const ComPtr<IResponse> ra = Response(a.Get(), index), rb = Response(b.Get(), index);
        ASSERT_TRUE(ra && rb);
        // Equal addresses, not just equal IDs: both services hold the same response object.
        EXPECT_EQ(ra.Get(), rb.Get());
        const ComPtr<IParam> pa = FirstParam(ra.Get()), pb = FirstParam(rb.Get());
        ASSERT_TRUE(pa && pb);
        // The sharing reaches down to the parameters, so a parameter value set through one service
        // is seen through the other as well.
        EXPECT_EQ(pa.Get(), pb.Get());
    }
    const ComPtr<IResponse> ra = Response(a.Get(), 1), rb = Response(b.Get(), 1);
    // Written through service a and read through service b. The stamp starts at -1, so 42 can only
    // come from the shared object.
    ra->SetTimestamp(42);
    int64_t stamp = -1;
    rb->GetTimestamp(&stamp);
    EXPECT_EQ(stamp, 42);
    // The positive responses are each service's own.
    EXPECT_NE(Response(a.Get(), 0).Get(), Response(b.Get(), 0).Get());
}

// A layer loaded on its own keeps its parent references as placeholders with the parent's ID.
TEST_F(UdsEcuLayers, ParentOutsideTheContainerStaysAPlaceholder) {
    const CZovODXEcuVariant* model = database.Container()->GetEcuVariantByID(u"EV_DemoEcu_HW1").Get();
    ASSERT_NE(model, nullptr);
    ComPtr<CEcuVariant> layer = ComPtr<CEcuVariant>::Attach(CreateEcuVariantObject());
    // A fresh context, in which the base variant has not been loaded, so the parent reference has
    // no loaded layer to link to.
    COdxLoadContext context;
    IError* error = nullptr;
    // The context value is the address of the model seen as a CZovODXDiagLayer. The static_cast
    // has to come first, because reinterpret_cast does not adjust a pointer to a base class.
    layer->LoadFromOdx(model, reinterpret_cast<ContextValue>(static_cast<const CZovODXDiagLayer*>(model)), &context,
                       &error, nullptr);
    ASSERT_EQ(error, nullptr);
    ComPtr<IDiagLayer> parent;
    ASSERT_EQ(layer->GetParentByIndex(0, parent.Out()), S_OK);
    // The placeholder answers as shared data although the layer it stands for is a base variant,
    // so a placeholder's kind says nothing about the real parent.
    ASSERT_TRUE(Ask<IEcuSharedData>(parent.Get()));
    EXPECT_EQ(Id(parent.Get()), "BV_DemoEcu");
    // Starts at 99 so that the 0 expected below is known to be written: a placeholder has an ID
    // but no services.
    ULONG services = 99;
    parent->GetServiceCount(&services);
    EXPECT_EQ(services, 0u);
}

// A parent reference that names no layer (the reader leaves it empty for the numeric id 0) gives no
// parent at all: there is no layer whose ID a placeholder could carry.
TEST(LayerLoad, AParentReferenceWithoutALayerGivesNoParent) {
    CZovODXBaseVariant model;
    CZovODXDiagLayer::OwnedList<CZovODXParentRef> refs;
    refs.AddTail(Zov::Pointer::CPtrOwn<CZovODXParentRef>(new CZovODXParentRef()));
    ZovODXModelTestAccess::SetParentRefs(model, refs);
    // Checks the starting point: the model does count one parent reference, and that reference
    // leads to no layer. Otherwise the zero parents below could come from an empty list.
    ASSERT_EQ(model.GetParentRefCount(), 1u);
    ASSERT_FALSE(model.GetParentRefIdByIndex(0)->GetParent());

    ComPtr<CBaseVariant> layer = ComPtr<CBaseVariant>::Attach(CreateBaseVariantObject());
    COdxLoadContext context;
    IError* error = nullptr;
    bool dependent = false;
    layer->LoadFromOdx(&model, reinterpret_cast<ContextValue>(static_cast<const CZovODXDiagLayer*>(&model)), &context,
                       &error, &dependent);
    ASSERT_EQ(error, nullptr);
    // Starts at 9, so the 0 must come from the layer. The model counts one reference but the
    // loaded layer counts no parent, so the two counts may differ.
    ULONG parents = 9;
    layer->GetParentCount(&parents);
    EXPECT_EQ(parents, 0u);
}

// A service of the model without request and responses, with another service's communication
// parameters, marked as answered more than once.
class ComparamOnlyService : public CZovODXService {
  public:
    // Keeps a reference, not a copy: the service that lends its communication parameters must
    // outlive this object.
    explicit ComparamOnlyService(CZovODXService& comparamsOf) : m_comparamsOf(comparamsOf) {
        setID(u"SVC_ComparamsOnly");
        SetIsMultiple(true);
    }
    // The empty request and the two zero counts leave the communication parameters as the only
    // content a load can find.
    Zov::Pointer::CPtrUse<CZovODXRequest> GetRequest() override { return {}; }
    uint32_t GetPosResponseCount() override { return 0; }
    uint32_t GetNegResponseCount() override { return 0; }
    Zov::Pointer::CPtrUse<CZovODXComparamCollection> GetComparamCollection() override {
        return m_comparamsOf.GetComparamCollection();
    }

  private:
    CZovODXService& m_comparamsOf;
};

TEST_F(UdsEcuLayers, ServiceWithoutRequestHoldsItsCommunicationParametersInAStructureOfItsId) {
    CZovODXBaseVariant* layer = database.Container()->GetBaseVariantByID(u"BV_DemoEcu").Get();
    ASSERT_NE(layer, nullptr);
    // The database's first service lends its communication parameters; it belongs to the loaded
    // database, which outlives the local model below.
    CZovODXService* withComparams = layer->GetServiceByIndex(0).Get();
    ASSERT_NE(withComparams, nullptr);
    ComparamOnlyService model(*withComparams);
    COdxLoadContext context;
    IError* error = nullptr;
    // The model goes in twice: typed, as the source to load from, and as a bare address, which is
    // its key in the load context.
    ComPtr<CServiceConfigured> service = ComPtr<CServiceConfigured>::Attach(CreateFromOdx<CServiceConfigured>(
        static_cast<const CZovODXService*>(&model), &model, reinterpret_cast<ContextValue>(layer), &context, false,
        false, false, &error, nullptr, &CreateServiceConfiguredObject, nullptr));
    ASSERT_EQ(error, nullptr);
    ComPtr<IParamStruct> request;
    service->GetParamRequest(request.Out());
    ASSERT_TRUE(request);
    // With no request in the model there is no request ID to take, so the structure made for the
    // communication parameters gets the service's ID.
    EXPECT_EQ(Id(request.Get()), "SVC_ComparamsOnly");
    ULONG count = 0;
    request->GetParamCount(&count);
    // Ten communication parameters and none of the request's own, so the one at index 0 is already
    // an IParamCom.
    EXPECT_EQ(count, 10u);
    ComPtr<IParam> first;
    request->GetParamByIndex(0, first.Out());
    EXPECT_TRUE(Ask<IParamCom>(first.Get()));
    VARIANT_BOOL multi = 0;
    service->GetIsMultiResponse(&multi);
    // Comes from SetIsMultiple(true) in the model's constructor.
    EXPECT_EQ(multi, 1);
    EServiceType type{};
    service->GetType(&type);
    // The type is E_SERVICE_TRX even though the model has neither request nor responses.
    EXPECT_EQ(type, E_SERVICE_TRX);
}

TEST_F(UdsEcuLayers, LoadWithoutSourceIsErrorSeven) {
    ComPtr<CDiagLayerContainer> empty = ComPtr<CDiagLayerContainer>::Attach(CreateDiagLayerContainerObject());
    IError* error = nullptr;
    bool dependent = false;
    // The call itself answers S_OK; the failure is reported only through the error object. A
    // caller that looks at the result code alone would miss it.
    EXPECT_EQ(empty->LoadFromOdx(nullptr, 0, nullptr, &error, &dependent), S_OK);
    ASSERT_NE(error, nullptr);
    EErrorCode code{};
    error->GetErrorCode(&code);
    EXPECT_EQ(code, E_ODX_LOAD_NO_SOURCE);
    // The error came through a raw pointer, so this reference is the caller's to give back.
    error->Release();
}

}  // namespace
