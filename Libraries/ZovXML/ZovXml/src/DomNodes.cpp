/*
 * Builds names, text, deep copies and new nodes on top of the parser's DOM for the node wrapper.
 * The text collector and the copier share one kind of walk: go down to the first child, otherwise
 * climb until a next sibling exists, and end on arriving back at the start node, so depth costs no
 * call stack. The two creation functions split off a prefix, resolve it to a namespace at a
 * context node and then choose between the DOM's namespace-aware and plain factory calls. No DOM
 * exception is caught here, so creating and copying are done by callers inside Checked.
 */
#include "DomNodes.h"

#include <xercesc/util/XMLUni.hpp>

#include <vector>

namespace ZovXml::Dom {

using xercesc::DOMNode;

namespace {

// The DOM gives null for a name or value that does not exist, and a std::u16string must not be
// built from null, so null becomes the empty string.
std::u16string Text(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }

// Gives what stands before the first colon: "x:A" gives "x", while "A" and ":A" both give an empty
// view and count as unprefixed. The result points into the argument and lives no longer than it.
std::u16string_view PrefixOf(std::u16string_view qualifiedName) {
    const std::size_t colon = qualifiedName.find(u':');
    return colon == std::u16string_view::npos ? std::u16string_view() : qualifiedName.substr(0, colon);
}

// The namespace bound to `prefix` at `context` ("xmlns" and "xml" are bound by XML itself).
const XMLCh* NamespaceOfPrefix(std::u16string_view prefix, const DOMNode* context) {
    if (prefix == u"xmlns") return xercesc::XMLUni::fgXMLNSURIName;
    if (prefix == u"xml") return xercesc::XMLUni::fgXMLURIName;
    // CreateNode passes no context, so only the two prefixes above can be resolved for it.
    if (!context) return nullptr;
    // The DOM call needs a terminated string, which a view cut out of "x:A" is not.
    const std::u16string text(prefix);
    return context->lookupNamespaceURI(text.c_str());
}

}  // namespace

void ThrowNullNode(const char* what) { throw CXmlDomError(CXmlDomError::kNullNode, std::string(what) + ": no node"); }

std::u16string BaseName(const DOMNode* node) {
    if (!node) return {};
    switch (node->getNodeType()) {
        case DOMNode::ELEMENT_NODE:
        case DOMNode::ATTRIBUTE_NODE: {
            if (const XMLCh* local = node->getLocalName()) return Text(local);
            // Created without namespace support: the part of the written name after the prefix.
            const std::u16string name = Text(node->getNodeName());
            const std::size_t colon = name.find(u':');
            // For "x:A" the colon is at 1, so the name starts at 2 and is "A".
            return colon == std::u16string::npos ? name : name.substr(colon + 1);
        }
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
        case DOMNode::ENTITY_REFERENCE_NODE:
        case DOMNode::ENTITY_NODE:
        case DOMNode::NOTATION_NODE:
        case DOMNode::DOCUMENT_TYPE_NODE:
            return Text(node->getNodeName());
        // The DOM reports fixed names such as "#text" or "#comment" for these kinds; returning
        // nothing keeps them from being taken for written names.
        default:
            return {};
    }
}

std::u16string TextOf(const DOMNode* node) {
    if (!node) return {};
    switch (node->getNodeType()) {
        case DOMNode::ELEMENT_NODE:
        case DOMNode::DOCUMENT_NODE:
        case DOMNode::DOCUMENT_FRAGMENT_NODE:
        case DOMNode::ENTITY_REFERENCE_NODE:
            // These kinds have no value of their own; their text is gathered by the walk below.
            break;
        case DOMNode::ATTRIBUTE_NODE:
            return Text(node->getNodeValue());
        default:
            return Text(node->getNodeValue());
    }
    std::u16string text;
    const DOMNode* current = node->getFirstChild();
    while (current) {
        const auto type = current->getNodeType();
        // Comments and processing instructions add nothing: "x<!--c-->y" gives "xy".
        if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE) text += Text(current->getNodeValue());
        const bool descend = type == DOMNode::ELEMENT_NODE || type == DOMNode::ENTITY_REFERENCE_NODE;
        if (descend && current->getFirstChild()) {
            current = current->getFirstChild();
            continue;
        }
        while (current != node && !current->getNextSibling()) current = current->getParentNode();
        // The climb stopped either at a node with a next sibling or at the start node. The start
        // node's own siblings lie outside the subtree, so reaching it ends the walk.
        current = current == node ? nullptr : current->getNextSibling();
    }
    return text;
}

