// The client side of the parameter objects: setters and getters, named lists, field items,
// table keys, DTC levels and the data type a value parameter judges with.
#include "ParamTreeDump.h"

#include <Zov_DC/DataTypes.h>
#include <Zov_DC/ParamDtc.h>
#include <Zov_DC/ParamMux.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/ParamValue.h>

#include <gtest/gtest.h>

using namespace Zov::DC;
using namespace DcTest;

namespace {

// Attach takes over the reference the creator returns, so the ComPtr ends up as the sole owner. A
// null short name or key skips its setter, which leaves the object as it was created; the tests of
// default state depend on that.
template <class C>
ComPtr<C> MakeParam(C* (*creator)(), const char16_t* shortName = nullptr, const char16_t* key = nullptr) {
    ComPtr<C> object = ComPtr<C>::Attach(creator());
    if (shortName) object->SetShortName(Bstr(shortName).Get());
    // The requires check makes the key optional per class: where C has no SetKey the branch is
    // discarded at compile time, so one helper serves rows and values alike. A key passed for such
    // a class is silently ignored.
    if constexpr (requires { object->SetKey(static_cast<BSTR>(nullptr)); })
        if (key) object->SetKey(Bstr(key).Get());
    return object;
}

TEST(ParamValueObject, SettersAndFlags) {
    ComPtr<CParamValue> value = MakeParam(&CreateParamValueObject);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that returned S_OK without
    // writing would be noticed.
    VARIANT_BOOL flag = 7;
    EXPECT_EQ(value->GetChangeable(&flag), S_OK);
    // The default for changeable is the number 1, not VARIANT_TRUE. Comparing a fresh flag with
    // VARIANT_TRUE would therefore fail, although both count as true.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(value->GetMandatory(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    value->SetChangeable(VARIANT_TRUE);
    value->GetChangeable(&flag);
    // The flag is stored as given: after the setter it reads -1 where the default read 1.
    EXPECT_EQ(flag, VARIANT_TRUE);
    value->SetValue(nullptr);
    // A null value is accepted and reads back as empty text.
    EXPECT_EQ(Text<IParamValue>(value.Get(), &IParamValue::GetValue), "");
    value->SetUnit(Bstr(u"km/h").Get());
    EXPECT_EQ(Text<IParamValue>(value.Get(), &IParamValue::GetUnit), "km/h");
    for (auto get : {&IParamValue::GetValue, &IParamValue::GetUnit}) EXPECT_EQ((value.Get()->*get)(nullptr), E_POINTER);
    EXPECT_EQ(value->GetChangeable(nullptr), E_POINTER);
    EXPECT_EQ(value->GetDataType(nullptr), E_POINTER);
}

TEST(ParamValueObject, IsValidAsksTheDataTypeAndWithoutOneLeavesTheResult) {
    ComPtr<CParamValue> value = MakeParam(&CreateParamValueObject);
    VARIANT_BOOL valid = 7;
    // Without a data type the call succeeds but leaves the flag alone, so callers have to
    // initialise it and can't take S_OK for a verdict.
    EXPECT_EQ(value->IsValid(Bstr(u"1").Get(), &valid), S_OK);
    EXPECT_EQ(valid, 7);
    EXPECT_EQ(value->IsValid(Bstr(u"1").Get(), nullptr), E_POINTER);

    ComPtr<CDataType> type = ComPtr<CDataType>::Attach(CreateDataTypeObject());
    ComPtr<CDataTypeRegion> region = ComPtr<CDataTypeRegion>::Attach(CreateDataTypeRegionObject());
    // The region spans 0 to 10 with both limits in use. Further down "11" falls outside it and "5"
    // inside.
    region->SetBounds({true, 0.0}, {true, 10.0});
    type->AddValidRegion(region.Get());
    EXPECT_EQ(value->SetDataType(nullptr), E_POINTER);
    ASSERT_EQ(value->SetDataType(type.Get()), S_OK);
    // Null is refused after a type has been set too, and the refusal must not clear the held type;
    // the pointer comparison below confirms it is still there.
    EXPECT_EQ(value->SetDataType(nullptr), E_POINTER);
    ComPtr<IDataType> held;
    value->GetDataType(held.Out());
    // The cast turns the class pointer into the same interface pointer the getter returns, so the
    // comparison is between like addresses.
    EXPECT_EQ(held.Get(), static_cast<IDataType*>(type.Get()));

    // The value is only judged when the data type is asked.
    EXPECT_EQ(value->SetValue(Bstr(u"11").Get()), S_OK);
    EXPECT_EQ(value->IsValid(Bstr(u"11").Get(), &valid), S_OK);
    EXPECT_EQ(valid, VARIANT_FALSE);
    EXPECT_EQ(value->IsValid(Bstr(u"5").Get(), &valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
}

// A data type that, while it judges, makes its parameter drop it (as a client on another thread
// may do) and then still reads its own state.
class CReplacingDataType : public IDataTypeImpl<IDataType> {
  public:
    ZOV_COM_DISPATCH_METHODS(IDataType)
    HRESULT IsValid(BSTR value, VARIANT_BOOL* pbValid) override {
        // This call makes the parameter give up its reference to the object that is running. If
        // IsValid on the parameter held no reference of its own, the object would be destroyed
        // here.
        if (owner) owner->SetDataType(replacement);
        // Writing a member after the swap touches the object's own memory, which turns a lifetime
        // mistake into an access to freed memory that a memory checker can report.
        m_shortName = u"still here";
        return IDataTypeImpl<IDataType>::IsValid(value, pbValid);
    }
    // Both pointers are plain and hold no reference. The test keeps the two objects in ComPtrs for
    // longer than the call; a reference back to the owner would form a cycle.
    IParamValue* owner = nullptr;
    IDataType* replacement = nullptr;
};

TEST(ParamValueObject, DataTypeReplacedDuringIsValidStaysAliveForTheCall) {
    ComPtr<CParamValue> value = MakeParam(&CreateParamValueObject);
    ComPtr<CDataType> replacement = ComPtr<CDataType>::Attach(CreateDataTypeObject());
    // The object starts with a reference that belongs to the test, which is why no ComPtr wraps it
    // and the Release below has to be explicit.
    auto* replacing = ComObject<CReplacingDataType>::CreatePlain();
    replacing->owner = value.Get();
    replacing->replacement = replacement.Get();
    value->SetDataType(replacing);
    replacing->Release();  // the parameter holds the only reference now
    VARIANT_BOOL valid = 7;
    EXPECT_EQ(value->IsValid(Bstr(u"1").Get(), &valid), S_OK);
    // Only the fact that a verdict was written matters here. Which verdict it is depends on the
    // base class and is not checked.
    EXPECT_NE(valid, 7);
    ComPtr<IDataType> now;
    value->GetDataType(now.Out());
    // The swap made during the call persists: the parameter now hands out the replacement.
    EXPECT_EQ(now.Get(), static_cast<IDataType*>(replacement.Get()));
}

TEST(ParamStructObject, NamedListKeepsOrderAndFindsTheLastOfAName) {
    ComPtr<CParamStruct> structure = MakeParam(&CreateParamStructObject);
    ComPtr<CParamValue> first = MakeParam(&CreateParamValueObject, u"Speed");
    ComPtr<CParamValue> second = MakeParam(&CreateParamValueObject, u"Speed");
    EXPECT_EQ(structure->AddParam(nullptr), E_POINTER);
    structure->AddParam(first.Get());
    structure->AddParam(second.Get());
    // Adding the same object again is allowed and takes another position, hence the count of 3 for
    // two distinct objects.
    structure->AddParam(second.Get());
    ULONG count = 0;
    structure->GetParamCount(&count);
    EXPECT_EQ(count, 3u);
    // Each lookup gets its own empty pointer, so a result left over from an earlier call can't be
    // mistaken for a new one.
    ComPtr<IParam> found, other, past, none;
    structure->GetParamByShortName(Bstr(u"Speed").Get(), found.Out());
    // Three entries are called "Speed", and the name lookup returns the latest addition, while
    // index 0 still reaches the first.
    EXPECT_EQ(found.Get(), static_cast<IParam*>(second.Get()));
    structure->GetParamByIndex(0, other.Out());
    EXPECT_EQ(other.Get(), static_cast<IParam*>(first.Get()));
    // Valid indexes are 0 to 2. One past the end is answered with S_OK and a null pointer, so
    // callers must test the pointer and not only the result code.
    EXPECT_EQ(structure->GetParamByIndex(3, past.Out()), S_OK);
    EXPECT_FALSE(past);
    // Names are matched with their case: "speed" does not find "Speed" and gives S_OK with null,
    // just as a bad index does.
    EXPECT_EQ(structure->GetParamByShortName(Bstr(u"speed").Get(), none.Out()), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(structure->GetParamCount(nullptr), E_POINTER);
    EXPECT_EQ(structure->GetParamByIndex(0, nullptr), E_POINTER);
}

TEST(ParamFieldObject, ItemsAreNumberedByPosition) {
    ComPtr<CParamField> field = MakeParam(&CreateParamFieldObject);
    EXPECT_EQ(field->AddFieldItem(nullptr), E_POINTER);
    // The temporary ComPtr releases its reference at the end of the statement, so the items
    // survive only through the reference the field takes.
    for (int i = 0; i < 3; ++i) field->AddFieldItem(MakeParam(&CreateParamFieldItemObject).Get());
    for (ULONG i = 0; i < 3; ++i) {
        ComPtr<IParamFieldItem> item;
        field->GetFieldItemByIndex(i, item.Out());
        // 99 is no position in this field, so an unwritten index would fail the comparison.
        ULONG index = 99;
        item->GetIndex(&index);
        // No item was given an index by the test; the numbers 0, 1 and 2 come from being added to
        // the field.
        EXPECT_EQ(index, i);
    }
    ComPtr<IParamFieldItem> past;
    EXPECT_EQ(field->GetFieldItemByIndex(3, past.Out()), S_OK);
    EXPECT_FALSE(past);
}

TEST(ParamTableObject, KeyMapTakesTheLastRowAndIsFilledWhenAdding) {
    ComPtr<CParamTable> table = MakeParam(&CreateParamTableObject);
    ComPtr<CParamTableRow> a = MakeParam(&CreateParamTableRowObject, u"A", u"7");
    ComPtr<CParamTableRow> b = MakeParam(&CreateParamTableRowObject, u"B", u"7");
    EXPECT_EQ(table->AddParamTableRow(nullptr), E_POINTER);
    table->AddParamTableRow(a.Get());
    table->AddParamTableRow(b.Get());
    ULONG count = 0;
    table->GetParamTableRowCount(&count);
    // Sharing key "7" does not replace a row: both stay in the list, and only the key lookup
    // prefers the later one.
    EXPECT_EQ(count, 2u);
    ComPtr<IParamTableRow> found;
    table->GetParamTableRowByKey(Bstr(u"7").Get(), found.Out());
    EXPECT_EQ(found.Get(), static_cast<IParamTableRow*>(b.Get()));
    b->SetKey(Bstr(u"8").Get());
    ComPtr<IParamTableRow> moved;
    table->GetParamTableRowByKey(Bstr(u"8").Get(), moved.Out());
    // The lookup uses the key a row had when it was added. Changing it to "8" afterwards does not
    // reach the map, so keys must be set before AddParamTableRow.
    EXPECT_FALSE(moved);
    table->SetTableKeyID(Bstr(u"PARAM_Key").Get());
    EXPECT_EQ(Text<IParamTable>(table.Get(), &IParamTable::GetTableKeyID), "PARAM_Key");
}

TEST(ParamDtcObject, LevelTextsReadAsDecimalNumbers) {
    // Leading blanks, tabs and a plus sign are skipped and reading stops at the first other
    // character, so "  +17x" gives 17. Text without digits gives 0, and 99999999999, too large for
    // 32 bits, is held at 0xFFFFFFFF instead of wrapping.
    const std::pair<std::u16string_view, ULONG> cases[] = {
        {u"2", 2}, {u"", 0}, {u"  +17x", 17}, {u"abc", 0}, {u"\t3", 3}, {u"99999999999", 0xFFFFFFFFu}};
    for (const auto& [text, level] : cases) EXPECT_EQ(ParseLevel(text), level) << Narrow(text);

    ComPtr<CParamDTC> dtc = MakeParam(&CreateParamDTCObject);
    // The numeric code and the display text are given unrelated values on purpose: neither may be
    // derived from the other.
    dtc->SetTroubleCode(0x123456);
    dtc->SetDisplayTroubleCode(Bstr(u"P1234").Get());
    ULONG code = 0;
    dtc->GetTroubleCode(&code);
    EXPECT_EQ(code, 0x123456u);
    EXPECT_EQ(Text<IParamDTC>(dtc.Get(), &IParamDTC::GetDisplayTroubleCode), "P1234");
    EXPECT_EQ(dtc->GetLevel(nullptr), E_POINTER);
}

// Through dispatch GetChangeable answers its flag as the return value; GetMandatory, whose
// parameter has no direction, writes it only through a by-reference argument.
TEST(ParamValueObject, MandatoryFlagThroughDispatchComesBackThroughTheArgumentOnly) {
    ComPtr<CParamValue> value = MakeParam(&CreateParamValueObject);
    value->SetMandatory(VARIANT_TRUE);
    value->SetChangeable(VARIANT_TRUE);
    IDispatch* disp = value.Get();
    DISPPARAMS none{};
    Variant changeable;
    // 3005 is the dispatch id GetChangeable answers to. It takes no arguments here because its out
    // parameter is delivered in the result variant.
    ASSERT_EQ(disp->Invoke(3005, IID{}, 0, DISPATCH_METHOD, &none, &changeable, nullptr, nullptr), S_OK);
    EXPECT_EQ(changeable.vt, VT_BOOL);
    EXPECT_EQ(changeable.boolVal, VARIANT_TRUE);

    Variant result;
    // For 3007 the flag counts as an ordinary argument, so calling without one is a wrong argument
    // count and not a call with an empty result.
    EXPECT_EQ(disp->Invoke(3007, IID{}, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
    VARIANT_BOOL mandatory = VARIANT_FALSE;
    VARIANT arg;
    // VT_BYREF lets the call write straight into the local variable. The variant only borrows that
    // address, so nothing has to be cleared afterwards.
    arg.vt = VT_BOOL | VT_BYREF;
    arg.pboolVal = &mandatory;
    DISPPARAMS one{&arg, nullptr, 1, 0};
    ASSERT_EQ(disp->Invoke(3007, IID{}, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(mandatory, VARIANT_TRUE);
    // The result stays empty even though the call succeeded; a script reading the return value
    // would see nothing.
    EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST(ParamObjects, CreatedThroughTheirDispatchInterface) {
    ComPtr<CParamStruct> structure = MakeParam(&CreateParamStructObject);
    structure->AddParam(MakeParam(&CreateParamValueObject, u"X").Get());
    structure->AddParam(MakeParam(&CreateParamValueObject, u"Y").Get());
    // GetIDsOfNames takes pointers to writable characters, so the name is a local array and not a
    // string literal.
    OLECHAR name[] = u"GetParamCount";
    OLECHAR* names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(structure->GetIDsOfNames(IID{}, names, 1, 0, &id), S_OK);
    // The id is looked up by name and then used for Invoke, which ties the name table and the call
    // table to the same method.
    EXPECT_EQ(id, 3002);
    Variant result;
    DISPPARAMS none{};
    ASSERT_EQ(structure->Invoke(id, IID{}, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_UI4);
    EXPECT_EQ(result.ulVal, 2u);  // the count the structure holds, through the dispatch call
}

}  // namespace
