// The ODX 2.0 to 2.0.1 converter over any document, in memory: a document that loads converts,
// fails with a reason or raises the DOM error, and what a conversion writes loads again as XML.
// (The ODX reader's own targets do not reach this path: the converter edits the DOM of the XML
// library.)
//
// Input: the document.

#include <ZovODXConvert/ZovODXConvert_2_0_to_2_0_1.h>

#include "Zov/Platform/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class CFuzzConverter : public CZovODXConvert_2_0_to_2_0_1 {
  public:
    using CZovODXConvert_2_0_to_2_0_1::ConvertDocument;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzConverter converter;
    if (!converter.LoadXMLFromString(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    (void)converter.GetOdxVersion();
    (void)converter.GetNeedUpdate();
    try {
        if (!converter.ConvertDocument()) {
            if (converter.GetLastError().empty()) std::abort();  // a failure says why
            return 0;
        }
    } catch (const CXmlDomError&) {
        return 0;  // a DOM call the document makes fail reaches the caller
    }
    const std::string written = Zov::Platform::Utf16ToUtf8(converter.GetXMLString());
    CFuzzConverter again;
    if (!again.LoadXMLFromString(written)) std::abort();
    return 0;
}
