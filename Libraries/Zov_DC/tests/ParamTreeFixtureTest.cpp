// The parameter trees of the shared UDS ECU database's services, compared field by field.
#include "OdxTestDatabase.h"
#include "ParamTreeDump.h"

#include <Zov_DC/ParamStruct.h>

#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXPosResponse.h>
#include <ZovKVTOdxReader/ZovODXRequest.h>
#include <ZovKVTOdxReader/ZovODXResponse.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <gtest/gtest.h>

#include <cstdio>

using namespace Zov::DC;
using namespace DcTest;

namespace {

// The test data folder is supplied by the build as a macro, so the tests do not depend on the
// working directory.
const std::filesystem::path kUdsEcuFile = std::filesystem::path(ZOV_ODX_TEST_DATA) / "uds-ecu" / "DemoEcu.odx";

// The tree of one request or response, loaded as a service loads it.
std::string Tree(const CZovODXElementId& element, const CZovODXParamContainer& params, const CZovODXDiagLayer* layer,
                 COdxLoadContext& context, bool textTableMapping) {
    // A request or response is no structure in the model, so this wrapper presents its element and
    // its parameters as one for the loader.
    ParamsAsStructure structure(element, params);
    IError* error = nullptr;
    ComPtr<CParamStruct> root = ComPtr<CParamStruct>::Attach(CreateFromOdx<CParamStruct>(
        // Keyed by the model's own element: the wrapper lives on the stack only for this load.
        static_cast<const CZovODXStructure*>(&structure), &params, reinterpret_cast<ContextValue>(layer), &context,
        textTableMapping, false, false, &error, nullptr, &CreateParamStructObject, nullptr));
    std::string out = DumpParam(root.Get());
    // An error is appended to the text and not asserted, so an unexpected one breaks the
    // comparison and its code shows in the output. The error object comes with a reference that is
    // released here.
    if (error) {
        EErrorCode code{};
        error->GetErrorCode(&code);
        out += "error " + std::to_string(code) + "\n";
        error->Release();
    }
    return out;
}

// Googletest builds a new fixture for every test, so each one loads the database again and starts
// with an empty load context. No object made by one test can be reused by another.
class UdsEcuTrees : public ::testing::Test {
  protected:
    void SetUp() override {
        // These checks sit in SetUp because a fatal failure here skips the test body, which goes
        // on to use layer without testing it.
        ASSERT_EQ(database.LoadCode(), 0u);
        ASSERT_NE(database.Container(), nullptr);
        layer = database.Container()->GetBaseVariantByID(u"BV_DemoEcu").Get();
        ASSERT_NE(layer, nullptr);
    }
    // The first service with exactly this short name wins. The pointer is borrowed and is used
    // only while the fixture's database exists.
    CZovODXService* Service(std::u16string_view shortName) {
        for (uint32_t i = 0; i < layer->GetServiceCount(); ++i) {
            CZovODXService* service = layer->GetServiceByIndex(i).Get();
            if (service && service->GetShortName() == shortName) return service;
        }
        return nullptr;
    }
    std::string Request(std::u16string_view service) {
        CZovODXService* s = Service(service);
        // The helpers answer with a short text in place of a tree, so a missing service or request
        // shows as a readable mismatch and not as a crash.
        if (!s || !s->GetRequest()) return "no request";
        // The request is passed twice because it plays two parts: it is the element that supplies
        // the names and the container that supplies the parameters.
        return Tree(*s->GetRequest().Get(), *s->GetRequest().Get(), layer, context, false);
    }
    std::string Response(std::u16string_view service, bool mapping, bool negative = false) {
        CZovODXService* s = Service(service);
        if (!s) return "no service";
        // Only the first response of either kind is looked at; negative selects which list it
        // comes from.
        CZovODXResponse* r = negative ? s->GetNegResponseByIndex(0).Get() : s->GetPosResponseByIndex(0).Get();
        if (!r) return "no response";
        return Tree(*r, *r, layer, context, mapping);
    }

