/*
 * Plain value structs describe limits, scales and constraints, and the builder functions turn them
 * into the reader's model objects through setters that the testing types open up. The pieces nest:
 * limits and coefficient lists go into scales, scales into a computation method, and the method
 * goes with a coded type and a physical type into a data object property. Optional parts left out
 * of a description are mostly not set at all, so a test can also build incomplete models. The
 * builders check nothing, so contradictory or reversed values reach the model as given. Parts
 * travel in owning pointers, while the finished property comes back as a raw pointer.
 */
#pragma once
// Small ODX model fragments for the data type tests, built the way the reader's loader fills them.

#include <ZovKVTOdxReader/Testing/ZovODXModelSetters.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXDiagLayer.h>
#include <ZovKVTOdxReader/ZovODXParentRef.h>
#include <ZovKVTOdxReader/ZovODXValueString.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// The reader lets this name set a property's internal constraint and a layer's parent references.
struct ZovODXModelTestAccess {
    static void SetInternalConstr(CZovODXDataObjectProp& dop, Zov::Pointer::CPtrOwn<CZovODXInternalConstr> c) {
        dop.setInternalConstr(std::move(c));
    }
    static void SetParentRefs(CZovODXDiagLayer& layer, const CZovODXDiagLayer::OwnedList<CZovODXParentRef>& refs) {
        layer.setParentRefs(refs);
    }
};

