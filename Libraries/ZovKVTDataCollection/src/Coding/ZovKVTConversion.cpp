#include <Zov/KVTDataCollection/Coding/ZovKVTConversion.h>

#include "Coding/ZovKVTCompuArithmetic.h"
#include "Coding/ZovKVTHotPath.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXInternalConstr.h>
#include <ZovKVTOdxReader/ZovODXValueDouble.h>
#include <ZovKVTOdxReader/ZovODXValueString.h>

#include <string>
#include <typeinfo>

using namespace ZovKVTCoding;
using Zov::Pointer::CPtrUse;

namespace {

[[noreturn]] void ThrowMissing(const char16_t* text) { throw CZovKVTErrorODX(DATA_DATA_MISSING_ODX_COMPONENT, text); }
[[noreturn]] void ThrowNotSupported(const char16_t* text) {
    throw CZovKVTErrorODX(DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED, text);
}
[[noreturn]] void ThrowInvalidValue() { throw CZovKVTErrorODX(KVT_DC_ODX_INVALID_CONFIG_PARAM, u"Invalid Value"); }

inline Bound BoundOf(const CPtrUse<CZovODXLimit>& limit) {
    if (!limit) return {};
    return {true, limit->GetIntervalType(), limit->GetLimit()};
}

double DoubleOf(const CZovKVTDataValue& value) {
    double x = 0.0;
    value.fn_GetDouble(&x);
    return x;
}

// Told by the class id first: every TEXTTABLE conversion asks this of its scales, and a
// run-time cast across the libraries costs more than the lookup.
const CZovODXValueString* TextOf(const CPtrUse<CZovODXVal>& value) {
    const CZovODXVal* constant = value.Get();
    if (!constant) return nullptr;
    switch (constant->GetClassId()) {
        case CZovODXValueString::CLASS_ID: return static_cast<const CZovODXValueString*>(constant);
        case CZovODXValueDouble::CLASS_ID: return nullptr;
        default: return dynamic_cast<const CZovODXValueString*>(constant);
    }
}

uint32_t ScaleCount(const CZovODXCompuInternalToPhys* toPhys) { return toPhys ? toPhys->GetCompuScaleCount() : 0; }

double ValueOf(const CPtrUse<CZovODXValueDouble>& value) { return value ? value->GetValue() : 0.0; }

// All numerators and denominators of a scale (a scale without denominators divides by 1).
Rational CoefficientsOf(const CZovODXCompuScale& scale) {
    const auto coeffs = scale.GetCompuRationalCoeff();
    if (!coeffs) ThrowMissing(u"Linear Conversion - Rational Coeff");
    Rational f;
    const uint32_t numerators = coeffs->GetCompuNumeratorCount();
    const uint32_t denominators = coeffs->GetCompuDenominatorCount();
    f.numerators.reserve(numerators);
    for (uint32_t i = 0; i < numerators; ++i) f.numerators.push_back(ValueOf(coeffs->GetCompuNumeratorByIndex(i)));
    if (denominators == 0) {
        f.denominators.assign(1, 1.0);
    } else {
        f.denominators.reserve(denominators);
        for (uint32_t i = 0; i < denominators; ++i)
            f.denominators.push_back(ValueOf(coeffs->GetCompuDenominatorByIndex(i)));
    }
    return f;
}

void RequireTwoNumerators(size_t numerators) {
    if (numerators == 0) ThrowMissing(u"Linear Conversion - Numerator 0");
    if (numerators == 1) ThrowMissing(u"Linear Conversion - Numerator 1");
}

void RequireTwoNumerators(const Rational& f) { RequireTwoNumerators(f.numerators.size()); }

// Scale 0 of the method, which a LINEAR method must have.
const CZovODXCompuScale& ScaleZero(const CZovODXCompuMethod& method) {
    const auto toPhys = method.GetCompuInternalToPhys();
    const CPtrUse<CZovODXCompuScale> scale = toPhys ? toPhys->GetCompuScaleByIndex(0) : nullptr;
    if (!scale) ThrowMissing(u"Linear Conversion - Compu Scale");
    return *scale;
}

// Scale 0 of the method with its coefficients, of which there are at least two numerators.
const CZovODXCompuScale& FirstScale(const CZovODXCompuMethod& method, Rational& f) {
    const CZovODXCompuScale& scale = ScaleZero(method);
    f = CoefficientsOf(scale);
    RequireTwoNumerators(f);
    return scale;
}

// Scale 0 of the method and (n1*x + n0) / d0 of its coefficients, whatever else they hold; the
// same checks as FirstScale, without collecting every coefficient. Each model getter is called
// once: they are calls into the model's library.
const CZovODXCompuScale& FirstLinearScale(const CZovODXCompuMethod& method, Linear& f) {
    const CZovODXCompuScale& scale = ScaleZero(method);
    const auto coeffs = scale.GetCompuRationalCoeff();
    if (!coeffs) ThrowMissing(u"Linear Conversion - Rational Coeff");
    RequireTwoNumerators(coeffs->GetCompuNumeratorCount());
    f.n0 = ValueOf(coeffs->GetCompuNumeratorByIndex(0));
    f.n1 = ValueOf(coeffs->GetCompuNumeratorByIndex(1));
    // A scale without denominators divides by 1.
    f.d0 = coeffs->GetCompuDenominatorCount() == 0 ? 1.0 : ValueOf(coeffs->GetCompuDenominatorByIndex(0));
    return scale;
}

double InverseValueOf(const CZovODXCompuScale& scale) {
    const auto v = scale.GetCompuInverseValue();
    return v ? v->GetValue() : 0.0;
}

// Evaluates f (a rational function or its linear special case) at the source value and stores
// the result, in the arithmetic kind of the pair. Integer kinds keep their 32-bit arithmetic
// only while the coefficients are integers.
template <class Function>
void ApplyFunction(const Function& f, const CZovKVTDataValue& source, CZovKVTDataValue& target) {
    switch (KindOf(source.fn_GetDataType(), target.fn_GetDataType())) {
        case ArithmeticKind::Floating:
            target.fn_SetDouble(EvaluateDouble(f, DoubleOf(source)));
            return;
        case ArithmeticKind::Unsigned: {
            uint32_t x = 0;
            source.fn_GetUnsigned(&x);
            if (HasIntegerCoefficients(f)) target.fn_SetUnsigned(EvaluateUnsigned(f, x));
            else target.fn_SetDouble(EvaluateDouble(f, double(x)));
            return;
        }
        case ArithmeticKind::Signed: {
            int32_t x = 0;
            source.fn_GetSigned(&x);
            if (HasIntegerCoefficients(f)) target.fn_SetSigned(EvaluateSigned(f, x));
            else target.fn_SetDouble(EvaluateDouble(f, double(x)));
            return;
        }
    }
}

// coded = (x*d0 - n0) / n1 for n1 != 0, in the arithmetic kind of the pair.
void ApplyInverseLinear(const Linear& f, const CZovKVTDataValue& physical, CZovKVTDataValue& coded) {
    const auto [n0, n1, d0] = f;
    const bool integers = HasIntegerCoefficients(f);
    switch (KindOf(physical.fn_GetDataType(), coded.fn_GetDataType())) {
        case ArithmeticKind::Floating:
            coded.fn_SetDouble((DoubleOf(physical) * d0 - n0) / n1);
            return;
        case ArithmeticKind::Unsigned: {
            uint32_t x = 0;
            physical.fn_GetUnsigned(&x);
            if (!integers) {
                coded.fn_SetDouble((double(x) * d0 - n0) / n1);
                return;
            }
            uint32_t c = 0;
            if (!DivideUnsigned(x * CoefficientUnsigned(d0) - CoefficientUnsigned(n0), CoefficientUnsigned(n1), c))
                ThrowDivisionByZero();
            coded.fn_SetUnsigned(c);
            return;
        }
        case ArithmeticKind::Signed: {
            int32_t x = 0;
            physical.fn_GetSigned(&x);
            if (!integers) {
                coded.fn_SetDouble((double(x) * d0 - n0) / n1);
                return;
            }
            int32_t c = 0;
            if (!DivideSigned(SubSigned(MulSigned(x, CoefficientSigned(d0)), CoefficientSigned(n0)),
                              CoefficientSigned(n1), c))
                ThrowDivisionByZero();
            coded.fn_SetSigned(c);
            return;
        }
    }
}

// c solving x = (n0 + n1*c) / (d0 + d1*c): c = (n0 - x*d0) / (x*d1 - n1); v where the divisor is 0.
void ApplyInverseRational(double n0, double n1, double d0, double d1, double v, const CZovKVTDataValue& physical,
                          CZovKVTDataValue& coded) {
    const bool integers = IsInteger32(n0) && IsInteger32(n1) && IsInteger32(d0) && IsInteger32(d1);
    auto inDouble = [&](double x) {
        const double divisor = x * d1 - n1;
        coded.fn_SetDouble(divisor == 0.0 ? v : (n0 - x * d0) / divisor);
    };
    switch (KindOf(physical.fn_GetDataType(), coded.fn_GetDataType())) {
        case ArithmeticKind::Floating:
            inDouble(DoubleOf(physical));
            return;
        case ArithmeticKind::Unsigned: {
            uint32_t x = 0;
            physical.fn_GetUnsigned(&x);
            if (!integers) return inDouble(double(x));
            uint32_t c = 0;
            if (DivideUnsigned(CoefficientUnsigned(n0) - x * CoefficientUnsigned(d0),
                               x * CoefficientUnsigned(d1) - CoefficientUnsigned(n1), c))
                coded.fn_SetUnsigned(c);
            else
                coded.fn_SetDouble(v);
            return;
        }
        case ArithmeticKind::Signed: {
            int32_t x = 0;
            physical.fn_GetSigned(&x);
            if (!integers) return inDouble(double(x));
            int32_t c = 0;
            if (DivideSigned(SubSigned(CoefficientSigned(n0), MulSigned(x, CoefficientSigned(d0))),
                             SubSigned(MulSigned(x, CoefficientSigned(d1)), CoefficientSigned(n1)), c))
                coded.fn_SetSigned(c);
            else
                coded.fn_SetDouble(v);
            return;
        }
    }
}

// IDENTICAL: values of one class are assigned; numbers of different classes convert in the
// arithmetic kind of the pair; anything else goes through the value text.
// Assigns a value of exactly class T to one of the same class without the checked cast of the
// virtual assignment; false for any other class.
template <class T>
bool AssignExactly(const CZovKVTDataValue& from, CZovKVTDataValue& to) {
    if (typeid(from) != typeid(T)) return false;
    // The class's own assignment: the value only, as the virtual one copies it.
    static_cast<T&>(to) = static_cast<const T&>(from);
    return true;
}

bool AssignSameNumber(const CZovKVTDataValue& from, CZovKVTDataValue& to) {
    switch (from.fn_GetDataType()) {
        case DATATYPE_A_UINT32: return AssignExactly<CZovKVTDataUInt32>(from, to);
        case DATATYPE_A_INT32: return AssignExactly<CZovKVTDataInt32>(from, to);
        case DATATYPE_A_FLOAT64: return AssignExactly<CZovKVTDataFloat64>(from, to);
        case DATATYPE_A_FLOAT32: return AssignExactly<CZovKVTDataFloat32>(from, to);
        default: return false;
    }
}

// Transfer between values of different classes (or of one class that is no number). A call of
// its own: the same-class copy, which nearly every IDENTICAL conversion is, then needs no stack
// frame for the text of the general case.
[[gnu::noinline]] void TransferOther(const CZovKVTDataValue& from, CZovKVTDataValue& to) {
    if (typeid(from) == typeid(to)) {
        to = from;
        return;
    }
    if (IsNumericDataType(from.fn_GetDataType()) && IsNumericDataType(to.fn_GetDataType())) {
        switch (KindOf(from.fn_GetDataType(), to.fn_GetDataType())) {
            case ArithmeticKind::Floating: to.fn_SetDouble(DoubleOf(from)); return;
            case ArithmeticKind::Unsigned: {
                uint32_t x = 0;
                from.fn_GetUnsigned(&x);
                to.fn_SetUnsigned(x);
                return;
            }
            case ArithmeticKind::Signed: {
                int32_t x = 0;
                from.fn_GetSigned(&x);
                to.fn_SetSigned(x);
                return;
            }
        }
    }
    std::u16string text;
    from.fn_FormatValue(text);
    to.fn_SetValueFromString(text);
}

void Transfer(const CZovKVTDataValue& from, CZovKVTDataValue& to) {
    if (typeid(from) == typeid(to) && AssignSameNumber(from, to)) return;
    TransferOther(from, to);
}

// The first scale whose range holds x (SCALE-LINEAR, RAT-FUNC, SCALE-RAT-FUNC decoding).
const CZovODXCompuScale& FindScaleOfCoded(const CZovODXCompuMethod& method, double x) {
    const auto toPhys = method.GetCompuInternalToPhys();
    const uint32_t count = ScaleCount(toPhys.Get());
    if (count == 0) ThrowMissing(u"Scale Linear Conversion - Scale");
    for (uint32_t i = 0; i < count; ++i) {
        const auto scale = toPhys->GetCompuScaleByIndex(i);
        if (!scale) ThrowMissing(u"Scale Linear Conversion - Compu Scale");
        if (Inside(x, BoundOf(scale->GetLowerLimit()), BoundOf(scale->GetUpperLimit()))) return *scale;
    }
    ThrowMissing(u"Scale Linear Conversion - Scale");
}

void TextTableToPhysical(const CZovODXCompuMethod& method, double x, CZovKVTDataValue& physical) {
    const auto toPhys = method.GetCompuInternalToPhys();
    const uint32_t count = ScaleCount(toPhys.Get());
    if (count == 0) ThrowMissing(u"Texttable Conversion - Compu Scale");
    for (uint32_t i = 0; i < count; ++i) {
        const auto scale = toPhys->GetCompuScaleByIndex(i);
        if (!scale) ThrowMissing(u"Texttable Conversion - Compu Scale");
        const CZovODXValueString* text = TextOf(scale->GetCompuConst());
        if (!text) ThrowMissing(u"Texttable Conversion - Compu Const");
        const Bound lower = BoundOf(scale->GetLowerLimit());
        if (!AboveLower(x, lower)) continue;  // the upper limit need not be read
        Bound upper = BoundOf(scale->GetUpperLimit());
        // A scale with a closed lower limit only is the single point of that limit.
        if (!upper.present && lower.present && lower.type == INTERVAL_CLOSED) upper = lower;
        if (BelowUpper(x, upper)) {
            physical.fn_SetString(text->GetValue());
            return;
        }
    }
    if (const CZovODXValueString* fallback = TextOf(toPhys->GetCompuDefalutValue())) {
        physical.fn_SetString(fallback->GetValue());
    }
    // No text for this value: the physical value stays as it was. Refusing here would turn an
    // answer such as a negative response with an unlisted code into a failed service.
}

void TextTableToCoded(const CZovODXCompuMethod& method, const CZovKVTDataValue& physical, CZovKVTDataValue& coded) {
    std::u16string wanted;
    physical.fn_GetString(wanted);
    const auto toPhys = method.GetCompuInternalToPhys();
    const uint32_t count = ScaleCount(toPhys.Get());
    if (count == 0) ThrowMissing(u"Texttable Conversion - Compu Scale");
    for (uint32_t i = 0; i < count; ++i) {
        const auto scale = toPhys->GetCompuScaleByIndex(i);
        if (!scale) ThrowMissing(u"Texttable Conversion - Compu Scale");
        // Every scale reached needs its lower limit and a text, also one whose text differs.
        const auto lower = scale->GetLowerLimit();
        if (!lower) ThrowMissing(u"Texttable Conversion - Lower Limit");
        const CZovODXValueString* text = TextOf(scale->GetCompuConst());
        if (!text) ThrowMissing(u"Texttable Conversion - Compu Const");
        if (text->GetValue() != wanted) continue;
        const auto inverse = scale->GetCompuInverseValue();
        coded.fn_SetDouble(inverse ? inverse->GetValue() : lower->GetLimit());
        return;
    }
    ThrowInvalidValue();
}

// Limits of a scale mapped from coded to physical values; INFINITE limits bound nothing and are
// not mapped.
Bound MappedBound(const CPtrUse<CZovODXLimit>& limit, const CZovODXCompuScale& scale) {
    Bound bound = BoundOf(limit);
    if (bound.Bounds()) bound.value = EvaluateDouble(CoefficientsOf(scale), bound.value);
    return bound;
}

void ScaleLinearToCoded(const CZovODXCompuMethod& method, const CZovKVTDataValue& physical, CZovKVTDataValue& coded) {
    const double x = DoubleOf(physical);
    const auto toPhys = method.GetCompuInternalToPhys();
    const uint32_t count = ScaleCount(toPhys.Get());
    if (count == 0) ThrowMissing(u"Scale Linear Conversion - Scale");
    for (uint32_t i = 0; i < count; ++i) {
        const auto scale = toPhys->GetCompuScaleByIndex(i);
        if (!scale) ThrowMissing(u"Scale Linear Conversion - Compu Scale");
        if (!Inside(x, MappedBound(scale->GetLowerLimit(), *scale), MappedBound(scale->GetUpperLimit(), *scale)))
            continue;
        const Rational f = CoefficientsOf(*scale);
        RequireTwoNumerators(f);
        const double n0 = f.numerators[0], n1 = f.numerators[1], d0 = f.denominators[0];
        coded.fn_SetDouble(n1 == 0.0 ? InverseValueOf(*scale) : (x * d0 - n0) / n1);
        return;
    }
    ThrowMissing(u"Scale Linear Conversion - Scale");
}

void RatFuncToCoded(const CZovODXCompuMethod& method, const CZovKVTDataValue& physical, CZovKVTDataValue& coded) {
    Rational f;
    const CZovODXCompuScale& scale = FirstScale(method, f);
    // Only functions of degree one are inverted; anything of higher degree is refused rather
    // than left without a coded value.
    for (size_t i = 2; i < f.numerators.size(); ++i)
        if (f.numerators[i] != 0.0) ThrowNotSupported(u"RAT-FUNC");
    for (size_t i = 2; i < f.denominators.size(); ++i)
        if (f.denominators[i] != 0.0) ThrowNotSupported(u"RAT-FUNC");
    const double d1 = f.denominators.size() > 1 ? f.denominators[1] : 0.0;
    ApplyInverseRational(f.numerators[0], f.numerators[1], f.denominators[0], d1, InverseValueOf(scale), physical,
                         coded);
}

}  // namespace

