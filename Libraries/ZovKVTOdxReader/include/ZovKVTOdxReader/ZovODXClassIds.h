/*
 * Gives each model class a number from which its chain of first bases can be read, and proves at
 * compile time that numbers and hierarchy agree. The constants are what other code names; kTable
 * repeats them with base, index and creation flag, and IndexOf searches it for IsKnown and
 * IsCreatedByResolver. DerivesFrom never touches the table: it shares IndexShift with Derive and
 * works on the bits alone. The Detail functions compare both views and run only inside the
 * static_asserts at the end. A new class therefore needs a constant, a row and adjusted totals
 * there.
 */
#pragma once
// Class ids of every persistent ODX model class. The object stream tags each stored object with
// its class id, so these numbers are part of the binary container format.
//
// An id is derived from the id of the class's first base: the class's index among that base's
// derived classes is added above the base id. Below the three-digit ids the index starts at bit 4
// (the roots 0x1..0x4 and the direct children of the element base); from a three-digit base id on
// it starts just above the base id's hex digits. Every entry below is checked against that rule at
// compile time, so a mistyped id cannot slip in.
//
// The null object is class id 0. Abstract and never-stored classes have an id constant but are not
// created by the resolver (`created` = false).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ZovODXClassId {

// No row carries this value, so IsKnown and IsCreatedByResolver are false for it, and DerivesFrom
// is false for it against every base.
inline constexpr uint32_t NULL_CLASS_ID = 0x0;

// Bit position of a derived class's index above its base id.
constexpr unsigned IndexShift(uint32_t baseId) {
    // One-digit bases are the roots. Their children start at the second hex digit, so 0x1 with
    // index 0xd gives 0xd1.
    if (baseId < 0x10) return 4;
    unsigned digits = 0;
    // Counts the hex digits of the base id: 0xd1 has 2, 0x50d1 has 4, 0x1160d1 has 6.
    for (uint32_t v = baseId; v; v >>= 4) ++digits;
    // Two-digit ids reserve three digits because their siblings under CZovODXBase already reach
    // three. With a shift of 8, the first child of 0xd1 would be 0x1d1, which is
    // CZovODXComparamManager; with 12 it is 0x10d1. A four-digit base gives 16, a five-digit one
    // 20.
    return 4 * (digits < 3 ? 3 : digits);
}
// The bits above the shift are empty in the base id, so the addition never carries into the base's
// digits. An index of 0 would return the base id itself, so indexes start at 1. A seven-digit base
// has a shift of 28, which leaves a single hex digit for the index; an eight-digit one would shift
// by 32, which is not valid for a 32-bit value.
constexpr uint32_t Derive(uint32_t baseId, uint32_t index) { return baseId + (index << IndexShift(baseId)); }

// Roots.
inline constexpr uint32_t CZovODXBase = 0x1;
// The lowest hex digit survives every derivation, so it tells the root of any id in the table: 1
// to 4.
inline constexpr uint32_t CZovODXAddParaInfoCollectionContainer = 0x2;
inline constexpr uint32_t CZovODXSdgsContainer = 0x3;
inline constexpr uint32_t CZovODXParamContainer = 0x4;
// 0x4 + (1 << 4). The class also inherits CZovODXBase, but as a later base, which the number does
// not record: DerivesFrom(0x14, CZovODXBase) is false.
inline constexpr uint32_t CZovODXComparamCollection = 0x14;  // first base: the parameter container

