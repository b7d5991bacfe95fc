// Data types loaded from small ODX fragments: valid regions, text tables, simple types and the
// restricted copies of table keys.
#include "OdxModelBuilder.h"

#include <Zov_DC/DataTypes.h>
#include <Zov_DC/RestrictedCopies.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Zov::DC;
using namespace OdxBuild;

namespace {

using RegionBounds = std::pair<double, double>;
// An empty optional means the limit is absent, which differs from Infinite(): that limit is
// present but without a bound. The coded view test below relies on the difference, since a scale
// with two infinite limits gives a region and a scale with none gives no region.
const std::optional<Lim> kNone;
Lim Open(double v) { return {v, INTERVAL_OPEN}; }
// The 0 is only a filler: a constraint from Infinite() to 10 is expected as -INFINITY to 10 below,
// so the limit's type decides and not its value.
Lim Infinite() { return {0, INTERVAL_INFINITE}; }

// Loads an object through CreateFromOdx and checks the outcome against what the caller announces
// with failure. A null failure means the load must succeed, and an error then fails the test. A
// non-null one means the load must fail, and it receives the error code. The object is returned
// either way, which lets TextTable.LoadFailures look at the state of a table whose load failed.
template <class Class>
ComPtr<Class> Load(Class* (*creator)(), const CZovODXDataObjectProp& dop, EErrorCode* failure = nullptr,
                   bool codedView = false) {
    IError* error = nullptr;
    Class* object = CreateFromOdx<Class>(&dop, &dop, 0, nullptr, false, codedView, false, &error, nullptr, creator, nullptr);
    // Wrapped before the error is examined, so that both outcomes below hand back the same held
    // object.
    auto held = ComPtr<Class>::Attach(object);
    if (error) {
        EErrorCode code{};
        // The code has to be read before Release, since the error object may be gone afterwards.
        error->GetErrorCode(&code);
        error->Release();
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // do not compile in a function that returns one.
        EXPECT_NE(failure, nullptr) << "load failed with " << code;
        if (failure) *failure = code;
    } else {
        EXPECT_EQ(failure, nullptr) << "load succeeded";
    }
    return held;
}

// Reads the regions in index order, so comparing the result with a list checks their order as well
// as their bounds. A limit that is not in use becomes -INFINITY below or INFINITY above, whatever
// number is stored in it. A lower bound of +INFINITY, as the key 1e400 gives further down, can
// therefore only be a stored limit that is in use.
template <class T>
std::vector<RegionBounds> Regions(T* type) {
    std::vector<RegionBounds> out;
    ULONG n = 0;
    type->GetValidRegionCount(&n);
    for (ULONG i = 0; i < n; ++i) {
        ComPtr<IDataTypeRegion> region;
        type->GetValidRegionByIndex(i, region.Out());
        double lo = 0, hi = 0;
        VARIANT_BOOL useLo = 0, useHi = 0;
        region->GetLimitLower(&lo);
        region->GetLimitUpper(&hi);
        region->GetUseLimitLower(&useLo);
        region->GetUseLimitUpper(&useHi);
        out.emplace_back(useLo ? lo : -INFINITY, useHi ? hi : INFINITY);
    }
    return out;
}

// Asks IsValid about one text and also expects S_OK, so a refused text must show in the out value
// and not as an error code. The start value 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0),
// and a call that leaves it untouched counts as a refusal.
template <class T>
bool Accepts(T* type, const std::u16string& text) {
    Bstr value(text);
    VARIANT_BOOL valid = 7;
    EXPECT_EQ(type->IsValid(value.Get(), &valid), S_OK);
    return valid == VARIANT_TRUE;
}

// Cuts each UTF-16 unit to a char. That loses nothing for the ASCII texts of these tests, and the
// result is used only in failure messages.
std::string NarrowAscii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

}  // namespace

// --- valid regions of the base data type ---

