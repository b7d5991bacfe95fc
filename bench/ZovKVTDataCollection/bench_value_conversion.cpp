// Conversions per second between coded and physical values: LINEAR in floating point and in the
// integer path, and TEXTTABLE lookups over a table of typical size.

#include <Zov/KVTDataCollection/Coding/ZovKVTConversion.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUnicodeString.h>
#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXValueString.h>

#include <Zov/Platform/Text.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace {

using Zov::Pointer::CPtrOwn;

// The using declarations make the setters callable from this file, so that a conversion method can
// be put together in code. The same pattern serves the structs below; none of them adds state.
struct Limit : CZovODXLimit {
    using CZovODXLimit::setIntervalType;
    using CZovODXLimit::setLimit;
};
struct ValueDouble : CZovODXValueDouble {
    using CZovODXValueDouble::setValue;
};
struct RationalCoeff : CZovODXCompuRationalCoeff {
    using CZovODXCompuRationalCoeff::setCompuDenominator;
    using CZovODXCompuRationalCoeff::setCompuNumerator;
};
// A linear scale fills only the rational coefficients, while a text table scale fills the constant
// and the lower limit.
struct Scale : CZovODXCompuScale {
    using CZovODXCompuScale::setCompuConst;
    using CZovODXCompuScale::setCompuRationalCoeffs;
    using CZovODXCompuScale::setLowerLimit;
};
struct InternalToPhys : CZovODXCompuInternalToPhys {
    using CZovODXCompuInternalToPhys::setCompuScales;
};
struct Method : CZovODXCompuMethod {
    using CZovODXCompuMethod::setCategory;
    using CZovODXCompuMethod::setCompuInternalToPhys;
};

// The setter is reachable only through the derived type, so the value is set before the pointer
// goes into the owner of the base type.
CPtrOwn<CZovODXValueDouble> Double(double value) {
    auto* v = new ValueDouble();
    v->setValue(value);
    return CPtrOwn<CZovODXValueDouble>(v);
}

// Wraps finished scales from the inside out: scales into the conversion, conversion into the
// method. The category is stored as given, so the caller must pass the one that fits its scales.
CPtrOwn<CZovODXCompuMethod> MakeMethod(enumCompuCategory category, const CZovODXCompuInternalToPhys::ScaleList& scales) {
    auto* toPhys = new InternalToPhys();
    toPhys->setCompuScales(scales);
    auto* method = new Method();
    method->setCategory(category);
    method->setCompuInternalToPhys(CPtrOwn<CZovODXCompuInternalToPhys>(toPhys));
    return CPtrOwn<CZovODXCompuMethod>(method);
}

// physical = (n1 * coded + n0) / d0
CPtrOwn<CZovODXCompuMethod> Linear(double n0, double n1, double d0) {
    auto* coeffs = new RationalCoeff();
    // The position in a list is the power of the coded value: n0 first, then n1. Swapping the two
    // would exchange offset and slope. With -40, 3 and 2, a coded 100 gives (300 - 40) / 2 = 130.
    CZovODXCompuRationalCoeff::ValueList numerators, denominators;
    numerators.AddTail(Double(n0));
    numerators.AddTail(Double(n1));
    denominators.AddTail(Double(d0));
    coeffs->setCompuNumerator(numerators);
    coeffs->setCompuDenominator(denominators);
    auto* scale = new Scale();
    scale->setCompuRationalCoeffs(CPtrOwn<CZovODXCompuRationalCoeff>(coeffs));
    CZovODXCompuInternalToPhys::ScaleList scales;
    scales.AddTail(CPtrOwn<CZovODXCompuScale>(scale));
    return MakeMethod(COMPU_LINEAR, scales);
}

// Points 0 .. count-1, each mapped to the text "STATE_<n>".
CPtrOwn<CZovODXCompuMethod> TextTable(int count) {
    CZovODXCompuInternalToPhys::ScaleList scales;
    for (int i = 0; i < count; ++i) {
        auto* lower = new Limit();
        lower->setLimit(i);
        // Closed, so that the point i itself belongs to the scale.
        lower->setIntervalType(INTERVAL_CLOSED);
        auto* text = new CZovODXValueString();
        // BM_TextTablePhysicalToCoded builds its search texts with the same pattern; change both
        // together, or its lookups no longer match an entry.
        text->SetValue(Zov::Platform::Format(u"STATE_%d", i));
        auto* scale = new Scale();
        scale->setLowerLimit(CPtrOwn<CZovODXLimit>(lower));
        scale->setCompuConst(CPtrOwn<CZovODXVal>(text));
        scales.AddTail(CPtrOwn<CZovODXCompuScale>(scale));
    }
    return MakeMethod(COMPU_TEXTTABLE, scales);
}

