// Multiplexers, tables, environment data, a field over an environment-data description and the
// error paths of loading, from a small ODX document of the server's own.
#include "OdxTestDatabase.h"
#include "ParamTreeDump.h"

#include <Zov_DC/ParamDtc.h>
#include <Zov_DC/ParamMux.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/ParamValue.h>

#include <ZovKVTOdxReader/Testing/ZovODXModelSetters.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDopBase.h>

#include <gtest/gtest.h>

#include <cstdio>

using namespace Zov::DC;
using namespace DcTest;

namespace {

const std::filesystem::path kKinds = std::filesystem::path(ZOV_DC_TEST_DATA) / "ParamKinds.odx";

// gtest builds a new fixture for each test, so each one loads the document afresh and starts with
// a new load context; within a test, the loads that are passed the context share it.
class ParamKinds : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(database.LoadCode(), 0u);
        layer = database.Container()->GetBaseVariantByID(u"BV_Kinds").Get();
        ASSERT_NE(layer, nullptr);
    }
    template <class T>
    const T* Dop(const std::u16string& shortName) {
        return dynamic_cast<const T*>(layer->GetDopBySN(shortName).Get());
    }
    // Loads a structure of the document; the error code or -1.
    ComPtr<CParamStruct> Structure(const std::u16string& shortName, int* errorCode = nullptr) {
        IError* error = nullptr;
        bool dependent = false;
        ComPtr<CParamStruct> s = ComPtr<CParamStruct>::Attach(CreateParamStructObject());
        s->LoadFromOdx(Dop<CZovODXStructure>(shortName), reinterpret_cast<ContextValue>(layer), &context, &error,
                       &dependent);
        // -1 stands for no error object, which keeps it apart from the codes. The structure is
        // returned in either case, so a test can also look at what was loaded before an error.
        if (errorCode) *errorCode = -1;
        if (error) {
            EErrorCode code{};
            error->GetErrorCode(&code);
            if (errorCode) *errorCode = code;
            error->Release();
        }
        return s;
    }

    // layer points into this database, and context is used in loads from it. Being declared first,
    // the database is destroyed last.
    OdxTestDatabase database{kKinds};
    CZovODXBaseVariant* layer = nullptr;
    COdxLoadContext context;
};

TEST_F(ParamKinds, TreeOfEveryKind) {
    int code = 0;
    // The two tables differ by their key parameter. AnyKey has no fixed value, so AnyRow lists all
    // three rows; OneKey is the constant 2, so OneRow lists the row Second alone. A limit not in
    // use prints as a dash: CaseB has no upper one, and D has neither. The field wraps the
    // environment data description in a single item, index 0, with the same blocks as the direct
    // member above it.
    EXPECT_EQ(DumpParam(Structure(u"Kinds", &code).Get()),
              "Struct Kinds [STRUCT_Kinds]\n"
              "  Mux Selector [MUX_Selector]\n"
              "    Case CaseA [] key=10..20\n"
              "      Value ValueA [] value= ch=1 mand=1 unit= type=simple(1,8)\n"
              "    Case CaseB [] key=20..-\n"
              "      Value ModeB [] value=On ch=0 mand=0 unit= type=texts(Off,On)\n"
              "    Case Empty [] key=5..5\n"
              "    Case D [] key=-..-\n"
              "      Value ModeB [] value=On ch=0 mand=0 unit= type=texts(Off,On)\n"
              "  Value AnyKey [PARAM_AnyKey] value= ch=1 mand=1 unit= type=simple(1,8)\n"
              "  Table AnyRow [] keyId=PARAM_AnyKey\n"
              "    Row First [ROW_First] key=1\n"
              "      Value ValueA [] value= ch=1 mand=1 unit= type=simple(1,8)\n"
              "    Row Second [ROW_Second] key=2\n"
              "      Value ModeB [] value=On ch=0 mand=0 unit= type=texts(Off,On)\n"
              "    Row Bare [ROW_Bare] key=3\n"
              "  Value OneKey [PARAM_OneKey] value=2 ch=0 mand=0 unit= type=simple(1,8)\n"
              "  Table OneRow [] keyId=PARAM_OneKey\n"
              "    Row Second [ROW_Second] key=2\n"
              "      Value ModeB [] value=On ch=0 mand=0 unit= type=texts(Off,On)\n"
              "  EnvDataDesc Snapshots [EDD_Snapshots]\n"
              "    EnvData Common [ED_Common] keys=\n"
              "      Value Mileage [] value= ch=1 mand=1 unit= type=simple(1,8)\n"
              "    EnvData Special [ED_Special] keys=17,42\n"
              "      Value Mode [] value= ch=1 mand=1 unit= type=texts(Off,On)\n"
              "  Field Records [FIELD_Records]\n"
              "    Item Snapshots [EDD_Snapshots] index=0\n"
              "      EnvDataDesc Snapshots [EDD_Snapshots]\n"
              "        EnvData Common [ED_Common] keys=\n"
              "          Value Mileage [] value= ch=1 mand=1 unit= type=simple(1,8)\n"
              "        EnvData Special [ED_Special] keys=17,42\n"
              "          Value Mode [] value= ch=1 mand=1 unit= type=texts(Off,On)\n");
    EXPECT_EQ(code, -1);
}

