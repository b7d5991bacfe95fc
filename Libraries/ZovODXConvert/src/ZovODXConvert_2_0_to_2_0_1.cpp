// CZovODXConvert_2_0_to_2_0_1: versions, the conversion of a document and its comparam files, the
// schema files.
#include <ZovODXConvert/ZovODXConvert_2_0_to_2_0_1.h>

#include "OdxDomEdit.h"
#include "OdxPaths.h"

#include <ZovODXConvert/XsdResources.h>

#include <Zov/Platform/Text.h>

#include <memory>

using ZovODXConvert::Edit::ElementName;

CZovODXConvert_2_0_to_2_0_1::~CZovODXConvert_2_0_to_2_0_1() = default;

bool CZovODXConvert_2_0_to_2_0_1::GetNeedUpdate() { return GetOdxVersion() == u"2.0"; }

bool CZovODXConvert_2_0_to_2_0_1::GetNeedUpdateSchema() { return GetSchemaFileVersion() == u"2.0"; }

bool CZovODXConvert_2_0_to_2_0_1::ConvertDocument() {
    xercesc::DOMNode* root = GetRootNode().GetDOMNode();
    if (!root || root->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) return Fail("no document loaded");
    try {
        ExpandStaticLists(static_cast<Element*>(root));
        ConvertNode(static_cast<Element*>(root));
        return true;
    } catch (const xercesc::DOMException& e) {
        throw CXmlDomError(static_cast<int>(e.code), "conversion stopped: DOM error " + std::to_string(e.code));
    }
}

bool CZovODXConvert_2_0_to_2_0_1::ConvertOdx() {
    m_warnings.clear();
    if (!GetNeedUpdate()) return false;
    ConvertDocument();

    // Every comparam file is converted in memory before anything is written, so that a file
    // that cannot be read or converted leaves all of them, and the document, as they were.
    std::vector<std::unique_ptr<CZovODXConvert_2_0_to_2_0_1>> comparams;
    for (const std::u16string& path : GetComparamFiles()) {
        auto comparam = std::make_unique<CZovODXConvert_2_0_to_2_0_1>();
        const std::string name = Zov::Platform::Utf16ToUtf8(path);
        if (!comparam->Load(path)) return Fail("comparam file " + comparam->GetLastError());
        if (!comparam->GetNeedUpdate()) continue;  // already of a later version
        comparam->ConvertDocument();
        for (const std::string& warning : comparam->GetWarnings()) Warn(name + ": " + warning);
        comparams.push_back(std::move(comparam));
    }
    for (const auto& comparam : comparams) comparam->Save(comparam->GetFileName());
    Save(GetFileName());
    WarnOfComparamFilesLeftAt20(comparams);
    return true;
}

// A comparam file that the document references but that was not converted with it (named other
// than *.odx, or ConvertOdx run without Convert's search) leaves the database half converted.
void CZovODXConvert_2_0_to_2_0_1::WarnOfComparamFilesLeftAt20(
    const std::vector<std::unique_ptr<CZovODXConvert_2_0_to_2_0_1>>& converted) {
    for (const std::u16string& path : ComparamFilesMatching(u"*.odx*")) {
        bool done = false;
        for (const auto& comparam : converted) done = done || comparam->GetFileName() == path;
        if (done) continue;
        CZovODXConvert_2_0_to_2_0_1 left;
        if (!left.Load(path) || !left.GetNeedUpdate()) continue;
        const bool odxName = path.size() >= 4 && path.compare(path.size() - 4, 4, u".odx") == 0;
        Warn(Zov::Platform::Utf16ToUtf8(path) + ": a comparam file the document references stays ODX 2.0: " +
             (odxName ? "Convert finds and converts it with the document (ConvertOdx alone does not)"
                      : "only comparam files named *.odx are converted with the document; convert it on its own"));
    }
}

bool CZovODXConvert_2_0_to_2_0_1::ConvertSchema() {
    if (!GetNeedUpdateSchema()) return false;
    const std::u16string path = GetSchemaFilePath();
    const std::u16string folder = ZovODXConvert::FolderWithSeparator(path);
    return WriteXsd(ZovODXConvert::kXsdOdx, path) && WriteXsd(ZovODXConvert::kXsdOdxXhtml, folder + u"odx-xhtml.xsd") &&
           WriteXsd(ZovODXConvert::kXsdOdxCatalog, folder + u"odx-cc.xsd");
}

void CZovODXConvert_2_0_to_2_0_1::ConvertNode(Element* root) {
    // Depth first in document order, each element converted before the elements below it; a rule
    // changes its element's attributes and children, never the element itself, so the walk goes
    // on from it. A loop, not recursion.
    xercesc::DOMNode* node = root;
    while (node) {
        if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
            Element* element = static_cast<Element*>(node);
            const std::u16string_view name = ElementName(element);
            if (name == u"ODX") {
                ConvertNodeOdx(element);
            } else if (name == u"PROTOCOL") {
                ConvertNodeHierarchyElement(element);
                ConvertNodeProtocol(element);
            } else if (name == u"FUNCTIONAL-GROUP" || name == u"BASE-VARIANT" || name == u"ECU-VARIANT") {
                ConvertNodeHierarchyElement(element);
            } else if (name == u"ECU-SHARED-DATA") {
                ConvertNodeEcuSharedData(element);
            } else if (name == u"DIAG-SERVICE") {
                ConvertNodeDiagService(element);
            } else if (name == u"MUX") {
                ConvertNodeMux(element);
            } else if (name == u"CASE" || name == u"DEFAULT-CASE") {
                ConvertNodeCase(element);
            } else if (name == u"IDENT-DESC") {
                ConvertNodeIdentDesc(element);
            } else if (name == u"ECU-MEM") {
                ConvertNodeEcuMem(element);
            } else if (name == u"DYN-DEFINED-SPEC") {
                ConvertNodeDynDefinedSpec(element);
            } else if (name == u"VEHICLE-CONNECTOR-PIN") {
                ConvertNodeVehicleConnectorPin(element);
            } else if (name == u"LOGICAL-LINK" || name == u"PHYSICAL-VEHICLE-LINK") {
                ConvertNodeLogicalLink(element);
            }
            if (xercesc::DOMNode* child = element->getFirstChild()) {
                node = child;
                continue;
            }
        }
        while (node != root && !node->getNextSibling()) node = node->getParentNode();
        node = node == root ? nullptr : node->getNextSibling();
    }
}
