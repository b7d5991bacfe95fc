// CZovODXConvert_2_0_to_2_0_1: static list expansion. A STATIC-LIST (in the STATIC-LISTS of a
// DIAG-DATA-DICTIONARY-SPEC) names, in its COMPLEX-DOP-REFS, structures that follow one another;
// a PARAM whose DOP-REF points at the list stands for all of them. 2.0.1 has no static lists: each
// such PARAM becomes one PARAM per structure, each reference to the list inside another list
// becomes the list's own references, and the lists go.
//
// Lists are expanded in document order, so lists that use lists are flattened: a list expanded
// earlier has already replaced the references to it in later lists, and a PARAM copy that points
// at a later list is expanded again at that list's turn. One walk indexes every PARAM and every
// list reference by the ID they point at, so the cost grows with the document and what the
// expansion writes, not with the number of lists times the document.
#include <ZovODXConvert/ZovODXConvert_2_0_to_2_0_1.h>

#include "OdxDomEdit.h"

#include <unordered_map>
#include <unordered_set>

using namespace ZovODXConvert::Edit;
using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

using StaticListUsers = std::unordered_map<std::u16string, std::vector<DOMElement*>>;
using StaticListNameCounts = std::unordered_map<std::u16string, int>;

struct StaticListGroup {
    DOMElement* staticLists;  // a STATIC-LISTS of a data dictionary
    std::vector<DOMElement*> lists;
};

struct StaticListIndex {
    StaticListUsers params;    // PARAMs by the ID-REF of their first DOP-REF
    StaticListUsers listRefs;  // COMPLEX-DOP-REFs inside STATIC-LISTs by their ID-REF
    StaticListNameCounts ids;  // the IDs of the document (not those below a PARAM)
    std::vector<StaticListGroup> groups;
};

// The short names of each parent's children, counted, so that generated names can avoid them.
class StaticListSiblingNames {
  public:
    using Counts = StaticListNameCounts;
    Counts& Of(const DOMNode* parent) {
        auto [it, added] = m_byParent.try_emplace(parent);
        if (added)
            for (const DOMNode* child = parent->getFirstChild(); child; child = child->getNextSibling())
                if (FirstChild(child, u"SHORT-NAME")) ++it->second[ChildText(child, u"SHORT-NAME")];
        return it->second;
    }
    // `candidate`, or when a sibling has it already, the first free `candidate`_2, _3, ...
    static std::u16string Free(const Counts& taken, const std::u16string& candidate) {
        const auto isTaken = [&](const std::u16string& name) {
            const auto it = taken.find(name);
            return it != taken.end() && it->second > 0;
        };
        if (!isTaken(candidate)) return candidate;
        for (int m = 2;; ++m) {
            std::u16string name = candidate + u"_" + Number(m);
            if (!isTaken(name)) return name;
        }
    }
    static std::u16string Number(int k) {
        const std::string text = std::to_string(k);
        return std::u16string(text.begin(), text.end());
    }

  private:
    std::unordered_map<const DOMNode*, Counts> m_byParent;
};

std::u16string StaticListRefOf(const DOMElement* element) { return Attribute(element, u"ID-REF"); }

// One walk over the document: every PARAM (not below another PARAM) with its DOP-REF, every
// reference inside a STATIC-LIST, and the static lists of the data dictionaries in order.
void IndexStaticLists(DOMElement* root, StaticListIndex& index) {
    DOMNode* node = root;
    while (node) {
        bool descend = false;
        const std::u16string_view name = ElementName(node);
        if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
            std::u16string id = Attribute(static_cast<const DOMElement*>(node), u"ID");
            if (!id.empty()) ++index.ids[std::move(id)];
        }
        if (name == u"PARAM") {
            if (const DOMElement* reference = FirstChild(node, u"DOP-REF")) {
                std::u16string id = StaticListRefOf(reference);
                if (!id.empty()) index.params[std::move(id)].push_back(static_cast<DOMElement*>(node));
            }
        } else if (name == u"STATIC-LIST") {
            if (const DOMElement* references = FirstChild(node, u"COMPLEX-DOP-REFS"))
                for (DOMElement* reference = FirstChild(references, u"COMPLEX-DOP-REF"); reference;
                     reference = NextSibling(reference, u"COMPLEX-DOP-REF"))
                    index.listRefs[StaticListRefOf(reference)].push_back(reference);
            if (!index.groups.empty() && index.groups.back().staticLists == node->getParentNode())
                index.groups.back().lists.push_back(static_cast<DOMElement*>(node));
        } else if (name == u"STATIC-LISTS") {
            if (IsElement(node->getParentNode(), u"DIAG-DATA-DICTIONARY-SPEC"))
                index.groups.push_back({static_cast<DOMElement*>(node), {}});
            descend = true;
        } else {
            descend = node->getNodeType() == DOMNode::ELEMENT_NODE;
        }
        if (descend && node->getFirstChild()) {
            node = node->getFirstChild();
            continue;
        }
        while (node != root && !node->getNextSibling()) node = node->getParentNode();
        node = node == root ? nullptr : node->getNextSibling();
    }
}

