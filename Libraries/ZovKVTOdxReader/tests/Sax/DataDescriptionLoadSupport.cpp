/*
 * Feeds small XML fragments through the grammar and turns the resulting model objects into compact
 * one-line strings that tests compare as text. The constructor wires the element tree, Load wraps
 * a body in the fragment root and parses it, and the returned bundle gives access to the holder
 * that collected the loaded parts. The Describe overloads then build on one another, from single
 * values and limits up to whole methods, properties and unit specs. Descriptions that follow
 * references need Resolve to have run after Load.
 */
#include "DataDescriptionLoadSupport.h"

#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/ZovODXCompuInternalToPhys.h"
#include "ZovKVTOdxReader/ZovODXCompuMethod.h"
#include "ZovKVTOdxReader/ZovODXCompuRationalCoeff.h"
#include "ZovKVTOdxReader/ZovODXCompuScale.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXInternalConstr.h"
#include "ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXMinMaxLengthType.h"
#include "ZovKVTOdxReader/ZovODXParamLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXPhysicalType.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXScaleConstr.h"
#include "ZovKVTOdxReader/ZovODXStandardLengthType.h"
#include "ZovKVTOdxReader/ZovODXValueDouble.h"
#include "ZovKVTOdxReader/ZovODXValueString.h"

#include "Zov/Platform/Text.h"

#include <cstdio>
#include <stdexcept>

namespace DdTest {
namespace {

using DdTest::Describe;

std::string U8(std::u16string_view text) { return Zov::Platform::Utf16ToUtf8(text); }

// A list item: a comma before every item but the first. Texts here grow by appending: a literal
// joined to a temporary string inside a `+=` makes GCC 12 warn of an overflow at link time.
std::string Joined(size_t index, const std::string& item) {
    // Index 0 gets no comma, so the items 0 and 1 become "0" and ",1", which append to "0,1".
    std::string out = index ? "," : "";
    out += item;
    return out;
}

// %g keeps six significant digits and drops trailing zeros: 1.5e3 prints as 1500 and 2e-1 as 0.2.
// Values that differ only beyond the sixth digit therefore look equal in an expectation.
std::string Num(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// The prefix keeps the two value classes apart: the number 5 gives V5, the text 5 gives T'5'. A
// null pointer fails both casts and ends at "-".
std::string Describe(const CZovODXVal* value) {
    if (auto* number = dynamic_cast<const CZovODXValueDouble*>(value)) return "V" + Num(number->GetValue());
    if (auto* text = dynamic_cast<const CZovODXValueString*>(value)) return "T'" + U8(text->GetValue()) + "'";
    return "-";
}

// The scale must not be null. The limit overload called here lives in the enclosing namespace;
// without the using-declaration above, the overloads of this unnamed namespace would hide it.
std::string Describe(const CZovODXCompuScale* scale) {
    std::string s = "{lo=" + Describe(scale->GetLowerLimit().Get()) + " up=" + Describe(scale->GetUpperLimit().Get()) +
                    " inv=" + Describe(scale->GetCompuInverseValue().Get()) +
                    " const=" + Describe(scale->GetCompuConst().Get());
    // The rat part appears only if a coefficient object exists, so an empty one, "rat=(/)",
    // differs from an absent one. Numerators stand before the slash: 0 and 1 over 2 give
    // "rat=(0,1/2)".
    if (auto coeffs = scale->GetCompuRationalCoeff()) {
        s += " rat=(";
        for (uint32_t i = 0; i < coeffs->GetCompuNumeratorCount(); ++i)
            s += Joined(i, Num(coeffs->GetCompuNumeratorByIndex(i)->GetValue()));
        s += "/";
        for (uint32_t i = 0; i < coeffs->GetCompuDenominatorCount(); ++i)
            s += Joined(i, Num(coeffs->GetCompuDenominatorByIndex(i)->GetValue()));
        s += ")";
    }
    return s + "}";
}

std::string Name(const CZovODXElementId* element) { return element ? U8(element->GetShortName()) : "-"; }

}  // namespace

// The start callbacks capture nothing and receive the handler as its base class. The downcasts
// hold because these elements are members of a CFragmentLoad and are wired into its own tree.
CFragmentLoad::CFragmentLoad() {
    m_fragment.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        auto& self = static_cast<CFragmentLoad&>(h);
        // Holder() depends on this step: it looks the holder up again through the root object.
        self.SetRootObject(self.Create<CHolder>());
    };
    m_dictionaryElement.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        auto& self = static_cast<CFragmentLoad&>(h);
        self.m_dictionary = self.Create<CZovODXDiagDataDictionarySpec>();
    };
    // CBare implements none of the container interfaces, so a COMPU-METHOD inside BARE is still
    // created but reaches neither this object nor the holder outside.
    m_bare.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        static_cast<CFragmentLoad&>(h).Create<CBare>();
    };
    CZovHandlerElement::AddElement(m_root, u"F", m_fragment);
    AddRoots(m_fragment);
    AddRoots(m_bare);
    CZovHandlerElement::AddElement(m_fragment, u"DDS", m_dictionaryElement);
    CZovHandlerElement::AddElement(m_fragment, u"BARE", m_bare);
    CZovHandlerElement::AddElement(m_dictionaryElement, u"DATA-OBJECT-PROPS", m_elemDataObjectProps);
    SetRootElement(&m_root);
}

