// CZovODXConvertBase: the document's model version and its schema file.
#include <ZovODXConvert/ZovODXConvertBase.h>

#include "OdxPaths.h"

#include <xercesc/dom/DOM.hpp>

using namespace ZovODXConvert;

namespace {

// Makes an attribute value fit between double quotes. Each source character is looked at once, so
// the ampersand of an inserted entity is not escaped again, as it would be with one replacement
// pass after another. A null value gives an empty text.
std::u16string Escaped(const XMLCh* value) {
    std::u16string text;
    for (const XMLCh* c = value; c && *c; ++c) {
        switch (*c) {
            case u'&': text += u"&amp;"; break;
            case u'<': text += u"&lt;"; break;
            case u'"': text += u"&quot;"; break;
            default: text += *c;
        }
    }
    return text;
}

}  // namespace

// An empty result means that no version can be told: no root, a root whose written name is not
// exactly ODX (a prefix makes it differ), or a root without attributes.
std::u16string CZovODXConvertBase::GetOdxVersion() const {
    const CXmlNode root = GetRootNode();
    if (root.IsEmpty()) return {};
    // The version is judged from the root's start tag as written: "<ODX " with attributes, and
    // the text "MODEL-VERSION=" in it.
    const xercesc::DOMNode* element = root.GetDOMNode();
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    if (std::u16string(element->getNodeName()) != u"ODX" || !attributes || attributes->getLength() == 0) return {};
    std::u16string startTag = u"<ODX";
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const xercesc::DOMNode* attribute = attributes->item(i);
        startTag += u" " + std::u16string(attribute->getNodeName()) + u"=\"" + Escaped(attribute->getNodeValue()) + u"\"";
    }
    // A root that has attributes but no model version counts as 2.0: one with just a schema
    // location ends here, while one with no attributes has already returned empty.
    if (startTag.find(u"MODEL-VERSION=") == std::u16string::npos) return u"2.0";
    return root.GetAttributeByName(u"MODEL-VERSION");
}

std::u16string CZovODXConvertBase::GetSchemaFileName() const {
    return GetRootNode().GetAttributeByName(u"xsi:noNamespaceSchemaLocation");
}

// Gives the schema's path only when it stays inside the document's folder, else an empty text. The
// result begins with the base path unchanged; MakeBackup depends on that when it cuts base.size()
// characters off the front.
std::u16string CZovODXConvertBase::GetSchemaFilePath() const {
    const std::u16string name = GetSchemaFileName();
    if (name.empty()) return {};
    const std::optional<std::u16string> relative = RelativeInside(name);
    if (!relative) return {};
    const std::u16string base = GetBasePath();
    const std::u16string path = base + *relative;
    // RelativeInside judges the text alone. A location such as "sub/odx.xsd" passes it even when
    // "sub" is a link to another folder, so the resolved paths are compared as well.
    if (!LiesBelow(Native(base), Native(path))) return {};
    return path;
}

// Loads the schema again on each call and reads the fixed value of MODEL-VERSION from its
// complexType ODX. The result is empty when there is no usable path, no such type or no such
// attribute.
std::u16string CZovODXConvertBase::GetSchemaFileVersion() {
    const std::u16string path = GetSchemaFilePath();
    if (path.empty()) return {};
    const std::shared_ptr<Zov::XmlDom::Document> schema = Zov::XmlDom::Document::Load(Native(path), nullptr, kMaxElementDepth);
    const CXmlNode root = CXmlNode::Root(schema);
    CXmlNode odxType;
    // Leaves only with the type found: running out of complexType elements returns at once, so
    // odxType is not empty in the second loop.
    for (int i = 0; odxType.IsEmpty(); ++i) {
        const CXmlNode type = root.GetNodeByName(u"complexType", i);
        if (type.IsEmpty()) return {};
        if (type.GetAttributeByName(u"name") == u"ODX") odxType = type;
    }
    for (int i = 0;; ++i) {
        const CXmlNode attribute = odxType.GetNodeByName(u"attribute", i);
        if (attribute.IsEmpty()) return {};
        if (attribute.GetAttributeByName(u"name") == u"MODEL-VERSION") return attribute.GetAttributeByName(u"fixed");
    }
}
