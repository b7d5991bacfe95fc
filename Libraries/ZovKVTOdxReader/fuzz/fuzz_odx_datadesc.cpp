// Runs the data-description grammar (coded and physical types, computation methods, DOPs with
// constraints, unit specs) over arbitrary documents, then resolves what was built: every input
// must end in a result code (or the model's not-found exception for a dangling reference), never
// a crash, hang or leak.

#include "FuzzResolve.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXDiagDataDictionarySpec.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace {

// ODX -> DDS (a data dictionary) -> DATA-OBJECT-PROPS; ODX -> the library's other roots.
class CFuzzLoad : public CZovHandlerDiagnosticBaseLoad {
public:
    CFuzzLoad() {
        m_dictionary.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
            static_cast<CFuzzLoad&>(h).Create<CZovODXDiagDataDictionarySpec>();
        };
        CZovHandlerElement::AddElement(m_root, u"ODX", m_odx);
        CZovHandlerElement::AddElement(m_odx, u"DDS", m_dictionary);
        CZovHandlerElement::AddElement(m_dictionary, u"DATA-OBJECT-PROPS", m_elemDataObjectProps);
        CZovHandlerElement::AddElement(m_odx, u"DATA-OBJECT-PROPS", m_elemDataObjectProps);
        CZovHandlerElement::AddElement(m_odx, u"UNIT-SPEC", m_elemUnitSpec);
        CZovHandlerElement::AddElement(m_odx, u"DIAG-CODED-TYPE", m_elemDiagCodedType);
        CZovHandlerElement::AddElement(m_odx, u"PHYSICAL-TYPE", m_elemPhysicalType);
        CZovHandlerElement::AddElement(m_odx, u"COMPU-METHOD", m_elemCompuMethod);
        CZovHandlerElement::AddElement(m_odx, u"LOWER-LIMIT", m_elemLowerLimit);
        CZovHandlerElement::AddElement(m_odx, u"BIT-LENGTH", m_elemBitLength);
        CZovHandlerElement::AddElement(m_odx, u"DATA-OBJECT-PROP-REF", m_elemDataObjectPropRef);
        CZovHandlerElement::AddElement(m_odx, u"PHYSICAL-DEFAULT-VALUE", m_elemPhysicalDefaultValue);
        CZovHandlerElement::AddElement(m_odx, u"FLASH", m_elemFlash);
        SetRootElement(&m_root);
    }

private:
    CZovHandlerElement m_root, m_odx, m_dictionary;
};

struct Platform {
    Platform() { xercesc::XMLPlatformUtils::Initialize(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Platform platform;
    CZovHandlerIdRef ids;
    CZovSaxParser parser(std::filesystem::temp_directory_path(), false);
    CFuzzLoad handler;
    handler.SetIdRef(&ids);
    xercesc::MemBufInputSource source(data, size, u"fuzz");
    if (parser.Parse(handler, source) == 0) ResolveCreatedObjects(handler);
    return 0;
}
