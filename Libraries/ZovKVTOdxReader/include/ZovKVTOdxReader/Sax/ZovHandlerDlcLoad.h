#pragma once
// Load pass of a DIAG-LAYER-CONTAINER document: builds the container (or adds to the one earlier
// documents of the project built), its protocols, functional groups, ECU shared data, base and
// ECU variants with their references, variant patterns and data dictionaries (DOPs, structures,
// fields, multiplexers, tables, DTC DOPs, environment data), their services with requests,
// responses and parameters, and special data groups of services and DTCs, and turns processing
// instructions into additional parameter info of the object they stand in.
//
// It also keeps the project load's bookkeeping, in tables the driver owns for all documents of one
// load: every layer ID it meets is marked loaded (and no longer pending); every layer a parent or
// import reference names, and every ECU variant the folder's table of content lists under a base
// variant it finishes, is marked pending unless it is loaded; every comparam spec a protocol names
// is marked wanted. Without the tables the model is still built.

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXLoaderLists.h"

#include "Zov/Collection/HashTable.h"

#include <string>
#include <string_view>

class CZovTableOfContent;

class CZovHandlerDlcLoad : public CZovHandlerDiagnosticBaseLoad {
public:
    // ID string -> flag; one table per kind and project load (50021 buckets suit it).
    using IdFlags = Zov::Collection::CHashTable<std::u16string, const std::u16string&, bool, bool>;

    CZovHandlerDlcLoad();
    ~CZovHandlerDlcLoad() override;

    // The driver's tables and the folder's table of content; none is owned, each may be absent,
    // and each must outlive the pass (hold the folder's table, ZovODXProjectFolder.h, until then).
    void SetPendingIds(IdFlags* table) { m_pPendingIds = table; }
    void SetLoadedIds(IdFlags* table) { m_pLoadedIds = table; }
    void SetComparamSpecIds(IdFlags* table) { m_pComparamSpecIds = table; }
    void SetTableOfContent(const CZovTableOfContent* table) { m_pTableOfContent = table; }

    // The instruction's name = "value" items become one additional parameter info collection,
    // named by the target, of the current object (when it can hold one).
    void processingInstruction(const XMLCh* target, const XMLCh* data) override;

    // Special data groups nested deeper than this end the pass with ODX_E_VALIDATION.
    static constexpr uint32_t MAX_SDG_DEPTH = 64;

    // Rows and row references of the TABLE being read.
    CZovODXTableRows& GetTableRows() { return m_tableRows; }

