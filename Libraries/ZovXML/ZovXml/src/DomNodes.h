#pragma once
// DOM helpers of the node wrapper: names, text, cloning and element creation, all without
// recursion over the tree, and the translation of the parser's DOM errors into CXmlDomError.

#include <ZovXml/XmlDomError.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include <string>
#include <string_view>

namespace ZovXml::Dom {

// The name without a namespace prefix; empty for nodes whose DOM name is not a name
// (text, CDATA, comment, document and fragment nodes).
std::u16string BaseName(const xercesc::DOMNode* node);

// The concatenated text of the node and its descendants (text and CDATA, as DOM textContent).
std::u16string TextOf(const xercesc::DOMNode* node);

// A deep copy of `node` in the same document, not attached anywhere.
xercesc::DOMNode* CloneDeep(const xercesc::DOMNode* node);

// A new element `qualifiedName`. With a prefix, its namespace is the one that prefix has at
// `context`; without one, the namespace of `keepNamespaceOf` (written with its prefix) when
// given, else none.
xercesc::DOMElement* CreateElement(xercesc::DOMDocument* document, std::u16string_view qualifiedName,
                                   const xercesc::DOMNode* context, const xercesc::DOMNode* keepNamespaceOf);
// A new attribute `qualifiedName`, its prefix resolved at `context`.
xercesc::DOMAttr* CreateAttribute(xercesc::DOMDocument* document, std::u16string_view qualifiedName,
                                  const xercesc::DOMNode* context);

[[noreturn]] void ThrowNullNode(const char* what);

// Runs one DOM operation; the parser's DOM errors leave as CXmlDomError.
template <typename Call>
decltype(auto) Checked(const char* what, Call&& call) {
    try {
        return call();
    } catch (const xercesc::DOMException& e) {
        throw CXmlDomError(static_cast<int>(e.code), std::string(what) + ": DOM error " + std::to_string(e.code));
    } catch (const xercesc::OutOfMemoryException&) {
        throw CXmlDomError(CXmlDomError::kNullNode, std::string(what) + ": out of memory");
    }
}

}  // namespace ZovXml::Dom