CZovKVTConversion::~CZovKVTConversion() = default;

int CZovKVTConversion::fn_CodedToPhysical(CZovKVTDataValue& coded, CZovODXCompuMethod* method,
                                          CZovKVTDataValue& physical, CZovODXInternalConstr* constraint) {
    // Without a constraint every value is valid; the coded value need not be read for that.
    if (IsNumericDataType(coded.fn_GetDataType()))
        physical.fn_SetValidity(constraint ? fn_GetValidity(DoubleOf(coded), constraint) : int(VALIDITY_VALID));
    if (!method) ThrowMissing(u"CompuMethod");
    switch (method->GetCategory()) {
        case COMPU_IDENTICAL:
            Transfer(coded, physical);
            break;
        case COMPU_LINEAR: {
            Linear f;
            FirstLinearScale(*method, f);
            ApplyFunction(f, coded, physical);
            break;
        }
        case COMPU_SCALE_LINEAR:
        case COMPU_RAT_FUNC:
        case COMPU_SCALE_RAT_FUNC: {
            const Rational f = CoefficientsOf(FindScaleOfCoded(*method, DoubleOf(coded)));
            RequireTwoNumerators(f);
            ApplyFunction(f, coded, physical);
            break;
        }
        case COMPU_TEXTTABLE:
            TextTableToPhysical(*method, DoubleOf(coded), physical);
            break;
        case COMPU_COMPUCODE: ThrowNotSupported(u"CompuMethod: CompuCode");
        case COMPU_TAB_INTP: ThrowNotSupported(u"CompuMethod: Tap IntP");
        default: ThrowNotSupported(u"CompuMethod: Category");
    }
    return 0;
}

