/*
 * Gives the loading handlers their common ground: number parsing, IDs and references, and the name
 * elements. The grammar for coded types, compu methods, DOPs and units is built in the
 * constructor. Element functions work on the handler's current object, so an object must be
 * created before its ID or names are read.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXLongNameContainer.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXShortNameContainer.h"

#include "Zov/Platform/Text.h"

#include <limits>
#include <string_view>

namespace {

constexpr char16_t kBaseId[] = u"ID";
constexpr char16_t kBaseIdRef[] = u"ID-REF";

// Magnitude of a run of decimal digits; ODX_E_VALIDATION for any other unit or above `limit`
// (beyond the 32-bit range the value would wrap into another number).
uint64_t ParseDigits(std::u16string_view digits, uint64_t limit) {
    uint64_t value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') CZovHandlerXml::RaiseError(ODX_E_VALIDATION);
        value = value * 10 + uint64_t(c - u'0');
        // Checking after each digit keeps the 64-bit value from wrapping itself. With a 32-bit
        // limit, 4294967296 is refused at its last digit, when 429496729 * 10 + 6 passes
        // 4294967295. An empty text never enters the loop and gives 0.
        if (value > limit) CZovHandlerXml::RaiseError(ODX_E_VALIDATION);
    }
    return value;
}

std::u16string_view Text(const char16_t* chars, size_t length) {
    return chars && length ? std::u16string_view(chars, length) : std::u16string_view();
}

}  // namespace

CZovHandlerDiagnosticBaseLoad::CZovHandlerDiagnosticBaseLoad()
    : m_elemShortName(nullptr, &ShortNameText, nullptr),
      m_elemLongName(nullptr, &LongNameText, nullptr),
      m_elemVehicleInfoSpec(&StartNotSupported, nullptr, nullptr),
      m_elemFlash(&StartNotSupported, nullptr, nullptr),
      m_elemMultipleEcuJobSpec(&StartNotSupported, nullptr, nullptr) {
    // Base constructors run first, so this grammar is in place before a derived constructor hangs
    // shared elements into its own tree.
    BuildCodedTypeGrammar();
    BuildCompuMethodGrammar();
    BuildDopGrammar();
    BuildUnitGrammar();
}

CZovHandlerDiagnosticBaseLoad::~CZovHandlerDiagnosticBaseLoad() = default;

uint32_t CZovHandlerDiagnosticBaseLoad::ParseUnsigned(const char16_t* chars, size_t length) {
    return uint32_t(ParseDigits(Text(chars, length), std::numeric_limits<uint32_t>::max()));
}

int32_t CZovHandlerDiagnosticBaseLoad::ParseSigned(const char16_t* chars, size_t length) {
    // A '-' anywhere, once or more, makes the digits' value negative ("2-" and "--2" are -2). The
    // digits are read as 32 bits and negated in two's complement, so trouble codes from 2^31 on
    // keep their bits (the ten digits of 2^32 - 1 give -1); only texts beyond 32 bits, which
    // would wrap into another number, are refused.
    bool negative = false;
    uint64_t magnitude = 0;
    for (char16_t c : Text(chars, length)) {
        if (c == u'-') {
            negative = true;
            continue;
        }
        if (c < u'0' || c > u'9') RaiseError(ODX_E_VALIDATION);
        magnitude = magnitude * 10 + uint64_t(c - u'0');
        if (magnitude > std::numeric_limits<uint32_t>::max()) RaiseError(ODX_E_VALIDATION);
    }
    // Negating as unsigned avoids signed overflow: "-2147483648" has the magnitude 2^31, whose
    // negated bits are again 0x80000000, the lowest int32_t.
    const uint32_t bits = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
    return int32_t(bits);
}

double CZovHandlerDiagnosticBaseLoad::ParseReal(const char16_t* chars, size_t length) {
    return Zov::Platform::ParseDoubleLenient(Text(chars, length));
}

void CZovHandlerDiagnosticBaseLoad::ReadId(const xercesc::Attributes& attributes) {
    CZovODXBase* const current = GetCurrent().Get();
    CZovODXElementId* const element = current ? current->AsElementId() : nullptr;
    CZovHandlerIdRef* idRef = GetIdRef();
    // Without an element that takes an ID, an ID pool or an ID attribute, nothing is assigned and
    // no error is raised; ReadIdRef is strict instead.
    if (!element || !idRef) return;
    const XMLCh* value = attributes.getValue(kBaseId);
    if (!value) return;
    // The pooled ID names the element and gives its number.
    const CZovODXText& id = idRef->Pool(std::u16string_view(value));
    AssignId(*element, id, idRef->Lookup(id));
}

uint32_t CZovHandlerDiagnosticBaseLoad::ReadIdRef(const xercesc::Attributes& attributes) {
    CZovHandlerIdRef* idRef = GetIdRef();
    const XMLCh* value = attributes.getValue(kBaseIdRef);
    // RaiseError must not return, as both pointers are used right after it.
    if (!value || !idRef) RaiseError(ODX_E_VALIDATION);
    // Takes the same Pool and Lookup path as ReadId, which is how a reference and the element it
    // names come to one number.
    return idRef->Lookup(idRef->Pool(std::u16string_view(value)));
}

void CZovHandlerDiagnosticBaseLoad::AddNameElements(CZovHandlerElement& element) {
    // The same two element objects go under every parent, so their text functions find the target
    // through the current object, not through the parent element.
    CZovHandlerElement::AddElement(element, u"SHORT-NAME", m_elemShortName);
    CZovHandlerElement::AddElement(element, u"LONG-NAME", m_elemLongName);
}

void CZovHandlerDiagnosticBaseLoad::ShortNameText(CZovHandlerXml& handler, const char16_t* text, size_t length) {
    auto& self = static_cast<CZovHandlerDiagnosticBaseLoad&>(handler);
    CZovODXBase* const current = self.GetCurrent().Get();
    // Text for an object that has no short name, or with no current object, is dropped without an
    // error.
    if (IZovODXShortNameContainer* const container = current ? current->AsShortNameContainer() : nullptr)
        container->setShortName(self.MakeString(text, length));
}

void CZovHandlerDiagnosticBaseLoad::LongNameText(CZovHandlerXml& handler, const char16_t* text, size_t length) {
    auto& self = static_cast<CZovHandlerDiagnosticBaseLoad&>(handler);
    CZovODXBase* const current = self.GetCurrent().Get();
    // As with the short name, the object is asked for the interface, so a type without a long name
    // needs no case of its own.
    if (IZovODXLongNameContainer* const container = current ? current->AsLongNameContainer() : nullptr)
        container->setLongName(self.MakeString(text, length));
}