TEST(DataTypeRegions, InternalConstraintsGiveRegions) {
    using V = ConstrSpec::Scale;
    struct Case {
        const char* what;
        std::optional<ConstrSpec> constraint;
        std::vector<RegionBounds> regions;
        std::vector<std::pair<std::u16string, bool>> texts;
    };
    // A range is cut out only where it lies strictly inside a region. Excluding 40 to 60 from 0 to
    // 100 leaves 0 to 40 and 60 to 100, while 0 to 60 shares the bound 0 and 80 to 150 runs past
    // 100, so both leave the region whole. The texts also pin the number format: a leading blank
    // passes, a trailing one does not, and an exponent needs digits.
    const std::vector<Case> cases = {
        {"no constraint", std::nullopt, {{-INFINITY, INFINITY}},
         {{u"42", true}, {u" 42", true}, {u"-1e-3", true}, {u".5", true}, {u"42 ", false}, {u"0x10", false},
          {u"1e", false}, {u"+", false}, {u"", false}}},
        {"an open limit counts as closed", ConstrSpec{Lim{0}, Open(100), {}}, {{0, 100}},
         {{u"0", true}, {u"99.5", true}, {u"100", true}, {u"100.5", false}}},
        {"infinite lower limit", ConstrSpec{Infinite(), Lim{10}, {}}, {{-INFINITY, 10}}, {{u"-1e300", true}, {u"11", false}}},
        // A value past the double's range reads as an infinity, not as 0, so a region holding 0
        // does not take it.
        {"values out of range are infinite", ConstrSpec{Lim{0}, Lim{16383.75}, {}}, {{0, 16383.75}},
         {{u"1e400", false}, {u"-1e400", false}, {u"1e-400", true}, {u"0", true}}},
        {"valid scales sorted into an unbounded constraint",
         ConstrSpec{kNone, kNone, {V{Lim{10}, Lim{20}, VALIDITY_VALID}, V{Lim{1}, Lim{5}, VALIDITY_VALID}}},
         {{1, 5}, {10, 20}},
         {{u"3", true}, {u"7", false}, {u"20", true}}},
        {"valid scales ignored by a bounded constraint",
         ConstrSpec{Lim{0}, Lim{100}, {V{Lim{10}, Lim{20}, VALIDITY_VALID}}}, {{0, 100}}, {{u"50", true}}},
        {"an excluded range splits the region and its bounds stay valid",
         ConstrSpec{Lim{0}, Lim{100}, {V{Lim{40}, Lim{60}, VALIDITY_NOT_VALID}}}, {{0, 40}, {60, 100}},
         {{u"39.9", true}, {u"40", true}, {u"50", false}, {u"60", true}, {u"60.1", true}, {u"100", true}}},
        {"open bounds of an excluded range count as closed",
         ConstrSpec{Lim{0}, Lim{100}, {V{Open(40), Open(60), VALIDITY_NOT_DEFINED}}}, {{0, 40}, {60, 100}},
         {{u"40", true}, {u"41", false}, {u"60", true}}},
        {"each excluded range splits the region that holds it",
         ConstrSpec{kNone, kNone,
                    {V{Lim{0}, Lim{10}, VALIDITY_VALID}, V{Lim{20}, Lim{30}, VALIDITY_VALID},
                     V{Lim{22}, Lim{25}, VALIDITY_NOT_VALID}, V{Lim{2}, Lim{5}, VALIDITY_NOT_AVAILABLE}}},
         {{0, 2}, {5, 10}, {20, 22}, {25, 30}}, {{u"3", false}, {u"23", false}, {u"26", true}}},
        {"only the first region holding the excluded range is split",
         ConstrSpec{kNone, kNone,
                    {V{Lim{0}, Lim{50}, VALIDITY_VALID}, V{Lim{10}, Lim{60}, VALIDITY_VALID},
                     V{Lim{20}, Lim{30}, VALIDITY_NOT_VALID}}},
         {{0, 20}, {30, 50}, {10, 60}}, {{u"25", true}}},
        {"an excluded range that only overlaps changes nothing",
         ConstrSpec{Lim{0}, Lim{100}, {V{Lim{80}, Lim{150}, VALIDITY_NOT_AVAILABLE}}}, {{0, 100}},
         {{u"90", true}, {u"120", false}}},
        {"an excluded range sharing a region's bound changes nothing",
         ConstrSpec{Lim{0}, Lim{100}, {V{Lim{0}, Lim{60}, VALIDITY_NOT_VALID}}}, {{0, 100}}, {{u"30", true}}},
        {"an excluded range covering regions changes nothing",
         ConstrSpec{kNone, kNone,
                    {V{Lim{0}, Lim{10}, VALIDITY_VALID}, V{Lim{20}, Lim{30}, VALIDITY_VALID},
                     V{Lim{5}, Lim{25}, VALIDITY_NOT_VALID}}},
         {{0, 10}, {20, 30}}, {{u"7", true}, {u"22", true}}},
        {"an excluded range open to one side changes nothing",
         ConstrSpec{Lim{0}, Lim{100}, {V{Lim{50}, Infinite(), VALIDITY_NOT_VALID}}}, {{0, 100}},
         {{u"50", true}, {u"99", true}}},
    };
    for (const Case& c : cases) {
        // The pointer from MakeDop is owned here. DATATYPE_NONE and the empty coded type are
        // enough, because the base data type is expected to load from the constraint alone.
        std::unique_ptr<Dop> dop(c.constraint ? MakeDop({}, DATATYPE_NONE, {}, *c.constraint)
                                              : MakeDop({}, DATATYPE_NONE, {}));
        auto type = Load(&CreateDataTypeObject, *dop);
        // Exact comparison of doubles is fine here, since the expected bounds are the very
        // literals given to the constraint, and infinities of the same sign compare equal.
        EXPECT_EQ(Regions(type.Get()), c.regions) << c.what;
        for (const auto& [text, valid] : c.texts) EXPECT_EQ(Accepts(type.Get(), text), valid) << c.what << ": " << NarrowAscii(text);
    }
}

