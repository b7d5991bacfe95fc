/*
 * Checks the classes that describe how an internal value is converted, limited and shown: their
 * defaults, their stream bytes, and how they share or replace their parts. Most tests build an
 * object through the setter classes, write it with a string table, compare the result with bytes
 * put together by hand, and read it back through the same table. That table has to be shared by
 * writing and reading, because texts are stored as indexes into it. LinearMethod supplies the
 * nested object for the whole-method and copy tests, while Limit and Double append the expected
 * bytes of the parts that recur.
 */
#include "OdxValueDescTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ValueDescTest;
using Zov::Platform::ByteWriter;

TEST(CompuMethod, NewObjectsHoldTheirDefaults) {
    CZovODXCompuMethod method;
    EXPECT_EQ(method.GetCategory(), COMPU_IDENTICAL);
    EXPECT_FALSE(method.GetCompuPhysToInternal());
    EXPECT_FALSE(method.GetCompuInternalToPhys());

    CZovODXCompuInternalToPhys toPhys;
    EXPECT_EQ(toPhys.GetCompuScaleCount(), 0u);
    // Asking an empty list for an entry gives null rather than raising, so callers can probe
    // without checking the count first.
    EXPECT_FALSE(toPhys.GetCompuScaleByIndex(0));
    EXPECT_FALSE(toPhys.GetCompuDefalutValue());

    CZovODXCompuScale scale;
    EXPECT_FALSE(scale.GetUpperLimit());
    EXPECT_FALSE(scale.GetLowerLimit());
    EXPECT_FALSE(scale.GetCompuInverseValue());
    EXPECT_FALSE(scale.GetCompuRationalCoeff());
    EXPECT_FALSE(scale.GetCompuConst());

    CZovODXLimit limit;
    // The default is CLOSED, which is stored as 1, while 0 stands for OPEN. A limit filled with
    // zeros would therefore not equal a new one.
    EXPECT_EQ(limit.GetIntervalType(), INTERVAL_CLOSED);
    EXPECT_EQ(limit.GetLimit(), 0.0);

    CZovODXScaleConstr scaleConstr;
    EXPECT_EQ(scaleConstr.GetValidity(), VALIDITY_VALID);
    EXPECT_FALSE(scaleConstr.GetUpperLimit());

    CZovODXInternalConstr constr;
    EXPECT_EQ(constr.GetScaleConstrCount(), 0u);
    EXPECT_FALSE(constr.GetLoweLimit());

    CZovODXPhysicalType physical;
    EXPECT_EQ(physical.GetPrecision(), 0u);
    EXPECT_EQ(physical.GetDisplayRadix(), RADIX_DEC);
    EXPECT_EQ(physical.GetBaseDataType(), DATATYPE_NONE);

    CZovODXValueDouble number;
    EXPECT_EQ(number.GetValue(), 0.0);
    CZovODXValueString text;
    EXPECT_EQ(text.GetValue(), u"");
    EXPECT_EQ(text.SetValue(u"x"), 0u);
    EXPECT_EQ(text.GetValue(), u"x");
}

// The limit stores its value before its interval type, the reverse of its field order.
TEST(CompuMethod, LimitGoldenBytesKeepValueAndIntervalType) {
    CZovODXStringTableBin strings;
    auto limit = MakeLimit(2.5, INTERVAL_OPEN);
    // The layout is class ID, version, the value as a 64-bit float, the interval type, and the
    // version of the base level. The asserts after reading would fail if reader and writer
    // disagreed on the order of value and type.
    const std::vector<uint8_t> bytes = WriteTagged(strings, *limit);
    ByteWriter expected;
    expected.U32(0x121);
    expected.U32(1);
    expected.F64(2.5);
    expected.U32(0);  // OPEN
    expected.U32(1);
    EXPECT_EQ(bytes, expected.Data());

    auto back = ReadTagged<CZovODXLimit>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetLimit(), 2.5);
    EXPECT_EQ(back->GetIntervalType(), INTERVAL_OPEN);
}