// Derived from CZovODXBase.
inline constexpr uint32_t CZovODXAddParaInfo = 0x11;
inline constexpr uint32_t CZovODXAddParaInfoCollection = 0x21;
inline constexpr uint32_t CZovODXComparamRef = 0x31;
inline constexpr uint32_t CZovODXCompuInternalToPhys = 0x41;
inline constexpr uint32_t CZovODXCompuMethod = 0x51;
inline constexpr uint32_t CZovODXCompuPhysToInternal = 0x61;
inline constexpr uint32_t CZovODXCompuRationalCoeff = 0x71;
inline constexpr uint32_t CZovODXCompuScale = 0x81;
inline constexpr uint32_t CZovODXDiagCodedType = 0x91;
// Index 0xa is skipped here, and 0xe and 0x10 further down. Gaps are harmless, since the checks
// test each id against its own index and not whether the indexes are contiguous.
inline constexpr uint32_t CZovODXDtcValue = 0xb1;
inline constexpr uint32_t CZovODXEcuVariantPattern = 0xc1;
inline constexpr uint32_t CZovODXElementId = 0xd1;
inline constexpr uint32_t CZovODXImportRef = 0xf1;
// Ends in the same two digits as CZovODXAddParaInfo (0x11) without deriving from it. The two stay
// apart only because DerivesFrom compares three digits for a two-digit base.
inline constexpr uint32_t CZovODXInternalConstr = 0x111;
inline constexpr uint32_t CZovODXLimit = 0x121;
inline constexpr uint32_t CZovODXMatchingParameter = 0x131;
inline constexpr uint32_t CZovODXNotInheritedDiagComm = 0x141;
inline constexpr uint32_t CZovODXParentRef = 0x151;
inline constexpr uint32_t CZovODXPhysicalType = 0x161;
inline constexpr uint32_t CZovODXScaleConstr = 0x171;
inline constexpr uint32_t CZovODXSdBase = 0x181;
inline constexpr uint32_t CZovODXSdgs = 0x191;
inline constexpr uint32_t CZovODXSwitchKey = 0x1a1;
inline constexpr uint32_t CZovODXUnitSpec = 0x1b1;
inline constexpr uint32_t CZovODXVal = 0x1c1;
inline constexpr uint32_t CZovODXComparamManager = 0x1d1;
inline constexpr uint32_t CZovODXProtocolSnref = 0x1e1;

// Derived from CZovODXDiagCodedType.
inline constexpr uint32_t CZovODXStandardLengthType = 0x1091;
// 0x91 + (2 << 12): the zero digit in the middle is the reserved third digit of the two-digit
// base.
inline constexpr uint32_t CZovODXLeadingLengthInfoType = 0x2091;
inline constexpr uint32_t CZovODXMinMaxLengthType = 0x3091;
inline constexpr uint32_t CZovODXParamLengthInfoType = 0x4091;

// Derived from CZovODXSdBase.
inline constexpr uint32_t CZovODXSd = 0x1181;
// 0x181 + (2 << 12). A base that already has three digits uses the same shift as a two-digit one.
inline constexpr uint32_t CZovODXSdg = 0x2181;

// Derived from CZovODXVal.
inline constexpr uint32_t CZovODXValueDouble = 0x11c1;
inline constexpr uint32_t CZovODXValueString = 0x21c1;

// Derived from CZovODXElementId.
inline constexpr uint32_t CZovODXCase = 0x10d1;
inline constexpr uint32_t CZovODXCategory = 0x20d1;
inline constexpr uint32_t CZovODXComparam = 0x30d1;
inline constexpr uint32_t CZovODXDiagComm = 0x40d1;
inline constexpr uint32_t CZovODXDiagLayer = 0x50d1;
inline constexpr uint32_t CZovODXDopBase = 0x60d1;
inline constexpr uint32_t CZovODXDtc = 0x70d1;
inline constexpr uint32_t CZovODXParam = 0x80d1;
inline constexpr uint32_t CZovODXPhysicalDimension = 0x90d1;
inline constexpr uint32_t CZovODXRequest = 0xa0d1;
inline constexpr uint32_t CZovODXResponse = 0xb0d1;
inline constexpr uint32_t CZovODXSdgCaption = 0xc0d1;
inline constexpr uint32_t CZovODXUnitGroup = 0xd0d1;
inline constexpr uint32_t CZovODXUnit = 0xe0d1;
inline constexpr uint32_t CZovODXTable = 0xf0d1;
// Index 0x10 takes two hex digits, so this id has five digits like the grandchildren of
// CZovODXElementId. That works because no sibling has an index ending in 0. Index 0x11 would give
// 0x110d1, which DerivesFrom would take for a child of CZovODXCase, and 0x12 would give 0x120d1,
// the id of CZovODXComparamSpec; the compile-time checks reject both.
inline constexpr uint32_t CZovODXTableRow = 0x100d1;

// Derived from CZovODXCategory.
inline constexpr uint32_t CZovODXComparamSpec = 0x120d1;
inline constexpr uint32_t CZovODXDiagLayerContainer = 0x220d1;

// Derived from CZovODXDiagComm.
inline constexpr uint32_t CZovODXService = 0x140d1;

// Derived from CZovODXDiagLayer.
inline constexpr uint32_t CZovODXBaseVariant = 0x150d1;
// 0x50d1 + (2 << 16): the layer kinds differ only in the fifth hex digit.
inline constexpr uint32_t CZovODXEcuSharedData = 0x250d1;
inline constexpr uint32_t CZovODXEcuVariant = 0x350d1;
inline constexpr uint32_t CZovODXFunctionalGroup = 0x450d1;
inline constexpr uint32_t CZovODXProtocol = 0x550d1;