// Both F and BARE get the same inherited element objects, so a fragment follows the same grammar
// under either parent and only the receiving object differs.
void CFragmentLoad::AddRoots(CZovHandlerElement& element) {
    AddNameElements(element);
    CZovHandlerElement::AddElement(element, u"DIAG-CODED-TYPE", m_elemDiagCodedType);
    CZovHandlerElement::AddElement(element, u"PHYSICAL-TYPE", m_elemPhysicalType);
    CZovHandlerElement::AddElement(element, u"COMPU-METHOD", m_elemCompuMethod);
    CZovHandlerElement::AddElement(element, u"BIT-LENGTH", m_elemBitLength);
    CZovHandlerElement::AddElement(element, u"LOWER-LIMIT", m_elemLowerLimit);
    CZovHandlerElement::AddElement(element, u"UPPER-LIMIT", m_elemUpperLimit);
    CZovHandlerElement::AddElement(element, u"DATA-OBJECT-PROPS", m_elemDataObjectProps);
    CZovHandlerElement::AddElement(element, u"DATA-OBJECT-PROP-REF", m_elemDataObjectPropRef);
    CZovHandlerElement::AddElement(element, u"PHYSICAL-DEFAULT-VALUE", m_elemPhysicalDefaultValue);
    CZovHandlerElement::AddElement(element, u"UNIT-SPEC", m_elemUnitSpec);
    CZovHandlerElement::AddElement(element, u"FLASH", m_elemFlash);
}

CHolder& CFragmentLoad::Holder() const {
    // The cast yields null both without a root object and with a root of another class; either
    // case throws instead of returning a bad reference.
    auto* holder = dynamic_cast<CHolder*>(GetRootObject().Get());
    if (!holder) throw std::runtime_error("no fragment root");
    return *holder;
}