TEST(CompuMethod, PhysicalTypeGoldenBytesAndRoundTrip) {
    CZovODXStringTableBin strings;
    PhysicalType type;
    type.setPrecision(3);
    type.setDisplayRadix(RADIX_HEX);
    type.setBaseDataType(DATATYPE_A_FLOAT64);
    const std::vector<uint8_t> bytes = WriteTagged(strings, type);
    // The enums are stored as plain 32-bit numbers, so renumbering RADIX_HEX or DATATYPE_A_FLOAT64
    // would change the meaning of existing streams.
    ByteWriter expected;
    expected.U32(0x161);
    expected.U32(1);
    expected.U32(3);
    expected.U32(1);  // HEX
    expected.U32(3);  // A_FLOAT64
    expected.U32(1);
    EXPECT_EQ(bytes, expected.Data());

    auto back = ReadTagged<CZovODXPhysicalType>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetPrecision(), 3u);
    EXPECT_EQ(back->GetDisplayRadix(), RADIX_HEX);
    EXPECT_EQ(back->GetBaseDataType(), DATATYPE_A_FLOAT64);
}

// A value object closes with two levels, one for the common value class and one for the base,
// after its own version and content. A number stores its 64 bits in place, while a text stores
// only a string index.
TEST(CompuMethod, ValuesGoldenBytes) {
    CZovODXStringTableBin strings;
    ByteWriter number;
    number.U32(0x11c1);
    number.U32(1);
    number.F64(1.5);
    number.U32(1);  // value level
    number.U32(1);  // base level
    EXPECT_EQ(WriteTagged(strings, *MakeDouble(1.5)), number.Data());

    ByteWriter text;
    text.U32(0x21c1);
    text.U32(1);
    // The number written before used no strings, so "n/a" is the first entry of the table and gets
    // index 1.
    text.U32(1);  // string index of "n/a"
    text.U32(1);
    text.U32(1);
    EXPECT_EQ(WriteTagged(strings, *MakeString(u"n/a")), text.Data());

    // Reading is asked for the common value class, and the class ID in the stream decides which
    // object is created. The cast to a reference would raise if that were anything but a text.
    auto back = ReadTagged<CZovODXVal>(strings, text.Data());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetClassId(), 0x21c1u);
    EXPECT_EQ(dynamic_cast<CZovODXValueString&>(*back).GetValue(), u"n/a");
}

// A LINEAR method with a default text and one scale with limits, inverse value and coefficients.
CPtrOwn<CZovODXCompuMethod> LinearMethod() {
    auto* coeffs = new CompuRationalCoeff();
    // By the ODX rule for rational functions these coefficients mean (0 + 2x) / 1, so an internal
    // 5 would become 10. The tests compare only the stored coefficients and do not run the
    // conversion.
    coeffs->setCompuNumerator(Doubles({0.0, 2.0}));
    coeffs->setCompuDenominator(Doubles({1.0}));
    auto* scale = new CompuScale();
    // The two limits differ in both value and interval type, so mixing up upper and lower shows in
    // the bytes as well as after reading.
    scale->setUpperLimit(MakeLimit(100.0, INTERVAL_CLOSED));
    scale->setLowerLimit(MakeLimit(-1.0, INTERVAL_OPEN));
    scale->setCompuInverseValue(MakeDouble(7.0));
    // The parts are created as raw pointers so that their setters can be called, and each passes
    // to a CPtrOwn when it is handed to its parent. From then on the parent keeps it alive.
    scale->setCompuRationalCoeffs(CPtrOwn<CZovODXCompuRationalCoeff>(coeffs));
    auto* toPhys = new CompuInternalToPhys();
    toPhys->setCompuDefaultValue(MakeString(u"n/a"));
    CZovODXCompuInternalToPhys::ScaleList scales;
    scales.AddTail(CPtrOwn<CZovODXCompuScale>(scale));
    toPhys->setCompuScales(scales);
    auto* method = new CompuMethod();
    method->setCategory(COMPU_LINEAR);
    method->setCompuInternalToPhys(CPtrOwn<CZovODXCompuInternalToPhys>(toPhys));
    return CPtrOwn<CZovODXCompuMethod>(method);
}