    // Members are destroyed in reverse order, so the context goes before the database whose
    // elements it was loaded with.
    OdxTestDatabase database{kUdsEcuFile};
    CZovODXBaseVariant* layer = nullptr;
    COdxLoadContext context;
};

TEST_F(UdsEcuTrees, RequestOfConstantsAndAValueWithDefault) {
    // Values are decimal: 25 is service 0x19 and 255 is mask 0xFF. The two constants have ch=0 and
    // no data type. The mask can be changed but is not mandatory, since it already has a value.
    EXPECT_EQ(Request(u"ReadDtcByStatusMask"),
              "Struct RQ_ReadDtcByStatusMask [BV_DemoEcu.RQ_ReadDtcByStatusMask]\n"
              "  Value SID_RQ [] value=25 ch=0 mand=0 unit= type=none\n"
              "  Value ReportType [] value=2 ch=0 mand=0 unit= type=none\n"
              "  Value DtcStatusMask [] value=255 ch=1 mand=0 unit= type=simple(1,8)\n");
}

TEST_F(UdsEcuTrees, ResponseWithStructureUnitAndTextTable) {
    // 98 is 0x62, the request's 0x22 plus 0x40. EcuStatus carries the id of STRUCT_EcuStatus,
    // while its values have empty ids. Values the response has yet to deliver are empty and, where
    // changeable, mandatory.
    EXPECT_EQ(Response(u"ReadEcuStatus", false),
              "Struct PR_ReadEcuStatus [BV_DemoEcu.PR_ReadEcuStatus]\n"
              "  Value SID_PR [] value=98 ch=0 mand=0 unit= type=none\n"
              "  Value DataIdentifier [] value= ch=0 mand=0 unit= type=none\n"
              "  Struct EcuStatus [BV_DemoEcu.STRUCT_EcuStatus]\n"
              "    Value SupplyVoltage [] value= ch=1 mand=1 unit=V type=simple(2,16)\n"
              "    Value ActiveSession [] value= ch=1 mand=1 unit= type=texts(Default,Programming,Extended)\n");
}

TEST_F(UdsEcuTrees, MappingModeListsTextAndCodedViewsDownTheTree) {
    // With mapping on, a parameter with a text table is listed twice: first with the suffix and
    // the texts, then under its plain name with the coded type. ActiveSession becomes such a pair
    // inside the nested structure, while SupplyVoltage has no text table and stays single.
    EXPECT_EQ(Response(u"ReadEcuStatus", true),
              "Struct PR_ReadEcuStatus [BV_DemoEcu.PR_ReadEcuStatus]\n"
              "  Value SID_PR [] value=98 ch=0 mand=0 unit= type=none\n"
              "  Value DataIdentifier [] value= ch=0 mand=0 unit= type=none\n"
              "  Struct EcuStatus [BV_DemoEcu.STRUCT_EcuStatus]\n"
              "    Value SupplyVoltage [] value= ch=1 mand=1 unit=V type=simple(2,16)\n"
              "    Value ActiveSession__Mappings__ [] value= ch=1 mand=1 unit= type=texts(Default,Programming,Extended)\n"
              "    Value ActiveSession [] value= ch=1 mand=1 unit= type=simple(1,8)\n");
    // The same doubling applies to a parameter directly below the root, so the mode is not tied to
    // nested structures. 113 is 0x71.
    EXPECT_EQ(Response(u"StartSelfTest", true),
              "Struct PR_StartSelfTest [BV_DemoEcu.PR_StartSelfTest]\n"
              "  Value SID_PR [] value=113 ch=0 mand=0 unit= type=none\n"
              "  Value RoutineControlType [] value= ch=0 mand=0 unit= type=none\n"
              "  Value SelfTestResult__Mappings__ [] value= ch=1 mand=1 unit= type=texts(Passed,Failed)\n"
              "  Value SelfTestResult [] value= ch=1 mand=1 unit= type=simple(1,8)\n");
}

TEST_F(UdsEcuTrees, FieldOfStructuresWithDtcs) {
    // Before any data arrives the field already shows one item, at index 0, as the pattern of its
    // records. The codes are decimal: P0100 is 0x010000, or 65536, and U0100 is 0xC10000, or
    // 12648448. The DTC list holds both codes the data object defines.
    EXPECT_EQ(Response(u"ReadDtcByStatusMask", false),
              "Struct PR_ReadDtcByStatusMask [BV_DemoEcu.PR_ReadDtcByStatusMask]\n"
              "  Value SID_PR [] value=89 ch=0 mand=0 unit= type=none\n"
              "  Value ReportType [] value= ch=0 mand=0 unit= type=none\n"
              "  Value DtcStatusAvailabilityMask [] value= ch=1 mand=1 unit= type=simple(1,8)\n"
              "  Field DtcRecords [BV_DemoEcu.FIELD_DtcRecords]\n"
              "    Item DtcRecord [BV_DemoEcu.STRUCT_DtcRecord] index=0\n"
              "      DTCs Dtc [BV_DemoEcu.DOP_Dtc]\n"
              "        DTC P0100 [BV_DemoEcu.DTC_P0100] code=65536 display=P0100 text=Mass or volume air flow circuit level=2\n"
              "        DTC U0100 [BV_DemoEcu.DTC_U0100] code=12648448 display=U0100 text=Lost communication with engine "
              "control module level=1\n"
              "      Value StatusOfDtc [] value= ch=1 mand=1 unit= type=simple(1,8)\n");
}

TEST_F(UdsEcuTrees, DopNamedByShortNameIsFoundInTheLayerAndMarksTheLoad) {
    CZovODXResponse* negative = Service(u"ReadVin")->GetNegResponseByIndex(0).Get();
    ASSERT_NE(negative, nullptr);
    ParamsAsStructure structure(*negative, *negative);
    IError* error = nullptr;
    bool dependent = false;
    ComPtr<CParamStruct> root = ComPtr<CParamStruct>::Attach(CreateParamStructObject());
    // Loading is called directly on a new object, unlike in Tree, so that the dependent flag can
    // be read.
    root->LoadFromOdx(&structure, reinterpret_cast<ContextValue>(layer), &context, &error, &dependent);
    EXPECT_EQ(error, nullptr);
    // The flag has to be raised even though the load succeeds: finding a data object by short name
    // gives a result that holds for this layer.
    EXPECT_TRUE(dependent);
    EXPECT_EQ(DumpParam(root.Get()),
              "Struct NR_General [BV_DemoEcu.NR_General]\n"
              "  Value SID_NR [] value=127 ch=0 mand=0 unit= type=none\n"
              "  Value RequestServiceId [] value= ch=0 mand=0 unit= type=none\n"
              "  Value NRC [] value= ch=1 mand=1 unit= type=texts(serviceNotSupported,subFunctionNotSupported,"
              "incorrectMessageLengthOrInvalidFormat,conditionsNotCorrect,requestOutOfRange,"
              "requestCorrectlyReceivedResponsePending)\n");
}

// The context remembers what it has built. The test checks what identifies an entry: the model
// element together with the mapping mode.
TEST_F(UdsEcuTrees, OneParameterInOneModeIsOneObjectPerLoad) {
    CZovODXService* service = Service(u"ReadEcuStatus");
    CZovODXResponse* response = service->GetPosResponseByIndex(0).Get();
    ParamsAsStructure structure(*response, *response);
    auto load = [&](bool mapping) {
        IError* error = nullptr;
        // Each result is attached to its own ComPtr, so a reused object has to be returned with a
        // further reference; without it the second release would hit a destroyed object.
        return ComPtr<CParamStruct>::Attach(CreateFromOdx<CParamStruct>(
            static_cast<const CZovODXStructure*>(&structure), &structure, reinterpret_cast<ContextValue>(layer), &context,
            mapping, false, false, &error, nullptr, &CreateParamStructObject, nullptr));
    };
    ComPtr<CParamStruct> first = load(false);
    ComPtr<CParamStruct> again = load(false);
    ComPtr<CParamStruct> mapped = load(true);
    // Equal addresses show that the second load returned the first object instead of building an
    // equal one.
    EXPECT_EQ(first.Get(), again.Get());
    // The mode must separate the two: a shared object would show the mapped pairs to callers that
    // asked for the plain tree, or the reverse.
    EXPECT_NE(first.Get(), mapped.Get());
}

}  // namespace