// A type made directly by its creator starts without regions and refuses every value tried, while
// one loaded without a constraint gets a single unbounded region and accepts numbers. A client
// that builds a type by hand must therefore add a region first.
TEST(DataTypeRegions, ClientRegionsAndIndexesPastTheEnd) {
    auto type = ComPtr<CDataType>::Attach(CreateDataTypeObject());
    EXPECT_FALSE(Accepts(type.Get(), u"1"));  // no region
    // The region is added just as it was created, with no limits set, and that is enough for the
    // type to accept 1.
    auto region = ComPtr<CDataTypeRegion>::Attach(CreateDataTypeRegionObject());
    ASSERT_EQ(type->AddValidRegion(region.Get()), S_OK);
    EXPECT_TRUE(Accepts(type.Get(), u"1"));
    EXPECT_EQ(type->AddValidRegion(nullptr), E_POINTER);
    // A non-null marker that is never dereferenced. With one region in the type, index 1 is just
    // past the end, and the call must overwrite the marker with null while still returning S_OK.
    IDataTypeRegion* past = reinterpret_cast<IDataTypeRegion*>(0x10);
    EXPECT_EQ(type->GetValidRegionByIndex(1, &past), S_OK);
    EXPECT_EQ(past, nullptr);
}

// --- text tables ---

TEST(TextTable, LoadsTextsWithTheirRegions) {
    // The three scales cover a single value, a range with an open end and a text without limits,
    // which must still load as a text.
    std::unique_ptr<Dop> dop(MakeDop({}, DATATYPE_NONE,
                                     MakeMethod(COMPU_TEXTTABLE, {{Lim{0}, Lim{0}, {}, {}, u"OFF"},
                                                                  {Lim{1}, Open(3), {}, {}, u"ON"},
                                                                  {kNone, kNone, {}, {}, u"ERR"}})));
    auto table = Load(&CreateDataTypeTextTableObject, *dop);
    ULONG count = 0;
    table->GetTextCount(&count);
    ASSERT_EQ(count, 3u);
    Bstr text;
    table->GetTextByIndex(1, text.Out());
    EXPECT_EQ(text.View(), u"ON");
    // Index 3 is one past the last text. The Bstr still holds ON from the call before, so a null
    // afterwards shows that the call replaced it.
    table->GetTextByIndex(3, text.Out());
    EXPECT_EQ(text.Get(), nullptr);
    ComPtr<IDataTypeRegion> on;
    ASSERT_EQ(table->GetTextValue(1, on.Out()), S_OK);
    ASSERT_TRUE(on);
    VARIANT_BOOL inside = 0;
    on->IsValid(3.0, &inside);
    EXPECT_EQ(inside, VARIANT_TRUE);  // an open limit counts as closed
    on->IsValid(3.5, &inside);
    EXPECT_EQ(inside, VARIANT_FALSE);
    // A text without limits has no region, and this is reported as S_OK with a null pointer.
    // Callers have to test the pointer, not the return code.
    ComPtr<IDataTypeRegion> none;
    EXPECT_EQ(table->GetTextValue(2, none.Out()), S_OK);
    EXPECT_FALSE(none);
    // Validity goes by the text itself and not by its region: ERR is accepted although it has
    // none. The comparison is case-sensitive, so err is refused.
    EXPECT_TRUE(Accepts(table.Get(), u"ERR"));
    EXPECT_FALSE(Accepts(table.Get(), u"err"));
}

TEST(TextTable, LoadFailures) {
    struct Case {
        const char* what;
        CPtrOwn<CZovODXCompuMethod> method;
    };
    // The last case starts with a good scale, A, yet the table must end up with no texts at all:
    // one scale without a constant makes the whole load fail instead of leaving a partly filled
    // table. The false in the third case leaves out the internal-to-physical part.
    Case cases[] = {
        {"linear method", MakeMethod(COMPU_LINEAR, {})},
        {"no method", {}},
        {"no internal-to-physical part", MakeMethod(COMPU_TEXTTABLE, {}, false)},
        {"scale without constant", MakeMethod(COMPU_TEXTTABLE, {{Lim{0}, Lim{0}, {}, {}, u"A"}, {Lim{1}, Lim{1}, {}, {}, {}}})},
    };
    for (Case& c : cases) {
        std::unique_ptr<Dop> dop(MakeDop({}, DATATYPE_NONE, c.method));
        EErrorCode code{};
        auto table = Load(&CreateDataTypeTextTableObject, *dop, &code);
        EXPECT_EQ(code, E_ODX_LOAD_OBJECT_NOT_FOUND) << c.what;
        // Starts at 9 so that the expected 0 has to come from the call.
        ULONG count = 9;
        table->GetTextCount(&count);
        EXPECT_EQ(count, 0u) << c.what;
    }
}

