// The ODX compiler on the shared UDS ECU database (base variant, two ECU variants, protocol):
// every service compiled against itself, the same from the binary container, client-made
// services with given values (each failure with its message), Verify and the required files.
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <Zov_DC/Module.h>
#include <Zov_DC/OdxFileCompiler.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "CompilerSupport.h"
#include "OdxFileSupport.h"

using namespace Zov::DC;
using namespace DcTest;

namespace {

const std::string kDtcService = "BV_DemoEcu.DS_ReadDtcByStatusMask";
// The texts of the protocol's global negative response, which every service answers with.
const std::vector<std::string> kNegativeTexts = {
    "serviceNotSupported",  "subFunctionNotSupported", "incorrectMessageLengthOrInvalidFormat",
    "conditionsNotCorrect", "requestOutOfRange",       "requestCorrectlyReceivedResponsePending"};

// The first list is taken by value, so the caller's list stays as it is. The order is kept: first
// a, then b.
std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Works on a private copy of the database, so a test can store files beside it without touching
// the shared data. The compiler starts with nothing loaded; a test that needs the database calls
// LoadFixture first. The folder is declared before the compiler and so outlives it.
class OdxCompiler : public ::testing::Test {
  protected:
    void SetUp() override { CopyDatabase(folder); }

    // LoadFile of `path`; the error text or "no error".
    std::string Load(const fs::path& path) {
        // LoadFile is expected to answer S_OK in any case, so success or failure is read from the
        // error object. Its text is taken before the release.
        IError* error = nullptr;
        EXPECT_EQ(compiler->LoadFile(Bstr(U16(path)).Get(), &error), S_OK);
        const std::string text = ErrorText(error);
        if (error) error->Release();
        return text;
    }
    std::string LoadFixture() { return Load(folder.Path() / "DemoEcu.odx"); }

    // Everything one compile hands out. Services that compiled are in `out`, failed ones in
    // `errors`; `texts` are those the compiled responses can carry.
    struct Result {
        ComPtr<IDiagLayer> out, errors;
        ComPtr<IDataTypeTextTable> texts;
        std::string error;
    };
    Result Compile(IDiagLayer* in) {
        Result r;
        IError* error = nullptr;
        // As with loading, the call answers S_OK even when services fail; the outcome is in the
        // error object, turned into text before it is released.
        EXPECT_EQ(compiler->Compile(in, r.out.Out(), r.errors.Out(), r.texts.Out(), &error), S_OK);
        r.error = ErrorText(error);
        if (error) error->Release();
        return r;
    }
    // The same compile of the loaded database by the layer compile, which also tells what failed
    // first (the object's error carries its code alone).
    std::string FirstFailure(IDiagLayer* in) {
        // The container and the file name are taken from the compiler, so this run sees the same
        // database as Compile. It has to follow a successful load.
        ComPtr<IDiagLayerContainer> container;
        compiler->GetDiagLayerContainer(container.Out());
        Bstr fileName;
        compiler->GetFileName(fileName.Out());
        GivenValues given;
        ComPtr<IDiagLayer> out, errors;
        ComPtr<IDataTypeTextTable> texts;
        IError* error = nullptr;
        std::u16string failure;
        // The last slot receives the message that the error object lacks. Where Compile gives just
        // "10: ", this gives for example "10: service \"BV_DemoEcu.DS_Missing\" is not in the
        // database".
        CompileLayer(container, fileName.Str(), given, in, out.Out(), errors.Out(), texts.Out(), &error, &failure);
        const std::string text = FailureText(error, failure);
        if (error) error->Release();
        return text;
    }

