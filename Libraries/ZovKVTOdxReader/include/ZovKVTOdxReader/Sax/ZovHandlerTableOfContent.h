#pragma once
// Pass that fills a folder's table of content (ZovTableOfContent.h): one handler reads every
// document of the folder in turn and records, for each PARENT-REF of an ECU variant that names a
// layer other than a base variant of the same document, the ECU variant's ID under the named ID.
// Documents of the categories a layer load refuses end their pass at once; whatever was recorded
// before a failure stays.

#include "ZovKVTOdxReader/Sax/ZovHandlerCheck.h"

#include "Zov/Collection/HashTable.h"

#include <string>
#include <utility>
#include <vector>

class CZovTableOfContent;

class CZovHandlerTableOfContent : public CZovHandlerCheck {
public:
    CZovHandlerTableOfContent();
    ~CZovHandlerTableOfContent() override;

    // The table the passes fill (not owned); none records nothing.
    void SetTableOfContent(CZovTableOfContent* table) { m_pTableOfContent = table; }

    // What one document tells the folder, for callers that keep it per document: the pairs the
    // table would get (layer ID, ECU variant ID), in order, and the IDs of the layers the
    // document defines, as CZovHandlerLayerIndex lists them. Not owned; none records nothing.
    struct DocumentFacts {
        std::vector<std::pair<std::u16string, std::u16string>> variantParents;
        std::vector<std::u16string> layerIds;
    };
    void SetDocumentFacts(DocumentFacts* facts) { m_pFacts = facts; }

    // A document that failed half-way must not hand its ECU variant or its base variants to the
    // next document, so each document starts with no variant state.
    void startDocument() override;

private:
    static void OdxEnd(CZovHandlerXml& handler);
    static void LayerStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes);
    static void BaseVariantStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes);
    static void EcuVariantStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes);
    static void EcuVariantEnd(CZovHandlerXml& handler);
    static void ParentRefStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes);

    using IdSet = Zov::Collection::CHashTable<std::u16string, const std::u16string&, bool, bool>;

    CZovHandlerElement m_elemRoot;
    CZovHandlerElement m_elemOdx;
    CZovHandlerElement m_elemDiagLayerContainer;
    CZovHandlerElement m_elemComparamSpec;
    CZovHandlerElement m_elemVehicleInfoSpec;
    CZovHandlerElement m_elemFlash;
    CZovHandlerElement m_elemMultipleEcuJobSpec;
    CZovHandlerElement m_elemProtocols;
    CZovHandlerElement m_elemFunctionalGroups;
    CZovHandlerElement m_elemEcuSharedDatas;
    CZovHandlerElement m_elemBaseVariants;
    CZovHandlerElement m_elemEcuVariants;
    CZovHandlerElement m_elemProtocol;
    CZovHandlerElement m_elemFunctionalGroup;
    CZovHandlerElement m_elemEcuSharedData;
    CZovHandlerElement m_elemBaseVariant;
    CZovHandlerElement m_elemEcuVariant;
    CZovHandlerElement m_elemParentRefs;
    CZovHandlerElement m_elemImportRefs;
    CZovHandlerElement m_elemParentRef;
    CZovHandlerElement m_elemImportRef;

    std::u16string m_strEcuVariantId;
    bool m_bInEcuVariant = false;
    CZovTableOfContent* m_pTableOfContent = nullptr;
    DocumentFacts* m_pFacts = nullptr;
    IdSet m_setBaseVariantIds{Zov::Collection::BucketCount::Large};
};
