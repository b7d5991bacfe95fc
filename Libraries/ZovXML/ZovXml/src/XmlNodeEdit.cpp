// CXmlNode: the operations that change the tree.
#include <ZovXml/XmlNode.h>

#include "DomNodes.h"

#include <vector>

using xercesc::DOMNode;
using namespace ZovXml::Dom;

namespace {

// Null for an empty node and for a document node, which has no owner; the callers treat both as
// "cannot create anything here".
xercesc::DOMDocument* OwnerOf(const DOMNode* node) { return node ? node->getOwnerDocument() : nullptr; }

}  // namespace

bool CXmlNode::SetValue(const char16_t* value) {
    if (!m_node) return false;
    try {
        // Setting the text replaces whatever children the element had, elements included; a null
        // value is the same as the empty text.
        Checked("SetValue", [&] { m_node->setTextContent(value ? value : u""); });
        return true;
    } catch (const CXmlDomError&) {
        return false;
    }
}

// Unlike AddNodeByName this returns 1 on success, not a count. A node that already has a parent is
// moved, since the DOM takes it out of its old place before appending it.
int CXmlNode::AddNode(const CXmlNode* node) {
    if (!m_node || !node || !node->m_node) return -1;
    Checked("AddNode", [&] { return m_node->appendChild(node->m_node); });
    return 1;
}

int CXmlNode::AddNodeByName(const char16_t* name, const char16_t* value) {
    xercesc::DOMDocument* document = OwnerOf(m_node);
    if (!document || !name) return -1;
    Checked("AddNodeByName", [&] {
        // No node is given to take a namespace from, so an unprefixed name gets none, whatever
        // namespace the parent is in.
        DOMNode* element = CreateElement(document, name, m_node, nullptr);
        // The text is set before the element is attached, so an error up to this point leaves the
        // tree as it was.
        if (value) element->setTextContent(value);
        m_node->appendChild(element);
    });
    return GetCountNodeByName(name);
}

int CXmlNode::AddNodeByName(const char16_t* name, CXmlNode* node) {
    if (!m_node || !node || !node->m_node) return -1;
    if (!name) {
        Checked("AddNodeByName", [&] { return m_node->appendChild(node->m_node); });
        // Read from the node itself, as no name was given. A text node has the empty base name, so
        // the result then counts the children without a name.
        const std::u16string ownName = node->GetNodeName();
        return GetCountNodeByName(ownName.c_str());
    }
    xercesc::DOMDocument* document = OwnerOf(m_node);
    if (!document) return -1;
    Checked("AddNodeByName", [&] {
        DOMNode* old = node->m_node;
        // The old node serves twice: its place in the tree resolves a prefix in `name`, and its
        // namespace is kept when `name` has none. The children are then moved rather than copied,
        // so other wrappers of them follow them into the new element.
        xercesc::DOMElement* renamed = CreateElement(document, name, old, old);
        while (DOMNode* child = old->getFirstChild()) renamed->appendChild(old->removeChild(child));
        if (xercesc::DOMNamedNodeMap* attributes = old->getAttributes()) {
            // Taken as a list first: removing an attribute that has a default brings the default
            // back, so "until the map is empty" might never end.
            std::vector<DOMNode*> moving;
            for (XMLSize_t i = 0; i < attributes->getLength(); ++i) moving.push_back(attributes->item(i));
            for (DOMNode* attribute : moving) {
                // An attribute that still belongs to one element is refused by another, so it has
                // to leave the old map before it enters the new one.
                attributes->removeNamedItem(attribute->getNodeName());
                renamed->getAttributes()->setNamedItem(attribute);
            }
        }
        // Rebound before the append, so that `node` refers to the element that now holds the
        // content even if the append raises an error.
        node->Bind(renamed);
        m_node->appendChild(renamed);
    });
    return GetCountNodeByName(name);
}

bool CXmlNode::ReplaceNode(const CXmlNode* oldNode, const CXmlNode* newNode) {
    if (!m_node || !oldNode || !newNode || !oldNode->m_node || !newNode->m_node) return false;
    // replaceChild returns the node it took out, so the result is true whenever the call returns.
    // An old node that is not a child here raises kNotFound; false stands only for a missing
    // argument or an empty node.
    return Checked("ReplaceNode", [&] { return m_node->replaceChild(newNode->m_node, oldNode->m_node) != nullptr; });
}

bool CXmlNode::ReplaceNodeByName(const char16_t* name, const char16_t* value, int index) {
    xercesc::DOMDocument* document = OwnerOf(m_node);
    if (!document || !name) return false;
    // Created before the old child is looked up, so an invalid name raises an error even when
    // there is no child at `index`. If that child is missing, the new element stays unattached.
    const CXmlNode replacement = Wrap(Checked("ReplaceNodeByName", [&] {
        DOMNode* element = CreateElement(document, name, m_node, nullptr);
        if (value) element->setTextContent(value);
        return element;
    }));
    const CXmlNode old = GetNodeByName(name, index);
    return ReplaceNode(&old, &replacement);
}

bool CXmlNode::ReplaceNodeByName(const char16_t* name, const CXmlNode* node, int index) {
    if (!m_node) return false;
    const CXmlNode old = GetNodeByName(name, index);
    // ReplaceNode itself turns a null `node`, or a look-up that found nothing, into false.
    return ReplaceNode(&old, node);
}