bool CZovKVTConversion::fn_GetTextTable(const CZovODXCompuMethod* method, TextTable& table) {
    if (!method || method->GetCategory() != COMPU_TEXTTABLE) return false;
    const auto toPhys = method->GetCompuInternalToPhys();
    const uint32_t count = ScaleCount(toPhys.Get());
    if (count == 0) return false;
    TextTable read;
    read.scales.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto scale = toPhys->GetCompuScaleByIndex(i);
        if (!scale) return false;
        const CZovODXValueString* text = TextOf(scale->GetCompuConst());
        if (!text) return false;
        const Bound lower = BoundOf(scale->GetLowerLimit());
        Bound upper = BoundOf(scale->GetUpperLimit());
        // As TextTableToPhysical reads it.
        if (!upper.present && lower.present && lower.type == INTERVAL_CLOSED) upper = lower;
        TextTableScale kept;
        kept.hasLower = lower.present;
        kept.lowerType = lower.type;
        kept.lower = lower.value;
        kept.hasUpper = upper.present;
        kept.upperType = upper.type;
        kept.upper = upper.value;
        kept.text = text->GetValue();
        read.scales.push_back(std::move(kept));
    }
    if (const CZovODXValueString* fallback = TextOf(toPhys->GetCompuDefalutValue())) {
        read.hasDefault = true;
        read.defaultText = fallback->GetValue();
    }
    table = std::move(read);
    return true;
}