// A case's key keeps its limits' values and whether each is in use, not whether it was open: the
// key of CaseA [10 CLOSED, 20 OPEN] holds 20.
TEST_F(ParamKinds, CaseKeysTakeOpenLimitsAsClosed) {
    ComPtr<CParamStruct> root = Structure(u"Kinds");
    ComPtr<IParam> member;
    ASSERT_EQ(root->GetParamByShortName(Bstr(u"Selector").Get(), member.Out()), S_OK);
    auto mux = Ask<IParamMuxDesc>(member.Get());
    ASSERT_TRUE(mux);
    auto valid = [&](const char16_t* name, double value) {
        ComPtr<IParamMux> c;
        mux->GetParamMuxByShortName(Bstr(name).Get(), c.Out());
        ComPtr<IDataTypeRegion> key;
        c->GetKey(key.Out());
        VARIANT_BOOL result = VARIANT_FALSE;
        key->IsValid(value, &result);
        return result == VARIANT_TRUE;
    };
    EXPECT_TRUE(valid(u"CaseA", 10.0));
    EXPECT_TRUE(valid(u"CaseA", 19.5));
    EXPECT_TRUE(valid(u"CaseA", 20.0));  // the OPEN upper limit is in use like a closed one
    EXPECT_FALSE(valid(u"CaseA", 20.5));
    // 20 is accepted by CaseA and by CaseB, so a key value need not name one case; code that picks
    // a case by its key has to settle such an overlap itself.
    EXPECT_TRUE(valid(u"CaseB", 20.0));
    EXPECT_TRUE(valid(u"CaseB", 1e9));   // INFINITE upper limit is not in use
    EXPECT_TRUE(valid(u"D", -1.0));
    struct Bounds {
        double lower, upper;
        VARIANT_BOOL useLower, useUpper;
        bool operator==(const Bounds&) const = default;
    };
    auto bounds = [&](const char16_t* name) {
        ComPtr<IParamMux> c;
        mux->GetParamMuxByShortName(Bstr(name).Get(), c.Out());
        ComPtr<IDataTypeRegion> key;
        c->GetKey(key.Out());
        Bounds b{-1, -1, -1, -1};
        key->GetLimitLower(&b.lower);
        key->GetLimitUpper(&b.upper);
        key->GetUseLimitLower(&b.useLower);
        key->GetUseLimitUpper(&b.useUpper);
        return b;
    };
    EXPECT_EQ(bounds(u"CaseA"), (Bounds{10.0, 20.0, 1, 1}));  // flags stored as 1, not VARIANT_TRUE
    // The upper limit of CaseB reads 0 but means nothing, as its flag is off. Compare these flags
    // with zero and not with VARIANT_TRUE, which is -1 while they hold 1.
    EXPECT_EQ(bounds(u"CaseB"), (Bounds{20.0, 0.0, 1, 0}));

    ComPtr<IParamMux> caseA;
    mux->GetParamMuxByIndex(0, caseA.Out());
    ComPtr<IDataTypeRegion> before;
    caseA->GetKey(before.Out());
    // A null key must not cost the case its old one: it keeps the very same key object, which the
    // comparison of the two pointers below shows.
    EXPECT_EQ(caseA->SetKey(nullptr), E_POINTER);
    ComPtr<IDataTypeRegion> after;
    caseA->GetKey(after.Out());
    EXPECT_EQ(before.Get(), after.Get());
    EXPECT_EQ(caseA->GetKey(nullptr), E_POINTER);
}

