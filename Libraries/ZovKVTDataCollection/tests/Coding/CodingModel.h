/*
 * Lets a test describe computation methods and constraints as plain values and get back the model
 * objects the coders expect. Small structs say what is present, and the functions turn them into
 * objects from the inside out: limits and values first, then scales, then the method or constraint
 * that holds them. Each object is filled through its test subclass and then handed out as an
 * owning pointer to the model type, so a test has nothing to delete. What is left out of a struct
 * stays unset in the model, which lets tests cover incomplete data as well.
 */
#pragma once
// Builds the ODX model objects the coders read (computation methods, constraints, coded types)
// through the loader's setters, opened to the tests by subclasses.

#include "ZovKVTOdxReader/Testing/ZovODXModelSetters.h"
#include <ZovKVTOdxReader/ZovODXCompuInternalToPhys.h>
#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXCompuRationalCoeff.h>
#include <ZovKVTOdxReader/ZovODXCompuScale.h>
#include <ZovKVTOdxReader/ZovODXInternalConstr.h>
#include <ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h>
#include <ZovKVTOdxReader/ZovODXLimit.h>
#include <ZovKVTOdxReader/ZovODXMinMaxLengthType.h>
#include <ZovKVTOdxReader/ZovODXParamLengthInfoType.h>
#include <ZovKVTOdxReader/ZovODXScaleConstr.h>
#include <ZovKVTOdxReader/ZovODXStandardLengthType.h>
#include <ZovKVTOdxReader/ZovODXValueDouble.h>
#include <ZovKVTOdxReader/ZovODXValueString.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace CodingModel {

using ZovODXTesting::StandardLengthType;
using ZovODXTesting::LeadingLengthInfoType;
using ZovODXTesting::MinMaxLengthType;
using ZovODXTesting::ParamLengthInfoType;
using ZovODXTesting::Limit;
using ZovODXTesting::ValueDouble;
using ZovODXTesting::CompuRationalCoeff;
using ZovODXTesting::CompuScale;
using ZovODXTesting::CompuInternalToPhys;
using ZovODXTesting::CompuMethod;
using ZovODXTesting::ScaleConstr;
using ZovODXTesting::InternalConstr;

using Zov::Pointer::CPtrOwn;


// A limit: value and interval type.
struct L {
    double value;
    // Closed unless stated otherwise, so L{5} is a limit that includes 5 itself.
    enumIntervalType type = INTERVAL_CLOSED;
};

// An absent limit becomes an empty pointer, which differs from a limit of 0.
inline CPtrOwn<CZovODXLimit> MakeLimit(const std::optional<L>& limit) {
    if (!limit) return {};
    auto* made = new Limit();
    made->setLimit(limit->value);
    made->setIntervalType(limit->type);
    return CPtrOwn<CZovODXLimit>(made);
}
inline CPtrOwn<CZovODXValueDouble> MakeDouble(double value) {
    auto* v = new ValueDouble();
    v->setValue(value);
    return CPtrOwn<CZovODXValueDouble>(v);
}
inline CPtrOwn<CZovODXValueString> MakeText(const std::u16string& value) {
    auto* v = new CZovODXValueString();
    v->SetValue(value);
    return CPtrOwn<CZovODXValueString>(v);
}

// What one compu scale holds; absent parts stay absent.
struct Scale {
    std::optional<L> lower;
    std::optional<L> upper;
    std::optional<std::vector<double>> numerators;  // absent: no rational coefficients
    // Used only together with numerators; without those no coefficient object is made and these
    // values are ignored. Left empty, they give an empty denominator list.
    std::vector<double> denominators;
    std::optional<double> inverse;
    std::optional<std::u16string> text;      // COMPU-CONST as VT
    std::optional<double> numericConst;      // COMPU-CONST as V
};