ZOV_KVT_HOT_PATH
const std::u16string* CZovKVTConversion::fn_TextOf(const TextTable& table, double coded) {
    for (const TextTableScale& scale : table.scales) {
        if (!AboveLower(coded, Bound{scale.hasLower, enumIntervalType(scale.lowerType), scale.lower})) continue;
        if (BelowUpper(coded, Bound{scale.hasUpper, enumIntervalType(scale.upperType), scale.upper})) return &scale.text;
    }
    return table.hasDefault ? &table.defaultText : nullptr;
}

bool CZovKVTConversion::fn_GetLinearCoefficients(const CZovODXCompuMethod* method, LinearCoefficients& f) {
    if (!method || method->GetCategory() != COMPU_LINEAR) return false;
    Linear linear;
    try {
        FirstLinearScale(*method, linear);
    } catch (const CZovKVTErrorODX&) {
        return false;  // incomplete: fn_CodedToPhysical reports it on every use
    }
    f = {linear.n0, linear.n1, linear.d0};
    return true;
}

int CZovKVTConversion::fn_CodedToPhysicalLinear(CZovKVTDataValue& coded, const LinearCoefficients& f,
                                                CZovKVTDataValue& physical, CZovODXInternalConstr* constraint) {
    if (IsNumericDataType(coded.fn_GetDataType()))
        physical.fn_SetValidity(constraint ? fn_GetValidity(DoubleOf(coded), constraint) : int(VALIDITY_VALID));
    Linear linear;
    linear.n0 = f.n0;
    linear.n1 = f.n1;
    linear.d0 = f.d0;
    ApplyFunction(linear, coded, physical);
    return 0;
}

