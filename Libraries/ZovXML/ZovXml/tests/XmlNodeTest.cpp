// CXmlNode over parsed documents: look-ups by base name and position, qualified attribute names,
// the changes to the tree with their rebinding of shared nodes, and documents too deep to recurse.
#include <ZovXml/XmlNode.h>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include <string>

namespace {

// A failed parse is recorded with the parser's message but does not stop the test. The null
// document returned then makes Root give an empty node.
CXmlNode::DocumentPtr Parse(const std::string& text) {
    std::string error;
    std::shared_ptr<Zov::XmlDom::Document> document = Zov::XmlDom::Document::Parse(text, &error);
    EXPECT_TRUE(document) << error;
    return document;
}

// The node written out as XML, for comparing whole subtrees at once; "?" stands for a node that
// cannot be written and matches none of the expected texts.
std::u16string Xml(const CXmlNode& node) { return Zov::XmlDom::NodeToText(node.GetDOMNode()).value_or(u"?"); }

// A parent with children A, B, A (the second A written with a prefix), text between them.
const char* kParent =
    "<P xmlns:x=\"urn:x\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ID=\"p\""
    " xsi:noNamespaceSchemaLocation=\"odx.xsd\"><A ID=\"1\">one</A> <B ID=\"2\"><C ID=\"3\">three</C></B>"
    "<x:A ID=\"4\">four</x:A></P>";

// Goes through the operations on a wrapper that holds nothing. None may raise an error, and the
// counting ones must give -1 rather than 0, so that a caller can tell a missing node from one
// without matches.
TEST(XmlNode, EmptyNodeGivesTheMissingResults) {
    CXmlNode empty;
    CXmlNode other;
    EXPECT_FALSE(empty.HasNode());
    EXPECT_FALSE(empty.HasNode(u"A"));
    EXPECT_FALSE(empty.HasAttribute());
    EXPECT_FALSE(empty.HasValue());
    EXPECT_EQ(empty.GetCountNodeByName(u"A"), -1);
    EXPECT_EQ(empty.GetCountAttribute(u"A"), -1);
    EXPECT_EQ(empty.GetNodeName(), u"");
    EXPECT_EQ(empty.GetValue(), u"");
    EXPECT_EQ(empty.GetAttributeByName(u"A"), u"");
    EXPECT_TRUE(empty.GetNodeByName(u"A", 0).IsEmpty());
    EXPECT_TRUE(empty.GetNodeById(u"1", true, u"ID").IsEmpty());
    EXPECT_EQ(empty.AddNodeByName(u"A", u"v"), -1);
    // The argument is empty as well, so this pins only that the call refuses, not which of the two
    // nodes it refuses for.
    EXPECT_EQ(empty.AddNodeByName(u"A", &other), -1);
    EXPECT_EQ(empty.AddNode(&other), -1);
    EXPECT_EQ(empty.AddAttributeByName(u"A", u"v"), -1);
    EXPECT_FALSE(empty.SetValue(u"v"));
    EXPECT_FALSE(empty.ReplaceNodeByName(u"A", u"v", 0));
    EXPECT_FALSE(empty.RemoveNodeByName(u"A", 0));
    EXPECT_FALSE(empty.ReplaceAttributeByName(u"A", u"v"));
    EXPECT_FALSE(empty.RemoveAttributeByName(u"A"));
    EXPECT_EQ(empty.SetNodeName(u"A"), nullptr);
    // The null document makes CreateNode return at once, and the object it was called on must
    // still be empty afterwards.
    EXPECT_TRUE(empty.CreateNode(u"A", CXmlNode::DocumentPtr(), CXmlNode::kElement).IsEmpty());
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(XmlNode, ChildrenByBaseNameAndPosition) {
    const auto document = Parse(kParent);
    const CXmlNode parent = CXmlNode::Root(document);
    EXPECT_EQ(parent.GetNodeName(), u"P");
    EXPECT_TRUE(parent.HasNode());
    EXPECT_TRUE(parent.HasNode(u"B"));
    EXPECT_FALSE(parent.HasNode(u"C"));  // a grandchild
    // A and x:A share the base name "A", so the prefixed child is counted too.
    EXPECT_EQ(parent.GetCountNodeByName(u"A"), 2);
    EXPECT_EQ(parent.GetCountNodeByName(u"a"), 0);
    EXPECT_EQ(parent.GetCountNodeByName(u"x:A"), 0);  // matched by base name, not as written
    EXPECT_EQ(parent.GetNodeByName(u"A", 0).GetValue(), u"one");
    // Index 1 passes over B and reaches x:A, because positions count only the children with the
    // wanted name.
    EXPECT_EQ(parent.GetNodeByName(u"A", 1).GetValue(), u"four");
    EXPECT_TRUE(parent.GetNodeByName(u"A", 2).IsEmpty());
    EXPECT_TRUE(parent.GetNodeByName(u"A", -1).IsEmpty());
    EXPECT_EQ(parent.GetNodeByName(u"A", 1).GetNodeName(), u"A");
    // Text nodes take part with the empty base name.
    EXPECT_EQ(parent.GetCountNodeByName(u""), 1);
    // The texts of all descendants in document order: "one", the single space before B, "three"
    // from inside C, and "four". That space is also the only text directly under P, hence the
    // count of 1 above.
    EXPECT_EQ(parent.GetValue(), u"one threefour");
    EXPECT_TRUE(parent.HasValue());
    // A copy shares the node: a change through it is seen through the original.
    CXmlNode copy = parent.GetNodeByName(u"B", 0);
    // Setting the text of B removes its child C, which the last check of this test relies on.
    ASSERT_TRUE(copy.SetValue(u"new"));
    EXPECT_EQ(parent.GetNodeByName(u"B", 0).GetValue(), u"new");
    EXPECT_FALSE(parent.GetNodeByName(u"B", 0).HasNode(u"C"));
}

// Attributes are looked up by the name as written, prefix included, whereas child elements are
// matched by base name. The test also covers setting, replacing and removing.
TEST(XmlNode, AttributesByTheirWrittenName) {
    const auto document = Parse(kParent);
    CXmlNode parent = CXmlNode::Root(document);
    EXPECT_TRUE(parent.HasAttribute());
    EXPECT_EQ(parent.GetAttributeByName(u"xsi:noNamespaceSchemaLocation"), u"odx.xsd");
    // The name without its prefix finds nothing, although it would be enough for a child element.
    EXPECT_EQ(parent.GetAttributeByName(u"noNamespaceSchemaLocation"), u"");
    EXPECT_EQ(parent.GetCountAttribute(u"ID"), 1);
    EXPECT_EQ(parent.GetCountAttribute(u"id"), 0);
    // Steps down to the text node "three" inside C. It has no attribute map at all, which must
    // read as "no attributes" and not fail.
    EXPECT_FALSE(parent.GetNodeByName(u"B", 0).GetNodeByName(u"C", 0).GetNodeByName(u"", 0).HasAttribute());

    EXPECT_EQ(parent.AddAttributeByName(u"ID", nullptr), 0);  // a null value removes
    EXPECT_FALSE(parent.HasAttribute(u"ID"));
    // The attribute is already gone here. The DOM would raise an error for removing it again, so
    // this fails if the look-up before the removal is dropped.
    EXPECT_EQ(parent.AddAttributeByName(u"ID", nullptr), 0);  // removing what is not there is fine
    EXPECT_TRUE(parent.ReplaceAttributeByName(u"ID", u"q"));
    EXPECT_EQ(parent.GetAttributeByName(u"ID"), u"q");
    EXPECT_EQ(parent.AddAttributeByName(u"ID", u"r"), 1);  // replaces, no second attribute
    EXPECT_EQ(parent.GetAttributeByName(u"ID"), u"r");
    // The prefix x is declared on P itself, so it is resolved at the very element that receives
    // the attribute.
    EXPECT_EQ(parent.AddAttributeByName(u"x:NEW", u"n"), 1);
    EXPECT_TRUE(parent.RemoveAttributeByName(u"x:NEW"));
    EXPECT_FALSE(parent.RemoveAttributeByName(u"x:NEW"));
    const std::u16string xml = Xml(parent);
    // Checked in the written XML as well, so the test does not depend only on the look-ups it is
    // testing.
    EXPECT_EQ(xml.find(u"x:NEW"), std::u16string::npos);
    EXPECT_NE(xml.find(u"ID=\"r\""), std::u16string::npos);
}

// One parent is changed step by step, and later checks build on earlier ones: the positions used
// further down hold only after the calls before them.
TEST(XmlNode, AddReplaceAndRemoveChildren) {
    const auto document = Parse(kParent);
    CXmlNode parent = CXmlNode::Root(document);
    // A and x:A are there already, so the new element is the third of that name and has index 2.
    EXPECT_EQ(parent.AddNodeByName(u"A", u"five"), 3);
    EXPECT_EQ(parent.GetNodeByName(u"A", 2).GetValue(), u"five");
    // The cast chooses the overload that takes text; a bare nullptr would fit the one taking a
    // CXmlNode pointer equally well and would not compile.
    EXPECT_EQ(parent.AddNodeByName(u"D", static_cast<const char16_t*>(nullptr)), 1);
    EXPECT_FALSE(parent.GetNodeByName(u"D", 0).HasNode());

    EXPECT_TRUE(parent.ReplaceNodeByName(u"A", u"uno", 0));
    EXPECT_EQ(parent.GetNodeByName(u"A", 0).GetValue(), u"uno");
    // The replacement is a fresh element holding only the given text, so the ID="1" of the old one
    // is gone.
    EXPECT_FALSE(parent.GetNodeByName(u"A", 0).HasAttribute());
    // Three children are named A, so index 7 finds none; the answer is false, not an error, and
    // the count stays 3.
    EXPECT_FALSE(parent.ReplaceNodeByName(u"A", u"x", 7));  // no such child: nothing changes
    EXPECT_EQ(parent.GetCountNodeByName(u"A"), 3);

    CXmlNode replacement;
    // Called on an empty object, which thereby becomes a wrapper of the new element. The parent
    // only supplies the document and does not gain a child.
    replacement.CreateNode(u"E", parent, CXmlNode::kElement);
    ASSERT_FALSE(replacement.IsEmpty());
    EXPECT_TRUE(parent.ReplaceNodeByName(u"D", &replacement, 0));  // keeps its own name
    EXPECT_EQ(parent.GetCountNodeByName(u"D"), 0);
    EXPECT_EQ(parent.GetCountNodeByName(u"E"), 1);

    // Index 1 is x:A. Once it is gone, "five" moves from index 2 to 1, and index 2 no longer
    // exists.
    EXPECT_TRUE(parent.RemoveNodeByName(u"A", 1));
    EXPECT_EQ(parent.GetNodeByName(u"A", 1).GetValue(), u"five");
    EXPECT_FALSE(parent.RemoveNodeByName(u"A", 2));
    // Compares what follows the start tag of P, so the order of its attributes and namespace
    // declarations does not matter. E stands at the end, in the place D had.
    EXPECT_EQ(Xml(parent).substr(Xml(parent).find(u'>') + 1),
              u"<A>uno</A> <B ID=\"2\"><C ID=\"3\">three</C></B><A>five</A><E/></P>");
}

// Follows one element through the move: its text, child and attributes go to a new element under
// S, and the emptied old element remains in R.
TEST(XmlNode, AddNodeByNameMovesTheContentIntoARenamedElement) {
    const auto document = Parse("<R xmlns:x=\"urn:x\"><S/><x:OLD K=\"v\" x:L=\"w\">t<I/></x:OLD></R>");
    CXmlNode root = CXmlNode::Root(document);
    CXmlNode target = root.GetNodeByName(u"S", 0);
    CXmlNode moved = root.GetNodeByName(u"OLD", 0);
    // A second wrapper of the same DOM node. It is not passed to the call, so it must go on
    // showing the old element when `moved` is rebound.
    const CXmlNode oldShare = moved;
    EXPECT_EQ(target.AddNodeByName(u"NEW", &moved), 1);
    EXPECT_EQ(moved.GetNodeName(), u"NEW");  // the argument is rebound
    // NEW is written as x:NEW because the namespace and prefix of the old element are kept. Both
    // attributes came along, the prefixed one too, and x:OLD is left empty.
    EXPECT_EQ(Xml(root), u"<R xmlns:x=\"urn:x\"><S><x:NEW K=\"v\" x:L=\"w\">t<I/></x:NEW></S><x:OLD/></R>");
    EXPECT_EQ(std::u16string(moved.GetDOMNode()->getNamespaceURI()), u"urn:x");
    // The emptied old element stays where it was.
    EXPECT_EQ(oldShare.GetDOMNode()->getParentNode(), root.GetDOMNode());
    EXPECT_FALSE(oldShare.HasNode());
    EXPECT_FALSE(oldShare.HasAttribute());
    EXPECT_EQ(root.GetCountNodeByName(u"OLD"), 1);

    // Without a name the node is appended as it is (moved from its old place).
    CXmlNode again = root.GetNodeByName(u"OLD", 0);
    // The null name means no new element: the node itself changes parent, which is why the count
    // of OLD drops to 0 in R and rises to 1 in S.
    EXPECT_EQ(target.AddNodeByName(nullptr, &again), 1);
    EXPECT_EQ(root.GetCountNodeByName(u"OLD"), 0);
    EXPECT_EQ(target.GetCountNodeByName(u"OLD"), 1);
}

// Renaming builds a new element with copies of the content. The test pins its place between F and
// G, its namespace, and what another wrapper of the old element still sees.
TEST(XmlNode, SetNodeNameRebindsToACopyInTheOldPlace) {
    const auto document = Parse("<R xmlns:x=\"urn:x\"><F/><x:OLD K=\"v\">t<I J=\"1\"/></x:OLD><G/></R>");
    CXmlNode root = CXmlNode::Root(document);
    CXmlNode node = root.GetNodeByName(u"OLD", 0);
    const CXmlNode share = node;
    // The element is written x:OLD, but the base name is what is compared, so "OLD" counts as the
    // same name and the same DOM node is returned.
    EXPECT_EQ(node.SetNodeName(u"OLD"), share.GetDOMNode());  // same name: nothing changes

    xercesc::DOMNode* renamed = node.SetNodeName(u"NEW");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(node.GetDOMNode(), renamed);
    EXPECT_EQ(Xml(root), u"<R xmlns:x=\"urn:x\"><F/><x:NEW K=\"v\">t<I J=\"1\"/></x:NEW><G/></R>");
    EXPECT_EQ(std::u16string(renamed->getNamespaceURI()), u"urn:x");
    // The old element left the tree with its children; the copy that shared it still wraps it.
    EXPECT_EQ(share.GetDOMNode()->getParentNode(), nullptr);
    EXPECT_EQ(share.GetNodeName(), u"OLD");
    // Holds because SetNodeName copies the children; had it moved them, the old element would have
    // no text left.
    EXPECT_EQ(share.GetValue(), u"t");

    // A document node has no owner document: nothing to rename.
    CXmlNode documentNode(document, document->Native());
    EXPECT_EQ(documentNode.SetNodeName(u"X"), nullptr);
}

// CreateNode changes the object it is called on as well as returning a wrapper. The test keeps a
// second wrapper to show that the former node is only let go, not altered.
TEST(XmlNode, CreateNodeRebindsTheObjectItIsCalledOn) {
    const auto document = Parse("<R><A/></R>");
    const CXmlNode root = CXmlNode::Root(document);
    CXmlNode node = root.GetNodeByName(u"A", 0);
    const CXmlNode share = node;
    const CXmlNode made = node.CreateNode(u"N", document, CXmlNode::kElement);
    // The returned wrapper and the object share one DOM node; no second node is made.
    EXPECT_EQ(made.GetDOMNode(), node.GetDOMNode());
    EXPECT_EQ(node.GetNodeName(), u"N");
    EXPECT_EQ(node.GetDOMNode()->getParentNode(), nullptr);  // not attached
    EXPECT_EQ(share.GetNodeName(), u"A");

    const CXmlNode documentNode(document, document->Native());
    // An owner that wraps a document is refused, as is an empty one on the next line, and `node`
    // must keep its N through both.
    EXPECT_TRUE(node.CreateNode(u"M", documentNode, CXmlNode::kElement).IsEmpty());
    EXPECT_TRUE(node.CreateNode(u"M", CXmlNode(), CXmlNode::kElement).IsEmpty());
    EXPECT_EQ(node.GetNodeName(), u"N");  // unchanged by the refusals

    const struct {
        int type;
        // The expected base name; "pi" marks the kinds that should report the name they were
        // created with, and the check in the loop turns it into "K".
        std::u16string name;
    } kinds[] = {{CXmlNode::kText, u""}, {CXmlNode::kComment, u""}, {CXmlNode::kAttribute, u"K"},
                 {CXmlNode::kProcessingInstruction, u"pi"}, {CXmlNode::kCDataSection, u""},
                 {CXmlNode::kEntityReference, u"pi"}};
    for (const auto& kind : kinds) {
        CXmlNode made2;
        // The returned copy is ignored on purpose: the checks look at the object that was rebound.
        made2.CreateNode(u"K", document, kind.type);
        ASSERT_FALSE(made2.IsEmpty()) << kind.type;
        EXPECT_EQ(made2.GetDOMNode()->getNodeType(), kind.type);
        EXPECT_EQ(made2.GetNodeName(), kind.name == u"pi" ? u"K" : kind.name) << kind.type;
    }
    CXmlNode unsupported;
    // No NodeType has the value 9, so creation ends in the default branch, which raises
    // kNotSupported.
    EXPECT_THROW(unsupported.CreateNode(u"D", document, 9), CXmlDomError);
}

// The value "y" occurs as an ID at two depths and under another attribute name, so a wrong order,
// a wrong attribute or an unwanted descent gives a different element.
TEST(XmlNode, GetNodeByIdSearchesDepthFirstInDocumentOrder) {
    const auto document = Parse(
        "<R><A ID=\"x\"><B ID=\"y\"/></A><C><D ID=\"y\" N=\"first\"/></C><E ID=\"y\" N=\"shallow\"/><F SN=\"y\"/></R>");
    const CXmlNode root = CXmlNode::Root(document);
    // Only A, C and E come into question as children with or without an ID; A has "x", C has none,
    // so E is the first match.
    EXPECT_EQ(root.GetNodeById(u"y", false, u"ID").GetAttributeByName(u"N"), u"shallow");
    EXPECT_EQ(root.GetNodeById(u"y", true, u"ID").GetNodeName(), u"B");  // inside A, before C and E
    EXPECT_EQ(root.GetNodeById(u"x", true, u"ID").GetNodeName(), u"A");  // a child before its descendants
    EXPECT_EQ(root.GetNodeById(u"y", true, u"SN").GetNodeName(), u"F");
    EXPECT_TRUE(root.GetNodeById(u"z", true, u"ID").IsEmpty());
    // A has the ID "x" itself, but the search starts at its first child.
    EXPECT_TRUE(root.GetNodeByName(u"A", 0).GetNodeById(u"x", true, u"ID").IsEmpty());  // never itself
    // A node without the attribute reads as the empty text: the empty id finds the first one.
    EXPECT_EQ(root.GetNodeById(u"", true, u"ID").GetNodeName(), u"C");
    // A has no SN and is the first child, so it already matches the empty id. In the line above, A
    // and B have an ID, which makes C the first without one.
    EXPECT_EQ(root.GetNodeById(u"", false, u"SN").GetNodeName(), u"A");
    const auto spaced = Parse("<R ID=\"r\"> <A ID=\"a\"/></R>");
    // The space before A is a text node and comes first. It has no attributes, reads as the empty
    // text and is therefore found before any element.
    const CXmlNode text = CXmlNode::Root(spaced).GetNodeById(u"", false, u"ID");
    ASSERT_FALSE(text.IsEmpty());
    EXPECT_EQ(text.GetDOMNode()->getNodeType(), xercesc::DOMNode::TEXT_NODE);
}

// Covers the DOM's refusals: a node that is not a child, a foreign node, an invalid name and an
// ancestor put under its own descendant. The first two also check the error code, which
// EXPECT_THROW cannot do, hence the try blocks.
TEST(XmlNode, FailingDomCallsRaiseTheDomError) {
    const auto document = Parse("<R><A/><B><C/></B></R>");
    const auto other = Parse("<O/>");
    CXmlNode root = CXmlNode::Root(document);
    const CXmlNode grandchild = root.GetNodeByName(u"B", 0).GetNodeByName(u"C", 0);
    const CXmlNode a = root.GetNodeByName(u"A", 0);
    const CXmlNode foreign = CXmlNode::Root(other);
    try {
        // C is a child of B, not of R, so replaceChild on R does not find it.
        root.ReplaceNode(&grandchild, &a);  // not a child of root
        ADD_FAILURE() << "no error";
    } catch (const CXmlDomError& e) {
        EXPECT_EQ(e.GetCode(), CXmlDomError::kNotFound);
    }
    try {
        root.AddNode(&foreign);
        ADD_FAILURE() << "no error";
    } catch (const CXmlDomError& e) {
        EXPECT_EQ(e.GetCode(), CXmlDomError::kWrongDocument);
    }
    // A space is not allowed in an XML name, so the element is refused before anything is
    // appended.
    EXPECT_THROW(root.AddNodeByName(u"bad name", u"v"), CXmlDomError);
    // Here the wrapper's constructor raises the error: the node's owner is `other`, not the
    // document passed with it.
    EXPECT_THROW(CXmlNode(document, other->Native()->getDocumentElement()), CXmlDomError);
    // Appending R below its own child B would close a loop in the tree, which the DOM refuses.
    EXPECT_THROW(root.GetNodeByName(u"B", 0).AddNode(&root), CXmlDomError);  // an ancestor
    EXPECT_EQ(Xml(root), u"<R><A/><B><C/></B></R>");  // nothing changed by the refusals
}

// The local document pointer ends with the inner block, so from then on `kept` alone holds the
// document. Reading the text and adding a child show that the tree is still usable.
TEST(XmlNode, KeepsItsDocumentAlive) {
    CXmlNode kept;
    {
        const auto document = Parse("<R><A>text</A></R>");
        kept = CXmlNode::Root(document).GetNodeByName(u"A", 0);
    }
    EXPECT_EQ(kept.GetValue(), u"text");
    EXPECT_EQ(kept.AddNodeByName(u"B", u"more"), 1);
}

TEST(XmlNode, DocumentsOfAnyDepthAreWalkedWithoutRecursion) {
    // Far deeper than any recursion over the tree would survive. Built from the bottom up: the
    // parser itself takes quadratic time over nesting this deep.
    constexpr std::size_t kDepth = 100000;
    const auto document = Parse("<TOP/>");
    xercesc::DOMDocument* native = document->Native();
    // createElement gives an element without a local name, so base names here come from the
    // written name.
    xercesc::DOMElement* chain = native->createElement(u"E");
    chain->setAttribute(u"ID", u"deep");
    chain->appendChild(native->createTextNode(u"x"));
    // Starts at 1 because the innermost element exists already: 99,999 rounds give 100,000 nested
    // E elements. Each append puts the chain into a new element that has no parent yet, which
    // keeps the ancestor check short.
    for (std::size_t i = 1; i < kDepth; ++i) {
        xercesc::DOMElement* outer = native->createElement(u"E");
        outer->appendChild(chain);
        chain = outer;
    }
    native->getDocumentElement()->appendChild(chain);
    CXmlNode root = CXmlNode::Root(document);
    // The 100,000 E elements plus TOP.
    EXPECT_EQ(Zov::XmlDom::ElementDepth(root.GetDOMNode()), kDepth + 1);
    // The ID sits on the innermost element, so the search has to go all the way down to find it.
    EXPECT_EQ(root.GetNodeById(u"deep", true, u"ID").GetValue(), u"x");
    EXPECT_EQ(root.GetValue(), u"x");
    ASSERT_NE(root.SetNodeName(u"RENAMED"), nullptr);  // copies the whole subtree
    // The attribute must have been copied along with its element at the deepest level, and the
    // text below it too.
    EXPECT_EQ(root.GetNodeById(u"deep", true, u"ID").GetValue(), u"x");
    // The copied tree has the same depth, so no level was lost or added when finished copies were
    // joined to their parents.
    EXPECT_EQ(Zov::XmlDom::ElementDepth(root.GetDOMNode()), kDepth + 1);
}

}  // namespace
