// The compile rules of the parameter kinds the shared database does not hold in its requests
// (tables selected by a key value, fields, multiplexers) and of DTC responses, against a small
// database built from objects.
#include <Zov_DC/OdxFileCompiler.h>
#include <Zov_DC/ParamDtc.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "CompilerSupport.h"

using namespace Zov::DC;
using namespace DcTest;

namespace {

// A changeable value of a text-table type (so only its texts are valid).
ComPtr<IParam> Typed(const std::string& name, const std::string& value,
                     std::initializer_list<std::string> texts, const std::string& id = "",
                     bool mandatory = false) {
    // Nothing here checks the start value against the texts, so a test can build a parameter whose
    // own value is invalid, such as Mode with "auto" over the texts on and off.
    auto param = Made<IParamValue>(CreateParamValueObject());
    param->SetShortName(Bstr(Wide(name)).Get());
    param->SetID(Bstr(Wide(id)).Get());
    param->SetValue(Bstr(Wide(value)).Get());
    param->SetChangeable(1);
    param->SetMandatory(mandatory ? 1 : 0);
    param->SetDataType(ComPtr<IDataType>(TextTable(texts).Get()).Get());
    return ComPtr<IParam>(param.Get());
}

// The key matters on the database side, where a given key value is matched with it. Rows of the
// input pass an empty key and are told apart by their short name, as in the cases below that name
// Row2 with the key "".
ComPtr<IParam> RowParam(const std::string& name, const std::string& key,
                   std::initializer_list<ComPtr<IParam>> params) {
    auto row = Members<IParamTableRow>(CreateParamTableRowObject(), name, params);
    row->SetKey(Bstr(Wide(key)).Get());
    return ComPtr<IParam>(row.Get());
}

// keyId holds the ID of the key parameter, not its short name: the database passes TK_Id for the
// parameter called Id. Input tables leave it empty and are still resolved.
ComPtr<IParam> Table(const std::string& name, const std::string& keyId,
                     std::initializer_list<ComPtr<IParam>> rows) {
    auto table = Made<IParamTable>(CreateParamTableObject());
    table->SetShortName(Bstr(Wide(name)).Get());
    table->SetTableKeyID(Bstr(Wide(keyId)).Get());
    for (const ComPtr<IParam>& row : rows) table->AddParamTableRow(Ask<IParamTableRow>(row.Get()).Get());
    return ComPtr<IParam>(table.Get());
}

ComPtr<IParam> Field(const std::string& name,
                     std::initializer_list<std::initializer_list<ComPtr<IParam>>> items) {
    auto field = Made<IParamField>(CreateParamFieldObject());
    field->SetShortName(Bstr(Wide(name)).Get());
    for (const auto& params : items)
        field->AddFieldItem(Members<IParamFieldItem>(CreateParamFieldItemObject(), "Item", params).Get());
    return ComPtr<IParam>(field.Get());
}

// The display code serves as the short name too, so a dump still shows which code an entry is once
// its display code and text have been taken out.
ComPtr<IParam> Dtcs(std::initializer_list<std::pair<std::string, std::string>> codes) {
    auto dtcs = Made<IParamDTCDesc>(CreateParamDTCDescObject());
    dtcs->SetShortName(Bstr(u"Dtcs").Get());
    for (const auto& [display, text] : codes) {
        auto dtc = Made<IParamDTC>(CreateParamDTCObject());
        dtc->SetShortName(Bstr(Wide(display)).Get());
        dtc->SetDisplayTroubleCode(Bstr(Wide(display)).Get());
        dtc->SetText(Bstr(Wide(text)).Get());
        dtcs->AddParamDTC(dtc.Get());
    }
    return ComPtr<IParam>(dtcs.Get());
}

// The database: a table selected by the key parameter "Id" (ID "TK_Id"), a service holding only
// that table, a field, a multiplexer in a request, and a response with trouble codes.
ComPtr<IDiagLayerContainer> Database() {
    auto data = [] {
        return Table("Data", "TK_Id",
                     {RowParam("Row1", "1", {Typed("Speed", "slow", {"slow", "fast"})}),
                      RowParam("Row2", "2", {Typed("Gain", "low", {"low", "high"})})});
    };
    auto dtcService = Service("DS_Dtc", Struct("RQ", {}));
    auto response = Made<IResponse>(CreateResponsePosObject());
    response->SetID(Bstr(u"PR_Dtc").Get());
    response->SetParamResponse(
        Struct("PR", {Dtcs({{"P0100", "Air flow"}, {"U0100", "Lost communication"}})}).Get());
    dtcService->AddResponse(response.Get());
    auto mux = Made<IParamMuxDesc>(CreateParamMuxDescObject());
    mux->SetShortName(Bstr(u"Selector").Get());

    auto container = Made<IDiagLayerContainer>(CreateDiagLayerContainerObject());
    // Id accepts 1, 2 and 3 while Data has rows for 1 and 2, so 3 is a valid value that selects
    // nothing. DS_TableOnly has the table without its key parameter, so its key must be given by
    // another service. Mode holds a value that its own texts do not contain. Timeout has no data
    // type to limit its value.
    container->AddDiagLayer(
        Layer({Service("DS_Table", Struct("RQ", {Typed("Id", "", {"1", "2", "3"}, "TK_Id", true), data()})),
               Service("DS_TableOnly", Struct("RQ", {data()})),
               Service("DS_Field", Struct("RQ", {Field("Items", {{Typed("X", "a", {"a", "b"})}})})),
               Service("DS_Mux", Struct("RQ", {ComPtr<IParam>(mux.Get())})),
               Service("DS_Untyped", Struct("RQ", {Value("Timeout", "50")})),
               Service("DS_BadDefault", Struct("RQ", {Typed("Mode", "auto", {"on", "off"})})), dtcService})
            .Get());
    return container;
}

struct Compiled {
    ComPtr<IDiagLayer> out, errors;
    ComPtr<IDataTypeTextTable> texts;
    std::string error;