TEST_F(ParamKinds, TableRowsByIndexNameAndKey) {
    ComPtr<CParamStruct> root = Structure(u"Kinds");
    ComPtr<IParam> member;
    root->GetParamByShortName(Bstr(u"AnyRow").Get(), member.Out());
    auto table = Ask<IParamTable>(member.Get());
    ASSERT_TRUE(table);
    ULONG count = 0;
    table->GetParamTableRowCount(&count);
    EXPECT_EQ(count, 3u);
    ComPtr<IParamTableRow> byKey, byName, past, unknown;
    table->GetParamTableRowByKey(Bstr(u"2").Get(), byKey.Out());
    table->GetParamTableRowByShortName(Bstr(u"Second").Get(), byName.Out());
    EXPECT_TRUE(byKey);
    EXPECT_EQ(byKey.Get(), byName.Get());
    // Three rows have the indexes 0 to 2, so 3 is just past the end. Like an unknown key, it gives
    // S_OK with a null row: callers must test the pointer, as the return code does not tell.
    EXPECT_EQ(table->GetParamTableRowByIndex(3, past.Out()), S_OK);
    EXPECT_FALSE(past);
    EXPECT_EQ(table->GetParamTableRowByKey(Bstr(u"9").Get(), unknown.Out()), S_OK);
    EXPECT_FALSE(unknown);

    // The key parameter of the table accepts exactly the rows' keys.
    ComPtr<IParam> keyParam;
    root->GetParamByShortName(Bstr(u"AnyKey").Get(), keyParam.Out());
    auto key = Ask<IParamValue>(keyParam.Get());
    ASSERT_TRUE(key);
    for (const auto& [text, expected] : {std::pair{u"1", VARIANT_TRUE}, {u"3", VARIANT_TRUE}, {u"4", VARIANT_FALSE}}) {
        // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so the comparison also proves that IsValid
        // wrote its result. 4 is refused because no row has that key, although the dump shows just
        // a simple type for this parameter.
        VARIANT_BOOL valid = 7;
        EXPECT_EQ(key->IsValid(Bstr(text).Get(), &valid), S_OK);
        EXPECT_EQ(valid, expected) << Narrow(text);
    }
}

TEST_F(ParamKinds, EnvironmentDataKeepsTheAllValueFlag) {
    const auto* description = Dop<CZovODXEnvDataDesc>(u"Snapshots");
    ASSERT_NE(description, nullptr);
    IError* error = nullptr;
    bool dependent = false;
    ComPtr<CParamEnvDataDesc> blocks = ComPtr<CParamEnvDataDesc>::Attach(CreateParamEnvDataDescObject());
    blocks->LoadFromOdx(description, reinterpret_cast<ContextValue>(layer), &context, &error, &dependent);
    ASSERT_EQ(error, nullptr);
    ComPtr<IParamEnvData> common, special;
    blocks->GetParamEnvDataByIndex(0, common.Out());
    blocks->GetParamEnvDataByIndex(1, special.Out());
    // The flag tells a block without keys from a keyed one: Common has it and zero keys, Special
    // lacks it and has the keys 17 and 42.
    EXPECT_TRUE(static_cast<CParamEnvData*>(common.Get())->AllValue());
    EXPECT_FALSE(static_cast<CParamEnvData*>(special.Get())->AllValue());
    ULONG keys = 9;
    common->GetKeyCount(&keys);
    EXPECT_EQ(keys, 0u);
    LONG key = -1;
    // Special has two keys, so index 2 is past the end. The call still returns S_OK and writes 0
    // over the -1, which looks like a real key 0; check the count first.
    EXPECT_EQ(special->GetKeyByIndex(2, &key), S_OK);
    EXPECT_EQ(key, 0);
    // 42 is already there. The key is added without a check for duplicates, so the count goes from
    // 2 to 3.
    special->AddKey(42);
    special->GetKeyCount(&keys);
    EXPECT_EQ(keys, 3u);
}

