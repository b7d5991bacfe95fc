#pragma once
// Codes the value of one simple parameter: decodes its coded value out of a received PDU into
// a coded (internal) and a physical value, encodes a physical or coded value text into the
// request PDU, or writes its fixed value and a mask into the expected-response pattern by
// which responses are recognised. Position, length and coding come from the parameter layout.
// One object per parameter and operation; the parameter coders read the values afterwards.
//
// Byte order: the bit primitives see a value's bytes high byte first. The span is reversed
// first for a low-high value and for strings (and, when decoding, for a byte field of dynamic
// length); a UCS-2 string in high-low order then has the bytes of every pair swapped. So
// strings travel character by character in PDU order, numbers high or low byte first as
// their coded type says.
//
// Failures: a value that does not lie inside the received PDU is the result
// DATA_RUNTIME_PDU_SMALL of fn_ExtractValue, not an exception. Everything else raises a
// CZovKVTError: DATA_DATA_TYP_NOT_SUPPORTED for data types the values cannot hold,
// DATA_SYSTEM_ERROR for missing value objects, DATA_DATA_MISSING_ODX_COMPONENT
// "Missing Physical Value" / "Missing Coded Const" for an empty text to encode,
// DATA_DATA_SIZE when an encoded value would end beyond the largest PDU (16 MiB); errors of the
// layout, the values and the conversion pass through. The PDU keeps what was written before.

#include <Zov/KVTDataCollection/Coding/ZovKVTParamSource.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <cstddef>
#include <string>

class CZovKVTDataBase;
class CZovKVTDataParameter;
class CZovKVTParam;
class CZovKVTParamPlan;
class CZovKVTPdu;
class CZovODXCompuMethod;
class CZovODXDiagLayer;
class CZovODXInternalConstr;
class CZovODXParam;
class CZovODXUnit;

class CZovKVTPackExtractPDU {
public:
    CZovKVTPackExtractPDU();
    CZovKVTPackExtractPDU(const CZovKVTPackExtractPDU&) = delete;
    CZovKVTPackExtractPDU& operator=(const CZovKVTPackExtractPDU&) = delete;
    virtual ~CZovKVTPackExtractPDU();

    // Decodes the parameter out of pdu (node: its data-tree node). With textTableMapping and a
    // TEXTTABLE method, *mappingMade tells that the coded value's text is in *mappingText.
    // Answers 0, or DATA_RUNTIME_PDU_SMALL when the value does not lie inside the PDU (then no
    // value is made).
    int fn_ExtractValue(const CZovKVTParamSource& param, const KVTByteArray& pdu, CZovKVTDataBase* node,
                        bool textTableMapping, bool* mappingMade, std::u16string* mappingText);
    // Encodes the node's value text (or the parameter's fixed text) into the request PDU; the
    // value's bits are ORed into what the PDU holds. Answers 0.
    int fn_PackValue(const CZovKVTParamSource& param, CZovKVTPdu& pdu, CZovKVTDataBase* node);
    // Writes the parameter's fixed value into the pattern and sets its bits in the mask. A
    // parameter of dynamic length sets *stop: the pattern ends before it. Answers 0.
    int fn_PackExpectedValue(const CZovKVTParamSource& param, KVTByteArray& pattern, KVTByteArray& mask,
                             CZovKVTDataBase* node, bool* stop);

    // The same three from what the parameter's plan already took from the model.
    int fn_ExtractValue(const CZovKVTParamPlan& plan, const KVTByteArray& pdu, CZovKVTDataBase* node,
                        bool textTableMapping, bool* mappingMade, std::u16string* mappingText);
    int fn_PackValue(const CZovKVTParamPlan& plan, CZovKVTPdu& pdu, CZovKVTDataBase* node);
    // fn_PackValue and fn_SetInternalText of a CODED-CONST whose bits the plan keeps
    // (KeptCodedConst), without value objects; false, with nothing done, for any other plan.
    bool fn_PackKeptCodedConst(const CZovKVTParamPlan& plan, CZovKVTPdu& pdu, CZovKVTDataParameter* node);
    int fn_PackExpectedValue(const CZovKVTParamPlan& plan, KVTByteArray& pattern, KVTByteArray& mask,
                             CZovKVTDataBase* node, bool* stop);

