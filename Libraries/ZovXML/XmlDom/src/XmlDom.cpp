#include <Zov/XmlDom/XmlDom.h>

#include <Zov/XmlDom/FolderEntityResolver.h>
#include <Zov/XmlDom/XmlPlatform.h>

#include <Zov/Platform/Text.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

namespace Zov::XmlDom {

namespace {

// Documents of this layer declare no entities of their own.
constexpr XMLSize_t kEntityExpansionLimit = 1000;

std::u16string FromXml(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }

// Errors as well as fatal errors end the parse: a document is taken whole or not at all.
class StrictErrors : public xercesc::HandlerBase {
  public:
    void error(const xercesc::SAXParseException& e) override { throw e; }
};

// Thrown out of the parse when a document nests deeper than allowed.
struct TooDeep {};

// Counts element levels while the tree is built: a hostile document nested very deep costs the
// parser time in proportion to the square of its depth, so it is stopped at the bound.
class DepthBoundParser : public xercesc::XercesDOMParser {
  public:
    explicit DepthBoundParser(std::size_t maxDepth) : m_maxDepth(maxDepth) {}

    void startElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId, const XMLCh* const prefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes, const XMLSize_t count,
                      const bool isEmpty, const bool isRoot) override {
        if (m_maxDepth != 0 && m_depth + 1 > m_maxDepth) throw TooDeep{};
        if (!isEmpty) ++m_depth;
        xercesc::XercesDOMParser::startElement(decl, urlId, prefix, attributes, count, isEmpty, isRoot);
    }
    void endElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const prefix) override {
        if (m_depth != 0) --m_depth;
        xercesc::XercesDOMParser::endElement(decl, urlId, isRoot, prefix);
    }

  private:
    std::size_t m_maxDepth;
    std::size_t m_depth = 0;
};

std::string Describe(const xercesc::SAXParseException& e) {
    std::string text = "line " + std::to_string(e.getLineNumber()) + ": ";
    std::string message;
    if (e.getMessage() && Zov::Platform::TryUtf16ToUtf8(e.getMessage(), message)) text += message;
    return text;
}

}  // namespace

// Member order: the platform is initialised first and terminated last.
struct Document::State {
    CZovXmlPlatform platform;
    xercesc::DOMDocument* document = nullptr;

    ~State() {
        if (document) document->release();
    }
};

