#pragma once
// A thin layer over the XML parser's DOM for documents that are read whole (schema files, ODX
// documents being converted). Documents are outside input: they are parsed with the ODX reader's
// safe set-up (namespaces on, no validation, no DTD and no external entity ever read, nothing
// fetched from the network, a bound on entity expansion). Texts are UTF-16, as the parser's.
//
// A Document owns its DOM tree and keeps the parser library initialised while it lives; Element
// is a non-owning view into a document and must not outlive it.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace Zov::XmlDom {

// Namespace names the users of this layer look for.
inline constexpr std::u16string_view kXmlSchemaNamespace = u"http://www.w3.org/2001/XMLSchema";
inline constexpr std::u16string_view kXmlSchemaInstanceNamespace = u"http://www.w3.org/2001/XMLSchema-instance";

class Element {
  public:
    Element() = default;
    explicit Element(xercesc::DOMElement* element) : m_element(element) {}
    explicit operator bool() const { return m_element != nullptr; }

    // The name as written ("xsd:include"), its local part and its namespace name (empty: none).
    std::u16string TagName() const;
    std::u16string LocalName() const;
    std::u16string NamespaceUri() const;

    // An attribute by its name as written ("xsi:noNamespaceSchemaLocation"); none when absent.
    std::optional<std::u16string> Attribute(std::u16string_view qualifiedName) const;
    // An attribute by namespace name and local name, whatever prefix the document chose.
    std::optional<std::u16string> AttributeNS(std::u16string_view namespaceUri, std::u16string_view localName) const;

    // Child elements in document order.
    std::vector<Element> Children() const;
    // Descendant elements (at any depth) of that namespace and local name, in document order.
    std::vector<Element> Descendants(std::u16string_view namespaceUri, std::u16string_view localName) const;
    // The concatenated text of the element's content.
    std::u16string Text() const;

    xercesc::DOMElement* Native() const { return m_element; }

  private:
    xercesc::DOMElement* m_element = nullptr;
};

class Document {
  public:
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Parses the file; null with `error` set when it cannot be read or is not well-formed XML,
    // or when `maxDepth` is not 0 and elements nest deeper than that.
    static std::unique_ptr<Document> Load(const std::filesystem::path& file, std::string* error = nullptr,
                                          std::size_t maxDepth = 0);
    // Parses a document held in memory.
    static std::unique_ptr<Document> Parse(std::string_view bytes, std::string* error = nullptr, std::size_t maxDepth = 0);

    // The document element (empty for a document without one).
    Element Root() const;
    xercesc::DOMDocument* Native() const;

    // The whole document as XML bytes with an XML declaration, in the encoding it was read in
    // (UTF-8 when it named none); none with `error` set when the tree cannot be written.
    std::optional<std::string> Serialize(std::string* error = nullptr) const;
    // Writes Serialize() to the file so that it holds either its old or the new content.
    bool Save(const std::filesystem::path& file, std::string* error = nullptr) const;

  private:
    struct State;
    explicit Document(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The XML text of one node and its subtree, without an XML declaration; none when the node is
// null or cannot be written.
std::optional<std::u16string> NodeToText(const xercesc::DOMNode* node);

// The number of element levels from `node` down to its deepest descendant (1 for an element
// without child elements). Counted without recursion, so any depth can be measured; the parser's
// tree walks (serialising, cloning) recurse, which is why callers bound the depth they accept.
std::size_t ElementDepth(const xercesc::DOMNode* node);

}  // namespace Zov::XmlDom
