// Element actions of UNIT-SPEC with its unit groups, units and physical dimensions.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovODXLoadLiterals.h"
#include "ZovKVTOdxReader/Sax/ZovODXLoaderLists.h"
#include "ZovKVTOdxReader/ZovODXPhysicalDimension.h"
#include "ZovKVTOdxReader/ZovODXUnit.h"
#include "ZovKVTOdxReader/ZovODXUnitGroup.h"
#include "ZovKVTOdxReader/ZovODXUnitSpec.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

using GroupList = CZovODXListOwn<CZovODXUnitGroup>;
using UnitList = CZovODXListOwn<CZovODXUnit>;
using DimensionList = CZovODXListOwn<CZovODXPhysicalDimension>;
using UnitRefList = CZovODXListUse<CZovODXUnit>;

// End of an element kept in a wrapper list: append the current object to the parent list.
template <class T>
void AppendToParentList(CZovHandlerXml& h) {
    // The parent list is found by its exact type, so this works for elements whose surrounding
    // element created a CZovODXListOwn of the same T. The aliases GroupList, UnitList and
    // DimensionList are those types; UnitRefList is not.
    Self(h).Attach<T, CZovODXListOwn<T>>([](CZovODXListOwn<T>& list, const CPtrOwn<T>& element) { list.Add(element); });
}

}  // namespace

