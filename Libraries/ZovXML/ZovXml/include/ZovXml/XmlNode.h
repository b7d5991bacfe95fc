#pragma once
// CXmlNode: a small value wrapper around one node of a DOM tree that lets callers address child
// elements by base name (the name without a namespace prefix) and position among children of the
// same name, read and write text and attributes, add, replace, remove and rename elements, and
// search a subtree by an identifying attribute.
//
// A CXmlNode keeps the document of its node alive (documents come from Zov::XmlDom and are shared
// by every node of them); copies share the DOM node, so a change made through one copy is seen
// through the other. An object that wraps nothing is an empty node: every operation gives its
// "missing" result for it (an empty node, -1, false, the empty string or a null pointer).
//
// Names and values are UTF-16. Name comparisons are exact and case-sensitive; every kind of child
// node takes part in name matching (text and comment nodes have the empty base name). Index
// arguments count from 0 among the children of the same base name. A null name matches nothing.
// Failing DOM calls raise CXmlDomError; SetValue alone turns them into false. Nothing here
// recurses over the tree, so documents of any depth can be walked.
//
// Not thread-safe: a document and its nodes belong to one thread at a time.

#include <ZovXml/XmlDomError.h>

#include <Zov/XmlDom/XmlDom.h>

#include <memory>
#include <string>

class CXmlNode {
  public:
    using DocumentPtr = std::shared_ptr<Zov::XmlDom::Document>;

    // DOM node types accepted by CreateNode (the DOM's numbering).
    enum NodeType {
        kElement = 1,
        kAttribute = 2,
        kText = 3,
        kCDataSection = 4,
        kEntityReference = 5,
        kProcessingInstruction = 7,
        kComment = 8,
        kDocumentFragment = 11,
    };

    CXmlNode() = default;
    // Wraps `node`, which must be `document`'s document node or belong to it (else CXmlDomError).
    // A null document or node gives an empty node.
    CXmlNode(DocumentPtr document, xercesc::DOMNode* node);
    // Wraps the document element of `document` (an empty node for a null document).
    static CXmlNode Root(const DocumentPtr& document);

    CXmlNode(const CXmlNode& other) = default;
    CXmlNode& operator=(const CXmlNode& other) = default;
    virtual ~CXmlNode() = default;

    // The wrapped node (null for an empty node) and the document that owns it.
    xercesc::DOMNode* GetDOMNode() const { return m_node; }
    const DocumentPtr& GetDocument() const { return m_document; }
    bool IsEmpty() const { return m_node == nullptr; }

    // Queries.
    bool HasNode() const;
    bool HasNode(const char16_t* name) const;
    bool HasAttribute() const;
    // By the attribute's name as written ("xsi:noNamespaceSchemaLocation").
    bool HasAttribute(const char16_t* name) const;
    int GetCountAttribute(const char16_t* name) const;
    bool HasValue() const;
    std::u16string GetNodeName() const;
    std::u16string GetValue() const;
    std::u16string GetAttributeByName(const char16_t* name) const;
    CXmlNode GetNodeByName(const char16_t* name, int index) const;
    int GetCountNodeByName(const char16_t* name) const;
    // The first descendant, depth first in document order, whose attribute `attributeName` is
    // exactly `id` (a node without it counts as having the empty text, so the empty id finds the
    // first such node, text included); only the children when `recursive` is false. This node is
    // never compared.
    CXmlNode GetNodeById(const char16_t* id, bool recursive, const char16_t* attributeName) const;

    // Changes to the tree; this node is the parent unless said otherwise.
    bool SetValue(const char16_t* value);
    int AddNode(const CXmlNode* node);
    // A new element `name` (with text `value` unless null) as the last child; the count of
    // children named `name` afterwards, -1 for an empty node or a node without owner document.
    int AddNodeByName(const char16_t* name, const char16_t* value);
    // Moves the content of `node` into a new element `name` (keeping node's namespace), rebinds
    // `node` to it and appends it; with a null name `node` is appended unchanged. The count of
    // children named `name` afterwards (with a null name: of children named like `node`).
    int AddNodeByName(const char16_t* name, CXmlNode* node);
    bool ReplaceNode(const CXmlNode* oldNode, const CXmlNode* newNode);
    bool ReplaceNodeByName(const char16_t* name, const char16_t* value, int index);
    bool ReplaceNodeByName(const char16_t* name, const CXmlNode* node, int index);
    bool RemoveNodeByName(const char16_t* name, int index);
    // Creates an unattached node of `type` named `name` in the document, rebinds this object to
    // it and returns a copy of this object; an empty node (this object unchanged) for a null
    // document, an empty owner or an owner that is itself a document.
    CXmlNode CreateNode(const char16_t* name, const DocumentPtr& document, int type);
    CXmlNode CreateNode(const char16_t* name, const CXmlNode& owner, int type);
    // Renames the element: a new element of that name in the same namespace takes copies of the
    // children and attributes and the old element's place; this object is rebound to it. Returns
    // the (possibly new) node, or null (nothing changed) for an empty node or one without owner.
    xercesc::DOMNode* SetNodeName(const char16_t* name);
    // Sets the attribute (a null value removes it); 1 if the node then has it, 0 if not, -1 for
    // an empty node or a node without owner document.
    int AddAttributeByName(const char16_t* name, const char16_t* value);
    bool ReplaceAttributeByName(const char16_t* name, const char16_t* value);
    bool RemoveAttributeByName(const char16_t* name);

  private:
    void Bind(xercesc::DOMNode* node) { m_node = node; }
    CXmlNode Wrap(xercesc::DOMNode* node) const;

    DocumentPtr m_document;
    xercesc::DOMNode* m_node = nullptr;
};
