#pragma once
// Test support: value-description classes with the loader's setters opened, so tests of the
// reader and of the engine build model objects the way the loader fills them.

#include "ZovKVTOdxReader/ZovODXCompuInternalToPhys.h"
#include "ZovKVTOdxReader/ZovODXCompuMethod.h"
#include "ZovKVTOdxReader/ZovODXCompuRationalCoeff.h"
#include "ZovKVTOdxReader/ZovODXCompuScale.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"
#include "ZovKVTOdxReader/ZovODXInternalConstr.h"
#include "ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"
#include "ZovKVTOdxReader/ZovODXMinMaxLengthType.h"
#include "ZovKVTOdxReader/ZovODXParamContainer.h"
#include "ZovKVTOdxReader/ZovODXParamLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXPhysicalType.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXProtocolSnref.h"
#include "ZovKVTOdxReader/ZovODXScaleConstr.h"
#include "ZovKVTOdxReader/ZovODXService.h"
#include "ZovKVTOdxReader/ZovODXStandardLengthType.h"
#include "ZovKVTOdxReader/ZovODXValue.h"
#include "ZovKVTOdxReader/ZovODXValueDouble.h"

#include <cstdint>
#include <string>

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