    // The same three for a parameter of the ODX model; diagLayer resolves DOPs given by short name.
    int fn_ExtractValue(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param, const KVTByteArray& pdu,
                        CZovKVTDataBase* node, bool textTableMapping, bool* mappingMade, std::u16string* mappingText);
    int fn_PackValue(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param, CZovKVTPdu& pdu,
                     CZovKVTDataBase* node);
    int fn_PackExpectedValue(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param, KVTByteArray& pattern,
                             KVTByteArray& mask, CZovKVTDataBase* node, bool* stop);

    // Whether the internal (physical) value equals the value the text denotes; false without
    // a value. ASCII and UTF-8 strings raise DATA_DATA_TYP_NOT_SUPPORTED.
    bool fn_CompareInternalValue(const std::u16string& text) const;
    // Whether the internal value equals a value of its class (false without an internal value).
    bool fn_InternalValueEquals(const CZovKVTDataValue& value) const;
    bool fn_ComparePhysicalValue(const std::u16string& text) const;

    // Value factories; each replaces the value held before.
    void fn_CreateInternalValueFromBits(const KVTByteArray& bits, int dataType, int encoding);
    void fn_CreateInternalValue(int dataType);
    void fn_CreatePhysicalValue(int dataType);

    // The node's value text becomes the physical (internal) value's text, or empty without
    // one; nothing when node is null.
    void fn_SetPhysicalText(CZovKVTDataParameter* node) const;
    void fn_SetInternalText(CZovKVTDataParameter* node) const;
    // The unit's display name, or an empty text without a unit.
    const std::u16string& fn_GetUnitDisplayName() const;

    CZovKVTDataValue* fn_GetInternalValue() const { return m_internal.value; }
    CZovKVTDataValue* fn_GetPhysicalValue() const { return m_physical.value; }
    CZovODXUnit* fn_GetUnit() const { return m_pUnit; }

    // Room for one value of any class (checked where the values are made).
    static constexpr size_t kValueBytes = 64;

private:
    // The values live in buffers of the packer itself: one packer codes one parameter, and a
    // heap allocation per value was a large part of decoding a response. A new value is made
    // in a buffer neither value uses, so the one it replaces stays whole until it is complete.
    struct alignas(16) ValueBuffer {
        unsigned char bytes[kValueBytes];
    };
    struct Slot {
        CZovKVTDataValue* value = nullptr;
        int buffer = -1;
    };
    // The steps of fn_ExtractValue: the internal value read through the bit primitives (0 or
    // DATA_RUNTIME_PDU_SMALL), or made from a number already read out of the PDU; then the
    // physical value converted from it.
    int DecodeThroughBits(const CZovKVTParam& layout, const KVTByteArray& pdu);
    void CreateInternalNumber(uint64_t number, uint32_t bitLength, int dataType);
    // What the conversion to the physical value reads of a layout (or of a plan).
    struct ConversionParts {
        int codedDataType;
        CZovODXCompuMethod* method;
        int physicalDataType;
        CZovODXInternalConstr* internalConstr;
        CZovODXUnit* unit;
    };
    int Convert(const ConversionParts& parts, const CZovKVTParamPlan& plan, bool textTableMapping, bool* mappingMade,
                std::u16string* mappingText);
    // fn_ExtractValue of a plan's plain number, without a layout object.
    int ExtractPlainNumber(const CZovKVTParamPlan& plan, const KVTByteArray& pdu, CZovKVTDataBase* node,
                           bool textTableMapping, bool* mappingMade, std::u16string* mappingText);
    // Makes a value of the data type's class in a free buffer; internal values may be ASCII
    // strings, physical ones not. A refused type raises DATA_DATA_TYP_NOT_SUPPORTED.
    Slot MakeValue(int dataType, bool internal);
    // Destroys what the slot holds and takes over made.
    static void Replace(Slot& slot, const Slot& made);
    static void Destroy(Slot& slot);

    ValueBuffer m_buffers[3];
    Slot m_internal;
    Slot m_physical;
    CZovODXUnit* m_pUnit = nullptr;
};
