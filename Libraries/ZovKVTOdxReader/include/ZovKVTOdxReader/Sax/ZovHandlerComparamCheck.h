#pragma once
// Check pass before a comparam spec document is loaded: is the document a COMPARAM-SPEC whose ID
// the project load still wants? The pass ends as a success at the start tag of such a spec, with
// ODX_E_COMPARAM_LOAD for a spec of any other ID, with ODX_E_CATEGORY_NOT_SUPPORTED for a document
// of another category and with ODX_E_FILE_OPEN for anything else (every element the check does not
// know, a spec without ID, a check without a table, a document that ends unanswered).

#include "ZovKVTOdxReader/Sax/ZovHandlerCheck.h"

#include "Zov/Collection/HashTable.h"

#include <string>

class CZovHandlerComparamCheck : public CZovHandlerCheck {
public:
    // Comparam spec ID -> still wanted. The project load owns one table for all its passes; it is
    // the table the container pass fills (CZovHandlerDlcLoad::IdFlags).
    using WantedComparamSpecs = Zov::Collection::CHashTable<std::u16string, const std::u16string&, bool, bool>;

    CZovHandlerComparamCheck();
    ~CZovHandlerComparamCheck() override;

    // Not owned or copied; it must outlive the passes. Without a table no spec is wanted.
    void setWantedComparamSpecs(const WantedComparamSpecs* table) { m_pWantedComparamSpecs = table; }

    // A document that ends before the check answered (an empty ODX or COMPARAM-SPEC element) is
    // no wanted spec either.
    void endDocument() override;

private:
    static void ComparamSpecStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes);

    const WantedComparamSpecs* m_pWantedComparamSpecs = nullptr;
    CZovHandlerElement m_elemRoot;
    CZovHandlerElement m_elemOdx;
    CZovHandlerElement m_elemComparamSpec;
    CZovHandlerElement m_elemDiagLayerContainer;
    CZovHandlerElement m_elemVehicleInfoSpec;
    CZovHandlerElement m_elemFlash;
    CZovHandlerElement m_elemMultipleEcuJobSpec;
};
