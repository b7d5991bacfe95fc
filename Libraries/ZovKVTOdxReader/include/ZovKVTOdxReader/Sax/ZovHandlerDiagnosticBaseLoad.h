#pragma once
// Load pass with the grammar library of the data-description part of ODX (coded and physical
// types, computation methods, DOPs and constraints, units) and the actions its elements share:
// reading ID and ID-REF, the integer and real text parsers, SHORT-NAME and LONG-NAME, and the
// document categories that no load pass accepts. The passes that derive from
// it enter the library's roots under their own elements and set the root element.

#include "ZovKVTOdxReader/Sax/ZovHandlerOdxLoad.h"

#include "Zov/Pointer/PtrOwn.h"

#include <cstdint>

class CZovODXUnitSpec;

class CZovHandlerDiagnosticBaseLoad : public CZovHandlerOdxLoad {
public:
    CZovHandlerDiagnosticBaseLoad();
    ~CZovHandlerDiagnosticBaseLoad() override;

    // Integer texts: digits only, within the 32-bit range; for signed values also '-', anywhere
    // and any number of times, which makes the value negative. An empty text is 0. Anything else
    // ends the pass with ODX_E_VALIDATION.
    static uint32_t ParseUnsigned(const char16_t* chars, size_t length);
    static int32_t ParseSigned(const char16_t* chars, size_t length);
    // Real numbers never fail, as the C run time reads them: leading white space skipped, the
    // longest decimal prefix (sign, digits, point, exponent), else 0.0; beyond the range of a
    // double the value is infinite.
    static double ParseReal(const char16_t* chars, size_t length);

    // "ID" of the current element object: pooled, stored and numbered; nothing when the current
    // object has no identity, the attribute is missing or there is no ID registry.
    void ReadId(const xercesc::Attributes& attributes);
    // The number of the element named by "ID-REF" (numbered now when not yet seen). A missing
    // attribute or a missing ID registry ends the pass with ODX_E_VALIDATION.
    uint32_t ReadIdRef(const xercesc::Attributes& attributes);

    // Enters SHORT-NAME and LONG-NAME under `element`.
    void AddNameElements(CZovHandlerElement& element);

    // The unit spec read last, until the element that takes it hands it on.
    Zov::Pointer::CPtrOwn<CZovODXUnitSpec> m_ptrUnitSpec;

protected:
    // The grammar library, one position per element. The roots are entered by the subclasses under
    // their own elements: DIAG-CODED-TYPE, BIT-LENGTH, PHYSICAL-TYPE, COMPU-METHOD, LOWER-LIMIT,
    // UPPER-LIMIT, DATA-OBJECT-PROPS, PHYSICAL-DEFAULT-VALUE, DATA-OBJECT-PROP-REF, UNIT-SPEC, the
    // two names and the three refused categories; the others hang below them.
    CZovHandlerElement m_elemShortName;
    CZovHandlerElement m_elemLongName;
    // Coded and physical types.
    CZovHandlerElement m_elemDiagCodedType;
    CZovHandlerElement m_elemStandardLengthType;
    CZovHandlerElement m_elemMinMaxLengthType;
    CZovHandlerElement m_elemLeadingLengthInfoType;
    CZovHandlerElement m_elemParamLengthInfoType;
    CZovHandlerElement m_elemLengthKeyRef;
    CZovHandlerElement m_elemBitLength;
    CZovHandlerElement m_elemBitMask;
    CZovHandlerElement m_elemMinLength;
    CZovHandlerElement m_elemMaxLength;
    CZovHandlerElement m_elemPhysicalType;
    CZovHandlerElement m_elemPrecision;
    // Computation methods and limits.
    CZovHandlerElement m_elemCompuMethod;
    CZovHandlerElement m_elemCompuCategory;
    CZovHandlerElement m_elemCompuInternalToPhys;
    CZovHandlerElement m_elemCompuScales;
    CZovHandlerElement m_elemCompuScale;
    CZovHandlerElement m_elemLowerLimit;
    CZovHandlerElement m_elemUpperLimit;
    CZovHandlerElement m_elemCompuInverseValue;
    CZovHandlerElement m_elemV;
    CZovHandlerElement m_elemCompuConst;
    CZovHandlerElement m_elemVt;
    CZovHandlerElement m_elemCompuRationalCoeffs;
    CZovHandlerElement m_elemCompuNumerator;
    CZovHandlerElement m_elemCompuDenominator;
    CZovHandlerElement m_elemCompuDefaultValue;
    // DOPs, constraints and the small reference elements.
    CZovHandlerElement m_elemDataObjectProps;
    CZovHandlerElement m_elemDataObjectProp;
    CZovHandlerElement m_elemInternalConstr;
    CZovHandlerElement m_elemScaleConstrs;
    CZovHandlerElement m_elemScaleConstr;
    CZovHandlerElement m_elemUnitRef;
    CZovHandlerElement m_elemPhysicalDefaultValue;
    CZovHandlerElement m_elemDataObjectPropRef;
    // Units, unit groups and physical dimensions.
    CZovHandlerElement m_elemUnitSpec;
    CZovHandlerElement m_elemUnitGroups;
    CZovHandlerElement m_elemUnitGroup;
    CZovHandlerElement m_elemGroupCategory;
    CZovHandlerElement m_elemUnitRefs;
    CZovHandlerElement m_elemUnits;
    CZovHandlerElement m_elemUnit;
    CZovHandlerElement m_elemDisplayName;
    CZovHandlerElement m_elemFactorSiToUnit;
    CZovHandlerElement m_elemOffsetSiToUnit;
    CZovHandlerElement m_elemPhysicalDimensionRef;
    CZovHandlerElement m_elemPhysicalDimensions;
    CZovHandlerElement m_elemPhysicalDimension;
    CZovHandlerElement m_elemLengthExp;
    CZovHandlerElement m_elemMassExp;
    CZovHandlerElement m_elemTimeExp;
    CZovHandlerElement m_elemCurrentExp;
    CZovHandlerElement m_elemTemperatureExp;
    CZovHandlerElement m_elemMolarAmountExp;
    CZovHandlerElement m_elemLuminousIntensityExp;
    // Categories no load pass accepts.
    CZovHandlerElement m_elemVehicleInfoSpec;
    CZovHandlerElement m_elemFlash;
    CZovHandlerElement m_elemMultipleEcuJobSpec;

private:
    static void ShortNameText(CZovHandlerXml& handler, const char16_t* text, size_t length);
    static void LongNameText(CZovHandlerXml& handler, const char16_t* text, size_t length);

    // Each wires the callbacks and edges of one area (one source file each); the callbacks are
    // lambdas inside them, so they reach the model's loader setters.
    void BuildCodedTypeGrammar();
    void BuildCompuMethodGrammar();
    void BuildDopGrammar();
    void BuildUnitGrammar();
};
