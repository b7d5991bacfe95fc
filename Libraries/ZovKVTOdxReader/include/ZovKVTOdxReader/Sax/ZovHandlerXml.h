#pragma once
// Base of every SAX pass of the ODX reader. A subclass builds an element grammar of
// CZovHandlerElement positions in its constructor; this class walks it as the parser reports
// elements: it enters known children (saving the enclosing position through PushNode), collects
// text for positions with a text callback, runs the callbacks, skips whatever the grammar does not
// know (or ends the pass with the configured code) and turns parser errors into reader codes.
//
// Install one object as the parser's content handler and error handler, for one parse at a time.

#include "ZovKVTOdxReader/Sax/ZovHandlerElement.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <xercesc/sax2/DefaultHandler.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

class CZovHandlerXml : public xercesc::DefaultHandler {
public:
    CZovHandlerXml();
    CZovHandlerXml(const CZovHandlerXml&) = delete;
    CZovHandlerXml& operator=(const CZovHandlerXml&) = delete;
    ~CZovHandlerXml() override;

    // Saves the enclosing grammar position before a known child is entered / gives it back (null
    // when nothing is saved).
    virtual void PushNode(CZovHandlerElement* element) = 0;
    virtual CZovHandlerElement* PopNode() = 0;
    // The integer stack: it holds the dispatching position while a typed position is current, so
    // its values are wide enough for a position's address. PopInt of an empty stack gives 0.
    virtual void PushInt(uintptr_t value) = 0;
    virtual uintptr_t PopInt() = 0;
    // A text from a run of UTF-16 units (a copy of its own here; the load passes hand out the
    // pooled copy, shared by every equal text of the load).
    virtual CZovODXText MakeString(const char16_t* chars, size_t length);

    void SetRootElement(CZovHandlerElement* root) { m_pRootElement = root; }
    // Code raised by an element the grammar does not know; 0 skips it with its subtree.
    void SetErrorCode(uint32_t code) { m_nErrorCode = code; }
    uint32_t GetErrorCode() const { return m_nErrorCode; }

    // For the start callback of an element whose content depends on its "xsi:type".
    void DispatchType(const xercesc::Attributes& attributes);
    // For the end callback of every typed position: back to the position that dispatched, whose end
    // callback then runs.
    void ReturnFromType();

    [[noreturn]] static void RaiseError(uint32_t code);
    [[noreturn]] static void FinishParse();

    // Shared callbacks: refuse an element with ODX_E_CATEGORY_NOT_SUPPORTED; do nothing at an end.
    static void StartNotSupported(CZovHandlerXml& handler, const xercesc::Attributes& attributes);
    static void EndEmpty(CZovHandlerXml& handler);

    CZovHandlerElement* GetCurrentElement() const { return m_pCurrentElement; }
    unsigned GetSkipDepth() const { return m_nSkipDepth; }

    // Content handler.
    void startDocument() override;
    void endDocument() override {}
    void startElement(const XMLCh* uri, const XMLCh* localName, const XMLCh* qName,
                      const xercesc::Attributes& attributes) override;
    void characters(const XMLCh* chars, XMLSize_t length) override;
    void endElement(const XMLCh* uri, const XMLCh* localName, const XMLCh* qName) override;
    void processingInstruction(const XMLCh* target, const XMLCh* data) override;

    // Error handler: warnings are ignored, an error is ODX_E_VALIDATION, a fatal error
    // ODX_E_SAX_PARSE; the first one ends the pass.
    void warning(const xercesc::SAXParseException& exception) override;
    void error(const xercesc::SAXParseException& exception) override;
    void fatalError(const xercesc::SAXParseException& exception) override;
    void resetErrors() override {}

private:
    static constexpr size_t kInitialTextCapacity = 200;

    CZovHandlerElement* m_pRootElement = nullptr;
    CZovHandlerElement* m_pCurrentElement = nullptr;
    unsigned m_nSkipDepth = 0;
    // The element being skipped was entered (and pushed) before its type turned out unknown: its
    // end must pop it again, or the saved positions would be one deeper than the document.
    bool m_bPopAfterSkip = false;
    std::u16string m_text;
    uint32_t m_nErrorCode = 0;
};