int CZovKVTConversion::fn_PhysicalToCoded(CZovKVTDataValue& physical, CZovODXCompuMethod* method,
                                          CZovKVTDataValue& coded, CZovODXInternalConstr* constraint) {
    if (!method) ThrowMissing(u"CompuMethod");
    switch (method->GetCategory()) {
        case COMPU_IDENTICAL:
            Transfer(physical, coded);
            break;
        case COMPU_LINEAR: {
            Linear f;
            const CZovODXCompuScale& scale = FirstLinearScale(*method, f);
            if (f.n1 == 0.0) coded.fn_SetDouble(InverseValueOf(scale));
            else ApplyInverseLinear(f, physical, coded);
            break;
        }
        case COMPU_SCALE_LINEAR:
            ScaleLinearToCoded(*method, physical, coded);
            break;
        case COMPU_TEXTTABLE:
            TextTableToCoded(*method, physical, coded);
            return 0;  // the text table itself says which coded values exist
        case COMPU_RAT_FUNC:
            RatFuncToCoded(*method, physical, coded);
            break;
        case COMPU_COMPUCODE: ThrowNotSupported(u"COMPUCODE");
        case COMPU_TAB_INTP: ThrowNotSupported(u"TAB_INTP");
        case COMPU_SCALE_RAT_FUNC: ThrowNotSupported(u"SCALE-RAT-FUNC");
        default: ThrowNotSupported(u"CompuMethod: Category");
    }
    // Without a constraint every coded value is accepted.
    if (constraint && IsNumericDataType(coded.fn_GetDataType()) && !fn_IsAccepted(DoubleOf(coded), constraint))
        ThrowInvalidValue();
    return 0;
}

