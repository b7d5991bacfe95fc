#pragma once
// DOM helpers of the converters: element names without prefix, child lookup, new elements in the
// namespace of the element they go into. None of them recurses over the tree.

#include <xercesc/dom/DOM.hpp>

#include <string>
#include <string_view>

namespace ZovODXConvert::Edit {

// The base name (without prefix) of an element; empty for every other kind of node.
std::u16string_view ElementName(const xercesc::DOMNode* node);
bool IsElement(const xercesc::DOMNode* node, std::u16string_view name);
// The first child element with that base name, or null.
xercesc::DOMElement* FirstChild(const xercesc::DOMNode* parent, std::u16string_view name);
// The next sibling element with that base name, or null.
xercesc::DOMElement* NextSibling(const xercesc::DOMNode* node, std::u16string_view name);
// The attribute's value; empty when the element does not have it.
std::u16string Attribute(const xercesc::DOMElement* element, const char16_t* name);
// The text content of the first child `name`; empty without one.
std::u16string ChildText(const xercesc::DOMNode* parent, std::u16string_view name);
// A new unattached element `name` in the namespace (and with the prefix) of `context`.
xercesc::DOMElement* NewElementLike(const xercesc::DOMNode* context, std::u16string_view name);
// Moves every child and attribute of `from` to `to`.
void MoveContent(xercesc::DOMElement* from, xercesc::DOMElement* to);
// Where the element stands, for messages: its path of base names with its ID, if any.
std::string Describe(const xercesc::DOMNode* node);

}  // namespace ZovODXConvert::Edit
