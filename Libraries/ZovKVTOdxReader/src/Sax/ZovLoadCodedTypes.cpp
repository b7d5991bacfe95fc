// Element actions of DIAG-CODED-TYPE (four kinds by "xsi:type") and PHYSICAL-TYPE.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovODXLoadLiterals.h"
#include "ZovKVTOdxReader/ZovODXBitLengthContainer.h"
#include "ZovKVTOdxReader/ZovODXBitMask.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedTypeContainer.h"
#include "ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXMinMaxLengthType.h"
#include "ZovKVTOdxReader/ZovODXParamLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXPhysicalType.h"
#include "ZovKVTOdxReader/ZovODXPhysicalTypeContainer.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXStandardLengthType.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

constexpr char16_t kBaseDataType[] = u"BASE-DATA-TYPE";
constexpr char16_t kBaseTypeEncoding[] = u"BASE-TYPE-ENCODING";
constexpr char16_t kIsHighLowByteOrder[] = u"IS-HIGHLOW-BYTE-ORDER";
constexpr char16_t kTermination[] = u"TERMINATION";
constexpr char16_t kDisplayRadix[] = u"DISPLAY-RADIX";

constexpr const char16_t* kStandardLengthType = u"STANDARD-LENGTH-TYPE";
constexpr const char16_t* kMinMaxLengthType = u"MIN-MAX-LENGTH-TYPE";
constexpr const char16_t* kLeadingLengthInfoType = u"LEADING-LENGTH-INFO-TYPE";
constexpr const char16_t* kParamLengthInfoType = u"PARAM-LENGTH-INFO-TYPE";

// A required attribute: its value, or the end of the pass.
const char16_t* Required(const xercesc::Attributes& attributes, const char16_t* name) {
    const char16_t* value = Attribute(attributes, name);
    if (!value) CZovHandlerXml::RaiseError(ODX_E_VALIDATION);
    // Never null here, because RaiseError throws.
    return value;
}

}  // namespace

