// Value checks on a small database of the server's own: strings whose coded type is narrower
// than their physical one, a scaled 16-bit number, the default text of a text table, and an ECU
// variant's inherited copy of a service.
#include <Zov_DC/OdxFileCompiler.h>
#include <gtest/gtest.h>


#include "CompilerSupport.h"
#include "OdxFileSupport.h"

using namespace Zov::DC;
using namespace DcTest;

namespace {

const fs::path kChecks = fs::path(ZOV_DC_TEST_DATA) / "ValueChecks.odx";
const std::string kWrite = "BV_Checks.DS_WriteSettings";

class ValueChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file(kChecks, folder.Path() / kChecks.filename());
        // The protocol layer and its comparam spec, from the shared database.
        CopyDatabase(folder, false);
        IError* error = nullptr;
        ASSERT_EQ(compiler->LoadFile(Bstr(U16(folder.Path() / kChecks.filename())).Get(), &error), S_OK);
        const std::string text = ErrorText(error);
        if (error) error->Release();
        ASSERT_EQ(text, "no error");
    }
    ComPtr<IDiagLayer> LayerOf(const std::u16string& id) {
        ComPtr<IDiagLayerContainer> container;
        compiler->GetDiagLayerContainer(container.Out());
        ULONG count = 0;
        container->GetDiagLayerCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            ComPtr<IDiagLayer> layer;
            container->GetDiagLayerByIndex(i, layer.Out());
            Bstr layerId;
            layer->GetID(layerId.Out());
            if (layerId.Str() == id) return layer;
        }
        return {};
    }
    ComPtr<IParamValue> Param(IService* service, bool request, const std::u16string& name) {
        ComPtr<IParamStruct> params;
        if (request) {
            service->GetParamRequest(params.Out());
        } else {
            ComPtr<IResponse> negative;
            service->GetResponseByIndex(1, negative.Out());
            if (negative) negative->GetParamResponse(params.Out());
        }
        ComPtr<IParam> param;
        if (params) params->GetParamByShortName(Bstr(name).Get(), param.Out());
        return param ? Ask<IParamValue>(param.Get()) : ComPtr<IParamValue>();
    }
    ComPtr<IParamValue> RequestParam(const std::u16string& name) {
        ComPtr<IService> service;
        LayerOf(u"BV_Checks")->GetServiceByID(Bstr(Wide(kWrite)).Get(), service.Out());
        return service ? Param(service.Get(), true, name) : ComPtr<IParamValue>();
    }
    static bool Valid(IParamValue* param, const std::u16string& text) {
        VARIANT_BOOL valid = VARIANT_FALSE;
        EXPECT_EQ(param->IsValid(Bstr(text).Get(), &valid), S_OK);
        return valid == VARIANT_TRUE;
    }
    // The request compiled with the one value given: the compiled value, or the error text.
    std::string CompileWith(const std::string& name, const std::string& value) {
        const ComPtr<IDiagLayer> input = Layer({Service(kWrite, Struct("RQ", {Value(name, value)}))});
        ComPtr<IDiagLayer> out, errors;
        ComPtr<IDataTypeTextTable> texts;
        IError* error = nullptr;
        EXPECT_EQ(compiler->Compile(input.Get(), out.Out(), errors.Out(), texts.Out(), &error), S_OK);
        const std::string text = ErrorText(error);
        if (error) {
            error->Release();
            return text;
        }
        ComPtr<IService> compiled;
        out->GetServiceByIndex(0, compiled.Out());
        ComPtr<IParamValue> param = compiled ? Param(compiled.Get(), true, Wide(name)) : ComPtr<IParamValue>();
        Bstr given;
        if (param) param->GetValue(given.Out());
        return Narrow(given.View());
    }

    TempFolder folder;
    ComPtr<COdxFileCompiler> compiler = ComPtr<COdxFileCompiler>::Attach(CreateOdxFileCompilerObject());
};

TEST_F(ValueChecks, TheCodedTypeDecidesHowManyCharactersFit) {
    struct Case {
        const char16_t* param;
        ULONG maxChars;
        std::vector<std::pair<std::u16string, bool>> texts;
    };
    // 64 bits: eight single-byte characters, four UCS-2 ones (the physical type is UCS-2 for both).
    for (const Case& c : {Case{u"EngineName", 8, {{u"ENGA0101", true}, {u"E", true}, {u"ENGA01012", false}}},
                          Case{u"ShortName", 4,
                               {{u"ENGA", true}, {u"EN\u20AC", true}, {u"ENGA0", false}}}}) {
        SCOPED_TRACE(Narrow(c.param));
        const ComPtr<IParamValue> param = RequestParam(c.param);
        ASSERT_TRUE(param);
        ComPtr<IDataType> type;
        param->GetDataType(type.Out());
        const ComPtr<IDataTypeSimple> simple = type ? Ask<IDataTypeSimple>(type.Get()) : ComPtr<IDataTypeSimple>();
        ASSERT_TRUE(simple);
        ULONG maxChars = 0;
        simple->GetMaxStringLength(&maxChars);
        EXPECT_EQ(maxChars, c.maxChars);
        for (const auto& [text, valid] : c.texts) EXPECT_EQ(Valid(param.Get(), text), valid) << Narrow(text);
    }
}

