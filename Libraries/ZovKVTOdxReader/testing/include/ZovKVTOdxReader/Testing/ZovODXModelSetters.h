#pragma once
// Test support: value-description classes with the loader's setters opened, so tests of the
// reader and of the engine build model objects the way the loader fills them.

#include "ZovKVTOdxReader/ZovODXCompuInternalToPhys.h"
#include "ZovKVTOdxReader/ZovODXCompuMethod.h"
#include "ZovKVTOdxReader/ZovODXCompuRationalCoeff.h"
#include "ZovKVTOdxReader/ZovODXCompuScale.h"
#include "ZovKVTOdxReader/ZovODXInternalConstr.h"
#include "ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXMinMaxLengthType.h"
#include "ZovKVTOdxReader/ZovODXParamLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXPhysicalType.h"
#include "ZovKVTOdxReader/ZovODXScaleConstr.h"
#include "ZovKVTOdxReader/ZovODXStandardLengthType.h"
#include "ZovKVTOdxReader/ZovODXValueDouble.h"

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
