// Runs a small element grammar (with xsi:type dispatch, text collection and strict integers) over
// arbitrary documents, and the processing-instruction item parser over arbitrary UTF-16 text:
// every input must end in a result code, never a crash, hang or leak. The documents are parsed in
// a folder that holds schemas (one including another from a subfolder) and a link to a folder
// beside it; a document that names a schema location is parsed a second time with schema
// validation. Whatever the documents name, the entity resolver hands the parser only files inside
// the folder, and its path resolution (also of the first two lines of the input as a system id
// and a base URI) never leads outside it.

#include "ZovKVTOdxReader/Sax/ZovHandlerAttributes.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"
#include "ZovKVTOdxReader/Sax/ZovSaxEntityResolver.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"

#include "Zov/TestSupport/TempFolder.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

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

void WriteFile(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// <scratch>/docs is the folder of the documents: inside.xsd includes sub/part.xsd, sub/escape.xsd
// includes a schema outside; link leads to <scratch>/outside, which holds canary.xsd.
struct Folders {
    fs::path docs, outside;
    Folders() {
        xercesc::XMLPlatformUtils::Initialize();
        const fs::path root = Zov::TestSupport::ProcessScratchFolder();
        docs = fs::weakly_canonical(root / "docs");
        outside = fs::weakly_canonical(root / "outside");
        fs::create_directories(docs / "sub");
        fs::create_directories(outside);
        constexpr std::string_view kHead = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">)";
        WriteFile(docs / "inside.xsd", std::string(kHead) + R"(<xs:include schemaLocation="sub/part.xsd"/>)" +
                                           R"(<xs:element name="ODX" type="xs:anyType"/></xs:schema>)");
        WriteFile(docs / "sub" / "part.xsd", std::string(kHead) + R"(<xs:element name="N" type="xs:integer"/></xs:schema>)");
        WriteFile(docs / "sub" / "escape.xsd", std::string(kHead) + R"(<xs:include schemaLocation="../../outside/canary.xsd"/>)" +
                                                   R"(<xs:element name="T" type="xs:anyType"/></xs:schema>)");
        WriteFile(outside / "canary.xsd", std::string(kHead) + R"(<xs:element name="ODX" type="xs:string"/></xs:schema>)");
        fs::create_directory_symlink("../outside", docs / "link");
    }
};

const Folders& TheFolders() {
    static const Folders folders;
    return folders;
}

bool InsideDocs(const fs::path& path) {
    // A name too long for the file system is compared as written.
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    if (ec) canonical = path.lexically_normal();
    const fs::path relative = canonical.lexically_relative(TheFolders().docs);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// The parser's resolver as installed, with every file it hands out checked.
class CCheckingResolver : public xercesc::XMLEntityResolver {
public:
    explicit CCheckingResolver(const fs::path& folder) : m_inner(folder) {}
    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override {
        xercesc::InputSource* source = m_inner.resolveEntity(resource);
        if (source) {
            const XMLCh* id = source->getSystemId();
            if (!id || !InsideDocs(fs::path(std::u16string(id)))) std::abort();
        }
        return source;
    }

private:
    CZovSaxEntityResolver m_inner;
};

uint32_t ParseDocument(const uint8_t* data, size_t size, bool validate) {
    const fs::path& docs = TheFolders().docs;
    CZovHandlerIdRef ids;
    CZovSaxParser parser(docs, validate);
    CCheckingResolver resolver(docs);
    static_cast<xercesc::SAX2XMLReaderImpl&>(parser.GetReader()).setXMLEntityResolver(&resolver);
    CFuzzLoad handler;
    handler.SetIdRef(&ids);
    // Named as a file of the folder, so that relative locations resolve from there.
    const std::u16string name = (docs / "fuzz.odx").u16string();
    xercesc::MemBufInputSource source(data, size, name.c_str());
    return parser.Parse(handler, source);
}

// The input's line from `at` (Latin-1), at most 200 bytes.
std::u16string Line(const uint8_t* data, size_t size, size_t& at) {
    std::u16string line;
    while (at < size && data[at] != '\n' && line.size() < 200) line.push_back(char16_t(data[at++]));
    if (at < size && data[at] == '\n') ++at;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Folders& folders = TheFolders();
    ParseDocument(data, size, false);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find("chemaLocation") != std::string_view::npos) ParseDocument(data, size, true);

    size_t at = 0;
    const std::u16string systemId = Line(data, size, at);
    const std::u16string baseUri = Line(data, size, at);
    const CZovSaxEntityResolver resolver(folders.docs);
    if (const auto path = resolver.ResolveInFolder(systemId, baseUri))
        if (!InsideDocs(*path)) std::abort();

    std::u16string wide(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2) wide[i / 2] = char16_t(data[i] | (data[i + 1] << 8));
    CZovHandlerAttributes attributes;
    attributes.Parse(wide);
    return 0;
}