// Everything below UNIT-SPEC is gathered from the inside out: a unit, group or dimension is
// appended to the list its surrounding element created, that list goes to the unit spec at its own
// end, and the finished spec is put into m_ptrUnitSpec. The actions come first and the links
// between the elements last.
void CZovHandlerDiagnosticBaseLoad::BuildUnitGrammar() {
    // The finished unit spec waits in m_ptrUnitSpec until the element around it hands it on; an
    // earlier one still waiting stays alive among the created objects.
    m_elemUnitSpec.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Self(h).Create<CZovODXUnitSpec>();
    };
    m_elemUnitSpec.m_pfnEnd = [](CZovHandlerXml& h) {
        // Storing at the end and not at the start means that whoever takes the spec finds its
        // groups, units and dimensions already set.
        Self(h).m_ptrUnitSpec = Self(h).CurrentAs<CZovODXUnitSpec>();
    };

    m_elemUnitGroups.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Self(h).Create<GroupList>(); };
    m_elemUnitGroups.m_pfnEnd = [](CZovHandlerXml& h) {
        // The spec receives the list when all groups have been appended. An empty UNIT-GROUPS
        // still sets an empty list, whereas a spec without that element never has the setter
        // called.
        Self(h).Attach<GroupList, CZovODXUnitSpec>([](CZovODXUnitSpec& spec, const CPtrOwn<GroupList>& groups) {
            spec.setUnitGroups(groups->GetList());
        });
    };
    m_elemUnitGroup.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // The group has to exist before ReadId, which is given the attributes and no object to
        // store into.
        Self(h).Create<CZovODXUnitGroup>();
        Self(h).ReadId(a);
    };
    m_elemUnitGroup.m_pfnEnd = &AppendToParentList<CZovODXUnitGroup>;
    m_elemGroupCategory.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // The conversion matches whole words with exact case and falls back to GROUP_COUNTRY:
        // "EQUIV-UNITS" gives GROUP_EQUIV_UNITS, while "equiv-units" gives GROUP_COUNTRY without
        // any error. The temporary string may end with this statement, since the result is a plain
        // code.
        if (auto* group = CurrentPart<CZovODXUnitGroup>(Self(h)))
            group->setCategory(ZovODXGroupCategory(h.MakeString(text, length)));
    };
    // References are gathered in a list type of their own, distinct from the UnitList below, so a
    // list of references cannot be attached to the spec as its units.
    m_elemUnitRefs.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Self(h).Create<UnitRefList>(); };
    m_elemUnitRefs.m_pfnEnd = [](CZovHandlerXml& h) {
        // The parent here is the unit group, not the unit spec, so the references of one group
        // stay with that group.
        Self(h).Attach<UnitRefList, CZovODXUnitGroup>([](CZovODXUnitGroup& group, const CPtrOwn<UnitRefList>& units) {
            group.setUnitRefs(units->GetList());
        });
    };

    m_elemUnits.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Self(h).Create<UnitList>(); };
    m_elemUnits.m_pfnEnd = [](CZovHandlerXml& h) {
        // Units reach the spec in one call at the end of UNITS; until then they are held by the
        // temporary list.
        Self(h).Attach<UnitList, CZovODXUnitSpec>(
            [](CZovODXUnitSpec& spec, const CPtrOwn<UnitList>& units) { spec.setUnits(units->GetList()); });
    };
    m_elemUnit.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        Self(h).Create<CZovODXUnit>();
        Self(h).ReadId(a);
    };
    // By the time this runs the children have filled the unit, so the list takes a complete
    // object.
    m_elemUnit.m_pfnEnd = &AppendToParentList<CZovODXUnit>;
    // Kept as written, blanks included.
    m_elemDisplayName.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* unit = CurrentPart<CZovODXUnit>(Self(h))) unit->setDisplayName(h.MakeString(text, length));
    };
    m_elemFactorSiToUnit.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // Factor and offset are separate optional texts: a unit that gives one of them keeps its
        // created value for the other.
        if (auto* unit = CurrentPart<CZovODXUnit>(Self(h))) unit->setFactorSiToUnit(ParseReal(text, length));
    };
    m_elemOffsetSiToUnit.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* unit = CurrentPart<CZovODXUnit>(Self(h))) unit->setOffsetSiToUnit(ParseReal(text, length));
    };
    m_elemPhysicalDimensionRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // Although the setter's name has no "Ref", the unit stores the number of the referenced
        // dimension and not the dimension. Nothing here needs that dimension to have been read
        // already, so the order of UNITS and PHYSICAL-DIMENSIONS does not matter to this action.
        const uint32_t dimension = Self(h).ReadIdRef(a);
        if (auto* unit = CurrentPart<CZovODXUnit>(Self(h))) unit->setPhysicalDimension(dimension);
    };
    m_elemPhysicalDimensionRef.m_pfnEnd = &EndEmpty;

    m_elemPhysicalDimensions.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Self(h).Create<DimensionList>();
    };
    m_elemPhysicalDimensions.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<DimensionList, CZovODXUnitSpec>([](CZovODXUnitSpec& spec, const CPtrOwn<DimensionList>& dims) {
            spec.setPhysicalDimensions(dims->GetList());
        });
    };
    m_elemPhysicalDimension.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        Self(h).Create<CZovODXPhysicalDimension>();
        Self(h).ReadId(a);
    };
    m_elemPhysicalDimension.m_pfnEnd = &AppendToParentList<CZovODXPhysicalDimension>;
    m_elemLengthExp.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // Exponents are parsed as signed because a quantity in the denominator has a negative one.
        // A force, kg·m/s², is written with LENGTH-EXP 1, MASS-EXP 1 and TIME-EXP -2. An exponent
        // that is left out keeps the value the dimension was created with.
        if (auto* dim = CurrentPart<CZovODXPhysicalDimension>(Self(h))) dim->setLengthExp(ParseSigned(text, length));
    };
    m_elemMassExp.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* dim = CurrentPart<CZovODXPhysicalDimension>(Self(h))) dim->setMassExp(ParseSigned(text, length));
    };
    m_elemTimeExp.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* dim = CurrentPart<CZovODXPhysicalDimension>(Self(h))) dim->setTimeExp(ParseSigned(text, length));
    };
    m_elemCurrentExp.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* dim = CurrentPart<CZovODXPhysicalDimension>(Self(h))) dim->setCurrentExp(ParseSigned(text, length));
    };
    m_elemTemperatureExp.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* dim = CurrentPart<CZovODXPhysicalDimension>(Self(h)))
            dim->setTemperatureExp(ParseSigned(text, length));
    };
    m_elemMolarAmountExp.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* dim = CurrentPart<CZovODXPhysicalDimension>(Self(h)))
            dim->setMolarAmountExp(ParseSigned(text, length));
    };
    m_elemLuminousIntensityExp.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* dim = CurrentPart<CZovODXPhysicalDimension>(Self(h)))
            dim->setLuminousIntensityExp(ParseSigned(text, length));
    };

    // The links follow the nesting of the lists: UNIT-SPEC holds the plural elements, which create
    // the lists, and these hold the single elements, whose end action appends to them. Linking a
    // single element directly below UNIT-SPEC would leave AppendToParentList without its list.
    CZovHandlerElement::AddElement(m_elemUnitSpec, u"UNIT-GROUPS", m_elemUnitGroups);
    CZovHandlerElement::AddElement(m_elemUnitSpec, u"UNITS", m_elemUnits);
    CZovHandlerElement::AddElement(m_elemUnitSpec, u"PHYSICAL-DIMENSIONS", m_elemPhysicalDimensions);
    CZovHandlerElement::AddElement(m_elemUnitGroups, u"UNIT-GROUP", m_elemUnitGroup);
    AddNameElements(m_elemUnitGroup);
    CZovHandlerElement::AddElement(m_elemUnitGroup, u"CATEGORY", m_elemGroupCategory);
    // UNIT-REFS sits below a group and UNITS below the spec, which matches the parent types their
    // end actions ask for.
    CZovHandlerElement::AddElement(m_elemUnitGroup, u"UNIT-REFS", m_elemUnitRefs);
    CZovHandlerElement::AddElement(m_elemUnitRefs, u"UNIT-REF", m_elemUnitRef);
    CZovHandlerElement::AddElement(m_elemUnits, u"UNIT", m_elemUnit);
    AddNameElements(m_elemUnit);
    CZovHandlerElement::AddElement(m_elemUnit, u"DISPLAY-NAME", m_elemDisplayName);
    CZovHandlerElement::AddElement(m_elemUnit, u"FACTOR-SI-TO-UNIT", m_elemFactorSiToUnit);
    CZovHandlerElement::AddElement(m_elemUnit, u"OFFSET-SI-TO-UNIT", m_elemOffsetSiToUnit);
    CZovHandlerElement::AddElement(m_elemUnit, u"PHYSICAL-DIMENSION-REF", m_elemPhysicalDimensionRef);
    CZovHandlerElement::AddElement(m_elemPhysicalDimensions, u"PHYSICAL-DIMENSION", m_elemPhysicalDimension);
    AddNameElements(m_elemPhysicalDimension);
    CZovHandlerElement::AddElement(m_elemPhysicalDimension, u"LENGTH-EXP", m_elemLengthExp);
    CZovHandlerElement::AddElement(m_elemPhysicalDimension, u"MASS-EXP", m_elemMassExp);
    CZovHandlerElement::AddElement(m_elemPhysicalDimension, u"TIME-EXP", m_elemTimeExp);
    CZovHandlerElement::AddElement(m_elemPhysicalDimension, u"CURRENT-EXP", m_elemCurrentExp);
    CZovHandlerElement::AddElement(m_elemPhysicalDimension, u"TEMPERATURE-EXP", m_elemTemperatureExp);
    CZovHandlerElement::AddElement(m_elemPhysicalDimension, u"MOLAR-AMOUNT-EXP", m_elemMolarAmountExp);
    CZovHandlerElement::AddElement(m_elemPhysicalDimension, u"LUMINOUS-INTENSITY-EXP", m_elemLuminousIntensityExp);
}