TEST_F(ParamKinds, MissingDopEndsTheStructureKeepingEarlierMembers) {
    int code = 0;
    ComPtr<CParamStruct> broken = Structure(u"Broken", &code);
    EXPECT_EQ(code, E_ODX_LOAD_OBJECT_NOT_FOUND);
    // The member whose object is missing ends the load, so the structure holds what came before
    // it. Callers that get an error must expect such a partly filled structure.
    EXPECT_EQ(DumpParam(broken.Get()),
              "Struct Broken [STRUCT_Broken]\n"
              "  Value Before [] value= ch=1 mand=1 unit= type=simple(1,8)\n");
    // The error object carries its code alone.
    IError* error = nullptr;
    bool dependent = false;
    ComPtr<CParamStruct> again = ComPtr<CParamStruct>::Attach(CreateParamStructObject());
    again->LoadFromOdx(Dop<CZovODXStructure>(u"Broken"), reinterpret_cast<ContextValue>(layer), &context, &error,
                       &dependent);
    ASSERT_NE(error, nullptr);
    Bstr info;
    error->GetExtendedInformation(info.Out());
    ULONG extended = 0;
    error->GetExtendedCode(&extended);
    error->Release();
    EXPECT_EQ(info.View(), u"");
    // The extended code is the error code moved to the top byte, with the lower 24 bits zero: a
    // code of 7 would read 0x07000000. The cast to ULONG comes first so that the shift is done on
    // an unsigned value.
    EXPECT_EQ(extended, ULONG(E_ODX_LOAD_OBJECT_NOT_FOUND) << 24);
}

// A description goes on after an error object: the case that failed is listed as far as it
// loaded, and each later one is listed as well, loading nothing while the error stands.
TEST_F(ParamKinds, DescriptionLoopGoesOnAfterAnError) {
    IError* error = nullptr;
    bool dependent = false;
    ComPtr<CParamMuxDesc> mux = ComPtr<CParamMuxDesc>::Attach(CreateParamMuxDescObject());
    mux->LoadFromOdx(Dop<CZovODXMux>(u"BrokenSelector"), reinterpret_cast<ContextValue>(layer), &context, &error,
                     &dependent);
    ASSERT_NE(error, nullptr);
    EErrorCode code{};
    error->GetErrorCode(&code);
    error->Release();
    EXPECT_EQ(code, E_ODX_LOAD_OBJECT_NOT_FOUND);
    // Good loaded in full. Bad keeps Before, the member ahead of the one that failed. The third
    // case was reached with the error already set, so it is listed without name, key or members.
    // The positions of the cases thus stay as in the description, though the entries from Bad on
    // are not complete.
    EXPECT_EQ(DumpParam(mux.Get()),
              "Mux BrokenSelector [MUX_Broken]\n"
              "  Case Good [] key=0..0\n"
              "    Value ValueA [] value= ch=1 mand=1 unit= type=simple(1,8)\n"
              "  Case Bad [] key=1..1\n"
              "    Value Before [] value= ch=1 mand=1 unit= type=simple(1,8)\n"
              "  Case  [] key=none\n");
}

TEST_F(ParamKinds, CodedViewOfATextTableConstant) {
    const CZovODXStructure* b = Dop<CZovODXStructure>(u"B");
    ASSERT_NE(b, nullptr);
    const CZovODXPositionableParam* modeB = b->GetParamByIndex(0)->GetPositionable();
    // The same constant is loaded twice. Without the coded view its type is the text table; with
    // it, the type is simple(1,8). No load context is passed here, so this load must work without
    // one.
    for (const bool coded : {false, true}) {
        IError* error = nullptr;
        ComPtr<CParamValue> value = ComPtr<CParamValue>::Attach(CreateFromOdx<CParamValue>(
            modeB, modeB, reinterpret_cast<ContextValue>(layer), nullptr, false, coded, false, &error, nullptr,
            &CreateParamValueObject, nullptr));
        ASSERT_EQ(error, nullptr);
        ComPtr<IDataType> type;
        value->GetDataType(type.Out());
        EXPECT_EQ(DataTypeText(type.Get()), coded ? "simple(1,8)" : "texts(Off,On)");
    }
}

TEST_F(ParamKinds, CommunicationParameterIsAValueParameterToo) {
    const CZovODXStructure* a = Dop<CZovODXStructure>(u"A");
    ASSERT_NE(a, nullptr);
    const auto* value = dynamic_cast<const CZovODXValue*>(a->GetParamByIndex(0).Get());
    ASSERT_NE(value, nullptr);
    IError* error = nullptr;
    // The source is an ordinary value parameter, yet the object made from it is a CParamCom and
    // dumps as Com. It must still answer for IParamValue, or code that handles value parameters
    // would pass it over.
    ComPtr<CParamCom> com = ComPtr<CParamCom>::Attach(CreateFromOdx<CParamCom>(
        value, value, reinterpret_cast<ContextValue>(layer), &context, false, false, false, &error, nullptr,
        &CreateParamComObject, nullptr));
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(DumpParam(com.Get()), "Com ValueA [] value= ch=1 mand=1 unit= type=simple(1,8)\n");
    EXPECT_TRUE(Ask<IParamValue>(com.Get()));
}

