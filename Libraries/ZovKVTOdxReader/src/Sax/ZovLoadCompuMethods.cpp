// Element actions of COMPU-METHOD with its internal-to-physical part, and of the LOWER-LIMIT and
// UPPER-LIMIT that compu scales share with the constraints.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovODXLoadLiterals.h"
#include "ZovKVTOdxReader/Sax/ZovODXLoaderLists.h"
#include "ZovKVTOdxReader/ZovODXCompuInternalToPhys.h"
#include "ZovKVTOdxReader/ZovODXCompuMethod.h"
#include "ZovKVTOdxReader/ZovODXCompuMethodContainer.h"
#include "ZovKVTOdxReader/ZovODXCompuRationalCoeff.h"
#include "ZovKVTOdxReader/ZovODXCompuScale.h"
#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXLimitContainer.h"
#include "ZovKVTOdxReader/ZovODXValueDouble.h"
#include "ZovKVTOdxReader/ZovODXValueString.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;
using Zov::Pointer::DynamicPtrCast;

namespace {

using ValueList = CZovODXListOwn<CZovODXVal>;
using ScaleList = CZovODXListOwn<CZovODXCompuScale>;

// Looked up by the start action that both limits share. The attribute is optional there, unlike
// VALIDITY on a scale constraint.
constexpr char16_t kIntervalType[] = u"INTERVAL-TYPE";

// The first value of a value list of any kind, or an empty pointer.
CPtrOwn<CZovODXVal> FirstValue(const ValueList& values) {
    // The count is tested first because begin() of an empty list must not be dereferenced. A list
    // of V 3 followed by VT x gives the 3, and an element without values gives the empty pointer.
    return values.GetList().GetCount() ? *values.GetList().begin() : CPtrOwn<CZovODXVal>();
}

// Only the numbers of a value list, in order.
CZovODXCompuRationalCoeff::ValueList Numbers(const ValueList& values) {
    CZovODXCompuRationalCoeff::ValueList numbers;
    // The cast is empty for a text value, so that value is skipped and leaves no gap: 1, x, 2
    // gives 1, 2.
    for (const auto& value : values.GetList())
        if (auto number = DynamicPtrCast<CZovODXValueDouble>(value)) numbers.AddTail(number);
    return numbers;
}

}  // namespace

