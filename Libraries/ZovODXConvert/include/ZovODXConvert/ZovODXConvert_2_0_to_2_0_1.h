#pragma once
// CZovODXConvert_2_0_to_2_0_1: converts ODX documents of model version 2.0 (and the comparam
// files their protocols reference) to version 2.0.1 in place, and replaces a 2.0 schema file by
// the 2.0.1 schema files. Use Convert (backup first) or call ConvertOdx / ConvertSchema directly.
//
// The document is rewritten element by element in one depth-first walk from the root, each
// element before the elements below it; static lists (2.0.1 has none) are expanded over the whole
// document beforehand. Nothing is written unless the document and every comparam file that needs
// it converted in memory: a comparam file that cannot be read (GetLastError) or a failing DOM
// call (CXmlDomError) leaves every file as it was; a file that cannot be saved raises
// CXmlDomError, the files saved before it staying converted. What the conversion could only do in
// part (message references that 2.0.1 requires but 2.0 did not hold, referenced comparam files
// left at 2.0) is reported in GetWarnings and left for the author to finish.
//
// Not thread-safe: an object and its document belong to one thread at a time.

#include <ZovODXConvert/ZovODXConvertBase.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CZovODXConvert_2_0_to_2_0_1 : public CZovODXConvertBase {
  public:
    using CZovODXConvertBase::CZovODXConvertBase;
    ~CZovODXConvert_2_0_to_2_0_1() override;

    // The document's model version is exactly "2.0".
    bool GetNeedUpdate() override;
    // Converts the document and its comparam files (those of version 2.0) and saves them over
    // their files. False when there was nothing to convert, and false with GetLastError when a
    // comparam file could not be read (then nothing was saved).
    bool ConvertOdx() override;
    // The schema file fixes the model version "2.0".
    bool GetNeedUpdateSchema() override;
    // Writes the 2.0.1 schema files over the schema file and beside it ("odx-xhtml.xsd",
    // "odx-cc.xsd"); false when the schema is not of version 2.0 or a file could not be written.
    bool ConvertSchema() override;

    // What the last ConvertOdx left for the author to finish, one text each (comparam files'
    // texts start with the file's name).
    const std::vector<std::string>& GetWarnings() const { return m_warnings; }

  protected:
    using Element = xercesc::DOMElement;

    // Converts the document in memory: static lists first, then the element rules. False with
    // GetLastError when no document is loaded; a failing DOM call raises CXmlDomError.
    bool ConvertDocument();

    // The walk and the rule of each element kind.
    virtual void ConvertNode(Element* root);
    virtual void ConvertNodeOdx(Element* element);
    virtual void ConvertNodeProtocol(Element* element);
    virtual void ConvertNodeDiagService(Element* element);
    virtual void ConvertNodeMux(Element* element);
    virtual void ConvertNodeCase(Element* element);
    virtual void ConvertNodeIdentDesc(Element* element);
    virtual void ConvertNodeEcuMem(Element* element);
    virtual void ConvertNodeDynDefinedSpec(Element* element);
    virtual void ConvertNodeVehicleConnectorPin(Element* element);
    virtual void ConvertNodeLogicalLink(Element* element);
    virtual void ConvertNodeEcuSharedData(Element* element);
    virtual void ConvertNodeHierarchyElement(Element* element);
    // Expands every static list of the document's data dictionaries over the whole document and
    // removes the lists (see ZovODXConvertStaticLists.cpp).
    virtual void ExpandStaticLists(Element* root);

    void Warn(std::string text) { m_warnings.push_back(std::move(text)); }
    // Warns of each comparam file the document references that is still of version 2.0 and not
    // among `converted`, naming the file.
    void WarnOfComparamFilesLeftAt20(const std::vector<std::unique_ptr<CZovODXConvert_2_0_to_2_0_1>>& converted);

  private:
    // Renames the children `listName` of `element` to `newListName`, and their children
    // `entryName` to `newEntryName`.
    void RenameList(Element* element, const char16_t* listName, const char16_t* newListName,
                    const char16_t* entryName, const char16_t* newEntryName);
    Element* Rename(Element* element, const char16_t* name);

    std::vector<std::string> m_warnings;
};