// Derived from CZovODXDopBase.
inline constexpr uint32_t CZovODXComplexDop = 0x160d1;
inline constexpr uint32_t CZovODXDataObjectProp = 0x260d1;
inline constexpr uint32_t CZovODXDtcDop = 0x360d1;

// Derived from CZovODXParam.
inline constexpr uint32_t CZovODXPositionableParam = 0x180d1;

// Derived from CZovODXResponse.
inline constexpr uint32_t CZovODXGlobalNegResponse = 0x1b0d1;
inline constexpr uint32_t CZovODXNegResponse = 0x2b0d1;
inline constexpr uint32_t CZovODXPosResponse = 0x3b0d1;

// Derived from CZovODXComplexDop.
inline constexpr uint32_t CZovODXBasicStructure = 0x1160d1;
// 0x160d1 + (2 << 20). Read from the right, the digits give the path: 0xd1, then 6 for
// CZovODXDopBase, 1 for CZovODXComplexDop and 2 for this class.
inline constexpr uint32_t CZovODXEnvDataDesc = 0x2160d1;
inline constexpr uint32_t CZovODXField = 0x3160d1;
inline constexpr uint32_t CZovODXMux = 0x4160d1;

// Derived from CZovODXPositionableParam.
inline constexpr uint32_t CZovODXCodedConst = 0x1180d1;
inline constexpr uint32_t CZovODXMatchingRequestParam = 0x2180d1;
inline constexpr uint32_t CZovODXPhysConst = 0x3180d1;
inline constexpr uint32_t CZovODXReserved = 0x4180d1;
inline constexpr uint32_t CZovODXValue = 0x5180d1;
inline constexpr uint32_t CZovODXTableKey = 0x6180d1;
inline constexpr uint32_t CZovODXTableStruct = 0x7180d1;
inline constexpr uint32_t CZovODXLengthKey = 0x8180d1;

// Derived from CZovODXBasicStructure.
inline constexpr uint32_t CZovODXEnvData = 0x11160d1;
// 0x1160d1 + (2 << 24). CZovODXBasicStructure also inherits CZovODXParamContainer as a second
// base, so DerivesFrom against that root is false for structures.
inline constexpr uint32_t CZovODXStructure = 0x21160d1;

// Derived from CZovODXField.
inline constexpr uint32_t CZovODXDynamicEndmarkerField = 0x13160d1;
inline constexpr uint32_t CZovODXDynamicLengthField = 0x23160d1;
inline constexpr uint32_t CZovODXEndOfPduField = 0x33160d1;
inline constexpr uint32_t CZovODXStaticField = 0x43160d1;

// Derived from CZovODXValue.
inline constexpr uint32_t CZovODXComparamToValue = 0x15180d1;

// One row of the table: the class, its first base (0 for a root), its index under that base and
// whether the resolver creates it.
struct Entry {
    uint32_t id;
    // Views a string literal, which lives as long as the program, so copies of a row stay valid.
    std::string_view name;
    // Has to name a class with its own row, otherwise EveryIdFollowsTheRule fails.
    uint32_t base;
    // For a root this is the id itself; for the others it is the index handed to Derive.
    uint32_t index;
    bool created;
};

