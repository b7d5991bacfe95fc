/*
 * Reports a refusal by throwing a handler error that carries ODX_E_SAX_PARSE.
 */
#include "ZovKVTOdxReader/Sax/ZovSaxEntityResolver.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerParseError.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

void CZovSaxEntityResolver::Refuse() const { throw CZovHandlerParseError(ODX_E_SAX_PARSE); }
