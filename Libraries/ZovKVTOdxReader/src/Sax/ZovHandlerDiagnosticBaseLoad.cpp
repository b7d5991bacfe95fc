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

// Magnitude of a run of decimal digits; ODX_E_VALIDATION for any other unit or above `limit`.
uint64_t ParseDigits(std::u16string_view digits, uint64_t limit) {
    uint64_t value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') CZovHandlerXml::RaiseError(ODX_E_VALIDATION);
        value = value * 10 + uint64_t(c - u'0');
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
    std::u16string_view text = Text(chars, length);
    if (text.empty()) return 0;
    const bool negative = text.front() == u'-';
    if (negative) {
        text.remove_prefix(1);
        if (text.empty()) RaiseError(ODX_E_VALIDATION);  // a sign without digits
    }
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int32_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int32_t>::max());
    const uint64_t magnitude = ParseDigits(text, limit);
    return negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
}

double CZovHandlerDiagnosticBaseLoad::ParseReal(const char16_t* chars, size_t length) {
    std::u16string_view text = Text(chars, length);
    // Leading white space as the C run time skips it (the shared parser trims only blanks and
    // line ends).
    while (!text.empty() && (text.front() == 32 || (text.front() >= 9 && text.front() <= 13))) text.remove_prefix(1);
    return Zov::Platform::ParseDoubleLenient(text);
}

void CZovHandlerDiagnosticBaseLoad::ReadId(const xercesc::Attributes& attributes) {
    CZovODXBase* const current = GetCurrent().Get();
    CZovODXElementId* const element = current ? current->AsElementId() : nullptr;
    CZovHandlerIdRef* idRef = GetIdRef();
    if (!element || !idRef) return;
    const XMLCh* value = attributes.getValue(kBaseId);
    if (!value) return;
    const std::u16string_view id(value);
    AssignId(*element, std::u16string(id), idRef->Lookup(id));
}

uint32_t CZovHandlerDiagnosticBaseLoad::ReadIdRef(const xercesc::Attributes& attributes) {
    CZovHandlerIdRef* idRef = GetIdRef();
    const XMLCh* value = attributes.getValue(kBaseIdRef);
    if (!value || !idRef) RaiseError(ODX_E_VALIDATION);
    return idRef->Lookup(std::u16string_view(value));
}

void CZovHandlerDiagnosticBaseLoad::AddNameElements(CZovHandlerElement& element) {
    CZovHandlerElement::AddElement(element, u"SHORT-NAME", m_elemShortName);
    CZovHandlerElement::AddElement(element, u"LONG-NAME", m_elemLongName);
}

void CZovHandlerDiagnosticBaseLoad::ShortNameText(CZovHandlerXml& handler, const char16_t* text, size_t length) {
    auto& self = static_cast<CZovHandlerDiagnosticBaseLoad&>(handler);
    CZovODXBase* const current = self.GetCurrent().Get();
    if (IZovODXShortNameContainer* const container = current ? current->AsShortNameContainer() : nullptr)
        container->setShortName(self.MakeString(text, length));
}

void CZovHandlerDiagnosticBaseLoad::LongNameText(CZovHandlerXml& handler, const char16_t* text, size_t length) {
    auto& self = static_cast<CZovHandlerDiagnosticBaseLoad&>(handler);
    CZovODXBase* const current = self.GetCurrent().Get();
    if (IZovODXLongNameContainer* const container = current ? current->AsLongNameContainer() : nullptr)
        container->setLongName(self.MakeString(text, length));
}
