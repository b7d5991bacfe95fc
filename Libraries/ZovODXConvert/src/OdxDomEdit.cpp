/*
 * Finds, creates and moves Xerces DOM elements by their base name, so that documents with and
 * without prefixes are handled alike. The lookups go through ElementName, which gives nodes that
 * are not elements an empty name; their casts to DOMElement therefore hold as long as the name
 * asked for is not empty. Lookups accept null and answer with null or an empty text, so they can
 * be nested without checks between them. NewElementLike and MoveContent need real nodes.
 */
#include "OdxDomEdit.h"

#include <Zov/Platform/Text.h>

#include <vector>

namespace ZovODXConvert::Edit {

using xercesc::DOMElement;
using xercesc::DOMNode;

// The view points at the DOM's own string and is no copy. An element without a local name is cut
// at its first colon: "odx:CASE" gives "CASE".
std::u16string_view ElementName(const DOMNode* node) {
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE) return {};
    if (const XMLCh* local = node->getLocalName()) return local;
    // Parsed without namespace support: the written name after its prefix.
    const std::u16string_view name = node->getNodeName();
    const std::size_t colon = name.find(u':');
    return colon == std::u16string_view::npos ? name : name.substr(colon + 1);
}

// The null test is needed because ElementName answers null with an empty view, which would equal
// an empty name.
bool IsElement(const DOMNode* node, std::u16string_view name) { return node && ElementName(node) == name; }

DOMElement* FirstChild(const DOMNode* parent, std::u16string_view name) {
    for (DOMNode* child = parent ? parent->getFirstChild() : nullptr; child; child = child->getNextSibling())
        if (ElementName(child) == name) return static_cast<DOMElement*>(child);
    return nullptr;
}

DOMElement* NextSibling(const DOMNode* node, std::u16string_view name) {
    for (DOMNode* next = node ? node->getNextSibling() : nullptr; next; next = next->getNextSibling())
        if (ElementName(next) == name) return static_cast<DOMElement*>(next);
    return nullptr;
}

std::u16string Attribute(const DOMElement* element, const char16_t* name) {
    if (!element) return {};
    const XMLCh* value = element->getAttribute(name);
    return value ? std::u16string(value) : std::u16string();
}

// Takes the text of everything below the child, nested elements included, and does not trim it.
std::u16string ChildText(const DOMNode* parent, std::u16string_view name) {
    const DOMElement* child = FirstChild(parent, name);
    const XMLCh* text = child ? child->getTextContent() : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

// With the context "odx:MUX" the name "CASE" becomes "odx:CASE" in the same namespace. The context
// must not be the document node, which has no owner document.
DOMElement* NewElementLike(const DOMNode* context, std::u16string_view name) {
    xercesc::DOMDocument* document = context->getOwnerDocument();
    const XMLCh* prefix = context->getPrefix();
    std::u16string qualified(name);
    if (prefix && *prefix) qualified = std::u16string(prefix) + u":" + qualified;
    return document->createElementNS(context->getNamespaceURI(), qualified.c_str());
}

// Children keep their order and go behind those `to` already has; an attribute of the same name in
// `to` is replaced. Both elements must belong to the same document, or the DOM raises an
// exception.
void MoveContent(DOMElement* from, DOMElement* to) {
    while (DOMNode* child = from->getFirstChild()) to->appendChild(from->removeChild(child));
    // Taken as a list first: an attribute with a declared default comes back when removed.
    std::vector<xercesc::DOMAttr*> attributes;
    if (const xercesc::DOMNamedNodeMap* map = from->getAttributes())
        for (XMLSize_t i = 0; i < map->getLength(); ++i) attributes.push_back(static_cast<xercesc::DOMAttr*>(map->item(i)));
    // The removal has to come first: the DOM refuses to set an attribute that still belongs to
    // another element.
    for (xercesc::DOMAttr* attribute : attributes) {
        from->removeAttributeNode(attribute);
        to->setAttributeNodeNS(attribute);
    }
}

// Collects the names from the node upwards and joins them in reverse, giving for example
// "/ODX/DIAG-LAYER-CONTAINER[D1]". The walk stops at the document node, which is no element; null
// gives an empty text.
std::string Describe(const DOMNode* node) {
    std::vector<std::u16string> parts;
    for (const DOMNode* n = node; n && n->getNodeType() == DOMNode::ELEMENT_NODE; n = n->getParentNode()) {
        std::u16string part(ElementName(n));
        const std::u16string id = Attribute(static_cast<const DOMElement*>(n), u"ID");
        if (!id.empty()) part += u"[" + id + u"]";
        parts.push_back(part);
    }
    std::u16string text;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) text += u"/" + *it;
    return Zov::Platform::Utf16ToUtf8(text);
}

}  // namespace ZovODXConvert::Edit