Document::Document(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Document::~Document() = default;

namespace {

// One parse with the safe set-up; `folder` confines what the document may name (it names
// nothing that is read here, as nothing is validated).
xercesc::DOMDocument* ParseSource(const xercesc::InputSource& source, const std::filesystem::path& folder,
                                  std::size_t maxDepth, std::string* error) {
    FolderEntityResolver resolver(folder);
    xercesc::SecurityManager security;
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    StrictErrors errors;
    DepthBoundParser parser(maxDepth);
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(true);
    parser.setDoSchema(false);
    parser.setLoadSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setSkipDTDValidation(true);
    parser.setDisableDefaultEntityResolution(true);
    parser.setCreateEntityReferenceNodes(false);
    parser.setSecurityManager(&security);
    parser.setXMLEntityResolver(&resolver);
    parser.setErrorHandler(&errors);
    const auto fail = [&](std::string text) -> xercesc::DOMDocument* {
        if (error) *error = std::move(text);
        return nullptr;
    };
    try {
        parser.parse(source);
    } catch (const TooDeep&) {
        return fail("nested more than " + std::to_string(maxDepth) + " elements deep");
    } catch (const xercesc::SAXParseException& e) {
        return fail(Describe(e));
    } catch (const xercesc::OutOfMemoryException&) {
        return fail("out of memory");
    } catch (const xercesc::XMLException&) {
        return fail("cannot be read");
    } catch (const xercesc::DOMException&) {
        return fail("cannot be read");
    } catch (...) {
        return fail("refused");  // a DTD or an external entity the resolver does not allow
    }
    if (parser.getErrorCount() != 0) return fail("not well-formed");
    xercesc::DOMDocument* document = parser.adoptDocument();
    if (!document) return fail("no document");
    return document;
}

}  // namespace

std::unique_ptr<Document> Document::Load(const std::filesystem::path& file, std::string* error, std::size_t maxDepth) {
    auto state = std::make_unique<State>();
    if (state->platform.GetCode() != 0) {
        if (error) *error = "XML parser unavailable";
        return nullptr;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {  // never a FIFO or a device that blocks
        if (error) *error = "not a file";
        return nullptr;
    }
    const std::u16string path = Zov::Platform::Utf8ToUtf16(file.string());
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    try {
        const xercesc::LocalFileInputSource source(path.c_str());
        state->document = ParseSource(source, folder, maxDepth, error);
    } catch (...) {
        if (error) *error = "cannot be read";
        return nullptr;
    }
    if (!state->document) return nullptr;
    return std::unique_ptr<Document>(new Document(std::move(state)));
}

std::unique_ptr<Document> Document::Parse(std::string_view bytes, std::string* error, std::size_t maxDepth) {
    auto state = std::make_unique<State>();
    if (state->platform.GetCode() != 0) {
        if (error) *error = "XML parser unavailable";
        return nullptr;
    }
    const xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                            u"memory");
    // A document in memory may name nothing: confined to an empty folder of its own.
    state->document = ParseSource(source, std::filesystem::path("/nonexistent-zov-xmldom"), maxDepth, error);
    if (!state->document) return nullptr;
    return std::unique_ptr<Document>(new Document(std::move(state)));
}

Element Document::Root() const { return Element(m_state->document->getDocumentElement()); }
xercesc::DOMDocument* Document::Native() const { return m_state->document; }

std::u16string Element::TagName() const { return m_element ? FromXml(m_element->getTagName()) : u""; }
std::u16string Element::LocalName() const { return m_element ? FromXml(m_element->getLocalName()) : u""; }
std::u16string Element::NamespaceUri() const { return m_element ? FromXml(m_element->getNamespaceURI()) : u""; }

std::optional<std::u16string> Element::Attribute(std::u16string_view qualifiedName) const {
    if (!m_element) return std::nullopt;
    const std::u16string name(qualifiedName);
    const xercesc::DOMAttr* attribute = m_element->getAttributeNode(name.c_str());
    if (!attribute) return std::nullopt;
    return FromXml(attribute->getValue());
}

std::optional<std::u16string> Element::AttributeNS(std::u16string_view namespaceUri, std::u16string_view localName) const {
    if (!m_element) return std::nullopt;
    const std::u16string ns(namespaceUri), local(localName);
    const xercesc::DOMAttr* attribute = m_element->getAttributeNodeNS(ns.empty() ? nullptr : ns.c_str(), local.c_str());
    if (!attribute) return std::nullopt;
    return FromXml(attribute->getValue());
}

std::vector<Element> Element::Children() const {
    std::vector<Element> children;
    if (!m_element) return children;
    for (xercesc::DOMElement* child = m_element->getFirstElementChild(); child; child = child->getNextElementSibling())
        children.emplace_back(child);
    return children;
}

std::vector<Element> Element::Descendants(std::u16string_view namespaceUri, std::u16string_view localName) const {
    std::vector<Element> found;
    if (!m_element) return found;
    const std::u16string ns(namespaceUri), local(localName);
    const xercesc::DOMNodeList* list = m_element->getElementsByTagNameNS(ns.c_str(), local.c_str());
    for (XMLSize_t i = 0; list && i < list->getLength(); ++i)
        if (auto* element = dynamic_cast<xercesc::DOMElement*>(list->item(i))) found.emplace_back(element);
    return found;
}

std::u16string Element::Text() const { return m_element ? FromXml(m_element->getTextContent()) : u""; }

}  // namespace Zov::XmlDom
