#pragma once
// The SAX2 reader of the passes over the documents of one folder, set up safely: namespaces on,
// schema validation when asked for, external resources confined to the folder (see
// ZovSaxEntityResolver.h) and entity expansion bounded. Parse runs one pass with one handler and
// turns the way it ends into a reader code. The XML platform must be initialised while it lives.

#include "ZovKVTOdxReader/Sax/ZovSaxEntityResolver.h"

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>

class CZovHandlerXml;

class CZovSaxParser {
public:
    CZovSaxParser(const std::filesystem::path& folder, bool validate);
    CZovSaxParser(const CZovSaxParser&) = delete;
    CZovSaxParser& operator=(const CZovSaxParser&) = delete;
    ~CZovSaxParser();

    // Installs `handler` as content and error handler and parses `source`: 0 when the document
    // ends normally or a callback finishes the pass early; the code a callback or the resolver
    // raised; ODX_E_SAX_PARSE for a parse exception; a non-zero code of another parser exception;
    // ODX_E_FATAL_UNKNOWN for anything else (for example a decrypting stream's failure).
    uint32_t Parse(CZovHandlerXml& handler, const xercesc::InputSource& source);

    xercesc::SAX2XMLReader& GetReader() { return *m_reader; }
    const CZovSaxEntityResolver& GetResolver() const { return m_resolver; }

private:
    static constexpr XMLSize_t kEntityExpansionLimit = 1000;  // ODX documents declare no entities of their own

    CZovSaxEntityResolver m_resolver;
    xercesc::SecurityManager m_security;
    std::unique_ptr<xercesc::SAX2XMLReaderImpl> m_reader;
};
