// Runs a small element grammar (with xsi:type dispatch, text collection and strict integers) over
// arbitrary documents, and the processing-instruction item parser over arbitrary UTF-16 text:
// every input must end in a result code, never a crash, hang or leak.

#include "ZovKVTOdxReader/Sax/ZovHandlerAttributes.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

class CFuzzLoad : public CZovHandlerDiagnosticBaseLoad {
public:
    CFuzzLoad() {
        m_number.m_pfnText = [](CZovHandlerXml&, const char16_t* t, size_t n) { ParseSigned(t, n); };
        m_typed.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) { h.DispatchType(a); };
        m_type.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
            static_cast<CFuzzLoad&>(h).ReadIdRef(a);
        };
        m_type.m_pfnEnd = [](CZovHandlerXml& h) { h.ReturnFromType(); };
        CZovHandlerElement::AddElement(m_root, u"ODX", m_odx);
        CZovHandlerElement::AddElement(m_odx, u"ODX", m_odx);
        CZovHandlerElement::AddElement(m_odx, u"N", m_number);
        CZovHandlerElement::AddElement(m_odx, u"T", m_typed);
        CZovHandlerElement::AddType(m_typed, u"X", m_type);
        CZovHandlerElement::AddElement(m_type, u"T", m_typed);
        CZovHandlerElement::AddElement(m_odx, u"FLASH", m_elemFlash);
        AddNameElements(m_odx);
        SetRootElement(&m_root);
    }

private:
    CZovHandlerElement m_root, m_odx, m_number, m_typed, m_type;
};

struct Platform {
    Platform() { xercesc::XMLPlatformUtils::Initialize(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Platform platform;
    {
        CZovHandlerIdRef ids;
        CZovSaxParser parser(std::filesystem::temp_directory_path(), false);
        CFuzzLoad handler;
        handler.SetIdRef(&ids);
        xercesc::MemBufInputSource source(data, size, u"fuzz");
        parser.Parse(handler, source);
    }
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2) text[i / 2] = char16_t(data[i] | (data[i + 1] << 8));
    CZovHandlerAttributes attributes;
    attributes.Parse(text);
    return 0;
}
