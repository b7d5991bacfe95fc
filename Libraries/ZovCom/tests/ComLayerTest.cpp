/*
 * Checks the COM layer from GUID text up to late-bound calls, mostly against the CCalc object.
 * Reference counts are observed through the values AddRef and Release return, module locks through
 * LockCount; as TestModule is shared by the tests, its count is compared with one taken shortly
 * before. The dispatch tests get a fresh object from SetUp and mostly go through Call, which turns
 * argument lists into the form Invoke expects. By-reference arguments point at locals and own
 * nothing, so tests reset them to VT_EMPTY at the end.
 */
#include "TestDispatch.h"

#include <Zov/Com/Bstr.h>
#include <Zov/Com/ComPtr.h>
#include <Zov/Com/Variant.h>

#include <gtest/gtest.h>

#include <clocale>
#include <thread>
#include <cmath>
#include <vector>

using namespace Zov::Com;
using namespace ComTest;

// Braces are optional on input and letters of either case are accepted, in 16-bit and 8-bit text
// alike; output has braces and capitals.
TEST(Guid, ParsesAndFormatsBothForms) {
    const auto id = ParseGuid(u"{6eab9afe-2b79-43dd-9a82-4c19dc95fae3}");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->Data1, 0x6EAB9AFEu);
    EXPECT_EQ(id->Data2, 0x2B79);
    EXPECT_EQ(id->Data4[7], 0xE3);
    EXPECT_EQ(FormatGuid(*id), u"{6EAB9AFE-2B79-43DD-9A82-4C19DC95FAE3}");
    EXPECT_EQ(ParseGuid(std::string_view("6EAB9AFE-2B79-43DD-9A82-4C19DC95FAE3")), id);
    EXPECT_EQ(*id, MakeGuid("6EAB9AFE-2B79-43DD-9A82-4C19DC95FAE3"));
    // In turn: empty, closing brace missing, a digit G, a plus for a hyphen, one digit short in
    // the last group.
    for (const char16_t* bad : {u"", u"{6EAB9AFE-2B79-43DD-9A82-4C19DC95FAE3", u"6EAB9AFE-2B79-43DD-9A82-4C19DC95FAEG",
                                u"6EAB9AFE+2B79-43DD-9A82-4C19DC95FAE3", u"{6EAB9AFE-2B79-43DD-9A82-4C19DC95FAE}"})
        EXPECT_FALSE(ParseGuid(bad).has_value()) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
}

TEST(Bstr, CarriesItsLengthAndEmbeddedNuls) {
    // Scanning for a NUL would find a length of 1; the stored length gives 3 characters, 6 bytes,
    // and a terminator at b[3] outside that count.
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR b = SysAllocStringLen(text, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(BstrView(b), std::u16string_view(text, 3));
    // The call replaces the pointer in b, so the one free below is enough for both strings.
    EXPECT_TRUE(SysReAllocString(&b, u"xy"));
    EXPECT_EQ(BstrView(b), u"xy");
    SysFreeString(b);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(static_cast<const OLECHAR*>(nullptr)), nullptr);
    SysFreeString(nullptr);
}

