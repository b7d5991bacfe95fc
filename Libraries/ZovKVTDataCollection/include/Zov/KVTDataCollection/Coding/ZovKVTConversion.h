#pragma once
// Turns a coded value (what travels in the PDU) into its physical value (what the client sees)
// and back, following the computation method of a data object property, and applies the
// property's internal constraint: decoding marks a coded value outside it or in one of its
// invalid ranges with a validity, encoding refuses such a value.
//
// Only the method's internal-to-physical description is read; the inverse direction is
// computed from the same scales. Stateless: create one on the stack for each use. The model
// objects are only read.
//
// Failures are CZovKVTErrorODX: DATA_DATA_MISSING_ODX_COMPONENT for missing parts of the
// method, DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED for what cannot be computed (COMPUCODE,
// TAB-INTP, unknown categories, inverses of higher degree, a divisor of 0),
// KVT_DC_ODX_INVALID_CONFIG_PARAM "Invalid Value" for a refused or unknown value. The target
// may hold a partial result then (a physical value's validity is always set first).

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <cstdint>
#include <string>
#include <vector>

class CZovODXCompuMethod;
class CZovODXInternalConstr;

class CZovKVTConversion {
public:
    CZovKVTConversion() = default;
    virtual ~CZovKVTConversion();

    // Fills physical (value and validity) from coded. The constraint may be null. Answers 0.
    int fn_CodedToPhysical(CZovKVTDataValue& coded, CZovODXCompuMethod* method, CZovKVTDataValue& physical,
                           CZovODXInternalConstr* constraint);

    // The coefficients of a LINEAR method, physical = (n1 * coded + n0) / d0, read out of the
    // model once for a method that converts value after value.
    struct LinearCoefficients {
        double n0 = 0.0;
        double n1 = 0.0;
        double d0 = 1.0;
    };
    // The coefficients fn_CodedToPhysical computes with when the method is LINEAR and complete;
    // false for every other method (which fn_CodedToPhysical converts, or refuses).
    static bool fn_GetLinearCoefficients(const CZovODXCompuMethod* method, LinearCoefficients& f);
    // fn_CodedToPhysical of the LINEAR method whose coefficients these are.
    int fn_CodedToPhysicalLinear(CZovKVTDataValue& coded, const LinearCoefficients& f, CZovKVTDataValue& physical,
                                 CZovODXInternalConstr* constraint);
    // The scales of a TEXTTABLE method, read out of the model once for a method that converts
    // value after value: each scale's limits (a closed lower limit alone already made the single
    // point it stands for) and text, and the default text if the method has one.
    struct TextTableScale {
        bool hasLower = false;
        bool hasUpper = false;
        int32_t lowerType = 0;  // enumIntervalType
        int32_t upperType = 0;
        double lower = 0.0;
        double upper = 0.0;
        std::u16string text;
    };
    struct TextTable {
        std::vector<TextTableScale> scales;
        bool hasDefault = false;
        std::u16string defaultText;
    };
    // The scales fn_CodedToPhysical reads when the method is a TEXTTABLE whose every scale has a
    // text; false for every other method (which fn_CodedToPhysical converts, or refuses).
    static bool fn_GetTextTable(const CZovODXCompuMethod* method, TextTable& table);
    // The text fn_CodedToPhysical gives the coded value under that method, or null where it
    // leaves the physical value as it was.
    static const std::u16string* fn_TextOf(const TextTable& table, double coded);
    // Fills coded from physical. The constraint may be null. Answers 0.
    int fn_PhysicalToCoded(CZovKVTDataValue& physical, CZovODXCompuMethod* method, CZovKVTDataValue& coded,
                           CZovODXInternalConstr* constraint);

    // Validity of a coded value under a constraint: 0 VALID without one, else the first
    // finding of NOT-VALID (outside the limits) or of a scale constraint that contains it.
    static int fn_GetValidity(double coded, const CZovODXInternalConstr* constraint);
    // Whether encoding may produce this coded value under the constraint.
    static bool fn_IsAccepted(double coded, const CZovODXInternalConstr* constraint);
};
