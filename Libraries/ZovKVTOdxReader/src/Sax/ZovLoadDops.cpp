// Element actions of DATA-OBJECT-PROPS with their constraints, and of the small elements that
// other areas share: UNIT-REF, DATA-OBJECT-PROP-REF and PHYSICAL-DEFAULT-VALUE.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovODXDiagDataDictionarySpec.h"
#include "ZovKVTOdxReader/Sax/ZovODXLoadLiterals.h"
#include "ZovKVTOdxReader/Sax/ZovODXLoaderLists.h"
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDataObjectPropRefContainer.h"
#include "ZovKVTOdxReader/ZovODXInternalConstr.h"
#include "ZovKVTOdxReader/ZovODXPhysicalDefaultValueContainer.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXScaleConstr.h"
#include "ZovKVTOdxReader/ZovODXUnit.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

using ScaleConstrList = CZovODXListOwn<CZovODXScaleConstr>;
using UnitRefList = CZovODXListUse<CZovODXUnit>;

// A scale constraint must carry this attribute; its start action raises a validation error without
// it.
constexpr char16_t kValidity[] = u"VALIDITY";

}  // namespace

// Covers the DOP from its start tag to its entry in the data dictionary. Nested parts are attached
// from the inside out: a scale constraint to its list, the list to the internal constraint, the
// constraint to the DOP. The reference elements at the end create nothing and only write a number
// into the object that is current.
void CZovHandlerDiagnosticBaseLoad::BuildDopGrammar() {
    // A DOP is numbered at its start, so references to it (earlier or later) carry its number.
    // Outside a data dictionary it stays only among the created objects, found by that number.
    m_elemDataObjectProp.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // The object has to exist before ReadId, which is given the attributes alone and numbers
        // the current object.
        Self(h).Create<CZovODXDataObjectProp>();
        Self(h).ReadId(a);
    };
    m_elemDataObjectProp.m_pfnEnd = [](CZovHandlerXml& h) {
        // Attached as CZovODXDopBase because AddDop takes the base type, not this particular kind
        // of DOP.
        Self(h).Attach<CZovODXDopBase, CZovODXDiagDataDictionarySpec>(
            [](CZovODXDiagDataDictionarySpec& dictionary, const CPtrOwn<CZovODXDopBase>& dop) {
                dictionary.AddDop(dop);
            });
    };
    m_elemInternalConstr.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Self(h).Create<CZovODXInternalConstr>();
    };
    m_elemInternalConstr.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<CZovODXInternalConstr, CZovODXDataObjectProp>(
            [](CZovODXDataObjectProp& dop, const CPtrOwn<CZovODXInternalConstr>& constraint) {
                dop.setInternalConstr(constraint);
            });
    };
    // A temporary list that must be current while its children are read, because each SCALE-CONSTR
    // end looks for it.
    m_elemScaleConstrs.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Self(h).Create<ScaleConstrList>();
    };
    m_elemScaleConstrs.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<ScaleConstrList, CZovODXInternalConstr>(
            [](CZovODXInternalConstr& constraint, const CPtrOwn<ScaleConstrList>& scales) {
                // Called once, after all scale constraints inside have ended and carry their
                // limits.
                constraint.setScaleConstrs(scales->GetList());
            });
    };
    m_elemScaleConstr.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        auto constraint = Self(h).Create<CZovODXScaleConstr>();
        const char16_t* validity = Attribute(a, kValidity);
        // VALIDITY has no fallback, unlike the interval type of a limit. The next line converts
        // the pointer without a further test, so it relies on RaiseError not returning.
        if (!validity) RaiseError(ODX_E_VALIDATION);
        constraint->setValidity(ZovODXValidity(validity));
    };
    m_elemScaleConstr.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<CZovODXScaleConstr, ScaleConstrList>(
            [](ScaleConstrList& scales, const CPtrOwn<CZovODXScaleConstr>& scale) { scales.Add(scale); });
    };

    // The reference elements read ID-REF before they look at the current object, so a missing
    // ID-REF fails wherever they stand.
    m_elemUnitRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t unit = Self(h).ReadIdRef(a);
        // The element has two kinds of owner. A DOP holds a single unit, so a second UNIT-REF
        // calls the same setter again, while a UnitRefList collects one number for each reference.
        // With any other current object the number is read and then dropped.
        if (auto* dop = CurrentPart<CZovODXDataObjectProp>(Self(h)))
            dop->setUnitRef(unit);
        else if (auto* units = CurrentPart<UnitRefList>(Self(h)))
            units->Add(unit);
    };
    // The start action created no object, so there is nothing to hand over at the end tag.
    m_elemUnitRef.m_pfnEnd = &EndEmpty;
    m_elemDataObjectPropRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t dop = Self(h).ReadIdRef(a);
        // An interface is used here because elements of other areas share this reference, and each
        // owner stores the number in its own way.
        if (auto* owner = CurrentPart<IZovODXDataObjectPropRefContainer>(Self(h))) owner->setDataObjectPropRef(dop);
    };
    m_elemDataObjectPropRef.m_pfnEnd = &EndEmpty;
    // Kept as written, blanks included.
    m_elemPhysicalDefaultValue.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* owner = CurrentPart<IZovODXPhysicalDefaultValueContainer>(Self(h)))
            owner->setPhysicalDefaultValue(h.MakeString(text, length));
    };

    // Only the links below DATA-OBJECT-PROPS are made here; the enclosing element gets no action
    // in this method.
    CZovHandlerElement::AddElement(m_elemDataObjectProps, u"DATA-OBJECT-PROP", m_elemDataObjectProp);
    AddNameElements(m_elemDataObjectProp);
    // The actions behind this element are set in BuildCompuMethodGrammar, so a change there also
    // affects each DOP that has a COMPU-METHOD.
    CZovHandlerElement::AddElement(m_elemDataObjectProp, u"COMPU-METHOD", m_elemCompuMethod);
    CZovHandlerElement::AddElement(m_elemDataObjectProp, u"DIAG-CODED-TYPE", m_elemDiagCodedType);
    CZovHandlerElement::AddElement(m_elemDataObjectProp, u"PHYSICAL-TYPE", m_elemPhysicalType);
    CZovHandlerElement::AddElement(m_elemDataObjectProp, u"INTERNAL-CONSTR", m_elemInternalConstr);
    CZovHandlerElement::AddElement(m_elemDataObjectProp, u"UNIT-REF", m_elemUnitRef);
    // The internal constraint takes limits of its own besides those of its scale constraints. Both
    // use the same two elements, and the object current at the limit's end decides who receives
    // it.
    CZovHandlerElement::AddElement(m_elemInternalConstr, u"LOWER-LIMIT", m_elemLowerLimit);
    CZovHandlerElement::AddElement(m_elemInternalConstr, u"UPPER-LIMIT", m_elemUpperLimit);
    CZovHandlerElement::AddElement(m_elemInternalConstr, u"SCALE-CONSTRS", m_elemScaleConstrs);
    CZovHandlerElement::AddElement(m_elemScaleConstrs, u"SCALE-CONSTR", m_elemScaleConstr);
    CZovHandlerElement::AddElement(m_elemScaleConstr, u"LOWER-LIMIT", m_elemLowerLimit);
    CZovHandlerElement::AddElement(m_elemScaleConstr, u"UPPER-LIMIT", m_elemUpperLimit);
}