// The IDs a list stands for, in order, without references to itself.
std::vector<std::u16string> StaticListTargets(const DOMElement* list, const std::u16string& id) {
    std::vector<std::u16string> targets;
    const DOMElement* references = FirstChild(list, u"COMPLEX-DOP-REFS");
    for (const DOMElement* reference = FirstChild(references, u"COMPLEX-DOP-REF"); reference;
         reference = NextSibling(reference, u"COMPLEX-DOP-REF")) {
        std::u16string target = StaticListRefOf(reference);
        if (target != id) targets.push_back(std::move(target));
    }
    return targets;
}

// The PARAM becomes one copy per target where it stood: the copies point at the targets, only
// the first keeps BYTE-POSITION, and with two or more each gets "_k" on its SHORT-NAME (made
// unique among its siblings). A PARAM with an ID (a length key) keeps it on the first copy; the
// others get "_k" on it, made unique in the document.
void ExpandStaticListParam(DOMElement* param, const std::vector<std::u16string>& targets, StaticListIndex& index,
                           StaticListSiblingNames& names) {
    DOMNode* parent = param->getParentNode();
    DOMNode* next = param->getNextSibling();
    const DOMElement* shortName = FirstChild(param, u"SHORT-NAME");
    StaticListSiblingNames::Counts* taken = nullptr;
    std::u16string name;
    if (targets.size() >= 2 && shortName) {
        name = ChildText(param, u"SHORT-NAME");
        taken = &names.Of(parent);
        --(*taken)[name];
    }
    for (std::size_t k = 1; k <= targets.size(); ++k) {
        auto* copy = static_cast<DOMElement*>(param->cloneNode(true));
        if (DOMElement* reference = FirstChild(copy, u"DOP-REF")) reference->setAttribute(u"ID-REF", targets[k - 1].c_str());
        if (k >= 2) {
            if (DOMElement* position = FirstChild(copy, u"BYTE-POSITION")) copy->removeChild(position);
            const std::u16string id = Attribute(copy, u"ID");
            if (!id.empty()) {
                const std::u16string unique =
                    StaticListSiblingNames::Free(index.ids, id + u"_" + StaticListSiblingNames::Number(int(k)));
                copy->setAttribute(u"ID", unique.c_str());
                ++index.ids[unique];
            }
        }
        if (taken) {
            const std::u16string unique =
                StaticListSiblingNames::Free(*taken, name + u"_" + StaticListSiblingNames::Number(int(k)));
            FirstChild(copy, u"SHORT-NAME")->setTextContent(unique.c_str());
            ++(*taken)[unique];
        }
        parent->insertBefore(copy, next);
        index.params[targets[k - 1]].push_back(copy);
    }
    parent->removeChild(param);
}

// A reference to the list inside another list becomes the list's own references.
void ExpandStaticListReference(DOMElement* reference, const std::vector<std::u16string>& targets,
                               StaticListIndex& index) {
    DOMNode* parent = reference->getParentNode();
    for (const std::u16string& target : targets) {
        auto* copy = static_cast<DOMElement*>(reference->cloneNode(true));
        copy->setAttribute(u"ID-REF", target.c_str());
        parent->insertBefore(copy, reference);
        index.listRefs[target].push_back(copy);
    }
    parent->removeChild(reference);
}

}  // namespace

void CZovODXConvert_2_0_to_2_0_1::ExpandStaticLists(Element* root) {
    StaticListIndex index;
    IndexStaticLists(root, index);
    if (index.groups.empty()) return;
    StaticListSiblingNames names;
    for (const StaticListGroup& group : index.groups) {
        for (DOMElement* list : group.lists) {
            // Nothing can point at a list without ID: it goes with its STATIC-LISTS.
            const std::u16string id = Attribute(list, u"ID");
            if (id.empty()) continue;
            // A list without references stands for no bytes: the PARAMs and list references that
            // use it go.
            const std::vector<std::u16string> targets = StaticListTargets(list, id);
            // Taken out of the index first: the expansion adds the copies' entries to it.
            const std::vector<DOMElement*> params = std::move(index.params[id]);
            index.params.erase(id);
            for (DOMElement* param : params)
                if (param->getParentNode()) ExpandStaticListParam(param, targets, index, names);
            const std::vector<DOMElement*> references = std::move(index.listRefs[id]);
            index.listRefs.erase(id);
            for (DOMElement* reference : references)
                if (reference->getParentNode()) ExpandStaticListReference(reference, targets, index);
        }
        group.staticLists->getParentNode()->removeChild(group.staticLists);
    }
}