int CZovKVTConversion::fn_GetValidity(double coded, const CZovODXInternalConstr* constraint) {
    if (!constraint) return VALIDITY_VALID;
    const Bound lower = BoundOf(constraint->GetLoweLimit());
    const Bound upper = BoundOf(constraint->GetUpperLimit());
    if (!AboveLower(coded, lower) || !BelowUpper(coded, upper)) return VALIDITY_NOT_VALID;
    for (uint32_t i = 0; i < constraint->GetScaleConstrCount(); ++i) {
        const auto scale = constraint->GetScaleConstrByIndex(i);
        if (!scale || scale->GetValidity() == VALIDITY_VALID) continue;
        if (Inside(coded, BoundOf(scale->GetLowerLimit()), BoundOf(scale->GetUpperLimit())))
            return scale->GetValidity();
    }
    return VALIDITY_VALID;
}

bool CZovKVTConversion::fn_IsAccepted(double coded, const CZovODXInternalConstr* constraint) {
    if (!constraint) return true;
    const Bound lower = BoundOf(constraint->GetLoweLimit());
    const Bound upper = BoundOf(constraint->GetUpperLimit());
    if (!AboveLower(coded, lower) || !BelowUpper(coded, upper)) return false;
    // Within an unbounded constraint, VALID scale constraints list the values that exist.
    const bool bounded = lower.Bounds() || upper.Bounds();
    bool listsValidRanges = false;
    for (uint32_t i = 0; i < constraint->GetScaleConstrCount(); ++i) {
        const auto scale = constraint->GetScaleConstrByIndex(i);
        if (!scale) continue;
        const bool inside = Inside(coded, BoundOf(scale->GetLowerLimit()), BoundOf(scale->GetUpperLimit()));
        if (scale->GetValidity() != VALIDITY_VALID) {
            if (inside) return false;
        } else if (!bounded) {
            listsValidRanges = true;
            if (inside) return true;
        }
    }
    return !listsValidRanges;
}