TEST(TextTable, ClientTextsAndValues) {
    auto table = ComPtr<CDataTypeTextTable>::Attach(CreateDataTypeTextTableObject());
    Bstr a(u"A"), empty(u"");
    // With VARIANT_TRUE the second A is not added and the count stays at 1. The three calls with
    // VARIANT_FALSE further down raise it by just one, to 2.
    table->AddText(a.Get(), VARIANT_TRUE);
    table->AddText(a.Get(), VARIANT_TRUE);
    ULONG count = 0;
    table->GetTextCount(&count);
    EXPECT_EQ(count, 1u);
    table->AddText(a.Get(), VARIANT_FALSE);
    table->AddText(empty.Get(), VARIANT_FALSE);
    table->AddText(nullptr, VARIANT_FALSE);
    table->GetTextCount(&count);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(Accepts(table.Get(), u"a"));

    auto region = ComPtr<CDataTypeRegion>::Attach(CreateDataTypeRegionObject());
    // The table has two texts, so index 5 does not exist. The call still returns S_OK and stores
    // nothing, which a client can notice only by reading the value back.
    EXPECT_EQ(table->SetTextValue(5, region.Get()), S_OK);
    ComPtr<IDataTypeRegion> got;
    table->GetTextValue(5, got.Out());
    EXPECT_FALSE(got);
    table->SetTextValue(1, region.Get());
    table->GetTextValue(1, got.Out());
    // Compared as interface pointers: the table hands back the client's own region object and not
    // a copy of it.
    EXPECT_EQ(got.Get(), static_cast<IDataTypeRegion*>(region.Get()));
    // Passing null removes the region set before.
    table->SetTextValue(1, nullptr);
    table->GetTextValue(1, got.Out());
    EXPECT_FALSE(got);
}

// --- simple data types ---

namespace {
// What a loaded simple type must report. The bit length is the coded one, with strings and byte
// fields giving their maximum: 20 bytes give 160. The regions are in physical units where the
// method converts the bounds.
struct SimpleExpect {
    EDataType type;
    ULONG bits;
    std::vector<RegionBounds> regions;
    ECompuMethodCategory category;
    std::vector<std::pair<std::u16string, bool>> texts;
};

// Compares one loaded type with its expected values. A failed ASSERT leaves only this function, so
// a missing method skips the category and the texts of this case while the caller goes on with the
// next one.
void Check(const char* what, const ComPtr<CDataTypeSimple>& simple, const SimpleExpect& e) {
    EDataType type{};
    simple->GetDataType(&type);
    EXPECT_EQ(type, e.type) << what;
    ULONG bits = 0;
    simple->GetBitLength(&bits);
    EXPECT_EQ(bits, e.bits) << what;
    EXPECT_EQ(Regions(simple.Get()), e.regions) << what;
    ComPtr<IComputationMethod> method;
    simple->GetComputationMethod(method.Out());
    ASSERT_TRUE(method) << what;
    ECompuMethodCategory category{};
    method->GetComputationCategory(&category);
    EXPECT_EQ(category, e.category) << what;
    for (const auto& [text, valid] : e.texts) EXPECT_EQ(Accepts(simple.Get(), text), valid) << what << ": " << NarrowAscii(text);
}
}  // namespace

