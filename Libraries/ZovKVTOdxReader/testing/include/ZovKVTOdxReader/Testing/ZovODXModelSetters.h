#pragma once
// Test support: model classes with the loader's setters opened, so tests of the reader and of the
// engine build model objects the way the loader fills them.

#include "ZovKVTOdxReader/ZovODXBasicStructure.h"
#include "ZovKVTOdxReader/ZovODXCase.h"
#include "ZovKVTOdxReader/ZovODXCodedConst.h"
#include "ZovKVTOdxReader/ZovODXCompuInternalToPhys.h"
#include "ZovKVTOdxReader/ZovODXCompuMethod.h"
#include "ZovKVTOdxReader/ZovODXCompuRationalCoeff.h"
#include "ZovKVTOdxReader/ZovODXCompuScale.h"
#include "ZovKVTOdxReader/ZovODXInternalConstr.h"
#include "ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXMinMaxLengthType.h"
#include "ZovKVTOdxReader/ZovODXParamContainer.h"
#include "ZovKVTOdxReader/ZovODXParamLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXPhysicalType.h"
#include "ZovKVTOdxReader/ZovODXScaleConstr.h"
#include "ZovKVTOdxReader/ZovODXStandardLengthType.h"
#include "ZovKVTOdxReader/ZovODXValue.h"
#include "ZovKVTOdxReader/ZovODXValueDouble.h"

#include <cstdint>
#include <string>

// Parameters, structures, fields, multiplexers and tables.
#include "ZovKVTOdxReader/ZovODXDynamicEndmarkerField.h"
#include "ZovKVTOdxReader/ZovODXDynamicLengthField.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"
#include "ZovKVTOdxReader/ZovODXEndOfPduField.h"
#include "ZovKVTOdxReader/ZovODXDtcValue.h"
#include "ZovKVTOdxReader/ZovODXEnvData.h"
#include "ZovKVTOdxReader/ZovODXEnvDataDesc.h"
#include "ZovKVTOdxReader/ZovODXLengthKey.h"
#include "ZovKVTOdxReader/ZovODXMatchingRequestParam.h"
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"
#include "ZovKVTOdxReader/ZovODXMux.h"
#include "ZovKVTOdxReader/ZovODXPhysConst.h"
#include "ZovKVTOdxReader/ZovODXReserved.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXProtocolSnref.h"
#include "ZovKVTOdxReader/ZovODXService.h"
#include "ZovKVTOdxReader/ZovODXStaticField.h"
#include "ZovKVTOdxReader/ZovODXStructure.h"
#include "ZovKVTOdxReader/ZovODXSwitchKey.h"
#include "ZovKVTOdxReader/ZovODXTable.h"
#include "ZovKVTOdxReader/ZovODXTableKey.h"
#include "ZovKVTOdxReader/ZovODXTableRow.h"
#include "ZovKVTOdxReader/ZovODXTableStruct.h"