// Row order has no effect on the lookups, because ids are unique. A constant without a row still
// compiles, as the checks walk only this table, but IsKnown then returns false for it.
inline constexpr Entry kTable[] = {
    {CZovODXBase, "CZovODXBase", 0, 1, false},
    {CZovODXAddParaInfoCollectionContainer, "CZovODXAddParaInfoCollectionContainer", 0, 2, false},
    {CZovODXSdgsContainer, "CZovODXSdgsContainer", 0, 3, false},
    {CZovODXParamContainer, "CZovODXParamContainer", 0, 4, false},
    {CZovODXComparamCollection, "CZovODXComparamCollection", CZovODXParamContainer, 0x1, true},

    {CZovODXAddParaInfo, "CZovODXAddParaInfo", CZovODXBase, 0x1, true},
    {CZovODXAddParaInfoCollection, "CZovODXAddParaInfoCollection", CZovODXBase, 0x2, true},
    {CZovODXComparamRef, "CZovODXComparamRef", CZovODXBase, 0x3, true},
    {CZovODXCompuInternalToPhys, "CZovODXCompuInternalToPhys", CZovODXBase, 0x4, true},
    {CZovODXCompuMethod, "CZovODXCompuMethod", CZovODXBase, 0x5, true},
    {CZovODXCompuPhysToInternal, "CZovODXCompuPhysToInternal", CZovODXBase, 0x6, true},
    {CZovODXCompuRationalCoeff, "CZovODXCompuRationalCoeff", CZovODXBase, 0x7, true},
    {CZovODXCompuScale, "CZovODXCompuScale", CZovODXBase, 0x8, true},
    {CZovODXDiagCodedType, "CZovODXDiagCodedType", CZovODXBase, 0x9, false},
    {CZovODXDtcValue, "CZovODXDtcValue", CZovODXBase, 0xb, true},
    {CZovODXEcuVariantPattern, "CZovODXEcuVariantPattern", CZovODXBase, 0xc, true},
    {CZovODXElementId, "CZovODXElementId", CZovODXBase, 0xd, false},
    {CZovODXImportRef, "CZovODXImportRef", CZovODXBase, 0xf, true},
    {CZovODXInternalConstr, "CZovODXInternalConstr", CZovODXBase, 0x11, true},
    {CZovODXLimit, "CZovODXLimit", CZovODXBase, 0x12, true},
    {CZovODXMatchingParameter, "CZovODXMatchingParameter", CZovODXBase, 0x13, true},
    {CZovODXNotInheritedDiagComm, "CZovODXNotInheritedDiagComm", CZovODXBase, 0x14, true},
    {CZovODXParentRef, "CZovODXParentRef", CZovODXBase, 0x15, true},
    {CZovODXPhysicalType, "CZovODXPhysicalType", CZovODXBase, 0x16, true},
    {CZovODXScaleConstr, "CZovODXScaleConstr", CZovODXBase, 0x17, true},
    {CZovODXSdBase, "CZovODXSdBase", CZovODXBase, 0x18, false},
    {CZovODXSdgs, "CZovODXSdgs", CZovODXBase, 0x19, true},
    {CZovODXSwitchKey, "CZovODXSwitchKey", CZovODXBase, 0x1a, true},
    {CZovODXUnitSpec, "CZovODXUnitSpec", CZovODXBase, 0x1b, true},
    {CZovODXVal, "CZovODXVal", CZovODXBase, 0x1c, false},
    {CZovODXComparamManager, "CZovODXComparamManager", CZovODXBase, 0x1d, true},
    {CZovODXProtocolSnref, "CZovODXProtocolSnref", CZovODXBase, 0x1e, false},

    {CZovODXStandardLengthType, "CZovODXStandardLengthType", CZovODXDiagCodedType, 1, true},
    {CZovODXLeadingLengthInfoType, "CZovODXLeadingLengthInfoType", CZovODXDiagCodedType, 2, true},
    {CZovODXMinMaxLengthType, "CZovODXMinMaxLengthType", CZovODXDiagCodedType, 3, true},
    {CZovODXParamLengthInfoType, "CZovODXParamLengthInfoType", CZovODXDiagCodedType, 4, true},

    {CZovODXSd, "CZovODXSd", CZovODXSdBase, 1, true},
    {CZovODXSdg, "CZovODXSdg", CZovODXSdBase, 2, true},

    {CZovODXValueDouble, "CZovODXValueDouble", CZovODXVal, 1, true},
    {CZovODXValueString, "CZovODXValueString", CZovODXVal, 2, true},

    {CZovODXCase, "CZovODXCase", CZovODXElementId, 0x1, true},
    {CZovODXCategory, "CZovODXCategory", CZovODXElementId, 0x2, false},
    {CZovODXComparam, "CZovODXComparam", CZovODXElementId, 0x3, true},
    {CZovODXDiagComm, "CZovODXDiagComm", CZovODXElementId, 0x4, false},
    {CZovODXDiagLayer, "CZovODXDiagLayer", CZovODXElementId, 0x5, false},
    {CZovODXDopBase, "CZovODXDopBase", CZovODXElementId, 0x6, false},
    {CZovODXDtc, "CZovODXDtc", CZovODXElementId, 0x7, true},
    {CZovODXParam, "CZovODXParam", CZovODXElementId, 0x8, false},
    {CZovODXPhysicalDimension, "CZovODXPhysicalDimension", CZovODXElementId, 0x9, true},
    {CZovODXRequest, "CZovODXRequest", CZovODXElementId, 0xa, true},
    {CZovODXResponse, "CZovODXResponse", CZovODXElementId, 0xb, false},
    {CZovODXSdgCaption, "CZovODXSdgCaption", CZovODXElementId, 0xc, true},
    {CZovODXUnitGroup, "CZovODXUnitGroup", CZovODXElementId, 0xd, true},
    {CZovODXUnit, "CZovODXUnit", CZovODXElementId, 0xe, true},
    {CZovODXTable, "CZovODXTable", CZovODXElementId, 0xf, true},
    {CZovODXTableRow, "CZovODXTableRow", CZovODXElementId, 0x10, true},

    {CZovODXComparamSpec, "CZovODXComparamSpec", CZovODXCategory, 1, true},
    {CZovODXDiagLayerContainer, "CZovODXDiagLayerContainer", CZovODXCategory, 2, true},

    {CZovODXService, "CZovODXService", CZovODXDiagComm, 1, true},

    {CZovODXBaseVariant, "CZovODXBaseVariant", CZovODXDiagLayer, 1, true},
    {CZovODXEcuSharedData, "CZovODXEcuSharedData", CZovODXDiagLayer, 2, true},
    {CZovODXEcuVariant, "CZovODXEcuVariant", CZovODXDiagLayer, 3, true},
    {CZovODXFunctionalGroup, "CZovODXFunctionalGroup", CZovODXDiagLayer, 4, true},
    {CZovODXProtocol, "CZovODXProtocol", CZovODXDiagLayer, 5, true},

    {CZovODXComplexDop, "CZovODXComplexDop", CZovODXDopBase, 1, false},
    {CZovODXDataObjectProp, "CZovODXDataObjectProp", CZovODXDopBase, 2, true},
    {CZovODXDtcDop, "CZovODXDtcDop", CZovODXDopBase, 3, true},

    {CZovODXPositionableParam, "CZovODXPositionableParam", CZovODXParam, 1, false},

    {CZovODXGlobalNegResponse, "CZovODXGlobalNegResponse", CZovODXResponse, 1, true},
    {CZovODXNegResponse, "CZovODXNegResponse", CZovODXResponse, 2, true},
    {CZovODXPosResponse, "CZovODXPosResponse", CZovODXResponse, 3, true},

    {CZovODXBasicStructure, "CZovODXBasicStructure", CZovODXComplexDop, 1, false},
    {CZovODXEnvDataDesc, "CZovODXEnvDataDesc", CZovODXComplexDop, 2, true},
    {CZovODXField, "CZovODXField", CZovODXComplexDop, 3, false},
    {CZovODXMux, "CZovODXMux", CZovODXComplexDop, 4, true},

    {CZovODXCodedConst, "CZovODXCodedConst", CZovODXPositionableParam, 1, true},
    {CZovODXMatchingRequestParam, "CZovODXMatchingRequestParam", CZovODXPositionableParam, 2, true},
    {CZovODXPhysConst, "CZovODXPhysConst", CZovODXPositionableParam, 3, true},
    {CZovODXReserved, "CZovODXReserved", CZovODXPositionableParam, 4, true},
    {CZovODXValue, "CZovODXValue", CZovODXPositionableParam, 5, true},
    {CZovODXTableKey, "CZovODXTableKey", CZovODXPositionableParam, 6, true},
    {CZovODXTableStruct, "CZovODXTableStruct", CZovODXPositionableParam, 7, true},
    {CZovODXLengthKey, "CZovODXLengthKey", CZovODXPositionableParam, 8, true},

    {CZovODXEnvData, "CZovODXEnvData", CZovODXBasicStructure, 1, true},
    {CZovODXStructure, "CZovODXStructure", CZovODXBasicStructure, 2, true},

    {CZovODXDynamicEndmarkerField, "CZovODXDynamicEndmarkerField", CZovODXField, 1, true},
    {CZovODXDynamicLengthField, "CZovODXDynamicLengthField", CZovODXField, 2, true},
    {CZovODXEndOfPduField, "CZovODXEndOfPduField", CZovODXField, 3, true},
    {CZovODXStaticField, "CZovODXStaticField", CZovODXField, 4, true},

    {CZovODXComparamToValue, "CZovODXComparamToValue", CZovODXValue, 1, true},
};

