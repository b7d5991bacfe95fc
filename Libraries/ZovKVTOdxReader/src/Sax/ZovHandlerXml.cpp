/*
 * Drives a parse by walking a tree of elements in step with the tags. A known child is entered by
 * saving the current position and running its start action; its end tag runs the text action, then
 * the end action, and returns to the saved position. Unknown children are skipped by counting
 * depth, or raise the handler's error code if one is set. Passes end early by exception, one type
 * for errors and another for a finished search.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerXml.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerParseError.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <string_view>

namespace {

constexpr char16_t kXsiType[] = u"xsi:type";

std::u16string_view XmlView(const XMLCh* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

CZovHandlerXml::CZovHandlerXml() { m_text.reserve(kInitialTextCapacity); }

CZovHandlerXml::~CZovHandlerXml() = default;

CZovODXText CZovHandlerXml::MakeString(const char16_t* chars, size_t length) {
    return length ? CZovODXText(std::u16string_view(chars, length)) : CZovODXText();
}

void CZovHandlerXml::RaiseError(uint32_t code) { throw CZovHandlerParseError(code); }

void CZovHandlerXml::FinishParse() { throw CZovHandlerParseFinish(); }

void CZovHandlerXml::StartNotSupported(CZovHandlerXml&, const xercesc::Attributes&) {
    RaiseError(ODX_E_CATEGORY_NOT_SUPPORTED);
}

void CZovHandlerXml::EndEmpty(CZovHandlerXml&) {}

// The previous pass may have been left by an exception, so position and skip state start afresh.
void CZovHandlerXml::startDocument() {
    m_pCurrentElement = m_pRootElement;
    m_nSkipDepth = 0;
    m_bPopAfterSkip = false;
}

void CZovHandlerXml::startElement(const XMLCh*, const XMLCh*, const XMLCh* qName,
                                  const xercesc::Attributes& attributes) {
    // Inside a skipped element depth alone is counted. An unknown A holding B goes 1, 2, 1, 0; A
    // was never pushed, so nothing is popped at 0.
    if (m_nSkipDepth > 0) {
        ++m_nSkipDepth;
        return;
    }
    CZovHandlerElement* child = m_pCurrentElement ? m_pCurrentElement->FindElement(XmlView(qName)) : nullptr;
    if (!child) {
        if (m_nErrorCode != 0) RaiseError(m_nErrorCode);
        m_nSkipDepth = 1;
        return;
    }
    // Pushed before the start action runs, so that objects the action creates belong to the new
    // level and go when it is popped.
    PushNode(m_pCurrentElement);
    m_text.clear();  // emptied when a known child is entered, not at an element's end
    m_pCurrentElement = child;
    if (child->m_pfnStart) child->m_pfnStart(*this, attributes);
}

void CZovHandlerXml::characters(const XMLCh* chars, XMLSize_t length) {
    if (m_nSkipDepth > 0 || !m_pCurrentElement || !m_pCurrentElement->m_pfnText) return;
    // The parser may deliver text in pieces. Since a skipped child does not clear the buffer, 12,
    // an unknown element and 34 arrive as 1234.
    m_text.append(chars, length);
}

void CZovHandlerXml::endElement(const XMLCh*, const XMLCh*, const XMLCh*) {
    if (m_nSkipDepth > 0) {
        if (--m_nSkipDepth == 0 && m_bPopAfterSkip) {
            // A typed element whose type is unknown: no callback of it runs, but it was entered.
            m_bPopAfterSkip = false;
            m_pCurrentElement = PopNode();
        }
        return;
    }
    CZovHandlerElement* element = m_pCurrentElement;
    if (!element) return;
    if (element->m_pfnText) element->m_pfnText(*this, m_text.c_str(), m_text.size());
    if (element->m_pfnEnd) element->m_pfnEnd(*this);
    m_pCurrentElement = PopNode();
}

void CZovHandlerXml::processingInstruction(const XMLCh*, const XMLCh*) {}

// Moves from the declared element to the one named by xsi:type without a new PushNode: both share
// one level, and one end tag closes both. The declared element waits on the integer stack until
// ReturnFromType.
void CZovHandlerXml::DispatchType(const xercesc::Attributes& attributes) {
    const XMLCh* type = attributes.getValue(kXsiType);
    CZovHandlerElement* typed = type && m_pCurrentElement ? m_pCurrentElement->FindType(XmlView(type)) : nullptr;
    if (!typed) {
        if (m_nErrorCode != 0) RaiseError(m_nErrorCode);
        // Skip the content; the element itself was entered by startElement, so its end pops it.
        m_nSkipDepth = 1;
        m_bPopAfterSkip = true;
        return;
    }
    PushInt(reinterpret_cast<uintptr_t>(m_pCurrentElement));
    m_text.clear();
    m_pCurrentElement = typed;
    if (typed->m_pfnStart) typed->m_pfnStart(*this, attributes);
}

// Called by the typed element's end action. It makes the declared element current again and runs
// its end action; endElement then pops the one shared level.
void CZovHandlerXml::ReturnFromType() {
    m_pCurrentElement = reinterpret_cast<CZovHandlerElement*>(PopInt());
    if (m_pCurrentElement && m_pCurrentElement->m_pfnEnd) m_pCurrentElement->m_pfnEnd(*this);
}

void CZovHandlerXml::warning(const xercesc::SAXParseException&) {}

void CZovHandlerXml::error(const xercesc::SAXParseException&) { RaiseError(ODX_E_VALIDATION); }

void CZovHandlerXml::fatalError(const xercesc::SAXParseException&) { RaiseError(ODX_E_SAX_PARSE); }