DOMNode* CloneDeep(const DOMNode* node) {
    // Pre-order walk of the source. A copy joins its parent's copy only once it is complete, so
    // every append goes to a copy that is not yet attached: the parser's ancestor check on each
    // insert then costs nothing, however deep the tree.
    DOMNode* top = node->cloneNode(false);
    // Copies still waiting for children, outermost first; the last one is the copy of the current
    // node's parent. For a(b(c), d) the list goes [a], [a b], c joins b, b is popped and joins a,
    // then d joins a.
    std::vector<DOMNode*> open{top};
    const DOMNode* current = node->getFirstChild();
    while (current) {
        DOMNode* copy = current->cloneNode(false);
        if (current->getFirstChild()) {
            open.push_back(copy);
            current = current->getFirstChild();
            continue;
        }
        open.back()->appendChild(copy);
        while (current != node && !current->getNextSibling()) {
            current = current->getParentNode();
            // The start node's copy is never popped, so the list cannot run empty and the appends
            // to its last entry always have a target.
            if (current != node) {
                DOMNode* done = open.back();
                open.pop_back();
                open.back()->appendChild(done);
            }
        }
        current = current == node ? nullptr : current->getNextSibling();
    }
    return top;
}

xercesc::DOMElement* CreateElement(xercesc::DOMDocument* document, std::u16string_view qualifiedName,
                                   const DOMNode* context, const DOMNode* keepNamespaceOf) {
    const std::u16string name(qualifiedName);
    const std::u16string_view prefix = PrefixOf(qualifiedName);
    if (!prefix.empty()) {
        if (const XMLCh* ns = NamespaceOfPrefix(prefix, context)) return document->createElementNS(ns, name.c_str());
        // The DOM rejects a prefixed name without a namespace in createElementNS; createElement
        // does not interpret the colon.
        return document->createElement(name.c_str());  // an unbound prefix: the name as written
    }
    if (keepNamespaceOf && keepNamespaceOf->getNamespaceURI()) {
        std::u16string written = name;
        // Renaming "x:OLD" to "NEW" gives "x:NEW" in the same namespace. An element in a default
        // namespace has no prefix, and the name then stays bare.
        if (const XMLCh* oldPrefix = keepNamespaceOf->getPrefix()) written = Text(oldPrefix) + u":" + name;
        return document->createElementNS(keepNamespaceOf->getNamespaceURI(), written.c_str());
    }
    return document->createElementNS(nullptr, name.c_str());
}

xercesc::DOMAttr* CreateAttribute(xercesc::DOMDocument* document, std::u16string_view qualifiedName,
                                  const DOMNode* context) {
    const std::u16string name(qualifiedName);
    const std::u16string_view prefix = PrefixOf(qualifiedName);
    // The DOM accepts the name "xmlns" only in the namespace reserved for declarations, so it
    // cannot take the next branch.
    if (prefix.empty() && qualifiedName == u"xmlns")
        return document->createAttributeNS(xercesc::XMLUni::fgXMLNSURIName, name.c_str());
    // An unprefixed attribute is in no namespace, even where a default namespace is in force for
    // elements.
    if (prefix.empty()) return document->createAttributeNS(nullptr, name.c_str());
    if (const XMLCh* ns = NamespaceOfPrefix(prefix, context)) return document->createAttributeNS(ns, name.c_str());
    return document->createAttribute(name.c_str());
}

}  // namespace ZovXml::Dom