    // Every service of every layer of the loaded database, each once (the first layer's object).
    ComPtr<IDiagLayer> DatabaseServices() {
        ComPtr<IDiagLayerContainer> container;
        compiler->GetDiagLayerContainer(container.Out());
        ComPtr<IDiagLayer> all = Layer({});
        std::vector<std::string> seen;
        ULONG layers = 0;
        container->GetDiagLayerCount(&layers);
        for (ULONG i = 0; i < layers; ++i) {
            ComPtr<IDiagLayer> layer;
            container->GetDiagLayerByIndex(i, layer.Out());
            ULONG n = 0;
            layer->GetServiceCount(&n);
            for (ULONG k = 0; k < n; ++k) {
                ComPtr<IService> service;
                layer->GetServiceByIndex(k, service.Out());
                const std::string id = Text<IElementID>(service.Get(), &IElementID::GetID);
                // A service that several layers list is taken once. Without this the input would
                // hold duplicate IDs, and lookups by ID would no longer tell the entries apart.
                if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
                seen.push_back(id);
                all->AddService(service.Get());
            }
        }
        return all;
    }

    TempFolder folder;
    ComPtr<COdxFileCompiler> compiler = ComPtr<COdxFileCompiler>::Attach(CreateOdxFileCompilerObject());
};

// The database's own services compile to configured services without a request (every value
// equals the database's), keep their responses, name the database file and collect every text
// the responses can carry; the binary container of the same database compiles the same.
TEST_F(OdxCompiler, EveryServiceOfTheDatabaseCompilesAgainstItselfFromXmlAndFromTheBinaryContainer) {
    ASSERT_EQ(LoadFixture(), "no error");
    const ComPtr<IDiagLayer> input = DatabaseServices();
    const Result xml = Compile(input.Get());
    EXPECT_EQ(xml.error, "no error");
    // Starts at 1 so that 0 failed services must have been written by the call.
    ULONG failed = 1;
    xml.errors->GetServiceCount(&failed);
    EXPECT_EQ(failed, 0u);
    // The IDs are compared as lists, so the output has to keep the order of the input too.
    EXPECT_EQ(ServiceIds(xml.out.Get()), ServiceIds(input.Get()));
    EXPECT_GE(ServiceIds(input.Get()).size(), 7u);  // six of the base variant, one of an ECU variant

    // Folder and file name are joined by a bar. The folder is the temporary copy, so the text has
    // to be built at run time.
    const std::string prefix =
        "service " + kDtcService + " net=0 odx=" + folder.Path().string() + "|DemoEcu.odx\n";
    ComPtr<IService> dtc;
    xml.out->GetServiceByID(Bstr(Wide(kDtcService)).Get(), dtc.Out());
    // No request line stands between the prefix and the responses: a request whose values all
    // equal the database's is dropped from the compiled service.
    EXPECT_EQ(DumpCompiled(dtc.Get()), prefix +
                                           "pos BV_DemoEcu.PR_ReadDtcByStatusMask\n"
                                           "neg BV_DemoEcu.NR_General\n"
                                           "neg PR_UDSOnCAN.GNR_General\n");
    // Checks only that these texts are present; the table may hold more, such as those of the
    // negative responses.
    for (const char* text :
         {"Default", "Programming", "Extended", "Passed", "Failed", "P0100", "U0100",
          "Mass or volume air flow circuit", "Lost communication with engine control module"}) {
        const std::vector<std::string> texts = Texts(xml.texts.Get());
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }

    // The reader's store of the same database, loaded by the compiler and compiled the same.
    CZovODXFile reader;
    // Here 0 means success, for loading and for storing. The binary file lands beside the XML one
    // in the temporary folder.
    ASSERT_EQ(reader.Load(U16(folder.Path() / "DemoEcu.odx"), u"", false), 0u);
    ASSERT_EQ(reader.StoreBinary(U16(folder.Path() / "DemoEcu.bodx"), {}), 0u);
    ASSERT_EQ(Load(folder.Path() / "DemoEcu.bodx"), "no error");
    // The input still consists of the objects from the XML load, which live on through this layer.
    // Services are looked up in the database by ID, so they compile against the binary container
    // as well.
    const Result binary = Compile(input.Get());
    EXPECT_EQ(binary.error, "no error");
    EXPECT_EQ(ServiceIds(binary.out.Get()), ServiceIds(xml.out.Get()));
    EXPECT_EQ(Texts(binary.texts.Get()), Texts(xml.texts.Get()));
    for (const std::string& id : ServiceIds(xml.out.Get())) {
        ComPtr<IService> a, b;
        xml.out->GetServiceByID(Bstr(Wide(id)).Get(), a.Out());
        binary.out->GetServiceByID(Bstr(Wide(id)).Get(), b.Out());
        std::string fromBinary = DumpCompiled(b.Get());
        // The two dumps may differ in the file name alone, so it is exchanged before comparing. 12
        // is the length of "DemoEcu.bodx". The assert has to come first, because a replace at npos
        // would throw.
        const size_t at = fromBinary.find("DemoEcu.bodx");
        ASSERT_NE(at, std::string::npos);
        fromBinary.replace(at, 12, "DemoEcu.odx");
        EXPECT_EQ(fromBinary, DumpCompiled(a.Get()));
    }
}

// Client-made services: what compiles and the request it keeps, or the error layer and the
// message of the first failure.
struct ServiceCase {
    const char* name;
    // The service made for the case carries this ID; the compiler finds the database's service by
    // it.
    std::string serviceId;
    std::vector<std::pair<std::string, std::string>> values;  // request parameters given
    std::vector<std::string> responses;  // IDs, each with a structure naming `responseParam` when given
    // When empty, the listed responses are made without any structure, which is a failure of its
    // own.
    std::string responseParam;
    // Decides which output layer must hold the service and how `request` is read.
    bool compiles;
    std::string request;  // the compiled request, or the error text
};

// What Compile itself reports for failed services: the code 10 with no text after the colon. The
// full messages below begin with it.
const std::string kFailed = "10: ";

TEST_F(OdxCompiler, ClientServicesCompileOrFailWithTheirMessage) {
    ASSERT_EQ(LoadFixture(), "no error");
    // A given value is kept only where it differs from the database. 255 equals the mask's value
    // there, so the request is "none"; 9 differs and is kept. SID_RQ is fixed: giving 25 is
    // accepted and left out, giving 26 fails. The mask takes 255 but not 256. An expected text
    // begins with "10: " where the service must fail.
    const ServiceCase cases[] = {
        {"DefaultValueIsLeftOut", kDtcService, {{"DtcStatusMask", "255"}}, {}, "", true, "none\n"},
        {"ChangedValueIsKept",
         kDtcService,
         {{"DtcStatusMask", "9"}, {"SID_RQ", "25"}},
         {},
         "",
         true,
         "Struct BV_DemoEcu.RQ_ReadDtcByStatusMask []\n"
         "  Value DtcStatusMask [] value=9 ch=1 mand=0 unit= type=none\n"},
        {"ResponseWithoutItsParameters",
         "BV_DemoEcu.DS_ReadVin",
         {},
         {"BV_DemoEcu.PR_ReadVin"},
         "",
         false,
         "10: response \"BV_DemoEcu.PR_ReadVin\" of service \"BV_DemoEcu.DS_ReadVin\" has no parameters"},
        {"ResponseWithItsParameter",
         "BV_DemoEcu.DS_ReadVin",
         {},
         {"BV_DemoEcu.PR_ReadVin"},
         "Vin",
         true,
         "none\n"},
        {"ResponseParameterTheDatabaseLacks",
         "BV_DemoEcu.DS_ReadVin",
         {},
         {"BV_DemoEcu.PR_ReadVin"},
         "Odometer",
         false,
         "10: service \"BV_DemoEcu.DS_ReadVin\" has no parameter \"Odometer\""},
        {"ValueOutOfRange",
         kDtcService,
         {{"DtcStatusMask", "256"}},
         {},
         "",
         false,
         kFailed + "value \"256\" is not valid for parameter \"DtcStatusMask\" of service \"" + kDtcService +
             "\""},
        // Past the double's range a value is infinite, not 0 (which the mask's range holds).
        {"ValueBeyondTheNumberRange",
         kDtcService,
         {{"DtcStatusMask", "1e400"}},
         {},
         "",
         false,
         kFailed + "value \"1e400\" is not valid for parameter \"DtcStatusMask\" of service \"" + kDtcService +
             "\""},
        {"ValueNotANumber",
         kDtcService,
         {{"DtcStatusMask", "high"}},
         {},
         "",
         false,
         kFailed + "value \"high\" is not valid for parameter \"DtcStatusMask\" of service \"" + kDtcService +
             "\""},
        {"FixedValueChanged",
         kDtcService,
         {{"SID_RQ", "26"}},
         {},
         "",
         false,
         kFailed + "parameter \"SID_RQ\" of service \"" + kDtcService +
             "\" is fixed to \"25\", given \"26\""},
        {"ParameterTheDatabaseLacks",
         kDtcService,
         {{"Severity", "1"}},
         {},
         "",
         false,
         kFailed + "service \"" + kDtcService + "\" has no parameter \"Severity\""},
        {"UnknownService",
         "BV_DemoEcu.DS_Missing",
         {},
         {},
         "",
         false,
         "10: service \"BV_DemoEcu.DS_Missing\" is not in the database"},
        {"UnknownResponse",
         "BV_DemoEcu.DS_ReadVin",
         {},
         {"BV_DemoEcu.PR_Missing"},
         "",
         false,
         "10: service \"BV_DemoEcu.DS_ReadVin\" has no response \"BV_DemoEcu.PR_Missing\""}};
    for (const ServiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IParamStruct> request = Struct("RQ", {});
        for (const auto& [name, value] : c.values) request->AddParam(Value(name, value).Get());
        // The last argument is the net, 2. The database's own services compile with net 0, so the
        // 2 checked below can only come from the client's service.
        ComPtr<IService> service = Service(c.serviceId, request, {}, 2);
        for (const std::string& id : c.responses) {
            auto response = Made<IResponse>(CreateResponsePosObject());
            response->SetID(Bstr(Wide(id)).Get());
            // An empty value is enough here: the structure only has to name a parameter that the
            // database's response has.
            if (!c.responseParam.empty())
                response->SetParamResponse(Struct("PR", {Value(c.responseParam, "")}).Get());
            service->AddResponse(response.Get());
        }
        // One service per compile, so index 0 of the chosen layer is the service of the case and
        // no other service can supply the first failure.
        const Result r = Compile(Layer({service}).Get());
        ComPtr<IService> compiled;
        (c.compiles ? r.out : r.errors)->GetServiceByIndex(0, compiled.Out());
        ASSERT_TRUE(compiled);
        if (!c.compiles) {
            // Compile gives only the code. The message is read from a second compile of the same
            // service, which must fail in the same way.
            EXPECT_EQ(r.error, kFailed);
            EXPECT_EQ(FirstFailure(Layer({service}).Get()), c.request);
            EXPECT_EQ(Texts(r.texts.Get()),
                      std::vector<std::string>{});  // a failed service's texts are dropped
            continue;
        }
        EXPECT_EQ(r.error, "no error");
        ComPtr<IParamStruct> params;
        compiled->GetParamRequest(params.Out());
        // An empty pointer means that nothing differs from the database; the cases write that as
        // "none".
        EXPECT_EQ(params ? DumpParam(params.Get()) : "none\n", c.request);
        ULONG net = 0, responses = 0;
        compiled->GetNet(&net);
        compiled->GetResponseCount(&responses);
        EXPECT_EQ(net, 2u);
        // Checked only for cases that name responses; for the others the count is left open.
        if (!c.responses.empty()) {
            EXPECT_EQ(responses, c.responses.size());
        }
    }
}

TEST_F(OdxCompiler, FailedServicesGoToTheErrorLayerAndTheFirstFailureIsReported) {
    ASSERT_EQ(LoadFixture(), "no error");
    // The failures stand first and last with a good service between them, so the result shows that
    // a failure does not stop the run. The two fail for different reasons: an unknown ID, and 999
    // outside the mask's range.
    const ComPtr<IDiagLayer> input =
        Layer({Service("BV_DemoEcu.DS_Missing", nullptr), Service("BV_DemoEcu.DS_ReadVin", nullptr),
               Service(kDtcService, Struct("RQ", {Value("DtcStatusMask", "999")}))});
    const Result r = Compile(input.Get());
    EXPECT_EQ(r.error, kFailed);
    // The first failure in input order is reported; the later one for 999 is not mentioned.
    EXPECT_EQ(FirstFailure(input.Get()), "10: service \"BV_DemoEcu.DS_Missing\" is not in the database");
    EXPECT_EQ(ServiceIds(r.out.Get()), std::vector<std::string>{"BV_DemoEcu.DS_ReadVin"});
    // The error layer keeps the input order as well.
    EXPECT_EQ(ServiceIds(r.errors.Get()), (std::vector<std::string>{"BV_DemoEcu.DS_Missing", kDtcService}));
    // The unknown service is only its ID.
    ComPtr<IService> unknown;
    r.errors->GetServiceByIndex(0, unknown.Out());
    // Net 0, an empty folder and file name and no responses: with no service in the database there
    // was nothing to fill these from.
    EXPECT_EQ(DumpCompiled(unknown.Get()), "service BV_DemoEcu.DS_Missing net=0 odx=|\n");
}

TEST_F(OdxCompiler, NothingLoadedIsErrorSevenAndLeavesTheOutputsAlone) {
    ComPtr<IDiagLayer> input = Layer({Service(kDtcService, nullptr)});
    // Marker addresses, only compared and never dereferenced. Raw pointers are used because a
    // smart pointer would try to release them at the end of the test. With nothing loaded, Compile
    // must not even set its outputs to null.
    IDiagLayer* out = reinterpret_cast<IDiagLayer*>(0x1);
    IDiagLayer* errors = reinterpret_cast<IDiagLayer*>(0x2);
    IDataTypeTextTable* texts = reinterpret_cast<IDataTypeTextTable*>(0x3);
    IError* error = nullptr;
    EXPECT_EQ(compiler->Compile(input.Get(), &out, &errors, &texts, &error), S_OK);
    EXPECT_EQ(ErrorText(error), "7: ");
    error->Release();
    EXPECT_EQ(out, reinterpret_cast<IDiagLayer*>(0x1));
    EXPECT_EQ(errors, reinterpret_cast<IDiagLayer*>(0x2));
    EXPECT_EQ(texts, reinterpret_cast<IDataTypeTextTable*>(0x3));

    // Verify puts every expected text into the Error table and keeps error 7.
    ComPtr<IDiagLayer> vOut, vErrors;
    ComPtr<IDataTypeTextTable> known, fresh, wrong;
    error = nullptr;
    // Unlike Compile, Verify does write an output here. Nothing was compiled, so neither expected
    // text was produced and both count as wrong, while the known and fresh tables stay empty
    // pointers. The error remains 7 rather than the 11 that wrong texts give otherwise.
    EXPECT_EQ(compiler->Verify(input.Get(), vOut.Out(), vErrors.Out(), TextTable({"Passed", "Failed"}).Get(),
                               known.Out(), fresh.Out(), wrong.Out(), &error),
              S_OK);
    EXPECT_EQ(ErrorText(error), "7: ");
    error->Release();
    EXPECT_FALSE(known);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(Texts(wrong.Get()), (std::vector<std::string>{"Passed", "Failed"}));
}

TEST_F(OdxCompiler, VerifySortsTheExpectedTextsByWhatTheCompileProduced) {
    ASSERT_EQ(LoadFixture(), "no error");
    // No values are given, so the texts depend on the database's responses alone: "Passed" and
    // "Failed", then the negative ones.
    const ComPtr<IDiagLayer> input = Layer({Service("BV_DemoEcu.DS_StartSelfTest", nullptr)});
    struct Case {
        std::vector<std::string> expected, known, fresh, wrong;
        std::string error;
    };
    // Known is expected and produced, fresh is produced but not expected, wrong is expected but
    // not produced. In the second case "Failed" is known, "Passed" is fresh, and "passed" is wrong
    // because upper and lower case count; a wrong text raises error 11. Fresh texts alone, as in
    // the first case, are no error.
    const Case cases[] = {
        {{}, {}, Plus({"Passed", "Failed"}, kNegativeTexts), {}, "no error"},
        {{"Failed", "passed", "Aborted"},
         {"Failed"},
         Plus({"Passed"}, kNegativeTexts),
         {"passed", "Aborted"},
         "11: "},
        {Plus({"Passed", "Failed"}, kNegativeTexts),
         Plus({"Passed", "Failed"}, kNegativeTexts),
         {},
         {},
         "no error"},
    };
    for (const Case& c : cases) {
        auto expected = Made<IDataTypeTextTable>(CreateDataTypeTextTableObject());
        for (const std::string& text : c.expected) expected->AddText(Bstr(Wide(text)).Get(), VARIANT_TRUE);
        ComPtr<IDiagLayer> out, errors;
        ComPtr<IDataTypeTextTable> known, fresh, wrong;
        IError* error = nullptr;
        EXPECT_EQ(compiler->Verify(input.Get(), out.Out(), errors.Out(), expected.Get(), known.Out(),
                                   fresh.Out(), wrong.Out(), &error),
                  S_OK);
        EXPECT_EQ(ErrorText(error), c.error);
        if (error) error->Release();
        // The service compiles in each case: wrong texts concern the expectation and do not move
        // it to the error layer.
        EXPECT_EQ(ServiceIds(out.Get()), std::vector<std::string>{"BV_DemoEcu.DS_StartSelfTest"});
        // An empty table is handed out as none.
        EXPECT_EQ(bool(known), !c.known.empty());
        EXPECT_EQ(bool(fresh), !c.fresh.empty());
        EXPECT_EQ(bool(wrong), !c.wrong.empty());
        // Texts gives an empty list for a null table, so these comparisons also hold where no
        // table was handed out.
        EXPECT_EQ(Texts(known.Get()), c.known);
        EXPECT_EQ(Texts(fresh.Get()), c.fresh);
        EXPECT_EQ(Texts(wrong.Get()), c.wrong);
    }
}

TEST_F(OdxCompiler, RequiredFilesAreTheDatabaseThenWhatItsLoadNeeded) {
    ULONG count = 0;
    // Before a load the count is already 1: the place of the database file is reserved, and its
    // entry is an empty text rather than a null pointer.
    EXPECT_EQ(compiler->GetRequiredFileCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    Bstr first;
    EXPECT_EQ(compiler->GetRequiredFileByIndex(0, first.Out()), S_OK);
    EXPECT_NE(first.Get(), nullptr);
    EXPECT_EQ(first.Length(), 0u);

    ASSERT_EQ(LoadFixture(), "no error");
    const std::vector<std::u16string> list = compiler->RequiredFiles();
    compiler->GetRequiredFileCount(&count);
    // Index 0 is the database itself, which RequiredFiles leaves out; hence one more than the
    // list's size.
    ASSERT_EQ(count, list.size() + 1);
    // The schema beside the database counts as a file the load needed.
    EXPECT_NE(std::find(list.begin(), list.end(), U16(folder.Path() / "c.xsd")), list.end());
    compiler->GetRequiredFileByIndex(0, first.Out());
    EXPECT_EQ(first.Str(), U16(folder.Path() / "DemoEcu.odx"));
    for (ULONG i = 1; i < count; ++i) {
        Bstr entry;
        compiler->GetRequiredFileByIndex(i, entry.Out());
        // The database takes index 0, so entry i is element i - 1 of the list: entry 1 is list[0].
        EXPECT_EQ(entry.Str(), list[i - 1]);
    }
    // Leaves an old, already freed address in the slot. The call must overwrite it with null and
    // must not free it, since that would be a second free of the same string.
    BSTR past = SysAllocString(u"stale");
    SysFreeString(past);
    EXPECT_EQ(compiler->GetRequiredFileByIndex(count, &past), S_OK);
    EXPECT_EQ(past, nullptr);
}

TEST_F(OdxCompiler, NullArgumentsAreRefused) {
    ComPtr<IDiagLayer> layer = Layer({}), out, errors;
    ComPtr<IDataTypeTextTable> table = TextTable({}), t1, t2, t3;
    IError* error = nullptr;
    // Each call leaves out one argument. Nothing is loaded here, and a complete call would answer
    // S_OK with error 7, so E_POINTER also shows that the arguments are checked before the loaded
    // state.
    EXPECT_EQ(compiler->Compile(nullptr, out.Out(), errors.Out(), t1.Out(), &error), E_POINTER);
    EXPECT_EQ(compiler->Compile(layer.Get(), nullptr, errors.Out(), t1.Out(), &error), E_POINTER);
    EXPECT_EQ(compiler->Compile(layer.Get(), out.Out(), nullptr, t1.Out(), &error), E_POINTER);
    EXPECT_EQ(compiler->Compile(layer.Get(), out.Out(), errors.Out(), nullptr, &error), E_POINTER);
    EXPECT_EQ(compiler->Compile(layer.Get(), out.Out(), errors.Out(), t1.Out(), nullptr), E_POINTER);
    IDataTypeTextTable** slots[] = {t1.Out(), t2.Out(), t3.Out()};
    // Each round puts null into one of the eight arguments and fills the other seven, so a missing
    // check shows up under its own number.
    for (int hole = 0; hole < 8; ++hole) {
        EXPECT_EQ(compiler->Verify(hole == 0 ? nullptr : layer.Get(), hole == 1 ? nullptr : out.Out(),
                                   hole == 2 ? nullptr : errors.Out(), hole == 3 ? nullptr : table.Get(),
                                   hole == 4 ? nullptr : slots[0], hole == 5 ? nullptr : slots[1],
                                   hole == 6 ? nullptr : slots[2], hole == 7 ? nullptr : &error),
                  E_POINTER)
            << hole;
    }
    // A refused call makes no error object, neither for Compile nor for Verify; the result code is
    // the only report.
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(compiler->GetRequiredFileCount(nullptr), E_POINTER);
    EXPECT_EQ(compiler->GetRequiredFileByIndex(0, nullptr), E_POINTER);
}

// The class object makes the compiler; an automation client reaches it by name.
TEST(OdxCompilerClass, MadeByItsClassObjectAndCalledByName) {
    ComPtr<IClassFactory> factory;
    // The class ID is how COM clients find the compiler, so it has to stay the same for them.
    ASSERT_EQ(DllGetClassObject(MakeGuid("BDC43D39-26A1-45B4-AA9A-2C0121F7F1B5"), IClassFactory::iid,
                                reinterpret_cast<void**>(factory.Out())),
              S_OK);
    ComPtr<IDispatch> object;
    // The null first argument means that the object is not part of an outer one. Asking for
    // IDispatch at once takes the path of a client that knows only names.
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, reinterpret_cast<void**>(object.Out())), S_OK);
    EXPECT_TRUE(Ask<IOdxFile>(object.Get()));
    OLECHAR* names[] = {const_cast<OLECHAR*>(u"GetRequiredFileCount")};
    DISPID id = 0;
    ASSERT_EQ(object->GetIDsOfNames(IUnknown::iid, names, 1, 0, &id), S_OK);
    // The number is part of the interface: a client may keep it and call Invoke without asking for
    // the name again.
    EXPECT_EQ(id, 2003);
    DISPPARAMS none;
    Variant count;
    // The method's out parameter is not passed as an argument; an automation call gets it back as
    // the result, here an unsigned 32-bit number. It is 1 because a compiler with nothing loaded
    // still counts the database's own entry.
    ASSERT_EQ(object->Invoke(id, IUnknown::iid, 0, DISPATCH_METHOD, &none, &count, nullptr, nullptr), S_OK);
    EXPECT_EQ(count.vt, VT_UI4);
    EXPECT_EQ(count.ulVal, 1u);
}

}  // namespace