TEST(Variant, ConvertsBetweenNumbersTextsAndBooleans) {
    struct Case {
        Variant from;
        VARTYPE to;
        HRESULT hr;
        double number;  // the result read as a number (texts: parsed back)
    };
    const std::vector<Case> cases = {
        {Variant(int32_t(-5)), VT_R8, S_OK, -5},
        {Variant(2.5), VT_I4, S_OK, 2},  // half to even
        {Variant(3.5), VT_I4, S_OK, 4},
        {Variant(-1.0), VT_UI4, DISP_E_OVERFLOW, 0},
        {Variant(5e9), VT_I4, DISP_E_OVERFLOW, 0},
        {Variant(u"  12.75 "), VT_R8, S_OK, 12.75},
        {Variant(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {Variant(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {Variant(u"True"), VT_BOOL, S_OK, -1},
        {Variant(uint32_t(0)), VT_BOOL, S_OK, 0},
        {Variant(), VT_R8, S_OK, 0},
    };
    // Results of different types are compared by converting them once more, to VT_R8. A Boolean
    // true therefore appears as -1.
    for (const Case& c : cases) {
        Variant out;
        ASSERT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr) << c.to;
        if (Failed(c.hr)) {
            EXPECT_EQ(out.vt, VT_EMPTY);
            continue;
        }
        Variant asReal;
        ASSERT_EQ(VariantChangeType(&asReal, &out, 0, VT_R8), S_OK);
        EXPECT_DOUBLE_EQ(asReal.dblVal, c.number);
    }
}

TEST(Variant, NumberTextsIgnoreTheCLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Kept as a string of its own, because the next setlocale call may overwrite the text old
    // points to.
    const std::string saved = old ? old : "C";
    // A locale with a decimal comma, when the machine has one; the result must not change.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    Variant out;
    Variant half(0.5);
    ASSERT_EQ(VariantChangeType(&out, &half, 0, VT_BSTR), S_OK);
    EXPECT_EQ(BstrView(out.bstrVal), u"0.5");
    Variant text(u"0.25");
    // out still holds the string from above; the conversion frees it before storing the number.
    // 0.25 is exact in binary, so plain equality holds.
    ASSERT_EQ(VariantChangeType(&out, &text, 0, VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, 0.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Variant, CopyAndClearOwnStringsAndReferences) {
    auto* calc = ComObject<CCalc>::CreatePlain();
    Variant a;
    a.vt = VT_DISPATCH;
    a.pdispVal = calc;  // takes the creation reference
    {
        Variant b = a;
        // One reference each for a and b; the probe itself makes the third and is taken back at
        // once.
        EXPECT_EQ(calc->InternalAddRef(), 3u);
        calc->InternalRelease();
    }
    EXPECT_EQ(calc->InternalAddRef(), 2u);
    calc->InternalRelease();
    Variant s(u"text");
    Variant t = s;
    EXPECT_NE(s.bstrVal, t.bstrVal);
    EXPECT_EQ(BstrView(t.bstrVal), u"text");
}

// --- objects, aggregation and class factories ---

TEST(ComObject, CountsReferencesAndLocksTheModule) {
    const long before = TestModule().LockCount();
    ICalc* calc = nullptr;
    ASSERT_EQ(ComObject<CCalc>::CreateInstance(nullptr, ICalc::iid, reinterpret_cast<void**>(&calc)), S_OK);
    EXPECT_EQ(TestModule().LockCount(), before + 1);
    IDispatch* disp = nullptr;
    ASSERT_EQ(calc->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&disp)), S_OK);
    EXPECT_EQ(static_cast<void*>(disp), static_cast<void*>(calc));
    // Starts as a non-null value, so the null check shows that a failed QueryInterface clears the
    // output.
    IClassFactory* notThere = reinterpret_cast<IClassFactory*>(1);
    EXPECT_EQ(calc->QueryInterface(IClassFactory::iid, reinterpret_cast<void**>(&notThere)), E_NOINTERFACE);
    EXPECT_EQ(notThere, nullptr);
    EXPECT_EQ(disp->Release(), 1u);
    EXPECT_EQ(calc->Release(), 0u);
    EXPECT_EQ(TestModule().LockCount(), before);
}

TEST(ComObject, ReferenceCountsHoldUnderConcurrentUse) {
    // Attach takes over the reference CreatePlain returns without adding one, so the count starts
    // at 1.
    ComPtr<ICalc> calc = ComPtr<ICalc>::Attach(ComObject<CCalc>::CreatePlain());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                ComPtr<ICalc> copy = calc;  // AddRef and Release from several threads at once
            }
        });
    for (auto& thread : threads) thread.join();
    // 40,000 AddRef and Release pairs must cancel out; a lost update would make this something
    // other than 1 + 1.
    EXPECT_EQ(calc->AddRef(), 2u);
    calc->Release();
}

// An outer object that aggregates a CCalc: the inner's interfaces answer for the outer.
struct Outer final : IUnknown {
    // Starts with the test's own reference. Release only counts, since the object lives on the
    // stack.
    ULONG refs = 1;
    IUnknown* inner = nullptr;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IUnknown::iid) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        // inner must be the CCalc's own IUnknown, not one that delegates: a delegating one would
        // send the request back here without end.
        return inner->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

