// CXmlNode: construction and the queries, which never change the tree.
#include <ZovXml/XmlNode.h>

#include "DomNodes.h"

using xercesc::DOMNode;
using namespace ZovXml::Dom;

namespace {

// Comparing with a null name is undefined, so the callers test the name first.
bool Matches(const DOMNode* node, const char16_t* name) { return BaseName(node) == name; }

// Gives null for an empty node and also for node kinds other than elements, which have no
// attribute map; callers need only one test.
xercesc::DOMNamedNodeMap* AttributesOf(const DOMNode* node) { return node ? node->getAttributes() : nullptr; }

}  // namespace

CXmlNode::CXmlNode(DocumentPtr document, DOMNode* node) {
    if (!document || !node) return;
    const xercesc::DOMDocument* native = document->Native();
    // A document node has no owner document, so it has to be compared with the document itself
    // before the owner is looked at.
    if (node != native && node->getOwnerDocument() != native)
        throw CXmlDomError(CXmlDomError::kWrongDocument, "CXmlNode: the node belongs to another document");
    m_document = std::move(document);
    m_node = node;
}

CXmlNode CXmlNode::Root(const DocumentPtr& document) {
    if (!document) return {};
    // A document without a document element yields null here, which the constructor turns into an
    // empty node.
    return CXmlNode(document, document->Native()->getDocumentElement());
}

// Skips the constructor's ownership check, because callers pass nodes reached from m_node or
// created by its owner document. A null node gives a wrapper that holds no document either.
CXmlNode CXmlNode::Wrap(DOMNode* node) const {
    CXmlNode wrapped;
    if (node) {
        wrapped.m_document = m_document;
        wrapped.m_node = node;
    }
    return wrapped;
}

bool CXmlNode::HasNode() const {
    return m_node && Checked("HasNode", [&] { return m_node->hasChildNodes(); });
}

bool CXmlNode::HasNode(const char16_t* name) const {
    if (!m_node || !name) return false;
    return Checked("HasNode", [&] {
        for (const DOMNode* child = m_node->getFirstChild(); child; child = child->getNextSibling())
            if (Matches(child, name)) return true;
        return false;
    });
}

bool CXmlNode::HasAttribute() const {
    const xercesc::DOMNamedNodeMap* attributes = AttributesOf(m_node);
    return attributes && attributes->getLength() > 0;
}

bool CXmlNode::HasAttribute(const char16_t* name) const {
    // HasAttribute() is false when there is no attribute map, so the map used below is not null.
    if (!name || !HasAttribute()) return false;
    return AttributesOf(m_node)->getNamedItem(name) != nullptr;
}

// Attribute names are unique within an element, so the count is 0 or 1; -1 is kept for the empty
// node.
int CXmlNode::GetCountAttribute(const char16_t* name) const {
    if (!m_node) return -1;
    return HasAttribute(name) ? 1 : 0;
}

// White space counts as a value, while an element that holds only comments or empty elements has
// none.
bool CXmlNode::HasValue() const { return m_node && !TextOf(m_node).empty(); }

std::u16string CXmlNode::GetNodeName() const { return BaseName(m_node); }

std::u16string CXmlNode::GetValue() const { return TextOf(m_node); }

std::u16string CXmlNode::GetAttributeByName(const char16_t* name) const {
    // This also proves that the look-up below finds an attribute, so its result can be used
    // without a test.
    if (!HasAttribute(name)) return {};
    const XMLCh* value = AttributesOf(m_node)->getNamedItem(name)->getNodeValue();
    return value ? std::u16string(value) : std::u16string();
}

CXmlNode CXmlNode::GetNodeByName(const char16_t* name, int index) const {
    if (!m_node || !name || index < 0) return {};
    int seen = 0;
    for (DOMNode* child = m_node->getFirstChild(); child; child = child->getNextSibling()) {
        // Children of other names do not use up an index: among A, B, x:A, index 1 for "A" passes
        // over B and gives x:A.
        if (!Matches(child, name)) continue;
        if (seen == index) return Wrap(child);
        ++seen;
    }
    return {};
}

int CXmlNode::GetCountNodeByName(const char16_t* name) const {
    // -1 tells "no node to look in" apart from 0, "no such child".
    if (!m_node) return -1;
    if (!name) return 0;
    int count = 0;
    for (const DOMNode* child = m_node->getFirstChild(); child; child = child->getNextSibling())
        if (Matches(child, name)) ++count;
    return count;
}

CXmlNode CXmlNode::GetNodeById(const char16_t* id, bool recursive, const char16_t* attributeName) const {
    if (!m_node || !id || !attributeName) return {};
    // Depth first in document order, a child before its own descendants, without recursion.
    const std::u16string wanted(id);
    DOMNode* current = m_node->getFirstChild();
    while (current) {
        // A node without the attribute reads as the empty text, as GetAttributeByName gives it.
        const xercesc::DOMNamedNodeMap* attributes = current->getAttributes();
        const DOMNode* attribute = attributes ? attributes->getNamedItem(attributeName) : nullptr;
        const XMLCh* value = attribute ? attribute->getNodeValue() : nullptr;
        if (wanted == (value ? value : u"")) return Wrap(current);
        // Reached only after the node itself was compared, which puts a parent before its
        // descendants. Without `recursive` the walk stays on the children, and the climb below
        // goes straight to m_node after the last one.
        if (recursive && current->getFirstChild()) {
            current = current->getFirstChild();
            continue;
        }
        while (current != m_node && !current->getNextSibling()) current = current->getParentNode();
        current = current == m_node ? nullptr : current->getNextSibling();
    }
    return {};
}