// Every parameter class reports a load without source as error 7 and returns S_OK.
template <class C, class Model>
int LoadWithoutSource(C* (*creator)()) {
    // -2 means the call itself did not return S_OK, -1 that no error object came, and anything
    // else is the code, so a mismatch tells which step went wrong.
    ComPtr<C> object = ComPtr<C>::Attach(creator());
    IError* error = nullptr;
    bool dependent = false;
    // The null pointer is given the model's type so that the overload of LoadFromOdx for that
    // model is the one called.
    if (object->LoadFromOdx(static_cast<const Model*>(nullptr), 0, nullptr, &error, &dependent) != S_OK) return -2;
    if (!error) return -1;
    EErrorCode code{};
    error->GetErrorCode(&code);
    error->Release();
    return code;
}

// A case's limit is in use only when it is OPEN or CLOSED: an INFINITE one, or one of an interval
// type the model does not know (as a binary container may carry), leaves its bound off.
TEST(ParamLoading, CaseKeysUseOnlyOpenAndClosedLimits) {
    // The type comes in as a plain number so that a value the enum does not name, 7, can be tested
    // too. The returned pointer owns the new limit.
    const auto limit = [](double value, int type) {
        auto* made = new ZovODXTesting::Limit();
        made->setLimit(value);
        made->setIntervalType(static_cast<enumIntervalType>(type));
        return Zov::Pointer::CPtrOwn<CZovODXLimit>(made);
    };
    struct Case {
        int type;
        VARIANT_BOOL inUse;
    };
    for (const Case& c : {Case{INTERVAL_OPEN, 1}, Case{INTERVAL_CLOSED, 1}, Case{INTERVAL_INFINITE, 0}, Case{7, 0}}) {
        SCOPED_TRACE(c.type);
        ZovODXTesting::Case model;
        // Just the lower limit's type changes from case to case; the upper one stays CLOSED at 9,
        // which shows that a lower limit not in use leaves the upper one in use.
        model.setLowerLimit(limit(3, c.type));
        model.setUpperLimit(limit(9, INTERVAL_CLOSED));
        ComPtr<CParamMux> mux = ComPtr<CParamMux>::Attach(CreateParamMuxObject());
        IError* error = nullptr;
        bool dependent = false;
        ASSERT_EQ(mux->LoadFromOdx(&model, 0, nullptr, &error, &dependent), S_OK);
        ASSERT_EQ(error, nullptr);
        ComPtr<IDataTypeRegion> key;
        mux->GetKey(key.Out());
        ASSERT_TRUE(key);
        VARIANT_BOOL lower = -7, upper = -7;
        key->GetUseLimitLower(&lower);
        key->GetUseLimitUpper(&upper);
        EXPECT_EQ(lower, c.inUse);
        EXPECT_EQ(upper, 1);
    }
}

TEST(ParamLoading, NoSourceIsErrorSeven) {
    // Each line pairs a class with the model type it loads from. The extra parentheses keep the
    // comma between the template arguments from splitting the macro's arguments.
    EXPECT_EQ((LoadWithoutSource<CParamValue, CZovODXPositionableParam>(&CreateParamValueObject)), 7);
    EXPECT_EQ((LoadWithoutSource<CParamStruct, CZovODXStructure>(&CreateParamStructObject)), 7);
    EXPECT_EQ((LoadWithoutSource<CParamField, CZovODXField>(&CreateParamFieldObject)), 7);
    EXPECT_EQ((LoadWithoutSource<CParamDTCDesc, CZovODXDtcDop>(&CreateParamDTCDescObject)), 7);
    EXPECT_EQ((LoadWithoutSource<CParamEnvData, CZovODXEnvData>(&CreateParamEnvDataObject)), 7);
    EXPECT_EQ((LoadWithoutSource<CParamMux, CZovODXCase>(&CreateParamMuxObject)), 7);
    EXPECT_EQ((LoadWithoutSource<CParamTable, CZovODXTableStruct>(&CreateParamTableObject)), 7);
    EXPECT_EQ((LoadWithoutSource<CParamTableRow, CZovODXTableRow>(&CreateParamTableRowObject)), 7);
}

}  // namespace
