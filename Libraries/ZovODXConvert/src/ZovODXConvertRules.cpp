// CZovODXConvert_2_0_to_2_0_1: the rule of each element kind that 2.0.1 writes differently.
#include <ZovODXConvert/ZovODXConvert_2_0_to_2_0_1.h>

#include "OdxDomEdit.h"

#include <Zov/Platform/Text.h>

using namespace ZovODXConvert::Edit;
using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

// The message references a dynamic identifier definition mode names, in the order 2.0.1 wants.
constexpr const char16_t* kDynDefMessageRefs[] = {u"CLEAR-DYN-DEF-MESSAGE-REF", u"READ-DYN-DEF-MESSAGE-REF",
                                                  u"DYN-DEF-MESSAGE-REF"};

}  // namespace

// A DOM rename may yield a new node in place of the old one, so callers must go on from the
// returned pointer and not from the one they passed in.
CZovODXConvert_2_0_to_2_0_1::Element* CZovODXConvert_2_0_to_2_0_1::Rename(Element* element, const char16_t* name) {
    CXmlNode node(GetDocument(), element);
    return static_cast<Element*>(node.SetNodeName(name));
}

// Renames each matching list directly below the element and the matching entries directly below
// that list. Both loops look for the next sibling from the renamed node, because the old pointer
// may no longer be in the tree.
void CZovODXConvert_2_0_to_2_0_1::RenameList(Element* element, const char16_t* listName, const char16_t* newListName,
                                             const char16_t* entryName, const char16_t* newEntryName) {
    for (DOMElement* list = FirstChild(element, listName); list;) {
        DOMElement* renamed = Rename(list, newListName);
        for (DOMElement* entry = FirstChild(renamed, entryName); entry;)
            entry = NextSibling(Rename(entry, newEntryName), entryName);
        list = NextSibling(renamed, listName);
    }
}

void CZovODXConvert_2_0_to_2_0_1::ConvertNodeOdx(Element* element) { element->setAttribute(u"MODEL-VERSION", u"2.0.1"); }

void CZovODXConvert_2_0_to_2_0_1::ConvertNodeProtocol(Element* element) {
    // 2.0.1 requires the attribute; a protocol type the author wrote stays.
    if (!element->hasAttribute(u"TYPE")) element->setAttribute(u"TYPE", u"");
}

void CZovODXConvert_2_0_to_2_0_1::ConvertNodeHierarchyElement(Element* element) {
    // IMPORT-REFS moves behind COMPARAM-REFS.
    DOMNode* imports = nullptr;
    DOMNode* comparams = nullptr;
    // Positions count all child nodes, white space text included; only their order matters, and -1
    // means not found.
    int importsAt = -1;
    int comparamsAt = -1;
    int position = 0;
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling(), ++position) {
        const std::u16string_view name = ElementName(child);
        if (name == u"IMPORT-REFS") {
            imports = child;
            importsAt = position;
        } else if (name == u"COMPARAM-REFS") {
            comparams = child;
            comparamsAt = position;
        }
    }
    // With IMPORT-REFS at 3 and COMPARAM-REFS at 5 the move takes place; at 5 and 3 the order is
    // already right and nothing changes. IMPORT-REFS as the very first child node stays too.
    if (!imports || !comparams || importsAt <= 0 || comparamsAt <= importsAt) return;
    element->removeChild(imports);
    // When COMPARAM-REFS is the last child, the next sibling is null and insertBefore appends.
    element->insertBefore(imports, comparams->getNextSibling());
}

void CZovODXConvert_2_0_to_2_0_1::ConvertNodeEcuSharedData(Element* element) {
    // 2.0.1 holds IMPORT-REFS in the hierarchy elements only.
    if (DOMElement* imports = FirstChild(element, u"IMPORT-REFS")) element->removeChild(imports);
}

void CZovODXConvert_2_0_to_2_0_1::ConvertNodeDiagService(Element* element) {
    RenameList(element, u"RELATED-SERVICE-REFS", u"RELATED-DIAG-COMM-REFS", u"RELATED-SERVICE-REF", u"RELATED-DIAG-COMM-REF");
}

// Applies to links only: the COMPARAM-REFS of the hierarchy elements keep their name, and
// ConvertNodeHierarchyElement looks for them by it.
void CZovODXConvert_2_0_to_2_0_1::ConvertNodeLogicalLink(Element* element) {
    RenameList(element, u"COMPARAM-REFS", u"LINK-COMPARAM-REFS", u"COMPARAM-REF", u"LINK-COMPARAM-REF");
}