namespace ZovODXTesting {

struct StandardLengthType : CZovODXStandardLengthType {
    using CZovODXDiagCodedType::setBaseDataType;
    using CZovODXDiagCodedType::setBaseTypeEncoding;
    using CZovODXDiagCodedType::setIsHighLowByteOrder;
    using CZovODXStandardLengthType::setBitLength;
};
struct LeadingLengthInfoType : CZovODXLeadingLengthInfoType {
    using CZovODXDiagCodedType::setBaseDataType;
    using CZovODXDiagCodedType::setBaseTypeEncoding;
    using CZovODXDiagCodedType::setIsHighLowByteOrder;
    using CZovODXLeadingLengthInfoType::setBitLength;
};
struct MinMaxLengthType : CZovODXMinMaxLengthType {
    using CZovODXDiagCodedType::setBaseDataType;
    using CZovODXDiagCodedType::setBaseTypeEncoding;
    using CZovODXDiagCodedType::setIsHighLowByteOrder;
    using CZovODXMinMaxLengthType::setMaxLength;
    using CZovODXMinMaxLengthType::setMinLength;
    using CZovODXMinMaxLengthType::setTermination;
};
struct ParamLengthInfoType : CZovODXParamLengthInfoType {
    using CZovODXDiagCodedType::setBaseDataType;
    using CZovODXParamLengthInfoType::setLengthKey;
};
struct Limit : CZovODXLimit {
    using CZovODXLimit::setIntervalType;
    using CZovODXLimit::setLimit;
};
struct ValueDouble : CZovODXValueDouble {
    using CZovODXValueDouble::setValue;
};
struct CompuRationalCoeff : CZovODXCompuRationalCoeff {
    using CZovODXCompuRationalCoeff::setCompuDenominator;
    using CZovODXCompuRationalCoeff::setCompuNumerator;
};
struct CompuScale : CZovODXCompuScale {
    using CZovODXCompuScale::setCompuConst;
    using CZovODXCompuScale::setCompuInverseValue;
    using CZovODXCompuScale::setCompuRationalCoeffs;
    using CZovODXCompuScale::setLowerLimit;
    using CZovODXCompuScale::setUpperLimit;
};
struct CompuInternalToPhys : CZovODXCompuInternalToPhys {
    using CZovODXCompuInternalToPhys::setCompuDefaultValue;
    using CZovODXCompuInternalToPhys::setCompuScales;
};
struct CompuMethod : CZovODXCompuMethod {
    using CZovODXCompuMethod::setCategory;
    using CZovODXCompuMethod::setCompuInternalToPhys;
};
struct ScaleConstr : CZovODXScaleConstr {
    using CZovODXScaleConstr::setLowerLimit;
    using CZovODXScaleConstr::setUpperLimit;
    using CZovODXScaleConstr::setValidity;
};
struct InternalConstr : CZovODXInternalConstr {
    using CZovODXInternalConstr::setLowerLimit;
    using CZovODXInternalConstr::setScaleConstrs;
    using CZovODXInternalConstr::setUpperLimit;
};
struct PhysicalType : CZovODXPhysicalType {
    using CZovODXPhysicalType::setBaseDataType;
    using CZovODXPhysicalType::setDisplayRadix;
    using CZovODXPhysicalType::setPrecision;
};

// --- parameters ---

// Opens the identity setters of an element class, as the loader fills them.
template <class Base>
struct Named : Base {
    using CZovODXElementId::setID;
    using CZovODXElementId::setLongName;
    using CZovODXElementId::setNumericId;
    using CZovODXElementId::setShortName;
    void Identify(const std::u16string& shortName, const std::u16string& id, uint32_t numericId) {
        this->setShortName(shortName);
        this->setID(id);
        this->setNumericId(numericId);
    }
};
// The position setters of every positionable parameter.
template <class Base>
struct Positioned : Named<Base> {
    using CZovODXPositionableParam::setBitPosition;
    using CZovODXPositionableParam::setBytePosition;
};
struct Value : Positioned<CZovODXValue> {
    using CZovODXValue::setDopRef;
    using CZovODXValue::setDopSnref;
    using CZovODXValue::setPhysicalDefaultValue;
};
struct CodedConst : Positioned<CZovODXCodedConst> {
    using CZovODXCodedConst::setCodedValue;
    using CZovODXCodedConst::setDiagCodedType;
};
struct MatchingRequestParam : Positioned<CZovODXMatchingRequestParam> {
    using CZovODXMatchingRequestParam::setByteLength;
    using CZovODXMatchingRequestParam::setRequestBytePos;
};
struct PhysConst : Positioned<CZovODXPhysConst> {
    using CZovODXPhysConst::setDopRef;
    using CZovODXPhysConst::setDopSnref;
    using CZovODXPhysConst::setPhysConstantValue;
};
struct Reserved : Positioned<CZovODXReserved> {
    using CZovODXReserved::setBitLength;
    using CZovODXReserved::setCodedValue;
    using CZovODXReserved::setDiagCodedType;
};
struct TableKey : Positioned<CZovODXTableKey> {
    using CZovODXTableKey::setTableRef;
    using CZovODXTableKey::setTableRowRef;
};
struct TableStruct : Positioned<CZovODXTableStruct> {
    using CZovODXTableStruct::setTableKeyRef;
};
struct LengthKey : Positioned<CZovODXLengthKey> {
    using CZovODXLengthKey::setDopRef;
    using CZovODXLengthKey::setDopSnref;
};

// --- structures and fields ---

struct Structure : Named<CZovODXStructure> {
    using CZovODXBasicStructure::setByteSize;
    using CZovODXParamContainer::setParams;
    using CZovODXStructure::setIsVisible;
};
struct DtcValue : CZovODXDtcValue {
    using CZovODXDtcValue::setValue;
};
struct EnvData : Named<CZovODXEnvData> {
    using CZovODXBasicStructure::setByteSize;
    using CZovODXEnvData::setAllValue;
    using CZovODXEnvData::setDtcValues;
    using CZovODXParamContainer::setParams;
};
struct EnvDataDesc : Named<CZovODXEnvDataDesc> {
    using CZovODXEnvDataDesc::setEnvDataRefs;
    using CZovODXEnvDataDesc::setEnvDatas;
    using CZovODXEnvDataDesc::setParamSnref;
};
// The setters every field kind has.
template <class Base>
struct FieldOf : Named<Base> {
    using CZovODXField::setBasicStructureRef;
    using CZovODXField::setEnvDataDescRef;
    using CZovODXField::setIsVisible;
};
struct DynamicEndmarkerField : FieldOf<CZovODXDynamicEndmarkerField> {
    using CZovODXDynamicEndmarkerField::setDataObjectPropRef;
    using CZovODXDynamicEndmarkerField::setTerminationValue;
};
struct DynamicLengthField : FieldOf<CZovODXDynamicLengthField> {
    using CZovODXDynamicLengthField::setBitPosition;
    using CZovODXDynamicLengthField::setBytePosition;
    using CZovODXDynamicLengthField::setDataObjectPropRef;
    using CZovODXDynamicLengthField::setOffset;
};
struct EndOfPduField : FieldOf<CZovODXEndOfPduField> {
    using CZovODXEndOfPduField::setMaxNumberOfItems;
    using CZovODXEndOfPduField::setMinNumberOfItems;
};
struct StaticField : FieldOf<CZovODXStaticField> {
    using CZovODXStaticField::setFixedNumberOfItems;
    using CZovODXStaticField::setItemByteSize;
};

// --- multiplexers ---

struct SwitchKey : CZovODXSwitchKey {
    using CZovODXSwitchKey::setBitPosition;
    using CZovODXSwitchKey::setBytePosition;
    using CZovODXSwitchKey::setDataObjectPropRef;
};
struct Case : Named<CZovODXCase> {
    using CZovODXCase::setLowerLimit;
    using CZovODXCase::setStructureRef;
    using CZovODXCase::setUpperLimit;
};
struct Mux : Named<CZovODXMux> {
    using CZovODXMux::setBytePosition;
    using CZovODXMux::setCases;
    using CZovODXMux::setDefaultCase;
    using CZovODXMux::setSwitchKey;
};

// --- tables ---

struct Table : Named<CZovODXTable> {
    using CZovODXTable::setKeyDopRef;
    using CZovODXTable::setTableRowRefs;
    using CZovODXTable::setTableRows;
};
struct TableRow : Named<CZovODXTableRow> {
    using CZovODXTableRow::setKey;
    using CZovODXTableRow::setStructureRef;
    using CZovODXTableRow::setTableRef;
};

struct ParamContainer : CZovODXParamContainer {
    using CZovODXParamContainer::setParams;
};

// Diag comms, services and what identifies an ECU variant.
struct MatchingParameter : CZovODXMatchingParameter {
    using CZovODXMatchingParameter::setDiagCommSnref;
    using CZovODXMatchingParameter::setExpectedValue;
    using CZovODXMatchingParameter::setOutParamIfSnref;
};
struct EcuVariantPattern : CZovODXEcuVariantPattern {
    using CZovODXEcuVariantPattern::setMatchingParameters;
};
struct EcuVariant : CZovODXEcuVariant {
    using CZovODXEcuVariant::setEcuVariantPatterns;
};
struct Protocol : CZovODXProtocol {
    using CZovODXProtocol::setComparamSpecRef;
};
struct ProtocolSnref : CZovODXProtocolSnref {
    using CZovODXProtocolSnref::setProtocolSnref;
};
struct Service : CZovODXService {
    using CZovODXService::CZovODXService;
    using CZovODXDiagComm::setComparamRefs;
    using CZovODXDiagComm::setProtocolSnrefs;
    using CZovODXElementId::setLongName;
    using CZovODXElementId::setNumericId;
    using CZovODXElementId::setShortName;
    using CZovODXService::setID;
    using CZovODXService::setNegResponseRefs;
    using CZovODXService::setPosResponseRefs;
    using CZovODXService::setRequestRef;
};

}  // namespace ZovODXTesting

