#pragma once
// Load pass of a COMPARAM-SPEC document: builds the CZovODXComparamSpec with its comparams (names,
// physical default value, DOP reference), its DOPs and its unit spec through the shared
// data-description grammar, makes the spec the root object and strikes its ID from the project
// load's table of wanted comparam specs. Other categories end the pass with
// ODX_E_CATEGORY_NOT_SUPPORTED; elements the grammar does not know are skipped with their subtree.
//
// One handler per document: give it the load's ID registry (SetIdRef) and the wanted table before
// the pass, take GetRootObject() and GetCreatedObjects() after a pass that returned 0. Such a pass
// always leaves a spec as the root: a document without one ends with ODX_E_FILE_OPEN, a document
// with a second one with ODX_E_VALIDATION.

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"

#include "Zov/Collection/HashTable.h"

#include <cstdint>
#include <string>

class CZovHandlerComparamSpecLoad : public CZovHandlerDiagnosticBaseLoad {
public:
    // Comparam spec ID -> still wanted; the table of CZovHandlerComparamCheck and of the
    // container pass (CZovHandlerDlcLoad::IdFlags).
    using WantedComparamSpecs = Zov::Collection::CHashTable<std::u16string, const std::u16string&, bool, bool>;

    CZovHandlerComparamSpecLoad();
    ~CZovHandlerComparamSpecLoad() override;

    // Not owned or copied; it must outlive the pass. The loaded spec's entry is removed from it
    // when it is there and still wanted; without a table the spec is loaded all the same.
    void setWantedComparamSpecs(WantedComparamSpecs* table) { m_pWantedComparamSpecs = table; }

    void startDocument() override;

private:
    static void ComparamSpecStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes);
    static void ComparamSpecEnd(CZovHandlerXml& handler);

    WantedComparamSpecs* m_pWantedComparamSpecs = nullptr;
    CZovHandlerElement m_elemRoot;
    CZovHandlerElement m_elemOdx;
    CZovHandlerElement m_elemComparamSpec;
    CZovHandlerElement m_elemSpecDataObjectProps;
    CZovHandlerElement m_elemComparams;
    CZovHandlerElement m_elemComparam;
    CZovHandlerElement m_elemDiagLayerContainer;
    // COMPARAM-SPEC elements begun in this pass: a document holds one.
    uint32_t m_nComparamSpecs = 0;
};