// Sets the actions first and links the elements into a tree at the end. A start action creates a
// part as the current object, text actions fill whatever part is current, and an end action hands
// the part to the one around it. Parts are therefore joined from the inside out: a scale goes to
// its list, the list to the internal-to-physical part, that part to the method and the method to
// its owner.
void CZovHandlerDiagnosticBaseLoad::BuildCompuMethodGrammar() {
    m_elemCompuMethod.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Self(h).Create<CZovODXCompuMethod>();
    };
    m_elemCompuMethod.m_pfnEnd = [](CZovHandlerXml& h) {
        // The owner is reached through an interface, not a concrete class, because the DOP and DTC
        // grammars both hang this same element under their own objects.
        Self(h).Attach<CZovODXCompuMethod, IZovODXCompuMethodContainer>(
            [](IZovODXCompuMethodContainer& owner, const CPtrOwn<CZovODXCompuMethod>& method) {
                owner.setCompuMethod(method);
            });
    };
    // CATEGORY creates no object of its own: its text goes straight to the method that is current.
    // If the current object is not a method, the text is dropped.
    m_elemCompuCategory.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* method = CurrentPart<CZovODXCompuMethod>(Self(h)))
            method->setCategory(ZovODXCompuCategory(h.MakeString(text, length)));
    };
    m_elemCompuInternalToPhys.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Self(h).Create<CZovODXCompuInternalToPhys>();
    };
    m_elemCompuInternalToPhys.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<CZovODXCompuInternalToPhys, CZovODXCompuMethod>(
            [](CZovODXCompuMethod& method, const CPtrOwn<CZovODXCompuInternalToPhys>& part) {
                method.setCompuInternalToPhys(part);
            });
    };
    // The list only lives between the start and end of COMPU-SCALES. It has to be the current
    // object while the scales are read, since each COMPU-SCALE end looks for a ScaleList to join.
    m_elemCompuScales.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Self(h).Create<ScaleList>(); };
    m_elemCompuScales.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<ScaleList, CZovODXCompuInternalToPhys>(
            [](CZovODXCompuInternalToPhys& part, const CPtrOwn<ScaleList>& scales) {
                // Runs once, after the last COMPU-SCALE has ended, so the part receives complete
                // scales in a single call.
                part.setCompuScales(scales->GetList());
            });
    };
    m_elemCompuScale.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Self(h).Create<CZovODXCompuScale>();
    };
    m_elemCompuScale.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<CZovODXCompuScale, ScaleList>(
            [](ScaleList& scales, const CPtrOwn<CZovODXCompuScale>& scale) { scales.Add(scale); });
    };

    // LOWER-LIMIT and UPPER-LIMIT: a limit whose interval type stays the model's default unless
    // INTERVAL-TYPE is given; the number never fails (no number reads as 0).
    for (CZovHandlerElement* limit : {&m_elemLowerLimit, &m_elemUpperLimit}) {
        // Start and text do not depend on which bound is being read, so both elements share them.
        // Only the end actions differ, because they choose the setter.
        limit->m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
            auto created = Self(h).Create<CZovODXLimit>();
            // Attribute gives a null pointer when INTERVAL-TYPE is absent, so the test must come
            // before the conversion from text.
            if (const char16_t* interval = Attribute(a, kIntervalType))
                created->setIntervalType(ZovODXIntervalType(interval));
        };
        // Needs the limit to be the current object still, so it has to run before the end action
        // passes the limit on to its owner.
        limit->m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
            if (auto* current = CurrentPart<CZovODXLimit>(Self(h))) current->setLimit(ParseReal(text, length));
        };
    }
    // IZovODXLimitContainer lets one action serve every place the element is linked: the compu
    // scale here, and the internal constraint and scale constraint in BuildDopGrammar.
    m_elemLowerLimit.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<CZovODXLimit, IZovODXLimitContainer>(
            [](IZovODXLimitContainer& owner, const CPtrOwn<CZovODXLimit>& limit) { owner.setLowerLimit(limit); });
    };
    m_elemUpperLimit.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<CZovODXLimit, IZovODXLimitContainer>(
            [](IZovODXLimitContainer& owner, const CPtrOwn<CZovODXLimit>& limit) { owner.setUpperLimit(limit); });
    };

    // The value lists: V and VT append to them; their ends hand on what the element allows.
    for (CZovHandlerElement* list : {&m_elemCompuInverseValue, &m_elemCompuConst, &m_elemCompuNumerator,
                                     &m_elemCompuDenominator, &m_elemCompuDefaultValue})
        list->m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Self(h).Create<ValueList>(); };
    m_elemCompuInverseValue.m_pfnEnd = [](CZovHandlerXml& h) {
        // Only a number is an inverse value: a leading VT hands over nothing.
        Self(h).Attach<ValueList, CZovODXCompuScale>([](CZovODXCompuScale& scale, const CPtrOwn<ValueList>& values) {
            // The first value is picked before the cast, not after it: in a list of VT x and V 5
            // the 5 would not be found.
            scale.setCompuInverseValue(DynamicPtrCast<CZovODXValueDouble>(FirstValue(*values)));
        });
    };
    m_elemCompuConst.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<ValueList, CZovODXCompuScale>([](CZovODXCompuScale& scale, const CPtrOwn<ValueList>& values) {
            // There is no cast here because the constant may be a number or a text. Values after
            // the first are ignored, and an element without values passes an empty pointer to the
            // setter.
            scale.setCompuConst(FirstValue(*values));
        });
    };
    m_elemCompuNumerator.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<ValueList, CZovODXCompuRationalCoeff>(
            [](CZovODXCompuRationalCoeff& coeffs, const CPtrOwn<ValueList>& values) {
                // Unlike the elements that take one value, every number counts here and its order
                // matters: in ODX the place of a coefficient is its power of x, so V 5, V 2 stands
                // for 5 + 2x.
                coeffs.setCompuNumerator(Numbers(*values));
            });
    };
    m_elemCompuDenominator.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<ValueList, CZovODXCompuRationalCoeff>(
            [](CZovODXCompuRationalCoeff& coeffs, const CPtrOwn<ValueList>& values) {
                // The order has the same meaning as in the numerator. A denominator element
                // without V hands over an empty list, while an absent element does not reach this
                // setter at all.
                coeffs.setCompuDenominator(Numbers(*values));
            });
    };
    m_elemCompuDefaultValue.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<ValueList, CZovODXCompuInternalToPhys>(
            [](CZovODXCompuInternalToPhys& part, const CPtrOwn<ValueList>& values) {
                // The default belongs to the whole internal-to-physical part, not to one scale,
                // and like COMPU-CONST it may be a number or a text.
                part.setCompuDefaultValue(FirstValue(*values));
            });
    };
    m_elemCompuRationalCoeffs.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Self(h).Create<CZovODXCompuRationalCoeff>();
    };
    // Numerator and denominator are children of this element, so both have already been handed to
    // the coefficients when the scale receives them.
    m_elemCompuRationalCoeffs.m_pfnEnd = [](CZovHandlerXml& h) {
        Self(h).Attach<CZovODXCompuRationalCoeff, CZovODXCompuScale>(
            [](CZovODXCompuScale& scale, const CPtrOwn<CZovODXCompuRationalCoeff>& coeffs) {
                scale.setCompuRationalCoeffs(coeffs);
            });
    };
    // Values belong to their list only; they are not created objects of the pass.
    m_elemV.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        auto* values = CurrentPart<ValueList>(Self(h));
        // Without a value list as the current object there is nowhere to put the number, so it is
        // dropped without an error.
        if (!values) return;
        CPtrOwn<CZovODXValueDouble> value(new CZovODXValueDouble());
        // Text that is no number still gives an entry of 0, so the values behind it keep their
        // places: 1, abc, 2 becomes 1, 0, 2.
        value->setValue(ParseReal(text, length));
        values->Add(value);
    };
    m_elemVt.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        auto* values = CurrentPart<ValueList>(Self(h));
        if (!values) return;
        CPtrOwn<CZovODXValueString> value(new CZovODXValueString());
        // The text is not examined: a VT holding 12 stays a string, and Numbers would skip it.
        value->setValue(h.MakeString(text, length));
        values->Add(value);
    };

    // Each call names a parent, the tag expected inside it and the element whose actions then run.
    // One element object may hang under several parents, as m_elemV does under all five value
    // lists.
    CZovHandlerElement::AddElement(m_elemCompuMethod, u"CATEGORY", m_elemCompuCategory);
    CZovHandlerElement::AddElement(m_elemCompuMethod, u"COMPU-INTERNAL-TO-PHYS", m_elemCompuInternalToPhys);
    CZovHandlerElement::AddElement(m_elemCompuInternalToPhys, u"COMPU-SCALES", m_elemCompuScales);
    CZovHandlerElement::AddElement(m_elemCompuInternalToPhys, u"COMPU-DEFAULT-VALUE", m_elemCompuDefaultValue);
    CZovHandlerElement::AddElement(m_elemCompuScales, u"COMPU-SCALE", m_elemCompuScale);
    CZovHandlerElement::AddElement(m_elemCompuScale, u"LOWER-LIMIT", m_elemLowerLimit);
    CZovHandlerElement::AddElement(m_elemCompuScale, u"UPPER-LIMIT", m_elemUpperLimit);
    CZovHandlerElement::AddElement(m_elemCompuScale, u"COMPU-INVERSE-VALUE", m_elemCompuInverseValue);
    CZovHandlerElement::AddElement(m_elemCompuScale, u"COMPU-CONST", m_elemCompuConst);
    CZovHandlerElement::AddElement(m_elemCompuScale, u"COMPU-RATIONAL-COEFFS", m_elemCompuRationalCoeffs);
    // Only V is linked here, and likewise under numerator and denominator, since those places take
    // numbers. COMPU-CONST and COMPU-DEFAULT-VALUE also link VT because their result may be a
    // text.
    CZovHandlerElement::AddElement(m_elemCompuInverseValue, u"V", m_elemV);
    CZovHandlerElement::AddElement(m_elemCompuConst, u"V", m_elemV);
    CZovHandlerElement::AddElement(m_elemCompuConst, u"VT", m_elemVt);
    CZovHandlerElement::AddElement(m_elemCompuRationalCoeffs, u"COMPU-NUMERATOR", m_elemCompuNumerator);
    CZovHandlerElement::AddElement(m_elemCompuRationalCoeffs, u"COMPU-DENOMINATOR", m_elemCompuDenominator);
    CZovHandlerElement::AddElement(m_elemCompuNumerator, u"V", m_elemV);
    CZovHandlerElement::AddElement(m_elemCompuDenominator, u"V", m_elemV);
    CZovHandlerElement::AddElement(m_elemCompuDefaultValue, u"V", m_elemV);
    CZovHandlerElement::AddElement(m_elemCompuDefaultValue, u"VT", m_elemVt);
}