// --- comparams and layer references ---

#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXImportRef.h"
#include "ZovKVTOdxReader/ZovODXNotInheritedDiagComm.h"
#include "ZovKVTOdxReader/ZovODXParentRef.h"

namespace ZovODXTesting {

struct Comparam : CZovODXComparam {
    using CZovODXComparam::setDataObjectPropRef;
    using CZovODXComparam::setPhysicalDefaultValue;
    using CZovODXElementId::setID;
    using CZovODXElementId::setLongName;
    using CZovODXElementId::setNumericId;
    using CZovODXElementId::setShortName;
};
struct ComparamSpec : CZovODXComparamSpec {
    using CZovODXComparamSpec::setComparams;
    using CZovODXComparamSpec::setDops;
    using CZovODXComparamSpec::setUnitSpec;
    using CZovODXElementId::setID;
    using CZovODXElementId::setNumericId;
    using CZovODXElementId::setShortName;
};
struct ComparamRef : CZovODXComparamRef {
    using CZovODXComparamRef::setComparamRef;
    using CZovODXComparamRef::setValue;
};
struct ParentRef : CZovODXParentRef {
    using CZovODXParentRef::setNotInheritedDiagComms;
    using CZovODXParentRef::setParentRef;
};
struct ImportRef : CZovODXImportRef {
    using CZovODXImportRef::setImportRef;
};
struct NotInheritedDiagComm : CZovODXNotInheritedDiagComm {
    using CZovODXNotInheritedDiagComm::setDiagCommSnref;
};

}  // namespace ZovODXTesting
