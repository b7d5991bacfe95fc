#pragma once
// What the layout of one parameter takes from the ODX model alone, whatever PDU and data tree it
// is laid out in: the parameter's description, the coding parts of its DOP and, for a coded type
// whose length is fixed (STANDARD-LENGTH), the resolved coded type. Positions, dynamic lengths
// and value texts stay with each layout (CZovKVTParam).
//
// fn_OdxParamPlan keeps the plan of a model parameter with the parameter, so that each one is
// computed once per model generation instead of for every coded value; loading an ECU variant
// into the model makes every kept plan stale.

#include <Zov/KVTDataCollection/Coding/ZovKVTConversion.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTDiagCodedType.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTDopBase.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParamSource.h>

#include <memory>
#include <optional>

class CZovODXDiagLayer;
class CZovODXParam;

class CZovKVTParamPlan {
public:
    explicit CZovKVTParamPlan(CZovKVTParamSource source);

    const CZovKVTParamSource& Source() const { return m_source; }
    // The coding parts of the DOP the layout reads (empty for kinds without one).
    const CZovKVTDopBase& Dop() const { return m_dop; }
    // The coded type the layout resolves: the parameter's own (CODED-CONST, RESERVED) or its
    // DOP's; null when there is none.
    const CZovODXDiagCodedType* CodedType() const { return m_codedType; }
    // The coded type resolved once, when nothing of the PDU or the value changes it; else null.
    const CZovKVTDiagCodedType* FixedCodedType() const { return m_fixed ? &*m_fixed : nullptr; }
    // The coefficients of the DOP's computation method when it is LINEAR; else null.
    const CZovKVTConversion::LinearCoefficients* Linear() const { return m_linear ? &*m_linear : nullptr; }
    // The scales of the DOP's computation method when it is a TEXTTABLE with a text in every
    // scale; else null.
    const CZovKVTConversion::TextTable* TextTable() const { return m_textTable ? &*m_textTable : nullptr; }

    // A VALUE or CODED-CONST whose coded value is a plain number (unsigned, or two's complement) of 1 to 32 bits
    // of a fixed coded type, starting inside its first byte: the bulk of most responses. The
    // packer decodes it straight from the PDU with what is kept here instead of a layout
    // object. Null for every other parameter.
    struct PlainNumber {
        uint32_t bitLength = 0;
        uint32_t bitPosition = 0;        // with the DOP's number-of-items bit position
        uint32_t itemsBytePosition = 0;  // the DOP's number-of-items byte position
        uint32_t byteLength = 0;         // bytes the value spans
        int32_t dataType = -1;           // DATATYPE_A_UINT32 or DATATYPE_A_INT32
        bool highLow = true;
        // How the physical value follows from the number without the conversion's value
        // objects: IDENTICAL into the same number class, the LINEAR coefficients (Linear())
        // into FLOAT64, or the TEXTTABLE scales (TextTable()) into a Unicode string; each only
        // without an internal constraint (every value is valid). Taken from the DOP when the
        // plan is made, as the coefficients and scales are.
        enum class Direct : uint8_t { None, Identical, Linear, TextTable };
        Direct direct = Direct::None;
    };
    const PlainNumber* Plain() const { return m_plain ? &*m_plain : nullptr; }

    // A CODED-CONST that is a plain number encodes to the same bits every time: the bits as the
    // packer writes them (masked), the text of its coded value and the value a decoded one must
    // equal, made with the plan. Null for every other parameter, and where encoding the constant
    // fails (each use reports it then).
    struct CodedConstBits {
        KVTByteArray bits;
        std::u16string text;
        std::shared_ptr<const CZovKVTDataValue> value;
    };
    const CodedConstBits* KeptCodedConst() const { return m_codedConst ? &*m_codedConst : nullptr; }

private:
    CZovKVTParamSource m_source;
    CZovKVTDopBase m_dop;
    const CZovODXDiagCodedType* m_codedType = nullptr;
    std::optional<CZovKVTDiagCodedType> m_fixed;
    std::optional<CZovKVTConversion::LinearCoefficients> m_linear;
    std::optional<CZovKVTConversion::TextTable> m_textTable;
    std::optional<PlainNumber> m_plain;
    std::optional<CodedConstBits> m_codedConst;
};

// The plan of a model parameter: kept with the parameter while the model generation lasts, or
// made for this use alone (a parameter whose DOP another diag layer resolves by short name, a
// parameter class derived outside the model).
class CZovKVTOdxParamPlan {
public:
    CZovKVTOdxParamPlan(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param);
    CZovKVTOdxParamPlan(const CZovKVTOdxParamPlan&) = delete;
    CZovKVTOdxParamPlan& operator=(const CZovKVTOdxParamPlan&) = delete;
    ~CZovKVTOdxParamPlan();

    const CZovKVTParamPlan& Get() const { return *m_plan; }

private:
    struct Kept;
    const CZovKVTParamPlan* m_plan = nullptr;
    std::unique_ptr<Kept> m_own;
};