    // Bookkeeping of the element actions, with raw attribute values.
    // A layer with the element's ID was met: loaded, and no longer pending.
    void RegisterLayerId(const xercesc::Attributes& attributes);
    // A layer this ID names is needed, unless it is loaded already.
    void QueueLayer(std::u16string_view id);
    void QueueComparamSpec(std::u16string_view id);
    // The ECU variants the table of content lists under a finished base variant follow it.
    void QueueTableOfContentEntries(const std::u16string& baseVariantId);

protected:
    // Positions of the layer grammar that the service, parameter, structure, DTC and special data
    // areas hang their elements below.
    CZovHandlerElement m_elemRoot;
    CZovHandlerElement m_elemOdx;
    CZovHandlerElement m_elemDiagLayerContainer;
    CZovHandlerElement m_elemComparamSpec;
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
    CZovHandlerElement m_elemComparamSpecRef;
    CZovHandlerElement m_elemDiagDataDictionarySpec;
    CZovHandlerElement m_elemDtcDops;
    CZovHandlerElement m_elemEnvDataDescs;
    CZovHandlerElement m_elemStructures;
    CZovHandlerElement m_elemStaticFields;
    CZovHandlerElement m_elemDynamicLengthFields;
    CZovHandlerElement m_elemDynamicEndmarkerFields;
    CZovHandlerElement m_elemEndOfPduFields;
    CZovHandlerElement m_elemMuxs;
    CZovHandlerElement m_elemEnvDatas;
    CZovHandlerElement m_elemTables;
    CZovHandlerElement m_elemParentRefs;
    CZovHandlerElement m_elemParentRef;
    CZovHandlerElement m_elemNotInheritedDiagComms;
    CZovHandlerElement m_elemNotInheritedDiagComm;
    CZovHandlerElement m_elemDiagCommSnref;
    CZovHandlerElement m_elemImportRefs;
    CZovHandlerElement m_elemImportRef;
    CZovHandlerElement m_elemComparamRefs;
    CZovHandlerElement m_elemComparamRef;
    CZovHandlerElement m_elemComparamRefValue;
    CZovHandlerElement m_elemEcuVariantPatterns;
    CZovHandlerElement m_elemEcuVariantPattern;
    CZovHandlerElement m_elemMatchingParameters;
    CZovHandlerElement m_elemMatchingParameter;
    CZovHandlerElement m_elemExpectedValue;
    CZovHandlerElement m_elemOutParamIfSnref;
    // Services, requests and responses.
    CZovHandlerElement m_elemDiagComms;
    CZovHandlerElement m_elemDiagService;
    CZovHandlerElement m_elemDiagCommRef;
    CZovHandlerElement m_elemRequestRef;
    CZovHandlerElement m_elemPosResponseRefs;
    CZovHandlerElement m_elemPosResponseRef;
    CZovHandlerElement m_elemNegResponseRefs;
    CZovHandlerElement m_elemNegResponseRef;
    CZovHandlerElement m_elemProtocolSnrefs;
    CZovHandlerElement m_elemProtocolSnref;
    CZovHandlerElement m_elemRequests;
    CZovHandlerElement m_elemPosResponses;
    CZovHandlerElement m_elemNegResponses;
    CZovHandlerElement m_elemGlobalNegResponses;
    CZovHandlerElement m_elemRequest;
    CZovHandlerElement m_elemPosResponse;
    CZovHandlerElement m_elemNegResponse;
    CZovHandlerElement m_elemGlobalNegResponse;
    // Parameters: PARAM dispatches on "xsi:type" to one of the eight kinds.
    CZovHandlerElement m_elemParams;
    CZovHandlerElement m_elemParam;
    CZovHandlerElement m_elemCodedConst;
    CZovHandlerElement m_elemMatchingRequestParam;
    CZovHandlerElement m_elemPhysConst;
    CZovHandlerElement m_elemValue;
    CZovHandlerElement m_elemReserved;
    CZovHandlerElement m_elemTableKey;
    CZovHandlerElement m_elemTableStruct;
    CZovHandlerElement m_elemLengthKey;
    CZovHandlerElement m_elemBytePosition;
    CZovHandlerElement m_elemBitPosition;
    CZovHandlerElement m_elemCodedValue;
    CZovHandlerElement m_elemRequestBytePos;
    CZovHandlerElement m_elemByteLength;
    CZovHandlerElement m_elemPhysConstantValue;
    CZovHandlerElement m_elemDopRef;
    CZovHandlerElement m_elemDopSnref;
    CZovHandlerElement m_elemTableRef;
    CZovHandlerElement m_elemTableRowRef;
    CZovHandlerElement m_elemTableKeyRef;
    // Structures, fields, multiplexers and tables.
    CZovHandlerElement m_elemStructure;
    CZovHandlerElement m_elemByteSize;
    CZovHandlerElement m_elemStaticField;
    CZovHandlerElement m_elemDynamicLengthField;
    CZovHandlerElement m_elemDynamicEndmarkerField;
    CZovHandlerElement m_elemEndOfPduField;
    CZovHandlerElement m_elemFixedNumberOfItems;
    CZovHandlerElement m_elemItemByteSize;
    CZovHandlerElement m_elemBasicStructureRef;
    CZovHandlerElement m_elemEnvDataDescRef;
    CZovHandlerElement m_elemOffset;
    CZovHandlerElement m_elemDetermineNumberOfItems;
    CZovHandlerElement m_elemEndmarkerDopRef;
    CZovHandlerElement m_elemTerminationValue;
    CZovHandlerElement m_elemMaxNumberOfItems;
    CZovHandlerElement m_elemMinNumberOfItems;
    CZovHandlerElement m_elemMux;
    CZovHandlerElement m_elemSwitchKey;
    CZovHandlerElement m_elemDefaultCase;
    CZovHandlerElement m_elemCases;
    CZovHandlerElement m_elemCase;
    CZovHandlerElement m_elemStructureRef;
    CZovHandlerElement m_elemTable;
    CZovHandlerElement m_elemKeyDopRef;
    CZovHandlerElement m_elemTableRow;
    CZovHandlerElement m_elemKey;
    // DTC DOPs and environment data.
    CZovHandlerElement m_elemDtcDop;
    CZovHandlerElement m_elemDtcs;
    CZovHandlerElement m_elemDtcRef;
    CZovHandlerElement m_elemDtc;
    CZovHandlerElement m_elemTroubleCode;
    CZovHandlerElement m_elemDisplayTroubleCode;
    CZovHandlerElement m_elemText;
    CZovHandlerElement m_elemLevel;
    CZovHandlerElement m_elemEnvDataDesc;
    CZovHandlerElement m_elemParamSnref;
    CZovHandlerElement m_elemEnvDataDescEnvDatas;
    CZovHandlerElement m_elemEnvDataRef;
    CZovHandlerElement m_elemEnvDataOfDesc;
    CZovHandlerElement m_elemEnvDataOfDictionary;
    CZovHandlerElement m_elemAllValue;
    CZovHandlerElement m_elemDtcValues;
    CZovHandlerElement m_elemDtcValue;
    // Special data groups.
    CZovHandlerElement m_elemSdgs;
    CZovHandlerElement m_elemSdg;
    CZovHandlerElement m_elemSdgCaption;
    CZovHandlerElement m_elemSd;

private:
    // Each wires the callbacks and edges of one area; the callbacks are lambdas inside them, so
    // they reach the model's loader setters.
    void BuildContainerGrammar();
    void BuildLayerGrammar();
    void BuildReferenceGrammar();
    void BuildVariantPatternGrammar();
    void BuildServiceGrammar();
    void BuildParamGrammar();
    void BuildStructureGrammar();
    void BuildDtcGrammar();
    void BuildSdgGrammar();

    CZovODXTableRows m_tableRows;
    // Open SDG elements: groups nest in themselves, and a hostile depth would exhaust the stack of
    // whoever later walks or frees the tree.
    uint32_t m_nSdgDepth = 0;
    IdFlags* m_pPendingIds = nullptr;
    IdFlags* m_pLoadedIds = nullptr;
    const CZovTableOfContent* m_pTableOfContent = nullptr;
    IdFlags* m_pComparamSpecIds = nullptr;
};
