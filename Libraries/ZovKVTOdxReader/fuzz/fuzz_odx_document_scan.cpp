// The quick document scan against the XML library: whenever the scan is sure of a document, the
// library must read the same document without error and record exactly the facts the scan gave
// (the layers it defines, the ECU variants' parents); the start scan's schema location must be the
// one the schema pass reads. A document the scan is not sure of is left to the library, so a
// refusal is always allowed.

#include "Sax/ZovDocumentScan.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerGetSchema.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerTableOfContent.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

struct XmlPlatform {
    XmlPlatform() { xercesc::XMLPlatformUtils::Initialize(); }
};

// Whether the library found the document not well formed (or could not read it at all), as
// opposed to a handler that stopped at content it does not take.
bool LibraryRefused(uint32_t result) {
    if (result == 0) return false;
    return result == ODX_E_SAX_PARSE || result == ODX_E_FATAL_UNKNOWN || (result & 0xFFF00000u) != 0x90100000u;
}

uint32_t ParseBytes(CZovHandlerXml& handler, std::string_view bytes) {
    CZovSaxParser parser(std::filesystem::temp_directory_path(), false);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), u"scan");
    return parser.Parse(handler, source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static XmlPlatform platform;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    CZovHandlerTableOfContent::DocumentFacts scanned;
    if (ZovDocumentScan::ScanDocument(bytes, scanned)) {
        CZovHandlerTableOfContent::DocumentFacts library;
        CZovHandlerTableOfContent handler;
        handler.SetDocumentFacts(&library);
        const uint32_t result = ParseBytes(handler, bytes);
        if (LibraryRefused(result)) std::abort();  // the scan took a document the library refuses
        if (result == 0 && (scanned.layerIds != library.layerIds || scanned.variantParents != library.variantParents))
            std::abort();
    }

    ZovDocumentScan::DocumentStart start;
    if (ZovDocumentScan::ScanStart(bytes, true, ZovDocumentScan::StartDepth::Root, start)) {
        CZovHandlerGetSchema schema;
        const uint32_t result = ParseBytes(schema, bytes);
        if (result == 0 && schema.GetSchemaLocation() != start.schemaLocation.value_or(u""))
            std::abort();
    }
    return 0;
}