TEST(ComObject, AggregatedObjectDelegatesToItsOuterObject) {
    Outer outer;
    ICalc* calc = nullptr;
    // An aggregate may only be created for IUnknown, because only that request yields the pointer
    // by which the outer controls the inner object.
    EXPECT_EQ(ComObject<CCalc>::CreateInstance(&outer, ICalc::iid, reinterpret_cast<void**>(&calc)),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(ComObject<CCalc>::CreateInstance(&outer, IUnknown::iid, reinterpret_cast<void**>(&outer.inner)), S_OK);
    ASSERT_EQ(outer.inner->QueryInterface(ICalc::iid, reinterpret_cast<void**>(&calc)), S_OK);
    // The interface's IUnknown is the outer's: counting and identity go there.
    EXPECT_EQ(outer.refs, 2u);  // the aggregate's interface holds the outer
    IUnknown* identity = nullptr;
    // Goes to Outer::QueryInterface and raises refs to 3; the two releases below bring it back to
    // 1.
    ASSERT_EQ(calc->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, &outer);
    identity->Release();
    calc->Release();
    EXPECT_EQ(outer.refs, 1u);
    const long before = TestModule().LockCount();
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(TestModule().LockCount(), before - 1);
}

TEST(ClassFactory, ClientReferencesAndLockServerKeepTheModuleLocked) {
    // A module of its own lets the counts be absolute. CCalc objects lock TestModule instead and
    // do not show up here.
    ComModule module;
    auto* factory = new ClassFactory(module, &ComObject<CCalc>::CreateInstance);
    factory->AddRef();  // the holder's reference: no lock
    EXPECT_EQ(module.LockCount(), 0);
    IClassFactory* client = nullptr;
    ASSERT_EQ(factory->QueryInterface(IClassFactory::iid, reinterpret_cast<void**>(&client)), S_OK);
    EXPECT_EQ(module.LockCount(), 1);
    client->LockServer(1);
    EXPECT_EQ(module.LockCount(), 2);
    client->LockServer(0);
    ICalc* calc = nullptr;
    ASSERT_EQ(client->CreateInstance(nullptr, ICalc::iid, reinterpret_cast<void**>(&calc)), S_OK);
    calc->Release();
    client->Release();
    EXPECT_EQ(module.LockCount(), 0);
    factory->Release();
}

// --- dispatch ---

class DispatchCall : public ::testing::Test {
  protected:
    void SetUp() override { calc_ = ComPtr<ICalc>::Attach(ComObject<CCalc>::CreatePlain()); }

    // Calls by name with the arguments in reading order.
    HRESULT Call(const char16_t* name, std::vector<Variant> args, Variant& result, uint32_t* argErr = nullptr) {
        DISPID id = 0;
        OLECHAR* names[] = {const_cast<OLECHAR*>(name)};
        HRESULT hr = calc_->GetIDsOfNames(IUnknown::iid, names, 1, 0, &id);
        if (Failed(hr)) return hr;
        // Invoke takes arguments last first. These are flat VARIANT copies that own nothing; args
        // keeps the strings and references alive during the call and releases them afterwards.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
        return calc_->Invoke(id, IUnknown::iid, 0, DISPATCH_METHOD, &params, &result, nullptr, argErr);
    }
    ComPtr<ICalc> calc_;
};

TEST_F(DispatchCall, OptionalArgumentsTakeTheirDefaults) {
    Variant missing;
    // VT_ERROR with this code is the standard mark for an omitted argument; it makes factor fall
    // back to 2, so the last case gives 3*2+0 = 6.
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    struct Case {
        std::vector<Variant> args;
        double expected;
    };
    const std::vector<Case> cases = {
        {{Variant(3.0)}, 16.0},                                       // 3*2+10
        {{Variant(3.0), Variant(int32_t(3))}, 19.0},                  // 3*3+10
        {{Variant(3.0), Variant(u"4"), Variant(uint32_t(1))}, 13.0},  // text converted
        {{Variant(3.0), missing, Variant(int32_t(0))}, 6.0},          // a skipped middle argument
    };
    for (const Case& c : cases) {
        Variant result;
        ASSERT_EQ(Call(u"scale", c.args, result), S_OK);
        ASSERT_EQ(result.vt, VT_R8);
        EXPECT_EQ(result.dblVal, c.expected);
    }
    Variant result;
    // value has no default, so an empty list is too short; four arguments are one more than Scale
    // takes, as its result is the return value.
    EXPECT_EQ(Call(u"Scale", {}, result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(u"Scale", {Variant(1.0), Variant(1), Variant(1u), Variant(1.0)}, result), DISP_E_BADPARAMCOUNT);
    // 99 is no valid index here, so the 0 expected below must have been written by Invoke.
    uint32_t argErr = 99;
    EXPECT_EQ(Call(u"Scale", {Variant(1.0), Variant(u"x")}, result, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);  // the last argument, in the caller's reversed order
    Variant greeting;
    ASSERT_EQ(Call(u"Greet", {}, greeting), S_OK);
    EXPECT_EQ(BstrView(greeting.bstrVal), u"hello world");
}

TEST_F(DispatchCall, PlainOutArgumentNeedsAReference) {
    VARIANT_BOOL ok = 0;
    Variant byRef;
    byRef.vt = VT_BOOL | VT_BYREF;
    byRef.pboolVal = &ok;
    Variant result;
    // ok is a normal argument of Check, so the answer arrives through the pointer and not in
    // result.
    ASSERT_EQ(Call(u"Check", {Variant(2.0), byRef}, result), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    byRef.vt = VT_BOOL | VT_BYREF;  // the copy made by Call leaves ours as it was
    EXPECT_EQ(Call(u"Check", {Variant(2.0), Variant(int32_t(0))}, result), DISP_E_TYPEMISMATCH);
    byRef.vt = VT_EMPTY;  // not owned
}

TEST_F(DispatchCall, InterfacesComeBackAsDispatchReferences) {
    Variant result;
    ASSERT_EQ(Call(u"Self", {}, result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, static_cast<IDispatch*>(calc_.Get()));
}

TEST_F(DispatchCall, BytePointersArePassedByReference) {
    // 250 has its top bit set: read as signed it would count as -6 and the total would not be 253.
    unsigned char bytes[] = {1, 2, 250};
    Variant byRef;
    byRef.vt = VT_UI1 | VT_BYREF;
    byRef.pbVal = bytes;
    Variant inVariant;  // the reference inside a variant passed by reference
    inVariant.vt = VT_VARIANT | VT_BYREF;
    inVariant.pvarVal = &byRef;
    for (const Variant* arg : {&byRef, &inVariant}) {
        Variant result;
        ASSERT_EQ(Call(u"Sum", {*arg, Variant(int32_t(3))}, result), S_OK);
        ASSERT_EQ(result.vt, VT_UI4);
        EXPECT_EQ(result.ulVal, 253u);
    }
    // A null reference reaches the method as null.
    Variant none;
    none.vt = VT_UI1 | VT_BYREF;
    Variant result;
    // The null pointer with a count of 3 is refused by Sum itself, whose code Invoke passes on.
    EXPECT_EQ(Call(u"Sum", {none, Variant(int32_t(3))}, result), E_INVALIDARG);
    // Bytes by value, or another type by reference, carry no byte pointer.
    Variant byValue;
    byValue.vt = VT_UI1;
    byValue.bVal = 7;
    int32_t number = 1;
    Variant otherRef;
    otherRef.vt = VT_I4 | VT_BYREF;
    otherRef.plVal = &number;
    for (const Variant* arg : {&byValue, &otherRef}) {
        uint32_t argErr = 99;
        EXPECT_EQ(Call(u"Sum", {*arg, Variant(int32_t(1))}, result, &argErr), DISP_E_TYPEMISMATCH);
        // The byte pointer is the first of two arguments, hence index 1 in reversed order.
        EXPECT_EQ(argErr, 1u);
    }
    EXPECT_EQ(bytes[2], 250);
    // Not owned.
    byRef.vt = inVariant.vt = none.vt = otherRef.vt = VT_EMPTY;
}

TEST_F(DispatchCall, UnknownNamesAndIdsAreRefused) {
    DISPID id = 0;
    OLECHAR* names[] = {const_cast<OLECHAR*>(u"Nothing")};
    EXPECT_EQ(calc_->GetIDsOfNames(IUnknown::iid, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    DISPPARAMS none;
    EXPECT_EQ(calc_->Invoke(99, IUnknown::iid, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    DISPID named = 1;
    VARIANT arg;
    DISPPARAMS withNames{&arg, &named, 1, 1};
    // Id 1 is a real member, so the refusal comes from the named argument alone.
    EXPECT_EQ(calc_->Invoke(1, IUnknown::iid, 0, DISPATCH_METHOD, &withNames, nullptr, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
}