// Builds just the parts that s holds. Limits are set in either case, with an empty pointer where
// absent.
inline CPtrOwn<CZovODXCompuScale> MakeScale(const Scale& s) {
    auto* scale = new CompuScale();
    scale->setLowerLimit(MakeLimit(s.lower));
    scale->setUpperLimit(MakeLimit(s.upper));
    if (s.numerators) {
        auto* coeffs = new CompuRationalCoeff();
        CZovODXCompuRationalCoeff::ValueList numerators, denominators;
        for (double v : *s.numerators) numerators.AddTail(MakeDouble(v));
        for (double v : s.denominators) denominators.AddTail(MakeDouble(v));
        coeffs->setCompuNumerator(numerators);
        coeffs->setCompuDenominator(denominators);
        scale->setCompuRationalCoeffs(CPtrOwn<CZovODXCompuRationalCoeff>(coeffs));
    }
    if (s.inverse) scale->setCompuInverseValue(MakeDouble(*s.inverse));
    if (s.text) scale->setCompuConst(MakeText(*s.text));
    // Uses the same setter as the text, so when both are given the numeric constant replaces it.
    if (s.numericConst) scale->setCompuConst(MakeDouble(*s.numericConst));
    return CPtrOwn<CZovODXCompuScale>(scale);
}

// A computation method of that category over those scales (none: no internal-to-physical part).
inline CPtrOwn<CZovODXCompuMethod> MakeMethod(enumCompuCategory category, const std::vector<Scale>& scales,
                                              const std::optional<std::u16string>& defaultText = std::nullopt,
                                              bool withInternalToPhys = true) {
    // With withInternalToPhys false only the category is set, and both scales and defaultText are
    // ignored. An empty scale list with the flag left true is a different case: the part exists
    // but has no scales.
    auto* method = new CompuMethod();
    method->setCategory(category);
    if (withInternalToPhys) {
        auto* toPhys = new CompuInternalToPhys();
        CZovODXCompuInternalToPhys::ScaleList list;
        for (const Scale& s : scales) list.AddTail(MakeScale(s));
        toPhys->setCompuScales(list);
        if (defaultText) toPhys->setCompuDefaultValue(MakeText(*defaultText));
        method->setCompuInternalToPhys(CPtrOwn<CZovODXCompuInternalToPhys>(toPhys));
    }
    return CPtrOwn<CZovODXCompuMethod>(method);
}

// LINEAR over one scale: (n1*x + n0) / d0.
inline CPtrOwn<CZovODXCompuMethod> MakeLinear(std::vector<double> numerators, std::vector<double> denominators = {},
                                              std::optional<double> inverse = std::nullopt) {
    // The offset comes first in the numerators: {-40, 0.5} with the denominators {2} turns 100
    // into (0.5 * 100 - 40) / 2 = 5. The scale has no limits, and inverse is set only if given.
    Scale s;
    s.numerators = std::move(numerators);
    s.denominators = std::move(denominators);
    s.inverse = inverse;
    return MakeMethod(COMPU_LINEAR, {s});
}

// One range inside a constraint with the validity that applies to it. An absent limit leaves that
// side without one.
struct ScaleConstraint {
    std::optional<L> lower;
    std::optional<L> upper;
    // Has no initialiser, unlike the limits, so give it in every use.
    enumValidType validity;
};

// The outer limits and the scales are independent of each other, and nothing checks here that they
// agree, so a test can build overlapping or contradictory ranges. The scales keep the order in
// which they are passed.
inline CPtrOwn<CZovODXInternalConstr> MakeConstraint(std::optional<L> lower, std::optional<L> upper,
                                                     const std::vector<ScaleConstraint>& scales = {}) {
    auto* constraint = new InternalConstr();
    constraint->setLowerLimit(MakeLimit(lower));
    constraint->setUpperLimit(MakeLimit(upper));
    CZovODXInternalConstr::ScaleConstrList list;
    for (const ScaleConstraint& s : scales) {
        auto* scale = new ScaleConstr();
        scale->setLowerLimit(MakeLimit(s.lower));
        scale->setUpperLimit(MakeLimit(s.upper));
        scale->setValidity(s.validity);
        list.AddTail(CPtrOwn<CZovODXScaleConstr>(scale));
    }
    // Set even when no scales were given, so the constraint then holds an empty list.
    constraint->setScaleConstrs(list);
    return CPtrOwn<CZovODXInternalConstr>(constraint);
}

}  // namespace CodingModel