// Appends a complete limit with its class ID and levels. The type is the stored number: 0 for
// OPEN, 1 for CLOSED, 2 for INFINITE.
void Limit(ByteWriter& w, double value, uint32_t type) {
    w.U32(0x121);
    w.U32(1);
    w.F64(value);
    w.U32(type);
    w.U32(1);
}
// Appends a complete number object; the last two entries are the value level and the base level.
void Double(ByteWriter& w, double value) {
    w.U32(0x11c1);
    w.U32(1);
    w.F64(value);
    w.U32(1);
    w.U32(1);
}

TEST(CompuMethod, WholeMethodGoldenBytes) {
    CZovODXStringTableBin strings;
    // The temporary method lives until the end of this statement, long enough for WriteTagged to
    // finish with it.
    const std::vector<uint8_t> bytes = WriteTagged(strings, *LinearMethod());

    ByteWriter w;
    w.U32(0x51);
    w.U32(1);
    w.U32(1);  // LINEAR
    // A missing part is a lone 0 in place of its class ID, with no version or base level after it.
    w.U32(0);  // no physical-to-internal part
    w.U32(0x41);
    w.U32(1);
    // The default text takes five entries: class ID, version, string index 1, value level and base
    // level. It stands before the list of scales.
    w.U32(0x21c1);  // default value "n/a"
    w.U32(1);
    w.U32(1);
    w.U32(1);
    w.U32(1);
    Count(w, 1);  // one scale
    w.U32(0x81);
    w.U32(1);
    Limit(w, 100.0, 1);  // upper before lower
    Limit(w, -1.0, 0);
    Double(w, 7.0);  // inverse value
    w.U32(0x71);
    w.U32(1);
    Count(w, 2);
    Double(w, 0.0);
    Double(w, 2.0);
    Count(w, 1);
    Double(w, 1.0);
    // Parts are nested, so their base levels close from the inside out: coefficients, scale,
    // internal-to-physical part, method. The 0 for the missing constant falls between the first
    // two, because it is a field of the scale that follows the coefficients.
    w.U32(1);  // coefficients' base level
    w.U32(0);  // no constant
    w.U32(1);  // scale's base level
    w.U32(1);  // internal-to-physical base level
    w.U32(1);  // method's base level
    EXPECT_EQ(bytes, w.Data());
}

TEST(CompuMethod, WholeMethodRoundTrip) {
    CZovODXStringTableBin strings;
    bool atEnd = false;
    // Reading needs the table that was filled while writing, since the default text is only an
    // index in the stream. The end flag proves that the reader consumed the whole nested
    // structure.
    auto back = ReadTagged<CZovODXCompuMethod>(strings, WriteTagged(strings, *LinearMethod()), &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetCategory(), COMPU_LINEAR);
    EXPECT_FALSE(back->GetCompuPhysToInternal());
    auto toPhys = back->GetCompuInternalToPhys();
    ASSERT_TRUE(toPhys);
    auto defaultValue = toPhys->GetCompuDefalutValue();
    ASSERT_TRUE(defaultValue);
    EXPECT_EQ(defaultValue->GetClassId(), CZovODXValueString::CLASS_ID);
    ASSERT_EQ(toPhys->GetCompuScaleCount(), 1u);
    EXPECT_FALSE(toPhys->GetCompuScaleByIndex(1));
    auto scale = toPhys->GetCompuScaleByIndex(0);
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->GetUpperLimit()->GetLimit(), 100.0);
    EXPECT_EQ(scale->GetLowerLimit()->GetIntervalType(), INTERVAL_OPEN);
    EXPECT_EQ(scale->GetCompuInverseValue()->GetValue(), 7.0);
    EXPECT_FALSE(scale->GetCompuConst());
    auto coeffs = scale->GetCompuRationalCoeff();
    ASSERT_TRUE(coeffs);
    ASSERT_EQ(coeffs->GetCompuNumeratorCount(), 2u);
    EXPECT_EQ(coeffs->GetCompuNumeratorByIndex(1)->GetValue(), 2.0);
    // The numerators have the valid indexes 0 and 1, so 2 is the first one past the end and gives
    // null.
    EXPECT_FALSE(coeffs->GetCompuNumeratorByIndex(2));
    ASSERT_EQ(coeffs->GetCompuDenominatorCount(), 1u);
    EXPECT_EQ(coeffs->GetCompuDenominatorByIndex(0)->GetValue(), 1.0);
    EXPECT_FALSE(coeffs->GetCompuDenominatorByIndex(1));
}