inline constexpr size_t kClassCount = sizeof(kTable) / sizeof(kTable[0]);

// Row of a class id in the table, or -1.
constexpr int IndexOf(uint32_t id) {
    // Linear search through the rows. It returns the first match, so a duplicate id would hide the
    // later row; IdsAreUnique rules that out.
    for (size_t i = 0; i < kClassCount; ++i)
        if (kTable[i].id == id) return int(i);
    return -1;
}
constexpr bool IsKnown(uint32_t id) { return IndexOf(id) >= 0; }
// An unknown id and a known class that is not created both give false; IsKnown tells them apart.
constexpr bool IsCreatedByResolver(uint32_t id) {
    const int i = IndexOf(id);
    return i >= 0 && kTable[i].created;
}

// Whether an object of class id `id` is of class `baseId` or derived from it through first
// bases: the derivation rule keeps a base's id in the bits below its derived classes' indexes.
// Constant time, for the loaders' casts; the table below is checked to give no false matches.
constexpr bool DerivesFrom(uint32_t id, uint32_t baseId) {
    // The shift that placed the children's indexes is also the width of the part they inherit
    // unchanged.
    const unsigned bits = IndexShift(baseId);
    // Shifting a 32-bit value by 32 is undefined, so a base that wide compares all bits and
    // matches only itself. The longest id in the table has seven digits and gives 28.
    const uint32_t mask = bits >= 32 ? ~uint32_t(0) : (uint32_t(1) << bits) - 1;
    // For 0x350d1 against 0x50d1 the mask is 0xffff and the rest is 0x50d1, so it matches; against
    // 0x40d1 it does not. A class also matches itself. The test for 0 keeps the null id from
    // matching itself. The id is not looked up: the unlisted 0xa1 counts as derived from
    // CZovODXBase, so check IsKnown first where an id may be unknown.
    return baseId != 0 && (id & mask) == baseId;
}

