/*
 * Runs a SAX2 parse and reduces its outcome to one number, 0 for success. The constructor sets up
 * the reader once, and Parse lends it a handler for a single document. Whatever the handler or the
 * library throws during the parse is turned into an error code here.
 */
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerParseError.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerXml.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

using xercesc::XMLUni;

CZovSaxParser::CZovSaxParser(const std::filesystem::path& folder, bool validate)
    : m_resolver(folder), m_reader(std::make_unique<xercesc::SAX2XMLReaderImpl>()) {
    xercesc::SAX2XMLReaderImpl& reader = *m_reader;
    reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader.setFeature(XMLUni::fgSAX2CoreValidation, validate);
    // With dynamic validation off, the validate flag alone decides: documents are either always
    // validated or never.
    reader.setFeature(XMLUni::fgXercesDynamic, false);
    reader.setFeature(XMLUni::fgXercesSchema, validate);
    reader.setFeature(XMLUni::fgXercesLoadSchema, validate);
    reader.setFeature(XMLUni::fgXercesHandleMultipleImports, true);
    reader.setFeature(XMLUni::fgXercesValidationErrorAsFatal, true);
    // Nothing outside the resolver's reach: no external DTD, no parser-side fetching of what the
    // resolver leaves unresolved, and a bound on internal entity expansion.
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    m_security.setEntityExpansionLimit(kEntityExpansionLimit);
    // The reader keeps just the address, so m_security has to live as long as the reader; the same
    // goes for m_resolver below.
    reader.setProperty(XMLUni::fgXercesSecurityManager, &m_security);
    reader.setXMLEntityResolver(&m_resolver);
}

CZovSaxParser::~CZovSaxParser() = default;

uint32_t CZovSaxParser::Parse(CZovHandlerXml& handler, const xercesc::InputSource& source) {
    m_reader->setContentHandler(&handler);
    m_reader->setErrorHandler(&handler);
    uint32_t result = 0;
    try {
        m_reader->parse(source);
    } catch (const CZovHandlerParseFinish&) {
        // A handler may throw this to stop early once it has what it needs, so it counts as
        // success.
        result = 0;
    } catch (const CZovHandlerParseError& e) {
        result = e.GetErrorCode();
    } catch (const xercesc::SAXException&) {
        result = ODX_E_SAX_PARSE;
    } catch (const xercesc::OutOfMemoryException&) {
        result = ODX_E_FATAL_UNKNOWN;
    } catch (const xercesc::XMLException& e) {
        // A code of 0 would read as success to the caller, so it is replaced by ODX_E_SAX_PARSE.
        result = e.getCode() != 0 ? uint32_t(e.getCode()) : ODX_E_SAX_PARSE;
    } catch (...) {
        result = ODX_E_FATAL_UNKNOWN;
    }
    // Reached after a failure too, since the catch blocks above do not rethrow. The handler
    // belongs to the caller and may be gone before the next Parse.
    m_reader->setContentHandler(nullptr);
    m_reader->setErrorHandler(nullptr);
    return result;
}