TEST(SimpleDataType, NumbersAreClippedAndConverted) {
    // The DOP is a raw pointer because the vector is filled from an initializer list, whose
    // elements can only be copied, which a unique_ptr does not allow. The loop below takes
    // ownership, so an entry can be loaded only once.
    struct Case {
        const char* what;
        Dop* dop;
        SimpleExpect expect;
    };
    // No constant part and a factor of 0.5. The 8-bit unsigned range 0 to 255 becomes 0 to 127.5,
    // and the signed range -128 to 127 becomes -64 to 63.5.
    const ScaleSpec half{kNone, kNone, {0, 0.5}, {}};
    // The internal bounds are run through the method one by one. With 100 - x, 0 gives 100 and 255
    // gives -155, and the two are not swapped. With x squared, 4 bits give 15 * 15 = 225. In the
    // scale-linear case 255 lies outside the scale 0 to 100 and stays 255. For integer types the
    // text's form counts besides the region: .5 is refused although -64 to 63.5 contains it, while
    // 1.5 passes.
    const std::vector<Case> cases = {
        {"linear unsigned", MakeDop(StandardLength(8), DATATYPE_A_UINT32, MakeMethod(COMPU_LINEAR, {half})),
         {E_UINT, 8, {{0, 127.5}}, E_LINEAR, {{u"127.5", true}, {u"128", false}, {u"+5", true}, {u"-5", false}}}},
        // The regions follow the physical type alone, whatever the coded type can carry.
        {"linear signed", MakeDop(StandardLength(8), DATATYPE_A_INT32, MakeMethod(COMPU_LINEAR, {half})),
         {E_INT, 8, {{-64, 63.5}}, E_LINEAR, {{u"-64", true}, {u".5", false}, {u"1e-2", false}, {u"1.5", true}}}},
        {"identical with a constraint",
         MakeDop(StandardLength(16), DATATYPE_A_UINT32, MakeMethod(COMPU_IDENTICAL, {}), ConstrSpec{Lim{10}, Lim{20}, {}}),
         {E_UINT, 16, {{10, 20}}, E_IDENTICAL, {{u"1e1", true}, {u"21", false}}}},
        {"a negative factor leaves a region that holds no value",
         MakeDop(StandardLength(8), DATATYPE_A_UINT32, MakeMethod(COMPU_LINEAR, {{kNone, kNone, {100, -1}, {}}})),
         {E_UINT, 8, {{100, -155}}, E_LINEAR, {{u"0", false}, {u"50", false}, {u"-155", false}, {u"100", false}}}},
        {"a zero divisor gives the numerator's value",
         MakeDop(StandardLength(8), DATATYPE_A_UINT32, MakeMethod(COMPU_LINEAR, {{kNone, kNone, {0, 2}, std::vector<double>{0}}})),
         {E_UINT, 8, {{0, 510}}, E_LINEAR, {{u"510", true}, {u"511", false}}}},
        {"rational conversion of the bounds",
         MakeDop(StandardLength(4), DATATYPE_A_UINT32, MakeMethod(COMPU_RAT_FUNC, {{kNone, kNone, {0, 0, 1}, {}}})),
         {E_UINT, 4, {{0, 225}}, E_RAT_FUNC, {{u"225", true}, {u"226", false}}}},
        {"a bound no scale holds stays internal",
         MakeDop(StandardLength(8), DATATYPE_A_UINT32, MakeMethod(COMPU_SCALE_LINEAR, {{Lim{0}, Lim{100}, {0, 2}, {}}})),
         {E_UINT, 8, {{0, 255}}, E_SCALE_LINEAR, {{u"200", true}}}},
        {"compucode keeps internal regions and the type",
         MakeDop(StandardLength(8), DATATYPE_A_UINT32, MakeMethod(COMPU_COMPUCODE, {half})),
         {E_INT, 0, {{-INFINITY, INFINITY}}, E_COMPUCODE, {}}},
        {"float without constraint", MakeDop(StandardLength(32, DATATYPE_A_FLOAT32), DATATYPE_A_FLOAT64,
                                             MakeMethod(COMPU_IDENTICAL, {})),
         {E_FLOAT, 32, {{-INFINITY, INFINITY}}, E_IDENTICAL, {{u"-1.5e3", true}, {u"x", false}}}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Dop> dop(c.dop);
        Check(c.what, Load(&CreateDataTypeSimpleObject, *dop), c.expect);
    }
}

TEST(SimpleDataType, StringsAndByteFields) {
    std::unique_ptr<Dop> unicode(MakeDop(MinMaxLength(2, 20, DATATYPE_A_UNICODE2STRING), DATATYPE_A_UNICODE2STRING,
                                         MakeMethod(COMPU_IDENTICAL, {})));
    auto text = Load(&CreateDataTypeSimpleObject, *unicode);
    ULONG max = 0;
    text->GetMaxStringLength(&max);
    // The maximum is counted in characters: 20 bytes are 160 bits, and at 16 bits per character
    // that makes 10. The minimum stays in bytes, so the single character a, with its 2 bytes, just
    // reaches it.
    EXPECT_EQ(max, 10u);
    EXPECT_EQ(text->MinimumLength(), 2u);
    EXPECT_EQ(text->CharacterBits(), 16);
    Check("unicode string", text,
          {E_STRING, 160, {{-INFINITY, INFINITY}}, E_IDENTICAL,
           {{u"a", true}, {u"abcdefghij", true}, {u"abcdefghijk", false}, {u"", false}}});

    std::unique_ptr<Dop> bytes(
        MakeDop(StandardLength(32, DATATYPE_A_BYTEFIELD), DATATYPE_A_BYTEFIELD, MakeMethod(COMPU_IDENTICAL, {})));
    // 32 bits hold 8 hexadecimal digits, so 9 digits are refused. Either letter case is accepted,
    // and so is an odd number of digits as long as they fit.
    auto field = Load(&CreateDataTypeSimpleObject, *bytes);
    Check("byte field", field,
          {E_BYTE_ARRAY, 32, {{-INFINITY, INFINITY}}, E_IDENTICAL,
           {{u"0A1b", true}, {u"0a1b2c3d", true}, {u"0A1", true}, {u"0G", false}, {u"0a1b2c3d4", false}}});

    // A maximum length whose bit count passes 32 bits gives an unbounded length, not the low 32
    // bits of the product (0 here, which would refuse every value).
    std::unique_ptr<Dop> huge(MakeDop(MinMaxLength(1, 0x20000000u, DATATYPE_A_BYTEFIELD), DATATYPE_A_BYTEFIELD,
                                      MakeMethod(COMPU_IDENTICAL, {})));
    auto large = Load(&CreateDataTypeSimpleObject, *huge);
    // 0x20000000 bytes times 8 is 2^32, one more than a ULONG can hold, hence the largest ULONG as
    // the length without bound.
    ULONG bits = 0;
    large->GetBitLength(&bits);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    EXPECT_TRUE(Accepts(large.Get(), u"00"));

    // Minimum lengths of 2^31 bytes and more are compared whole, not as their low 32 bits.
    std::unique_ptr<Dop> longMinimum(MakeDop(MinMaxLength(0x80000000u, 0xFFFFFFFFu, DATATYPE_A_BYTEFIELD),
                                             DATATYPE_A_BYTEFIELD, MakeMethod(COMPU_IDENTICAL, {})));
    // The text 00 is one byte, far below the minimum. Counted in bits or in hexadecimal digits,
    // 2^31 bytes is a multiple of 2^32, so a product cut to 32 bits would be a minimum of 0 and
    // let the text through.
    EXPECT_FALSE(Accepts(Load(&CreateDataTypeSimpleObject, *longMinimum).Get(), u"00"));
    // The same minimum on the string path, with an ASCII coded type under a Unicode physical type.
    std::unique_ptr<Dop> longText(MakeDop(MinMaxLength(0x80000000u, 0xFFFFFFFFu, DATATYPE_A_ASCIISTRING),
                                          DATATYPE_A_UNICODE2STRING, MakeMethod(COMPU_IDENTICAL, {})));
    EXPECT_FALSE(Accepts(Load(&CreateDataTypeSimpleObject, *longText).Get(), u"a"));

    // A string setting on a type without character width refuses every text.
    std::unique_ptr<Dop> number(MakeDop(StandardLength(8), DATATYPE_A_FLOAT64, MakeMethod(COMPU_IDENTICAL, {})));
    auto floating = Load(&CreateDataTypeSimpleObject, *number);
    floating->SetDataType(E_STRING);
    EXPECT_FALSE(Accepts(floating.Get(), u""));
    EXPECT_FALSE(Accepts(floating.Get(), u"a"));
    // SetDataType changes how texts are judged while the coded length of 8 bits stays: FF fills it
    // exactly, and FFF would need 12 bits.
    floating->SetDataType(E_BYTE_ARRAY);
    EXPECT_TRUE(Accepts(floating.Get(), u"FF"));
    EXPECT_FALSE(Accepts(floating.Get(), u"FFF"));
}

TEST(SimpleDataType, CodedViewOfATextTable) {
    // Called once for each DOP, so that the two do not share a method object.
    auto method = [] {
        return MakeMethod(COMPU_TEXTTABLE, {{Lim{0}, Lim{0}, {}, {}, u"OFF"}, {Lim{1}, Lim{3}, {}, {}, u"ON"}});
    };
    std::unique_ptr<Dop> dop(MakeDop(StandardLength(8), DATATYPE_A_UNICODE2STRING, method()));
    // The last argument asks for the coded view. The type then reports the coded side, an 8-bit
    // unsigned number, instead of the physical string. The internal limits of the scales become
    // its regions and the texts to check are numbers: 2 lies within 1 to 3, 4 in no region.
    auto coded = Load(&CreateDataTypeSimpleObject, *dop, nullptr, true);
    Check("coded view", coded, {E_UINT, 8, {{0, 0}, {1, 3}}, E_TEXTTABLE, {{u"2", true}, {u"4", false}}});
    // Their bounds are in use as a text table's values are: VARIANT_TRUE.
    for (ULONG i = 0; i < 2; ++i) {
        ComPtr<IDataTypeRegion> region;
        coded->GetValidRegionByIndex(i, region.Out());
        ASSERT_TRUE(region);
        // Read directly because Regions() takes any non-zero flag as in use, while this compares
        // with VARIANT_TRUE, which is -1, so a plain 1 would fail.
        VARIANT_BOOL lower = 0, upper = 0;
        region->GetUseLimitLower(&lower);
        region->GetUseLimitUpper(&upper);
        EXPECT_EQ(lower, VARIANT_TRUE);
        EXPECT_EQ(upper, VARIANT_TRUE);
    }

    // A scale whose limits are both INFINITE has limits: it gives a region without bounds; a scale
    // without limits gives none.
    std::unique_ptr<Dop> open(MakeDop(StandardLength(8), DATATYPE_A_UNICODE2STRING,
                                      MakeMethod(COMPU_TEXTTABLE, {{Lim{0}, Lim{0}, {}, {}, u"OFF"},
                                                                   {Infinite(), Infinite(), {}, {}, u"ANY"},
                                                                   {kNone, kNone, {}, {}, u"NONE"}})));
    // Three scales give two regions, as NONE adds nothing. 200 is accepted through the unbounded
    // region of ANY.
    Check("coded view, infinite limits", Load(&CreateDataTypeSimpleObject, *open, nullptr, true),
          {E_UINT, 8, {{0, 0}, {-INFINITY, INFINITY}}, E_TEXTTABLE, {{u"200", true}}});

    std::unique_ptr<Dop> bytes(MakeDop(StandardLength(8, DATATYPE_A_BYTEFIELD), DATATYPE_A_UNICODE2STRING, method()));
    EErrorCode code{};
    // A byte field cannot be shown as a coded number, and this fails with the general load error
    // and not with the object-not-found code that missing parts give. The returned object is
    // dropped, as only the code matters here.
    Load(&CreateDataTypeSimpleObject, *bytes, &code, true);
    EXPECT_EQ(code, E_ODX_LOAD_ERROR);
}

TEST(SimpleDataType, LoadFailures) {
    struct Case {
        const char* what;
        Dop* dop;
    };
    // Each case leaves out one of the three parts a simple type needs: the method, the coded type
    // or the physical type. All of them must end in the same error code.
    const Case cases[] = {
        {"no method", MakeDop(StandardLength(8), DATATYPE_A_UINT32, {})},
        {"no coded type", MakeDop({}, DATATYPE_A_UINT32, MakeMethod(COMPU_IDENTICAL, {}))},
        {"no physical type", MakeDop(StandardLength(8), DATATYPE_NONE, MakeMethod(COMPU_IDENTICAL, {}))},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Dop> dop(c.dop);
        EErrorCode code{};
        Load(&CreateDataTypeSimpleObject, *dop, &code);
        EXPECT_EQ(code, E_ODX_LOAD_OBJECT_NOT_FOUND) << c.what;
    }
}

// --- restricted copies ---

namespace {
// Builds a row that carries nothing but its key, which is what these tests restrict by.
CPtrOwn<CZovODXTableRow> Row(const std::u16string& key) {
    auto* row = new ZovODXTesting::TableRow();
    row->setKey(key);
    return CPtrOwn<CZovODXTableRow>(row);
}
// Adds the rows in the order of the keys, which matters for text keys, where the copy follows the
// row order. The callers keep the table alive while they use the copy built from it.
std::unique_ptr<ZovODXTesting::Table> TableOf(std::initializer_list<std::u16string> keys) {
    auto table = std::make_unique<ZovODXTesting::Table>();
    CZovODXTable::RowList rows;
    for (const auto& k : keys) rows.AddTail(Row(k));
    table->setTableRows(rows);
    return table;
}
}  // namespace

TEST(RestrictedCopy, NumericKeysBecomePointRegionsInPhysicalUnits) {
    // Physical values are 0.1 times the internal ones. The keys are physical already, so 0.5 must
    // give the region 0.5 to 0.5 and not 0.05. The fallback case likewise expects the constraint
    // as 0 to 255 and not converted to 0 to 25.5.
    std::unique_ptr<Dop> key(MakeDop(StandardLength(8), DATATYPE_A_FLOAT64,
                                     MakeMethod(COMPU_LINEAR, {{kNone, kNone, {0, 0.1}, {}}}), ConstrSpec{Lim{0}, Lim{255}, {}}));
    struct Case {
        const char* what;
        std::vector<std::u16string> keys;
        std::vector<RegionBounds> regions;
        bool acceptsOne;  // the text 1.0, no key
    };
    const Case cases[] = {
        {"two keys, sorted", {u"1.5", u"0.5"}, {{0.5, 0.5}, {1.5, 1.5}}, false},
        {"a key that is no number is skipped", {u"1.5", u"abc", u"0.5"}, {{0.5, 0.5}, {1.5, 1.5}}, false},
        // The key property's own constraint stays, its values taken as they are.
        {"no usable key keeps the key property's constraint", {u"abc"}, {{0, 255}}, true},
    };
    for (const Case& c : cases) {
        auto table = std::make_unique<ZovODXTesting::Table>();
        CZovODXTable::RowList rows;
        for (const auto& k : c.keys) rows.AddTail(Row(k));
        table->setTableRows(rows);
        CZovODXDataObjectPropEx copy(*key, *table);
        auto simple = Load(&CreateDataTypeSimpleObject, copy);
        EXPECT_EQ(Regions(simple.Get()), c.regions) << c.what;
        EXPECT_TRUE(Accepts(simple.Get(), u"1.5")) << c.what;
        // 1.0 lies between the two keys, so it is refused where they form separate points and
        // accepted only where the constraint 0 to 255 remains.
        EXPECT_EQ(Accepts(simple.Get(), u"1.0"), c.acceptsOne) << c.what;
        ComPtr<IComputationMethod> method;
        simple->GetComputationMethod(method.Out());
        ECompuMethodCategory category{};
        method->GetComputationCategory(&category);
        // The copy still reports the key property's linear method, even though its regions are not
        // converted by it.
        EXPECT_EQ(category, E_LINEAR) << c.what;
    }
    // Keys are read as the C library reads numbers: hexadecimal, and past the range an infinity.
    {
        // Reading a key is more lenient than checking a value: 0x10 counts as 16 here, while
        // IsValid refuses the text 0x10 in the region tests above.
        auto table = TableOf({u"0x10", u"1e400"});
        CZovODXDataObjectPropEx copy(*key, *table);
        auto simple = Load(&CreateDataTypeSimpleObject, copy);
        // The parentheses around the vector are needed because the preprocessor would otherwise
        // split the macro arguments at the commas inside the braces.
        EXPECT_EQ(Regions(simple.Get()), (std::vector<RegionBounds>{{16, 16}, {INFINITY, INFINITY}}));
        EXPECT_TRUE(Accepts(simple.Get(), u"16"));
        EXPECT_FALSE(Accepts(simple.Get(), u"0"));
    }
    // One row instead of the table.
    CPtrOwn<CZovODXTableRow> row = Row(u"2");
    // The copy can also be built from a single row, and then has one point region for that row's
    // key.
    CZovODXDataObjectPropEx single(*key, *row);
    EXPECT_EQ(Regions(Load(&CreateDataTypeSimpleObject, single).Get()), (std::vector<RegionBounds>{{2, 2}}));
}

TEST(RestrictedCopy, RationalKeysAreNotConvertedTwice) {
    std::unique_ptr<Dop> key(MakeDop(StandardLength(8), DATATYPE_A_FLOAT64,
                                     MakeMethod(COMPU_RAT_FUNC, {{kNone, kNone, {0, 0, 1}, {}}})));
    auto table = TableOf({u"4"});
    CZovODXDataObjectPropEx copy(*key, *table);
    auto simple = Load(&CreateDataTypeSimpleObject, copy);
    // The method squares its input, so converting the physical key 4 once more would give 16.
    EXPECT_EQ(Regions(simple.Get()), (std::vector<RegionBounds>{{4, 4}}));
    ComPtr<IComputationMethod> method;
    simple->GetComputationMethod(method.Out());
    ECompuMethodCategory category{};
    method->GetComputationCategory(&category);
    EXPECT_EQ(category, E_RAT_FUNC);
}

TEST(RestrictedCopy, TextKeysSelectTextsInRowOrder) {
    std::unique_ptr<Dop> key(MakeDop(StandardLength(8), DATATYPE_A_UNICODE2STRING,
                                     MakeMethod(COMPU_TEXTTABLE, {{Lim{0}, Lim{0}, {}, {}, u"OFF"},
                                                                  {Lim{1}, Lim{1}, {}, {}, u"ON"},
                                                                  {Lim{2}, Lim{2}, {}, {}, u"ERR"}})));
    // Collects the texts in index order through the interface. It takes a plain pointer and keeps
    // no reference, so the table has to outlive the call, which a temporary in the same expression
    // does.
    auto texts = [](IDataTypeTextTable* table) {
        std::vector<std::u16string> out;
        ULONG n = 0;
        table->GetTextCount(&n);
        for (ULONG i = 0; i < n; ++i) {
            Bstr t;
            table->GetTextByIndex(i, t.Out());
            out.push_back(t.Str());
        }
        return out;
    };
    // The rows name ON before OFF, the reverse of the scales. The copy must follow the rows and
    // drop ERR, which no row names.
    auto table = TableOf({u"ON", u"OFF"});
    CZovODXDataObjectPropEx copy(*key, *table);
    EXPECT_EQ(texts(Load(&CreateDataTypeTextTableObject, copy).Get()), (std::vector<std::u16string>{u"ON", u"OFF"}));
    // A row whose key is none of the texts leaves all of them.
    auto unknown = TableOf({u"MAYBE"});
    CZovODXDataObjectPropEx none(*key, *unknown);
    // Text keys fall back as numeric ones do: without a usable key the copy is not restricted, and
    // the texts come back in scale order.
    auto all = Load(&CreateDataTypeTextTableObject, none);
    EXPECT_EQ(texts(all.Get()), (std::vector<std::u16string>{u"OFF", u"ON", u"ERR"}));
    EXPECT_TRUE(Accepts(all.Get(), u"ERR"));
}