bool CXmlNode::RemoveNodeByName(const char16_t* name, int index) {
    // A null name, a negative index and an index past the last match all come back as an empty
    // node, so one test covers them.
    const CXmlNode old = GetNodeByName(name, index);
    if (!old.m_node) return false;
    Checked("RemoveNodeByName", [&] { return m_node->removeChild(old.m_node); });
    return true;
}

CXmlNode CXmlNode::CreateNode(const char16_t* name, const DocumentPtr& document, int type) {
    if (!document) return {};
    xercesc::DOMDocument* native = document->Native();
    const std::u16string text = name ? name : u"";
    DOMNode* created = Checked("CreateNode", [&]() -> DOMNode* {
        switch (type) {
            // With no context node, a prefix other than "xml" or "xmlns" is not resolved, and the
            // element is created under the written name without a namespace.
            case kElement: return CreateElement(native, text, nullptr, nullptr);
            case kAttribute: return CreateAttribute(native, text, nullptr);
            // Text, CDATA and comment nodes start out empty and ignore `name`; SetValue can fill
            // them.
            case kText: return native->createTextNode(u"");
            case kCDataSection: return native->createCDATASection(u"");
            case kEntityReference: return native->createEntityReference(text.c_str());
            case kProcessingInstruction: return native->createProcessingInstruction(text.c_str(), u"");
            case kComment: return native->createComment(u"");
            case kDocumentFragment: return native->createDocumentFragment();
            default:
                // Passes through Checked unchanged, since that translates only the parser
                // library's own exceptions.
                throw CXmlDomError(CXmlDomError::kNotSupported,
                                   "CreateNode: node type " + std::to_string(type) + " cannot be created");
        }
    });
    // Assigned only once creation has succeeded, so an error leaves this object on its old node.
    // `document` may refer to this very member, as when an object is its own owner; the assignment
    // then changes nothing.
    m_document = document;
    m_node = created;
    return *this;
}

CXmlNode CXmlNode::CreateNode(const char16_t* name, const CXmlNode& owner, int type) {
    // Fails for an empty owner and for one that wraps a document, before this object is touched.
    if (!owner.m_node || !OwnerOf(owner.m_node)) return {};
    return CreateNode(name, owner.m_document, type);
}

DOMNode* CXmlNode::SetNodeName(const char16_t* name) {
    if (!m_node || !name) return nullptr;
    // Compares the base name: "OLD" for an element written "x:OLD" is no change, while "x:OLD"
    // differs from "OLD" and builds a new element.
    if (GetNodeName() == name) return m_node;
    xercesc::DOMDocument* document = OwnerOf(m_node);
    if (!document) return nullptr;
    DOMNode* renamed = Checked("SetNodeName", [&] {
        DOMNode* old = m_node;
        xercesc::DOMElement* element = CreateElement(document, name, old, old);
        // Copied, not moved: other wrappers of the old element keep seeing its full content after
        // the rename.
        for (const DOMNode* child = old->getFirstChild(); child; child = child->getNextSibling())
            element->appendChild(CloneDeep(child));
        if (const xercesc::DOMNamedNodeMap* attributes = old->getAttributes()) {
            const XMLSize_t count = attributes->getLength();
            for (XMLSize_t i = 0; i < count; ++i)
                element->getAttributes()->setNamedItem(attributes->item(i)->cloneNode(true));
        }
        // Done last, when the new element is complete, so an earlier error leaves the tree
        // untouched. An unattached element has no place to hand over, and its replacement stays
        // unattached too.
        if (DOMNode* parent = old->getParentNode()) parent->replaceChild(element, old);
        return element;
    });
    m_node = renamed;
    return renamed;
}

int CXmlNode::AddAttributeByName(const char16_t* name, const char16_t* value) {
    xercesc::DOMDocument* document = OwnerOf(m_node);
    if (!document || !name) return -1;
    xercesc::DOMNamedNodeMap* attributes = m_node->getAttributes();
    // Reached for a text node, for instance: it has an owner document but no attribute map. This
    // raises an error, whereas a missing owner gives -1.
    if (!attributes) throw CXmlDomError(CXmlDomError::kNullNode, "AddAttributeByName: the node takes no attributes");
    Checked("AddAttributeByName", [&] {
        if (value) {
            xercesc::DOMAttr* attribute = CreateAttribute(document, name, m_node);
            attribute->setValue(value);
            // Takes the place of an attribute of the same name, so setting one twice leaves a
            // single attribute with the later value.
            attributes->setNamedItem(attribute);
        } else if (attributes->getNamedItem(name)) {
            // Asked for first because the DOM raises an error when the name is not in the map;
            // removing an absent attribute is thus no failure.
            attributes->removeNamedItem(name);
        }
    });
    // Read back from the element instead of assumed: an attribute with a declared default returns
    // after its removal, and the result is then 1.
    return HasAttribute(name) ? 1 : 0;
}

bool CXmlNode::ReplaceAttributeByName(const char16_t* name, const char16_t* value) {
    if (!m_node) return false;
    // A null value removes the attribute, so the result is then normally false although the
    // removal worked.
    return AddAttributeByName(name, value) > 0;
}

bool CXmlNode::RemoveAttributeByName(const char16_t* name) {
    // Covers a null name and an absent attribute, for which removeNamedItem would raise an error.
    if (!m_node || !HasAttribute(name)) return false;
    Checked("RemoveAttributeByName", [&] { return m_node->getAttributes()->removeNamedItem(name); });
    return true;
}