    std::string Request(const std::string& id) const {
        ComPtr<IService> service;
        out->GetServiceByID(Bstr(Wide(id)).Get(), service.Out());
        ComPtr<IParamStruct> request;
        if (service) service->GetParamRequest(request.Out());
        return !service ? "not compiled\n" : request ? DumpParam(request.Get()) : "none\n";
    }
};

// A compile as on a new compiler object: no value given before.
Compiled Compile(const ComPtr<IDiagLayerContainer>& db, std::initializer_list<ComPtr<IService>> services) {
    Compiled r;
    IError* error = nullptr;
    // Fresh for each call, so no key value leaks from one case into the next. Within the call the
    // services share it, which lets one service select the table rows of another.
    GivenValues given;
    std::u16string failure;
    CompileLayer(db, u"/odx/db.odx", given, Layer(services).Get(), r.out.Out(), r.errors.Out(), r.texts.Out(),
                 &error, &failure);
    r.error = FailureText(error, failure);
    if (error) error->Release();
    return r;
}

// The compiled key parameter looks like the input's one: the database's Id has the ID TK_Id, is
// mandatory and has a text table, yet the dump reads [], mand=0 and type=none.
const std::string kKey = "  Value Id [] value=2 ch=1 mand=0 unit= type=none\n";

TEST(OdxServiceCompiler, TableRowIsTheOneTheGivenKeySelects) {
    const ComPtr<IDiagLayerContainer> db = Database();
    struct Case {
        const char* name;
        ComPtr<IParamStruct> request;
        std::string compiled;  // the request, or the error text
    };
    // In the second case the input leaves the table out, so Gain stays at the database's low and
    // the result holds the key alone. In the last case the key 1 selects Row1, so a value for Row2
    // is refused although Row2 exists.
    const Case cases[] = {
        {"row of the key, changed value kept",
         Struct("RQ", {Value("Id", "2"), Table("Data", "", {RowParam("Row2", "", {Value("Gain", "high")})})}),
         "Struct RQ []\n" + kKey +
             "  Table Data [] keyId=\n    Row Row2 [] key=\n      Value Gain [] value=high ch=1 mand=0 unit= "
             "type=none\n"},
        {"row of the key with every value as the database's", Struct("RQ", {Value("Id", "2")}),
         "Struct RQ []\n" + kKey},
        {"key parameter not given", Struct("RQ", {}),
         "10: parameter \"Id\" of service \"DS_Table\" needs a value"},
        {"key that selects no row", Struct("RQ", {Value("Id", "3")}),
         "10: no row of table parameter \"Data\" of service \"DS_Table\" has the key \"3\""},
        {"value of another row",
         Struct("RQ", {Value("Id", "1"), Table("Data", "", {RowParam("Row2", "", {Value("Gain", "high")})})}),
         "10: row \"Row2\" of table parameter \"Data\" of service \"DS_Table\" is not the row of the key "
         "\"1\""},
    };
    for (const Case& c : cases) {
        const Compiled r = Compile(db, {Service("DS_Table", c.request)});
        EXPECT_EQ(r.error == "no error" ? r.Request("DS_Table") : r.error, c.compiled) << c.name;
    }
}

TEST(OdxServiceCompiler, GivenKeyValuesSelectRowsForTheRestOfTheCompile) {
    const ComPtr<IDiagLayerContainer> db = Database();
    // DS_TableOnly has no Id parameter, so on its own it could not tell which row is meant. The
    // first service gives 1 for Id, the table's key ID TK_Id leads to that value, and Row1 is
    // selected. Speed then changes from slow to fast and is kept in the result.
    const Compiled together = Compile(
        db, {Service("DS_Table", Struct("RQ", {Value("Id", "1")})),
             Service("DS_TableOnly",
                     Struct("RQ", {Table("Data", "", {RowParam("Row1", "", {Value("Speed", "fast")})})}))});
    EXPECT_EQ(together.error, "no error");
    EXPECT_EQ(together.Request("DS_TableOnly"),
              "Struct RQ []\n  Table Data [] keyId=\n    Row Row1 [] key=\n      Value Speed [] value=fast "
              "ch=1 mand=0 unit= type=none\n");
}

TEST(OdxServiceCompiler, FieldItemsKeepEveryValidValueAndRequestsRefuseResponseKinds) {
    const ComPtr<IDiagLayerContainer> db = Database();
    // The database's field has one item with X at "a"; the input has two. Both come out, even the
    // first, whose value equals the database's. Leaving an unchanged item out would shift the
    // index of those after it.
    const Compiled field = Compile(
        db, {Service("DS_Field", Struct("RQ", {Field("Items", {{Value("X", "a")}, {Value("X", "b")}})}))});
    EXPECT_EQ(field.error, "no error");
    EXPECT_EQ(field.Request("DS_Field"),
              "Struct RQ []\n  Field Items []\n"
              "    Item Item [] index=0\n      Value X [] value=a ch=1 mand=0 unit= type=none\n"
              "    Item Item [] index=1\n      Value X [] value=b ch=1 mand=0 unit= type=none\n");
    // The texts of a kept text-table value.
    EXPECT_EQ(Texts(field.texts.Get()), (std::vector<std::string>{"a", "b"}));
    // A parameter without a data type refuses no value; one with a data type is judged by it, its
    // database's own value too.
    EXPECT_EQ(Compile(db, {Service("DS_Untyped", Struct("RQ", {Value("Timeout", "50")}))}).error, "no error");
    const Compiled untyped = Compile(db, {Service("DS_Untyped", Struct("RQ", {Value("Timeout", "60")}))});
    EXPECT_EQ(untyped.error, "no error");
    EXPECT_EQ(untyped.Request("DS_Untyped"), "Struct RQ []\n  Value Timeout [] value=60 ch=1 mand=0 unit= type=none\n");

    struct Case {
        ComPtr<IService> service;
        std::string error;
    };
    // One invalid item is enough to fail the service, even with a valid one before it. The
    // multiplexer case gives an empty request, so the refusal comes from what the database's
    // request holds and not from the input.
    const Case failures[] = {
        {Service("DS_Field", Struct("RQ", {Field("Items", {{Value("X", "a")}, {Value("X", "c")}})})),
         "10: value \"c\" is not valid for parameter \"X\" of service \"DS_Field\""},
        {Service("DS_BadDefault", Struct("RQ", {Value("Mode", "auto")})),
         "10: value \"auto\" is not valid for parameter \"Mode\" of service \"DS_BadDefault\""},
        {Service("DS_Mux", Struct("RQ", {})),
         "10: multiplexer \"Selector\" of service \"DS_Mux\" belongs in responses only"},
    };
    for (const Case& c : failures) {
        const Compiled r = Compile(db, {c.service});
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(ServiceIds(r.out.Get()), std::vector<std::string>{});
    }
}

TEST(OdxServiceCompiler, ResponsesCompiledAgainstThemselvesAreKeptWithTheirTroubleCodeTexts) {
    // The input names the service and its net, 3, but gives no request and lists no response. The
    // response in the result is thus the database's own, kept without the input asking for it.
    const Compiled r = Compile(Database(), {Service("DS_Dtc", nullptr, {}, 3)});
    EXPECT_EQ(r.error, "no error");
    ComPtr<IService> service;
    r.out->GetServiceByIndex(0, service.Out());
    EXPECT_EQ(DumpCompiled(service.Get()), "service DS_Dtc net=3 odx=/odx|db.odx\npos PR_Dtc\n");
    ComPtr<IResponse> response;
    service->GetResponseByIndex(0, response.Out());
    ComPtr<IParamStruct> params;
    response->GetParamResponse(params.Out());
    // The database sets a display code and a text for each trouble code, but the compiled response
    // shows both empty. They turn up in the text table instead, the text ahead of the display
    // code, one trouble code after the other.
    EXPECT_EQ(DumpParam(params.Get()),
              "Struct PR []\n  DTCs Dtcs []\n    DTC P0100 [] code=0 display= text= level=0\n"
              "    DTC U0100 [] code=0 display= text= level=0\n");
    EXPECT_EQ(Texts(r.texts.Get()),
              (std::vector<std::string>{"Air flow", "P0100", "Lost communication", "U0100"}));
}

TEST(OdxServiceCompiler, FileNamesSplitAtEitherSeparator) {
    const ComPtr<IDiagLayerContainer> db = Database();
    // Path rules that know the forward slash alone would leave C:\odx\db.odx in one piece. The
    // separator at the split belongs to neither part, and a bare name such as db.odx gives an
    // empty path.
    for (const auto& [name, path, file] :
         {std::tuple{u"C:\\odx\\db.odx", "C:\\odx", "db.odx"},
          std::tuple{u"/srv/odx/db.odx", "/srv/odx", "db.odx"}, std::tuple{u"db.odx", "", "db.odx"}}) {
        ComPtr<IDiagLayer> out, errors;
        ComPtr<IDataTypeTextTable> texts;
        IError* error = nullptr;
        GivenValues given;
        CompileLayer(db, name, given, Layer({Service("DS_Dtc", nullptr)}).Get(), out.Out(), errors.Out(),
                     texts.Out(), &error);
        ASSERT_EQ(error, nullptr);
        ComPtr<IService> service;
        out->GetServiceByIndex(0, service.Out());
        auto configured = Ask<IServiceConfigured>(service.Get());
        EXPECT_EQ(Text<IServiceConfigured>(configured.Get(), &IServiceConfigured::GetOdxPath), path);
        EXPECT_EQ(Text<IServiceConfigured>(configured.Get(), &IServiceConfigured::GetOdxFileName), file);
    }
}

// The compiler object over the built database (a load would need an ODX document of it).
class BuiltCompiler : public COdxFileCompiler {
  public:
    // Container and file name change together under the base class's lock, so they stay a matching
    // pair for whoever takes it. Values given in earlier compiles are left alone. The hook of a
    // later test calls this from inside a running compile, on the same thread, so a plain mutex
    // held for the whole compile would deadlock here.
    void Use(ComPtr<IDiagLayerContainer> container, std::u16string fileName = u"/odx/db.odx") {
        std::lock_guard guard(m_lock);
        m_state.container = std::move(container);
        m_state.fileName = std::move(fileName);
    }
};

struct CompileResult {
    ComPtr<IDiagLayer> out;
    std::string error;
};

CompileResult CompileOn(COdxFileCompiler& compiler, std::initializer_list<ComPtr<IService>> services) {
    CompileResult r;
    ComPtr<IDiagLayer> errors;
    ComPtr<IDataTypeTextTable> texts;
    IError* error = nullptr;
    // Compile returns S_OK for a failed compile too, and the outcome is in the error object. So
    // this check also holds in the tests that expect an error.
    EXPECT_EQ(compiler.Compile(Layer(services).Get(), r.out.Out(), errors.Out(), texts.Out(), &error), S_OK);
    r.error = ErrorText(error);
    if (error) error->Release();
    return r;
}

ComPtr<IService> KeyService(const std::string& key) {
    return Service("DS_Table", Struct("RQ", {Value("Id", key)}));
}

// The request has no key parameter, so the outcome depends on the key value the compiler object
// already holds: Row1 passes after 1, Row2 after 2.
ComPtr<IService> TableOnlyService(const std::string& row, const std::string& name, const std::string& value) {
    return Service("DS_TableOnly",
                   Struct("RQ", {Table("Data", "", {RowParam(row, "", {Value(name, value)})})}));
}

// A value given in one compile selects table rows in the later compiles on the same object, until
// a later compile gives another value; a load leaves the values alone, another object has its own.
TEST(OdxServiceCompiler, GivenKeyValuesSelectRowsInLaterCompilesOnTheSameObject) {
    auto compiler = ComPtr<BuiltCompiler>::Attach(ComObject<BuiltCompiler>::CreatePlain());
    compiler->Use(Database());
    // The object's error carries its code alone.
    const std::string noKey = "10: ";
    EXPECT_EQ(CompileOn(*compiler.Get(), {TableOnlyService("Row1", "Speed", "fast")}).error, noKey);

    EXPECT_EQ(CompileOn(*compiler.Get(), {KeyService("1")}).error, "no error");
    CompileResult later = CompileOn(*compiler.Get(), {TableOnlyService("Row1", "Speed", "fast")});
    EXPECT_EQ(later.error, "no error");
    EXPECT_EQ(ServiceIds(later.out.Get()), std::vector<std::string>{"DS_TableOnly"});

    // A new value replaces the old one.
    EXPECT_EQ(CompileOn(*compiler.Get(), {KeyService("2")}).error, "no error");
    EXPECT_EQ(CompileOn(*compiler.Get(), {TableOnlyService("Row2", "Gain", "high")}).error, "no error");
    // Row1 was accepted with the key 1 and fails now that 2 is held. The code is 10 as for a
    // missing key, so the two causes look alike at this interface.
    EXPECT_EQ(CompileOn(*compiler.Get(), {TableOnlyService("Row1", "Speed", "fast")}).error, "10: ");

    // Another database in the object keeps the values.
    compiler->Use(Database());
    // The value 2 must outlive both the failed compile before and the change of database.
    EXPECT_EQ(CompileOn(*compiler.Get(), {TableOnlyService("Row2", "Gain", "high")}).error, "no error");

    auto other = ComPtr<BuiltCompiler>::Attach(ComObject<BuiltCompiler>::CreatePlain());
    other->Use(Database());
    EXPECT_EQ(CompileOn(*other.Get(), {TableOnlyService("Row2", "Gain", "high")}).error, noKey);
}

// A service of the input that runs something the first time the compiler asks it for its net.
class HookedService : public CService {
  public:
    HRESULT GetNet(ULONG* p) override {
        // The hook is taken out before it runs, so it runs once even if the compiler asks for the
        // net again, and an empty hook afterwards proves that it was started.
        if (hook) std::exchange(hook, {})();
        return CService::GetNet(p);
    }
    std::function<void()> hook;
};

// A load while a compile runs does not reach that compile: every service of it names the database
// the compile started with (the other database has services of the same IDs).
TEST(OdxServiceCompiler, ALoadDuringACompileLeavesTheCompileOnItsDatabase) {
    auto compiler = ComPtr<BuiltCompiler>::Attach(ComObject<BuiltCompiler>::CreatePlain());
    compiler->Use(Database());
    auto first = ComPtr<HookedService>::Attach(ComObject<HookedService>::CreatePlain());
    first->SetID(Bstr(u"DS_Untyped").Get());
    // The new database is built the same way, so the same service IDs are found there as well; the
    // file name is what gives away which database a service came from.
    first->hook = [&] { compiler->Use(Database(), u"/elsewhere/next.odx"); };
    // The hooked service has to come first: the load then happens before DS_Dtc is compiled, and a
    // compiler that read its current state for each service would name /elsewhere and next.odx for
    // it.
    const CompileResult r =
        CompileOn(*compiler.Get(), {ComPtr<IService>(first.Get()), Service("DS_Dtc", Struct("RQ", {}))});
    ASSERT_EQ(r.error, "no error");
    std::vector<std::string> files;
    ULONG count = 0;
    r.out->GetServiceCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IService> service;
        r.out->GetServiceByIndex(i, service.Out());
        const ComPtr<IServiceConfigured> configured = Ask<IServiceConfigured>(service.Get());
        ASSERT_TRUE(configured);
        Bstr path, name;
        configured->GetOdxPath(path.Out());
        configured->GetOdxFileName(name.Out());
        files.push_back(Narrow(path.View()) + "|" + Narrow(name.View()));
    }
    EXPECT_EQ(files, (std::vector<std::string>{"/odx|db.odx", "/odx|db.odx"}));
    EXPECT_FALSE(first->hook);  // the load did happen meanwhile
}

