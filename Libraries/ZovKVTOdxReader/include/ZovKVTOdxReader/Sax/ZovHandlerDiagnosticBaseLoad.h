#pragma once
// Load pass with the grammar library of the data-description part of ODX and the actions its
// elements share: reading ID and ID-REF, the integer and real text parsers, SHORT-NAME and
// LONG-NAME, and the document categories that no load pass accepts. The passes that derive from
// it enter the library's roots under their own elements and set the root element.

#include "ZovKVTOdxReader/Sax/ZovHandlerOdxLoad.h"

#include "Zov/Pointer/PtrOwn.h"

#include <cstdint>

class CZovODXUnitSpec;

class CZovHandlerDiagnosticBaseLoad : public CZovHandlerOdxLoad {
public:
    CZovHandlerDiagnosticBaseLoad();
    ~CZovHandlerDiagnosticBaseLoad() override;

    // Integer texts are strict: digits only (an optional leading '-' for signed values), within
    // the 32-bit range; an empty text is 0. Anything else ends the pass with ODX_E_VALIDATION.
    static uint32_t ParseUnsigned(const char16_t* chars, size_t length);
    static int32_t ParseSigned(const char16_t* chars, size_t length);
    // Real numbers never fail: leading blanks skipped, the longest numeric prefix, else 0.0.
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
    // Roots of the library that the subclasses enter under their own elements.
    CZovHandlerElement m_elemShortName;
    CZovHandlerElement m_elemLongName;
    CZovHandlerElement m_elemVehicleInfoSpec;
    CZovHandlerElement m_elemFlash;
    CZovHandlerElement m_elemMultipleEcuJobSpec;

private:
    static void ShortNameText(CZovHandlerXml& handler, const char16_t* text, size_t length);
    static void LongNameText(CZovHandlerXml& handler, const char16_t* text, size_t length);
};