// The data type judges a number by its regions alone, not by what its coded type can carry.
TEST_F(ValueChecks, AScaledNumberIsJudgedByItsRegionsAlone) {
    // Physical = coded / 4 in 16 unsigned bits, a floating-point physical type without constraint.
    const ComPtr<IParamValue> pressure = RequestParam(u"Pressure");
    ASSERT_TRUE(pressure);
    for (const auto& [text, valid] : std::vector<std::pair<std::u16string, bool>>{{u"0", true},
                                                                                   {u"16383.75", true},
                                                                                   {u"16384", true},
                                                                                   {u"-0.25", true},
                                                                                   {u"x", false}})
        EXPECT_EQ(Valid(pressure.Get(), text), valid) << Narrow(text);
    EXPECT_EQ(CompileWith("Pressure", "16384"), "16384");
    EXPECT_EQ(CompileWith("EngineName", "ENGB0202"), "ENGB0202");
    EXPECT_EQ(CompileWith("EngineName", "ENGB02020"), "10: ");
}

// The texts of a text table are its scales' texts: the default text is none of them.
TEST_F(ValueChecks, ATextTablesDefaultTextIsNoneOfItsTexts) {
    ComPtr<IService> service;
    LayerOf(u"BV_Checks")->GetServiceByID(Bstr(Wide(kWrite)).Get(), service.Out());
    ASSERT_TRUE(service);
    const ComPtr<IParamValue> code = Param(service.Get(), false, u"Code");
    ASSERT_TRUE(code);
    ComPtr<IDataType> type;
    code->GetDataType(type.Out());
    const ComPtr<IDataTypeTextTable> table = type ? Ask<IDataTypeTextTable>(type.Get()) : ComPtr<IDataTypeTextTable>();
    ASSERT_TRUE(table);
    EXPECT_EQ(Texts(table.Get()), (std::vector<std::string>{"serviceNotSupported", "conditionsNotCorrect"}));
    EXPECT_TRUE(Valid(code.Get(), u"conditionsNotCorrect"));
    EXPECT_FALSE(Valid(code.Get(), u"unknownNRC"));
}

TEST_F(ValueChecks, AnInheritedCopyIsFoundByTheServiceItCopiesNotByItsOwnId) {
    const ComPtr<IDiagLayer> base = LayerOf(u"BV_Checks");
    const ComPtr<IDiagLayer> variant = LayerOf(u"EV_Checks_A");
    ASSERT_TRUE(base && variant);
    ComPtr<IService> original, copy;
    base->GetServiceByID(Bstr(Wide(kWrite)).Get(), original.Out());
    variant->GetServiceByIndex(0, copy.Out());
    ASSERT_TRUE(original && copy);
    ASSERT_NE(Text<IElementID>(copy.Get(), &IElementID::GetID), kWrite);  // the copy has an ID of its own

    for (const bool byOriginal : {true, false}) {
        IService* asked = byOriginal ? original.Get() : copy.Get();
        SCOPED_TRACE(Text<IElementID>(asked, &IElementID::GetID));
        ComPtr<IService> found;
        EXPECT_EQ(variant->GetInheritedService(asked, found.Out()), S_OK);
        EXPECT_EQ(found.Get(), byOriginal ? copy.Get() : nullptr);
        VARIANT_BOOL available = 7;
        EXPECT_EQ(variant->IsServiceAvailable(asked, &available), S_OK);
        EXPECT_EQ(available, byOriginal ? 1 : 0);
    }
    // The base variant answers for its own service only.
    ComPtr<IService> found;
    EXPECT_EQ(base->GetInheritedService(original.Get(), found.Out()), S_OK);
    EXPECT_EQ(found.Get(), original.Get());
    // A service a client adds is found by its ID, not as an inherited one.
    ComPtr<IService> added = Service("EV_Checks_A.DS_Added", nullptr);
    variant->AddService(added.Get());
    ComPtr<IService> none;
    EXPECT_EQ(variant->GetInheritedService(added.Get(), none.Out()), S_OK);
    EXPECT_FALSE(none);
}

}  // namespace