// Wires the coded types and the physical type. Example: a DIAG-CODED-TYPE of type
// STANDARD-LENGTH-TYPE with BIT-LENGTH 8 first dispatches to the typed element, whose start action
// creates the object and reads its attributes. BIT-LENGTH then sets 8 on it. The end tag runs the
// typed end action, which returns to DIAG-CODED-TYPE, whose own end action hands the object to its
// owner.
void CZovHandlerDiagnosticBaseLoad::BuildCodedTypeGrammar() {
    // What every coded-type kind carries, read into the current object when it is a coded type.
    // Without BASE-TYPE-ENCODING the encoding follows from the data type; without
    // IS-HIGHLOW-BYTE-ORDER the model's default (high byte first) stays.
    static constexpr auto readCodedTypeAttributes = [](CZovHandlerDiagnosticBaseLoad& self,
                                                       const xercesc::Attributes& a) {
        CZovODXDiagCodedType* codedType = CurrentPart<CZovODXDiagCodedType>(self);
        // Leaving before Required means that BASE-DATA-TYPE is demanded just where a coded type is
        // current. An element skipped for its unknown type does not fail for lack of it.
        if (!codedType) return;
        const enumDataType dataType = ZovODXCodedDataType(Required(a, kBaseDataType));
        codedType->setBaseDataType(dataType);
        const char16_t* encoding = Attribute(a, kBaseTypeEncoding);
        codedType->setBaseTypeEncoding(encoding ? ZovODXEncoding(encoding)
                                                : CZovODXDiagCodedType::DefaultEncoding(dataType));
        if (const char16_t* order = Attribute(a, kIsHighLowByteOrder))
            codedType->setIsHighLowByteOrder(ZovODXBoolean(order));
    };

    // DIAG-CODED-TYPE enters the typed position named by "xsi:type" (an unknown or missing type
    // skips the element: no coded type); its end hands the coded type to the enclosing object.
    m_elemDiagCodedType.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // Dispatching comes first because it runs the typed start action, which creates the coded
        // type. For a known type the attributes have then been read once already, and the next
        // call sets the same values again. For an unknown type the current object is still the
        // enclosing one.
        h.DispatchType(a);
        readCodedTypeAttributes(Self(h), a);
    };
    m_elemDiagCodedType.m_pfnEnd = [](CZovHandlerXml& h) {
        // Reached through ReturnFromType, before the level is popped, so the coded type is still
        // current and the object around DIAG-CODED-TYPE is its parent.
        Self(h).Attach<CZovODXDiagCodedType, IZovODXDiagCodedTypeContainer>(
            [](IZovODXDiagCodedTypeContainer& owner, const CPtrOwn<CZovODXDiagCodedType>& codedType) {
                owner.setDiagCodedType(codedType);
            });
    };

    m_elemStandardLengthType.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // Create has to come first: the attributes are read into whatever object is current. The
        // same holds for the other three kinds.
        Self(h).Create<CZovODXStandardLengthType>();
        readCodedTypeAttributes(Self(h), a);
    };
    m_elemMinMaxLengthType.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        auto codedType = Self(h).Create<CZovODXMinMaxLengthType>();
        readCodedTypeAttributes(Self(h), a);
        // Of the four kinds this one alone has a required attribute of its own; without
        // TERMINATION the pass ends with a validation error.
        if (codedType) codedType->setTermination(ZovODXTermination(Required(a, kTermination)));
    };
    m_elemLeadingLengthInfoType.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        Self(h).Create<CZovODXLeadingLengthInfoType>();
        readCodedTypeAttributes(Self(h), a);
    };
    m_elemParamLengthInfoType.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        Self(h).Create<CZovODXParamLengthInfoType>();
        readCodedTypeAttributes(Self(h), a);
    };
    for (CZovHandlerElement* typed : {&m_elemStandardLengthType, &m_elemMinMaxLengthType,
                                      &m_elemLeadingLengthInfoType, &m_elemParamLengthInfoType})
        typed->m_pfnEnd = [](CZovHandlerXml& h) { h.ReturnFromType(); };

    m_elemBitLength.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // Asks for the interface and not a class, because BIT-LENGTH stands under both the
        // standard and the leading length type. A text action also runs for an empty element, then
        // with length 0.
        if (auto* owner = CurrentPart<IZovODXBitLengthContainer>(Self(h))) owner->setBitLength(ParseUnsigned(text, length));
    };
    m_elemBitMask.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        auto* codedType = CurrentPart<CZovODXStandardLengthType>(Self(h));
        if (!codedType) return;
        CZovODXStandardLengthType::BitMask mask;
        // A mask that cannot be parsed ends the pass; the coded type never receives a partly read
        // one.
        if (!ZovODXParseBitMask(View(text, length), mask)) RaiseError(ODX_E_VALIDATION);
        codedType->setBitMask(mask);
    };
    m_elemMinLength.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // MIN-LENGTH and MAX-LENGTH are set independently, and their order is not checked here. An
        // absent element leaves the value the object was created with.
        if (auto* codedType = CurrentPart<CZovODXMinMaxLengthType>(Self(h))) codedType->setMinLength(ParseUnsigned(text, length));
    };
    m_elemMaxLength.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* codedType = CurrentPart<CZovODXMinMaxLengthType>(Self(h))) codedType->setMaxLength(ParseUnsigned(text, length));
    };
    // The reference is read first, so a LENGTH-KEY-REF without ID-REF fails wherever it stands.
    m_elemLengthKeyRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t lengthKey = Self(h).ReadIdRef(a);
        // The key is kept as the number of the referenced ID, not as a pointer, so nothing has to
        // be resolved at this point.
        if (auto* codedType = CurrentPart<CZovODXParamLengthInfoType>(Self(h))) codedType->setLengthKey(lengthKey);
    };
    m_elemLengthKeyRef.m_pfnEnd = &EndEmpty;

    m_elemPhysicalType.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        auto physicalType = Self(h).Create<CZovODXPhysicalType>();
        if (!physicalType) return;
        // BASE-DATA-TYPE is required here too, but it is read by another conversion than that of
        // the coded types. DISPLAY-RADIX is optional, and without it the setter is not called.
        physicalType->setBaseDataType(ZovODXPhysicalDataType(Required(a, kBaseDataType)));
        if (const char16_t* radix = Attribute(a, kDisplayRadix)) physicalType->setDisplayRadix(ZovODXRadix(radix));
    };
    m_elemPhysicalType.m_pfnEnd = [](CZovHandlerXml& h) {
        // Runs after PRECISION has been read, so the owner receives the finished physical type.
        Self(h).Attach<CZovODXPhysicalType, IZovODXPhysicalTypeContainer>(
            [](IZovODXPhysicalTypeContainer& owner, const CPtrOwn<CZovODXPhysicalType>& physicalType) {
                owner.setPhysicalType(physicalType);
            });
    };
    m_elemPrecision.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* physicalType = CurrentPart<CZovODXPhysicalType>(Self(h))) physicalType->setPrecision(ParseUnsigned(text, length));
    };

    // Every typed position also knows the four kinds in its own type map (nothing dispatches on it).
    for (CZovHandlerElement* element : {&m_elemDiagCodedType, &m_elemStandardLengthType, &m_elemMinMaxLengthType,
                                        &m_elemLeadingLengthInfoType, &m_elemParamLengthInfoType}) {
        // DispatchType searches the map of the element that is current when it is called, which is
        // DIAG-CODED-TYPE; its entries are the ones that decide which xsi:type values are known. A
        // new kind needs an entry here, a start action and the shared end action.
        CZovHandlerElement::AddType(*element, kStandardLengthType, m_elemStandardLengthType);
        CZovHandlerElement::AddType(*element, kMinMaxLengthType, m_elemMinMaxLengthType);
        CZovHandlerElement::AddType(*element, kLeadingLengthInfoType, m_elemLeadingLengthInfoType);
        CZovHandlerElement::AddType(*element, kParamLengthInfoType, m_elemParamLengthInfoType);
    }
    // The edges also limit each kind to its own children: BIT-MASK is known under the standard
    // length type alone, and a BIT-LENGTH under the min-max type counts as an unknown element.
    CZovHandlerElement::AddElement(m_elemStandardLengthType, u"BIT-LENGTH", m_elemBitLength);
    CZovHandlerElement::AddElement(m_elemStandardLengthType, u"BIT-MASK", m_elemBitMask);
    CZovHandlerElement::AddElement(m_elemMinMaxLengthType, u"MIN-LENGTH", m_elemMinLength);
    CZovHandlerElement::AddElement(m_elemMinMaxLengthType, u"MAX-LENGTH", m_elemMaxLength);
    CZovHandlerElement::AddElement(m_elemLeadingLengthInfoType, u"BIT-LENGTH", m_elemBitLength);
    CZovHandlerElement::AddElement(m_elemParamLengthInfoType, u"LENGTH-KEY-REF", m_elemLengthKeyRef);
    CZovHandlerElement::AddElement(m_elemPhysicalType, u"PRECISION", m_elemPrecision);
}