namespace OdxBuild {

using Zov::Pointer::CPtrOwn;

// A limit given by its value alone is closed, so Lim{5} includes 5 itself.
struct Lim {
    double value;
    enumIntervalType type = INTERVAL_CLOSED;
};

// No limit gives an empty pointer rather than a limit object, so callers may pass an absent one
// straight through.
inline CPtrOwn<CZovODXLimit> MakeLimit(const std::optional<Lim>& limit) {
    if (!limit) return {};
    auto* l = new ZovODXTesting::Limit();
    l->setLimit(limit->value);
    l->setIntervalType(limit->type);
    return CPtrOwn<CZovODXLimit>(l);
}

// Appending at the tail keeps the order, which matters because a coefficient's position decides
// its power: {1, 2} stands for 1 + 2x.
inline CZovODXCompuRationalCoeff::ValueList Values(const std::vector<double>& values) {
    CZovODXCompuRationalCoeff::ValueList list;
    for (double v : values) {
        auto* d = new ZovODXTesting::ValueDouble();
        d->setValue(v);
        list.AddTail(CPtrOwn<CZovODXValueDouble>(d));
    }
    return list;
}

struct ScaleSpec {
    std::optional<Lim> lower = std::nullopt;
    std::optional<Lim> upper = std::nullopt;
    std::vector<double> numerator = {};
    std::optional<std::vector<double>> denominator = std::nullopt;  // none: no rational coefficients when numerator is empty too
    std::optional<std::u16string> text = std::nullopt;
};

// Each part is set only when the spec has it, so ScaleSpec{} gives a scale without limits,
// coefficients or constant.
inline CPtrOwn<CZovODXCompuScale> MakeScale(const ScaleSpec& spec) {
    auto* s = new ZovODXTesting::CompuScale();
    if (spec.lower) s->setLowerLimit(MakeLimit(spec.lower));
    if (spec.upper) s->setUpperLimit(MakeLimit(spec.upper));
    // Either list is enough to create the coefficients. With numerator {1, 2} and no denominator,
    // the denominator setter is not called; an engaged but empty denominator still creates the
    // object, with two empty lists.
    if (!spec.numerator.empty() || spec.denominator) {
        auto* c = new ZovODXTesting::CompuRationalCoeff();
        c->setCompuNumerator(Values(spec.numerator));
        if (spec.denominator) c->setCompuDenominator(Values(*spec.denominator));
        s->setCompuRationalCoeffs(CPtrOwn<CZovODXCompuRationalCoeff>(c));
    }
    if (spec.text) {
        auto* v = new CZovODXValueString();
        v->SetValue(*spec.text);
        s->setCompuConst(CPtrOwn<CZovODXVal>(v));
    }
    return CPtrOwn<CZovODXCompuScale>(s);
}

// Without the part, the method carries its category alone and the scales are ignored. With it, an
// empty scale list still gives a conversion part that holds no scales.
inline CPtrOwn<CZovODXCompuMethod> MakeMethod(enumCompuCategory category, const std::vector<ScaleSpec>& scales,
                                              bool withPart = true) {
    auto* m = new ZovODXTesting::CompuMethod();
    m->setCategory(category);
    if (withPart) {
        auto* part = new ZovODXTesting::CompuInternalToPhys();
        CZovODXCompuInternalToPhys::ScaleList list;
        for (const ScaleSpec& s : scales) list.AddTail(MakeScale(s));
        part->setCompuScales(list);
        m->setCompuInternalToPhys(CPtrOwn<CZovODXCompuInternalToPhys>(part));
    }
    return CPtrOwn<CZovODXCompuMethod>(m);
}

struct ConstrSpec {
    std::optional<Lim> lower;
    std::optional<Lim> upper;
    struct Scale {
        std::optional<Lim> lower;
        std::optional<Lim> upper;
        // Has no default: left out of the braces, it becomes the enumerator of value zero.
        enumValidType validity;
    };
    std::vector<Scale> scales;
};

// The outer limits are set only when given, whereas each scale's limits are always set, an absent
// one as an empty pointer. Scales keep the order of the spec.
inline CPtrOwn<CZovODXInternalConstr> MakeConstr(const ConstrSpec& spec) {
    auto* c = new ZovODXTesting::InternalConstr();
    if (spec.lower) c->setLowerLimit(MakeLimit(spec.lower));
    if (spec.upper) c->setUpperLimit(MakeLimit(spec.upper));
    CZovODXInternalConstr::ScaleConstrList list;
    for (const auto& s : spec.scales) {
        auto* sc = new ZovODXTesting::ScaleConstr();
        sc->setLowerLimit(MakeLimit(s.lower));
        sc->setUpperLimit(MakeLimit(s.upper));
        sc->setValidity(s.validity);
        list.AddTail(CPtrOwn<CZovODXScaleConstr>(sc));
    }
    c->setScaleConstrs(list);
    return CPtrOwn<CZovODXInternalConstr>(c);
}

// The using declarations make these setters public for the builders. The internal constraint's
// setter is not among them and is reached through ZovODXModelTestAccess.
struct Dop : CZovODXDataObjectProp {
    using CZovODXElementId::setID;
    using CZovODXElementId::setShortName;
    using CZovODXDataObjectProp::setCompuMethod;
    using CZovODXDataObjectProp::setDiagCodedType;
    using CZovODXDataObjectProp::setPhysicalType;
};

inline CPtrOwn<CZovODXDiagCodedType> StandardLength(uint32_t bits, enumDataType base = DATATYPE_A_UINT32) {
    auto* t = new ZovODXTesting::StandardLengthType();
    t->setBitLength(bits);
    t->setBaseDataType(base);
    return CPtrOwn<CZovODXDiagCodedType>(t);
}

inline CPtrOwn<CZovODXDiagCodedType> MinMaxLength(uint32_t min, uint32_t max, enumDataType base) {
    auto* t = new ZovODXTesting::MinMaxLengthType();
    t->setMinLength(min);
    t->setMaxLength(max);
    t->setBaseDataType(base);
    return CPtrOwn<CZovODXDiagCodedType>(t);
}

inline CPtrOwn<CZovODXPhysicalType> Physical(enumDataType base) {
    auto* p = new ZovODXTesting::PhysicalType();
    p->setBaseDataType(base);
    return CPtrOwn<CZovODXPhysicalType>(p);
}

// A property: coded type, physical type, method and optional constraint.
inline Dop* MakeDop(CPtrOwn<CZovODXDiagCodedType> coded, enumDataType physical, CPtrOwn<CZovODXCompuMethod> method) {
    // The caller takes ownership of this object. Every property gets the same ID and short name,
    // so a test that needs to tell two apart must rename them.
    auto* dop = new Dop();
    dop->setID(u"ID_DOP");
    dop->setShortName(u"DOP");
    if (coded) dop->setDiagCodedType(coded);
    // DATATYPE_NONE leaves the property without a physical type, as a null coded type or method
    // leaves out that part.
    if (physical != DATATYPE_NONE) dop->setPhysicalType(Physical(physical));
    if (method) dop->setCompuMethod(method);
    return dop;
}

// Even an empty ConstrSpec attaches a constraint object, so use the other overload for a property
// without one.
inline Dop* MakeDop(CPtrOwn<CZovODXDiagCodedType> coded, enumDataType physical, CPtrOwn<CZovODXCompuMethod> method,
                    const ConstrSpec& constraint) {
    Dop* dop = MakeDop(std::move(coded), physical, std::move(method));
    ZovODXModelTestAccess::SetInternalConstr(*dop, MakeConstr(constraint));
    return dop;
}

}  // namespace OdxBuild