// Compiles on one object run side by side: one keeps giving the key value while the others' tables
// are selected by it.
TEST(OdxServiceCompiler, ConcurrentCompilesOnOneObjectShareTheGivenValues) {
    auto compiler = ComPtr<BuiltCompiler>::Attach(ComObject<BuiltCompiler>::CreatePlain());
    compiler->Use(Database());
    // The key is given before the threads start, as the table threads may run ahead of the giving
    // one and would fail without it.
    ASSERT_EQ(CompileOn(*compiler.Get(), {KeyService("1")}).error, "no error");
    // Each thread writes to a string of its own and stops at its first error, so the strings need
    // no lock as long as they are read after the joins.
    auto run = [&](bool givesKey, std::string* failure) {
        for (int i = 0; i < 20 && failure->empty(); ++i) {
            // The giver repeats the same value, 1, so Row1 stays the right row; a different key
            // would make the other threads fail by timing alone.
            const ComPtr<IService> service = givesKey ? KeyService("1") : TableOnlyService("Row1", "Speed", "fast");
            const std::string error = CompileOn(*compiler.Get(), {service}).error;
            if (error != "no error") *failure = error;
        }
    };
    std::string giver, first, second;
    std::thread a(run, true, &giver);
    std::thread b(run, false, &first);
    std::thread c(run, false, &second);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(giver, "");
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "");
}

}  // namespace