// The constant of a scale is held as the common value class, so one field can carry either kind.
// The class ID in the stream keeps them apart: 0x11c1 brings back a number and 0x21c1 a text.
TEST(CompuMethod, ConstantIsANumberOrAText) {
    CZovODXStringTableBin strings;
    CompuScale number;
    number.setCompuConst(CPtrOwn<CZovODXVal>(MakeDouble(1.5)));
    CompuScale text;
    text.setCompuConst(CPtrOwn<CZovODXVal>(MakeString(u"OFF")));

    auto numberBack = ReadTagged<CZovODXCompuScale>(strings, WriteTagged(strings, number));
    // The scale is tested before its constant, so a failed read ends the test instead of following
    // a null pointer.
    ASSERT_TRUE(numberBack && numberBack->GetCompuConst());
    EXPECT_EQ(numberBack->GetCompuConst()->GetClassId(), 0x11c1u);
    EXPECT_EQ(dynamic_cast<CZovODXValueDouble&>(*numberBack->GetCompuConst()).GetValue(), 1.5);
    auto textBack = ReadTagged<CZovODXCompuScale>(strings, WriteTagged(strings, text));
    ASSERT_TRUE(textBack && textBack->GetCompuConst());
    EXPECT_EQ(textBack->GetCompuConst()->GetClassId(), 0x21c1u);
    EXPECT_EQ(dynamic_cast<CZovODXValueString&>(*textBack->GetCompuConst()).GetValue(), u"OFF");
}