void BM_LinearCodedToPhysicalFloat(benchmark::State& state) {
    auto method = Linear(-40, 0.1, 1);
    CZovKVTDataUInt32 coded;
    CZovKVTDataFloat64 physical;
    uint32_t x = 0;
    for (auto _ : state) {
        // The mask keeps the coded value in 0 to 65535, so the physical value runs from -40 to
        // 6513.5 and then starts over.
        coded.fn_SetUnsigned(x++ & 0xFFFF);
        // The converter is a temporary, so creating it is timed with each conversion. The method
        // is only lent through Get() and stays owned outside the loop.
        CZovKVTConversion().fn_CodedToPhysical(coded, method.Get(), physical, nullptr);
        benchmark::DoNotOptimize(physical);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearCodedToPhysicalFloat);

void BM_LinearCodedToPhysicalInteger(benchmark::State& state) {
    // Whole-number coefficients and a UInt32 target, in contrast to the floating point benchmark
    // above.
    auto method = Linear(-40, 3, 2);
    CZovKVTDataUInt32 coded;
    CZovKVTDataUInt32 physical;
    uint32_t x = 0;
    for (auto _ : state) {
        coded.fn_SetUnsigned(x++ & 0xFFFF);
        CZovKVTConversion().fn_CodedToPhysical(coded, method.Get(), physical, nullptr);
        benchmark::DoNotOptimize(physical);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearCodedToPhysicalInteger);

void BM_LinearPhysicalToCoded(benchmark::State& state) {
    auto method = Linear(-40, 0.1, 1);
    CZovKVTDataFloat64 physical;
    CZovKVTDataUInt32 coded;
    uint32_t x = 0;
    for (auto _ : state) {
        // Gives 0.0 to 409.5 in steps of 0.1. The inverse is (physical + 40) / 0.1, so the coded
        // values lie between about 400 and 4495 and never go below zero.
        physical.fn_SetDouble(double(x++ & 0xFFF) / 10.0);
        CZovKVTConversion().fn_PhysicalToCoded(physical, method.Get(), coded, nullptr);
        benchmark::DoNotOptimize(coded);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearPhysicalToCoded);

// Argument: number of table entries; the looked-up values cycle through all of them.
void BM_TextTableCodedToPhysical(benchmark::State& state) {
    const int count = int(state.range(0));
    auto method = TextTable(count);
    CZovKVTDataUInt32 coded;
    CZovKVTDataUnicodeString physical;
    uint32_t x = 0;
    for (auto _ : state) {
        // The remainder keeps each value inside the table, so every lookup has an entry to find;
        // count must not be zero.
        coded.fn_SetUnsigned(x++ % uint32_t(count));
        CZovKVTConversion().fn_CodedToPhysical(coded, method.Get(), physical, nullptr);
        benchmark::DoNotOptimize(physical);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextTableCodedToPhysical)->Arg(4)->Arg(32)->Arg(256);

void BM_TextTablePhysicalToCoded(benchmark::State& state) {
    const int count = int(state.range(0));
    auto method = TextTable(count);
    std::u16string texts[4];
    // Picks one entry from the middle of each quarter, so that the lookups are spread over the
    // table: 4, 12, 20 and 28 for 32 entries, and 0 to 3 for 4 entries, where count / 8 is 0. The
    // texts are formatted before the loop to keep that cost out of the timing.
    for (int i = 0; i < 4; ++i) texts[i] = Zov::Platform::Format(u"STATE_%d", (i * count) / 4 + count / 8);
    CZovKVTDataUnicodeString physical;
    CZovKVTDataUInt32 coded;
    uint32_t x = 0;
    for (auto _ : state) {
        // Setting the text is inside the timed loop, so the figure covers this call as well as the
        // lookup.
        physical.fn_SetString(texts[x++ % 4]);
        CZovKVTConversion().fn_PhysicalToCoded(physical, method.Get(), coded, nullptr);
        benchmark::DoNotOptimize(coded);
    }
    state.SetItemsProcessed(state.iterations());
}
// The same sizes as in the other direction, so the two lookups can be compared and their growth
// with the table seen.
BENCHMARK(BM_TextTablePhysicalToCoded)->Arg(4)->Arg(32)->Arg(256);

}  // namespace