Loaded Load(const std::string& body, bool withIds) {
    Loaded loaded;
    // The handler lives on the heap, so moving the result does not change the address of the root
    // element registered in its constructor.
    loaded.handler = std::make_unique<CFragmentLoad>();
    // The handler gets a plain pointer, so the registry is kept in the result beside it. It is
    // declared before the handler there and is thus destroyed after it.
    if (withIds) {
        loaded.ids = std::make_unique<CZovHandlerIdRef>();
        loaded.handler->SetIdRef(loaded.ids.get());
    }
    // The wrapper supplies the single document element XML demands, so a body may hold several
    // siblings, and it binds the xsi prefix for them. The body goes in unescaped. A parse failure
    // is not raised here but left in the code for the caller to check.
    loaded.code = SaxTest::ParseText(
        *loaded.handler, "<F xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + body + "</F>");
    return loaded;
}

void Resolve(const CFragmentLoad& handler) { SaxTest::ResolveCreated(handler); }

std::string Describe(const CZovODXDiagCodedType* codedType) {
    if (!codedType) return "none";
    const std::string common = " dt=" + std::to_string(codedType->GetBaseDataType()) +
                               " enc=" + std::to_string(codedType->GetBaseTypeEncoding()) +
                               " hl=" + std::to_string(codedType->GetIsHighLowByteOrder());
    if (auto* standard = dynamic_cast<const CZovODXStandardLengthType*>(codedType)) {
        // One character per mask element, index 0 first; an empty mask leaves nothing after
        // "mask=".
        CZovODXStandardLengthType::BitMask mask;
        standard->GetBitMask(mask);
        std::string bits;
        for (int32_t i = 0; i < mask.GetSize(); ++i) bits += mask[i] ? '1' : '0';
        return "STANDARD" + common + " bits=" + std::to_string(standard->GetBitLength()) + " mask=" + bits;
    }
    // The maximum is optional: "-" means absent, which stays distinct from a maximum of 0.
    if (auto* minMax = dynamic_cast<const CZovODXMinMaxLengthType*>(codedType))
        return "MIN-MAX" + common + " min=" + std::to_string(minMax->GetMinLength()) +
               " max=" + (minMax->GetMaxLength() ? std::to_string(*minMax->GetMaxLength()) : "-") +
               " term=" + std::to_string(minMax->GetTermination());
    if (auto* leading = dynamic_cast<const CZovODXLeadingLengthInfoType*>(codedType))
        return "LEADING" + common + " bits=" + std::to_string(leading->GetBitLength());
    if (auto* param = dynamic_cast<const CZovODXParamLengthInfoType*>(codedType))
        return "PARAM" + common + " key=" + std::to_string(param->GetLengthKeyId());
    return "?";
}

std::string Describe(const CZovODXPhysicalType* physicalType) {
    if (!physicalType) return "none";
    return "dt=" + std::to_string(physicalType->GetBaseDataType()) +
           " radix=" + std::to_string(physicalType->GetDisplayRadix()) +
           " prec=" + std::to_string(physicalType->GetPrecision());
}

// Value, then the number of the interval type: -1 with INFINITE gives "-1/2", and a limit without
// the attribute ends in "/1". A missing limit is "-".
std::string Describe(const CZovODXLimit* limit) {
    return limit ? Num(limit->GetLimit()) + "/" + std::to_string(limit->GetIntervalType()) : "-";
}

std::string Describe(const CZovODXCompuMethod* method) {
    if (!method) return "none";
    std::string s = "cat=" + std::to_string(method->GetCategory());
    // Without an internal-to-phys part the text stops after the category, as in "cat=1". A part
    // with no scales still shows its brackets: "cat=1 def=V-7.25 scales=[]".
    if (auto part = method->GetCompuInternalToPhys()) {
        s += " def=";
        s += Describe(part->GetCompuDefalutValue().Get());
        s += " scales=[";
        for (uint32_t i = 0; i < part->GetCompuScaleCount(); ++i) s += Describe(part->GetCompuScaleByIndex(i).Get());
        s += "]";
    }
    return s;
}

// A constraint with neither limits nor scales gives "lo=- up=- sc=[]". Each scale shows its
// validity number, then its lower and upper limit.
std::string Describe(const CZovODXInternalConstr* constraint) {
    if (!constraint) return "none";
    std::string s = "lo=" + Describe(constraint->GetLoweLimit().Get()) +
                    " up=" + Describe(constraint->GetUpperLimit().Get()) + " sc=[";
    for (uint32_t i = 0; i < constraint->GetScaleConstrCount(); ++i) {
        auto scale = constraint->GetScaleConstrByIndex(i);
        s += "{" + std::to_string(scale->GetValidity()) + " " + Describe(scale->GetLowerLimit().Get()) + " " +
             Describe(scale->GetUpperLimit().Get()) + "}";
    }
    return s + "]";
}

// The braces separate nested parts that reuse labels, such as dt in both ct and pt. A missing part
// shows as "none" inside its braces, a missing unit as "-".
std::string Describe(const CZovODXDataObjectProp* dop) {
    if (!dop) return "none";
    return U8(dop->GetShortName()) + " id=" + U8(dop->GetID()) + " ct{" + Describe(dop->GetDiagCodedType().Get()) +
           "} pt{" + Describe(dop->GetPhysicalType().Get()) + "} cm{" + Describe(dop->GetCompuMethod().Get()) +
           "} ic{" + Describe(dop->GetInternalConstr().Get()) + "} unit=" + Name(dop->GetUnit().Get());
}

std::string Describe(const CZovODXUnitSpec* spec) {
    if (!spec) return "none";
    std::string s = "groups=[";
    for (uint32_t i = 0; i < spec->GetUnitGroupCount(); ++i) {
        auto group = spec->GetUnitGroupByIndex(i);
        s += "{" + Name(group.Get()) + " cat=" + std::to_string(group->GetCategory()) + " units=";
        // Groups list their units by name alone; the details follow once in the units section.
        for (uint32_t k = 0; k < group->GetUnitCount(); ++k) s += Joined(k, Name(group->GetUnitByIndex(k).Get()));
        s += "}";
    }
    s += "] units=[";
    for (uint32_t i = 0; i < spec->GetUnitCount(); ++i) {
        auto unit = spec->GetUnitByIndex(i);
        s += "{" + Name(unit.Get()) + " '" + U8(unit->GetDisplayName()) + "'";
        s += " f=";
        s += unit->GetFactorSiToUnit() ? Num(*unit->GetFactorSiToUnit()) : std::string("-");
        s += " o=";
        s += unit->GetOffseSiToUnit() ? Num(*unit->GetOffseSiToUnit()) : std::string("-");
        // Exponents keep a fixed order: length, mass, time, current, temperature, molar amount,
        // luminous intensity. Length 1 with time -1 prints "(1,0,-1,0,0,0,0)". A unit without a
        // dimension omits the whole part.
        if (auto dim = unit->GetPhysicalDimension()) {
            s += " dim=" + Name(dim.Get()) + "(";
            const char* separator = "";
            for (int32_t e : {dim->GetLengthExp(), dim->GetMassExp(), dim->GetTimeExp(), dim->GetCurrentExp(),
                              dim->GetTemperatureExp(), dim->GetMolarAmountExp(), dim->GetLuminousIntensityExp()}) {
                s += separator;
                s += std::to_string(e);
                separator = ",";
            }
            s += ")";
        }
        s += "}";
    }
    return s + "]";
}

}  // namespace DdTest