// An existing BYTE-POSITION is kept. Otherwise position 0 is written directly before SWITCH-KEY,
// and a MUX without that key is left unchanged.
void CZovODXConvert_2_0_to_2_0_1::ConvertNodeMux(Element* element) {
    if (FirstChild(element, u"BYTE-POSITION")) return;
    DOMElement* switchKey = FirstChild(element, u"SWITCH-KEY");
    if (!switchKey) return;
    DOMElement* position = NewElementLike(element, u"BYTE-POSITION");
    position->setTextContent(u"0");
    element->insertBefore(position, switchKey);
}

void CZovODXConvert_2_0_to_2_0_1::ConvertNodeCase(Element* element) {
    for (DOMElement* reference = FirstChild(element, u"COMPLEX-DOP-REF"); reference;)
        reference = NextSibling(Rename(reference, u"STRUCTURE-REF"), u"COMPLEX-DOP-REF");
}

void CZovODXConvert_2_0_to_2_0_1::ConvertNodeIdentDesc(Element* element) {
    while (DOMElement* reference = FirstChild(element, u"IN-PARAM-IF-SNREF")) element->removeChild(reference);
}

void CZovODXConvert_2_0_to_2_0_1::ConvertNodeEcuMem(Element* element) {
    // 2.0.1 gives an ECU memory one PHYS-MEM: the first of a PHYS-MEMS list takes the list's
    // place, the others go with it; a list without one goes.
    while (DOMElement* list = FirstChild(element, u"PHYS-MEMS")) {
        // removeChild detaches the entry and returns it, so it can replace its own former parent.
        // Either branch takes one list out of the element, which is what ends the loop.
        if (DOMElement* first = FirstChild(list, u"PHYS-MEM"))
            element->replaceChild(list->removeChild(first), list);
        else
            element->removeChild(list);
    }
}

// Builds the new element by appending in a fixed order, whatever order the 2.0 children had:
// DEF-MODE, the references as listed in kDynDefMessageRefs, SUPPORTED-DYN-IDS, then
// SELECTION-TABLE-REFS. Without either of the last two there is nothing to move and the element
// stays as it is.
void CZovODXConvert_2_0_to_2_0_1::ConvertNodeDynDefinedSpec(Element* element) {
    DOMElement* selectionTables = FirstChild(element, u"SELECTION-TABLE-REFS");
    DOMElement* supportedIds = FirstChild(element, u"SUPPORTED-DYN-IDS");
    if (!selectionTables && !supportedIds) return;

    // 2.0.1 holds them in a DYN-ID-DEF-MODE-INFO inside the list DYN-ID-DEF-MODE-INFOS, after the
    // definition mode and the three message references. Those the 2.0 element holds move along;
    // the others are created empty, for the author to fill in.
    DOMElement* info = NewElementLike(element, u"DYN-ID-DEF-MODE-INFO");
    // Each name is added with a leading space, so the list can follow "needs" in the warning
    // directly. If just the read reference is absent, the text reads "needs
    // READ-DYN-DEF-MESSAGE-REF (created empty)".
    std::u16string missing;
    DOMElement* mode = FirstChild(element, u"DEF-MODE");
    if (mode) {
        element->removeChild(mode);
    } else {
        mode = NewElementLike(element, u"DEF-MODE");
        missing += u" DEF-MODE";
    }
    info->appendChild(mode);
    for (const char16_t* name : kDynDefMessageRefs) {
        DOMElement* reference = FirstChild(element, name);
        if (reference) {
            element->removeChild(reference);
        } else {
            reference = NewElementLike(element, name);
            reference->setAttribute(u"ID-REF", u"");
            missing += u" " + std::u16string(name);
        }
        info->appendChild(reference);
    }
    // Either pointer may be null here, but not both, because of the return at the top.
    for (DOMElement* list : {supportedIds, selectionTables}) {
        if (!list) continue;
        element->removeChild(list);
        info->appendChild(list);
    }
    DOMElement* infos = FirstChild(element, u"DYN-ID-DEF-MODE-INFOS");
    // A list that is already there is reused, so its existing entries stay in front of the new
    // one.
    if (!infos) infos = static_cast<DOMElement*>(element->appendChild(NewElementLike(element, u"DYN-ID-DEF-MODE-INFOS")));
    infos->appendChild(info);
    if (!missing.empty())
        Warn(Describe(element) + ": DYN-ID-DEF-MODE-INFO needs" + Zov::Platform::Utf16ToUtf8(missing) +
             " (created empty)");
}

// Tests for an empty value, not just a missing attribute, so TYPE="" becomes HI as well.
// ConvertNodeProtocol differs: there a TYPE that is present stays even when empty.
void CZovODXConvert_2_0_to_2_0_1::ConvertNodeVehicleConnectorPin(Element* element) {
    if (Attribute(element, u"TYPE").empty()) element->setAttribute(u"TYPE", u"HI");
}