// The stream is written by hand because LinearMethod has no physical-to-internal part. That part
// comes right after the category and before the internal-to-physical one, which is the 0 near the
// end.
TEST(CompuMethod, PhysicalToInternalPartIsReadWhenTheStreamHoldsOne) {
    CZovODXStringTableBin strings;
    ByteWriter w;
    w.U32(0x51);
    w.U32(1);
    w.U32(0);
    w.U32(0x61);  // a physical-to-internal part: versions only
    w.U32(1);
    w.U32(1);
    w.U32(0);
    w.U32(1);
    bool atEnd = false;
    auto back = ReadTagged<CZovODXCompuMethod>(strings, w.Data(), &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_TRUE(back->GetCompuPhysToInternal());
    EXPECT_FALSE(back->GetCompuInternalToPhys());
}

// Copy construction and assignment copy the pointers, not the parts. A change made to a shared
// limit or scale would thus be seen through both the original and the copy.
TEST(CompuMethod, CopiesShareTheirParts) {
    auto method = LinearMethod();
    CZovODXCompuMethod copy(*method);
    EXPECT_EQ(copy.GetCategory(), COMPU_LINEAR);
    EXPECT_EQ(copy.GetCompuInternalToPhys().Get(), method->GetCompuInternalToPhys().Get());
    CZovODXCompuScale scaleCopy;
    scaleCopy = *method->GetCompuInternalToPhys()->GetCompuScaleByIndex(0);
    EXPECT_EQ(scaleCopy.GetUpperLimit().Get(), method->GetCompuInternalToPhys()->GetCompuScaleByIndex(0)->GetUpperLimit().Get());
}

TEST(CompuMethod, InternalConstraintGoldenBytesAndRoundTrip) {
    CZovODXStringTableBin strings;
    auto* notValid = new ScaleConstr();
    notValid->setValidity(VALIDITY_NOT_AVAILABLE);
    notValid->setUpperLimit(MakeLimit(255.0, INTERVAL_CLOSED));
    notValid->setLowerLimit(MakeLimit(250.0, INTERVAL_INFINITE));
    InternalConstr constr;
    // The outer limits are set through the IZovODXLimitContainer interface, while those of the
    // scale constraint are set on the object directly.
    static_cast<IZovODXLimitContainer&>(constr).setUpperLimit(MakeLimit(255.0, INTERVAL_CLOSED));
    static_cast<IZovODXLimitContainer&>(constr).setLowerLimit(MakeLimit(0.0, INTERVAL_CLOSED));
    CZovODXInternalConstr::ScaleConstrList list;
    list.AddTail(CPtrOwn<CZovODXScaleConstr>(notValid));
    constr.setScaleConstrs(list);

    ByteWriter w;
    w.U32(0x111);
    w.U32(1);
    Limit(w, 255.0, 1);
    Limit(w, 0.0, 1);
    // The list of scale constraints follows the outer limits, and each entry is a complete object
    // whose validity precedes its own limits.
    Count(w, 1);
    w.U32(0x171);
    w.U32(1);
    w.U32(3);  // NOT-AVAILABLE
    Limit(w, 255.0, 1);
    // An INFINITE limit still stores its number, here 250, and keeps its full length in the
    // stream.
    Limit(w, 250.0, 2);
    w.U32(1);
    w.U32(1);
    const std::vector<uint8_t> bytes = WriteTagged(strings, constr);
    EXPECT_EQ(bytes, w.Data());

    auto back = ReadTagged<CZovODXInternalConstr>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetUpperLimit()->GetLimit(), 255.0);
    EXPECT_EQ(back->GetLoweLimit()->GetLimit(), 0.0);
    ASSERT_EQ(back->GetScaleConstrCount(), 1u);
    EXPECT_FALSE(back->GetScaleConstrByIndex(1));
    auto scaleConstr = back->GetScaleConstrByIndex(0);
    EXPECT_EQ(scaleConstr->GetValidity(), VALIDITY_NOT_AVAILABLE);
    EXPECT_EQ(scaleConstr->GetLowerLimit()->GetIntervalType(), INTERVAL_INFINITE);
    EXPECT_EQ(scaleConstr->GetUpperLimit()->GetLimit(), 255.0);
}

// Setters replace and do not add: a list of two followed by a list of one leaves a count of 1. The
// list stores pointers, so the entry read back is the very object that was passed in.
TEST(CompuMethod, SettersReplaceWhatWasHeld) {
    CompuInternalToPhys toPhys;
    CZovODXCompuInternalToPhys::ScaleList two;
    two.AddTail(CPtrOwn<CZovODXCompuScale>(new CZovODXCompuScale()));
    two.AddTail(CPtrOwn<CZovODXCompuScale>(new CZovODXCompuScale()));
    toPhys.setCompuScales(two);
    EXPECT_EQ(toPhys.GetCompuScaleCount(), 2u);
    CZovODXCompuInternalToPhys::ScaleList one;
    auto kept = CPtrOwn<CZovODXCompuScale>(new CZovODXCompuScale());
    one.AddTail(kept);
    toPhys.setCompuScales(one);
    ASSERT_EQ(toPhys.GetCompuScaleCount(), 1u);
    EXPECT_EQ(toPhys.GetCompuScaleByIndex(0).Get(), kept.Get());

    CompuScale scale;
    auto first = MakeLimit(1.0, INTERVAL_CLOSED);
    scale.setUpperLimit(first);
    // The count is 2 because both the local pointer and the scale hold the limit. Setting another
    // limit gives up the scale's hold, and only the local pointer remains, so the count drops to
    // 1.
    EXPECT_EQ(first.GetRefCount(), 2);
    scale.setUpperLimit(MakeLimit(2.0, INTERVAL_CLOSED));
    EXPECT_EQ(first.GetRefCount(), 1);  // the old limit was released
    EXPECT_EQ(scale.GetUpperLimit()->GetLimit(), 2.0);
}

}  // namespace