namespace Detail {
// DerivesFrom agrees with the table's first-base chains for every pair of classes.
constexpr bool DerivesFromFollowsTheChains() {
    for (const Entry& e : kTable) {
        // The longest chain now has six entries, for example 0x15180d1, 0x5180d1, 0x180d1, 0x80d1,
        // 0xd1, 0x1. The limit of 16 also ends the walk if bases were entered in a circle.
        uint32_t chain[16] = {};
        size_t length = 0;
        for (uint32_t id = e.id; id != 0 && length < 16;) {
            // Stored before the base is looked up, so the chain includes the class itself, as
            // DerivesFrom does.
            chain[length++] = id;
            const int row = IndexOf(id);
            id = row < 0 ? 0 : kTable[row].base;
        }
        for (const Entry& base : kTable) {
            bool inChain = false;
            for (size_t i = 0; i < length; ++i) inChain = inChain || chain[i] == base.id;
            // Fails in both directions: on a base that DerivesFrom misses and on an unrelated
            // class that it wrongly matches.
            if (DerivesFrom(e.id, base.id) != inChain) return false;
        }
    }
    return true;
}
constexpr bool EveryIdFollowsTheRule() {
    for (const Entry& e : kTable) {
        // For CZovODXCase this is 0xd1 + (1 << 12) = 0x10d1.
        const uint32_t expected = e.base == 0 ? e.index : Derive(e.base, e.index);
        if (e.id != expected) return false;
        // The arithmetic alone would accept a base that has no row, and the chain walk would then
        // stop early.
        if (e.base != 0 && !IsKnown(e.base)) return false;
    }
    return true;
}
constexpr bool IdsAreUnique() {
    for (size_t i = 0; i < kClassCount; ++i)
        for (size_t j = i + 1; j < kClassCount; ++j)
            if (kTable[i].id == kTable[j].id || kTable[i].name == kTable[j].name) return false;
    return true;
}
constexpr size_t CreatedCount() {
    size_t n = 0;
    for (const Entry& e : kTable) n += e.created ? 1 : 0;
    return n;
}
}  // namespace Detail

// Adjust this total with each row added or removed; it catches a row lost or added by accident.
static_assert(kClassCount == 90, "the model has 90 persistent classes");
// Counts flags only, so two opposite changes cancel out and pass.
static_assert(Detail::CreatedCount() == 71, "the resolver creates 71 of them");
static_assert(Detail::EveryIdFollowsTheRule(), "a class id does not follow the derivation rule");
static_assert(Detail::IdsAreUnique(), "class ids and names must be unique");
// Needed besides the rule check, because an id can be derived correctly and still look like a
// descendant of another class, as an index of 0x11 under CZovODXElementId would.
static_assert(Detail::DerivesFromFollowsTheChains(), "DerivesFrom must follow the first-base chains");

}  // namespace ZovODXClassId
