/*
 * Reads the schema location from the ODX start tag and ends the parse there.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerGetSchema.h"

#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

CZovHandlerGetSchema::CZovHandlerGetSchema() : m_elemOdx(&OdxStart, nullptr, &EndEmpty) {
    RegisterOdxRoot(m_elemRoot, m_elemOdx);
    SetRootElement(&m_elemRoot);
    // With a code set, a root element that is not known raises this error instead of being
    // skipped.
    SetErrorCode(ODX_E_FILE_OPEN);
}

CZovHandlerGetSchema::~CZovHandlerGetSchema() = default;

void CZovHandlerGetSchema::OdxStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    auto& self = static_cast<CZovHandlerGetSchema&>(handler);
    const XMLCh* location = attributes.getValue(u"xsi:noNamespaceSchemaLocation");
    // Stored first, because FinishParse throws and does not return.
    self.m_strSchemaLocation = location ? std::u16string(location) : std::u16string();
    FinishParse();
}
