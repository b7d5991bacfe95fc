#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>

#include "Coding/ZovKVTHotPath.h"
#include "Coding/ZovKVTPduArithmetic.h"
#include "Coding/ZovKVTPlainNumber.h"

#include <Zov/J2534/PassThruCodes.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTConversion.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTDiagCodedType.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParamPlan.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParam.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPduPrimitives.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataAsciiString.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataByteField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUnicodeString.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h>
#include <ZovKVTOdxReader/ZovODXMinMaxLengthType.h>
#include <ZovKVTOdxReader/ZovODXParamLengthInfoType.h>
#include <ZovKVTOdxReader/ZovODXPhysicalType.h>
#include <ZovKVTOdxReader/ZovODXStandardLengthType.h>
#include <ZovKVTOdxReader/ZovODXUnit.h>


#include <new>
#include <utility>

using KVTPduArithmetic::ByteSpan;

namespace {

// The largest request or pattern this engine builds. Bit lengths and positions may come from a
// client's LENGTH-KEY value or the database; a value that would end further out is refused
// before its bits or bytes are allocated.
constexpr uint64_t kPackLargestPduEnd = Zov::J2534::Pieces::kLargestRequest;

bool IsString(int dataType) {
    return dataType == DATATYPE_A_ASCIISTRING || dataType == DATATYPE_A_UTF8STRING ||
           dataType == DATATYPE_A_UNICODE2STRING;
}

// Brings the bytes of a value's span from PDU order into the high-byte-first order of the bit
// primitives; applied a second time it restores PDU order.
template <class Layout>
void ApplyByteOrder(KVTByteArray& bytes, const Layout& layout) {
    const int dataType = layout.fn_GetCodedDataType();
    const bool highLow = layout.fn_IsHighLowByteOrder();
    bool reverse = !highLow || dataType == DATATYPE_A_ASCIISTRING || dataType == DATATYPE_A_UNICODE2STRING;
    // A byte field of dynamic length travels in PDU order both ways, so a value read from an
    // answer goes out unchanged when it is sent back.
    if (dataType == DATATYPE_A_BYTEFIELD && layout.fn_IsDynamicLength()) reverse = true;
    if (reverse) fn_ChangeByteOrder(bytes, false);
    if (dataType == DATATYPE_A_UNICODE2STRING && highLow) fn_ChangeByteOrder(bytes, true);
}

// The bytes of the span (bitLength, bitPosition) at bytePosition of a received PDU; false when
// the span does not lie entirely inside it. Counted in 64 bits, so no length taken from the
// PDU can wrap a check.
bool ExtractReceivedSpan(const KVTByteArray& pdu, uint32_t bitLength, uint32_t bytePosition, uint32_t bitPosition,
                         KVTByteArray& out) {
    out.clear();
    if (uint64_t(bitLength) + bitPosition > UINT32_MAX) return false;
    if (uint64_t(bytePosition) + ByteSpan(bitLength, bitPosition) > pdu.size()) return false;
    return fn_ExtractBytes(pdu, bitLength, bytePosition, bitPosition, out) == 0;
}

// A coded number of at most 32 bits that starts inside its first byte: read straight out of
// the received PDU as the byte-order, bit-unpacking and masking steps would give it. Answers
// false, with nothing read, for every other value.
bool ReadSmallNumber(const KVTByteArray& pdu, const CZovKVTParam& layout, uint64_t& number) {
    return KVTPlainNumber::ReadBits(pdu, layout.fn_GetBytePosition(), layout.fn_GetBitLength(),
                                    layout.fn_GetBitPosition(), layout.fn_IsHighLowByteOrder(), layout.fn_GetBitMask(),
                                    number);
}

// The bytes and bits of the value being decoded or encoded, kept per thread: every coded
// parameter needs them, and nothing that runs while they are in use codes another value.
// Whatever an unusually long value made them hold is given back afterwards.
class CodingScratch {
public:
    CodingScratch() : m_buffers(Buffers()) {}
    CodingScratch(const CodingScratch&) = delete;
    CodingScratch& operator=(const CodingScratch&) = delete;
    ~CodingScratch() {
        Trim(m_buffers.bytes);
        Trim(m_buffers.bits);
    }
    KVTByteArray& Bytes() { return m_buffers.bytes; }
    KVTByteArray& Bits() { return m_buffers.bits; }

private:
    struct Pair {
        KVTByteArray bytes;
        KVTByteArray bits;
    };
    // Looked up once per use: in a shared library each look-up of a thread_local is a call into
    // the dynamic linker, which the compiler would repeat at every access through the reference;
    // the empty asm makes the address a value it has to keep.
    static Pair& Buffers() {
        thread_local Pair buffers;
        Pair* kept = &buffers;
        asm("" : "+r"(kept));
        return *kept;
    }
    static void Trim(KVTByteArray& buffer) {
        constexpr size_t kKept = 4096;
        if (buffer.capacity() > kKept) KVTByteArray().swap(buffer);
    }
    Pair& m_buffers;
};

// The end of a value written at bytePosition; an end beyond the largest PDU is refused.
uint32_t CheckedEnd(uint64_t bytePosition, uint64_t byteCount) {
    const uint64_t end = bytePosition + byteCount;
    if (end > kPackLargestPduEnd) throw CZovKVTErrorRuntime(DATA_DATA_SIZE, u"Data size above maximum length.");
    return uint32_t(end);
}

// The bytes of a span of a PDU being built, as they stand; zero where the PDU is still shorter.
KVTByteArray SpanOfBuiltPdu(const KVTByteArray& pdu, uint32_t bytePosition, uint32_t span) {
    KVTByteArray bytes(span, 0);
    for (uint32_t k = 0; k < span && uint64_t(bytePosition) + k < pdu.size(); ++k) bytes[k] = pdu[bytePosition + k];
    return bytes;
}

bool IsCodedNumber(int dataType) {
    return dataType == DATATYPE_A_UINT32 || dataType == DATATYPE_A_INT32 || dataType == DATATYPE_A_FLOAT32 ||
           dataType == DATATYPE_A_FLOAT64;
}

// WriteBits for a number, whose bytes ApplyByteOrder only reverses (low byte first) or leaves:
// the bits are ORed into the PDU where they land after the second reordering, without a copy
// of the span.
ZOV_KVT_HOT_PATH
void WriteNumberBits(const KVTByteArray& bits, uint32_t bitPosition, uint32_t bytePosition, uint32_t span,
                     bool highLow, KVTByteArray& pdu) {
    if (uint64_t(bytePosition) + span > pdu.size()) pdu.resize(size_t(bytePosition) + span, 0);
    if (bits.empty() || span == 0) return;
    // As fn_PackBits walks the span: from bit bitPosition of its last byte towards the first.
    uint32_t i = span - 1;
    uint32_t p = bitPosition;
    for (uint8_t bit : bits) {
        if (p >= 8) break;
        if (bit) pdu[bytePosition + (highLow ? i : span - 1 - i)] |= uint8_t(1u << p);
        if (++p == 8 && i > 0) {
            --i;
            p = 0;
        }
    }
}

// ORs the bits into the value's span of a PDU being built: in PDU order, at the layout's place.
template <class Layout>
void WriteBits(const KVTByteArray& bits, const Layout& layout, uint32_t bitLength, KVTByteArray& pdu) {
    const uint32_t bytePosition = layout.fn_GetBytePosition();
    const uint32_t span = uint32_t(ByteSpan(bitLength, layout.fn_GetBitPosition()));
    if (IsCodedNumber(layout.fn_GetCodedDataType())) {
        WriteNumberBits(bits, layout.fn_GetBitPosition(), bytePosition, span, layout.fn_IsHighLowByteOrder(), pdu);
        return;
    }
    KVTByteArray bytes = SpanOfBuiltPdu(pdu, bytePosition, span);
    ApplyByteOrder(bytes, layout);
    fn_PackBits(bits, layout.fn_GetBitPosition(), bytes);
    ApplyByteOrder(bytes, layout);
    fn_InsertBytes(bytes, bytePosition, pdu);
}

// The coded type as the class T, or null. Told by the class id where that names one of the
// model's coded types (a run-time cast across the libraries costs more than the coding of a
// value); a type derived outside the model has an id of its own and is told by its type.
template <class T>
const T* CodedTypeAs(const CZovODXDiagCodedType* codedType) {
    if (!codedType) return nullptr;
    const uint32_t classId = codedType->GetClassId();
    if (classId == T::CLASS_ID) return static_cast<const T*>(codedType);
    switch (classId) {
        case CZovODXStandardLengthType::CLASS_ID:
        case CZovODXLeadingLengthInfoType::CLASS_ID:
        case CZovODXMinMaxLengthType::CLASS_ID:
        case CZovODXParamLengthInfoType::CLASS_ID: return nullptr;
        default: return dynamic_cast<const T*>(codedType);
    }
}

// Whether an empty value text may be encoded: only an identical string, or a value whose
// coded type allows an empty value.
template <class Layout>
bool MayEncodeEmptyText(const Layout& layout, const CZovKVTDataValue& internal) {
    if (layout.fn_GetCompuMethod()->GetCategory() != COMPU_IDENTICAL) return false;
    if (IsString(internal.fn_GetDataType())) return true;
    const CZovODXDiagCodedType* codedType = layout.fn_GetDiagCodedType();
    if (auto* standard = CodedTypeAs<CZovODXStandardLengthType>(codedType)) return standard->GetBitLength() == 0;
    if (CodedTypeAs<CZovODXLeadingLengthInfoType>(codedType)) return true;
    if (auto* minMax = CodedTypeAs<CZovODXMinMaxLengthType>(codedType)) return minMax->GetMinLength() == 0;
    return false;
}

// Makes the value class of a data type in a buffer of CZovKVTPackExtractPDU::kValueBytes;
// ASCII strings only as internal (coded) values.
template <class Value>
CZovKVTDataValue* Construct(void* buffer) {
    static_assert(sizeof(Value) <= CZovKVTPackExtractPDU::kValueBytes && alignof(Value) <= 16,
                  "a value must fit the packer's value buffers");
    return new (buffer) Value();
}

CZovKVTDataValue* ConstructValue(void* buffer, int dataType, bool internal) {
    switch (dataType) {
        case DATATYPE_A_INT32: return Construct<CZovKVTDataInt32>(buffer);
        case DATATYPE_A_UINT32: return Construct<CZovKVTDataUInt32>(buffer);
        case DATATYPE_A_FLOAT32: return Construct<CZovKVTDataFloat32>(buffer);
        case DATATYPE_A_FLOAT64: return Construct<CZovKVTDataFloat64>(buffer);
        case DATATYPE_A_ASCIISTRING:
            if (internal) return Construct<CZovKVTDataAsciiString>(buffer);
            break;
        case DATATYPE_A_UNICODE2STRING: return Construct<CZovKVTDataUnicodeString>(buffer);
        case DATATYPE_A_BYTEFIELD: return Construct<CZovKVTDataByteField>(buffer);
        default: break;
    }
    throw CZovKVTErrorODX(DATA_DATA_TYP_NOT_SUPPORTED, u"");
}

// A value of the physical data type on the stack, for comparing a text with a decoded value.
class LocalValue {
public:
    explicit LocalValue(int dataType) : m_value(ConstructValue(m_buffer, dataType, false)) {}
    LocalValue(const LocalValue&) = delete;
    LocalValue& operator=(const LocalValue&) = delete;
    ~LocalValue() { m_value->~CZovKVTDataValue(); }
    CZovKVTDataValue& operator*() const { return *m_value; }
    CZovKVTDataValue* operator->() const { return m_value; }

private:
    alignas(16) unsigned char m_buffer[CZovKVTPackExtractPDU::kValueBytes];
    CZovKVTDataValue* m_value;
};

bool CompareValue(const CZovKVTDataValue* value, const std::u16string& text, const char16_t* what) {
    if (!value) return false;
    switch (value->fn_GetDataType()) {
        case DATATYPE_A_INT32:
        case DATATYPE_A_UINT32:
        case DATATYPE_A_FLOAT32:
        case DATATYPE_A_FLOAT64:
        case DATATYPE_A_UNICODE2STRING:
        case DATATYPE_A_BYTEFIELD: {
            const LocalValue other(value->fn_GetDataType());
            other->fn_SetValueFromString(text);
            return value->fn_IsEqual(*other);
        }
        default: throw CZovKVTErrorODX(DATA_DATA_TYP_NOT_SUPPORTED, what);
    }
}

void SetParameterText(CZovKVTDataParameter* node, const CZovKVTDataValue* value) {
    if (!node) return;
    std::u16string text;
    if (value) value->fn_FormatValue(text);
    node->fn_SetValue(std::move(text));
}

}  // namespace

CZovKVTPackExtractPDU::CZovKVTPackExtractPDU() = default;

CZovKVTPackExtractPDU::~CZovKVTPackExtractPDU() {
    Destroy(m_internal);
    Destroy(m_physical);
}

CZovKVTPackExtractPDU::Slot CZovKVTPackExtractPDU::MakeValue(int dataType, bool internal) {
    int free = 0;
    while (free == m_internal.buffer || free == m_physical.buffer) ++free;
    return Slot{ConstructValue(m_buffers[free].bytes, dataType, internal), free};
}

void CZovKVTPackExtractPDU::Destroy(Slot& slot) {
    if (slot.value) slot.value->~CZovKVTDataValue();
    slot = Slot{};
}

void CZovKVTPackExtractPDU::Replace(Slot& slot, const Slot& made) {
    Destroy(slot);
    slot = made;
}

void CZovKVTPackExtractPDU::fn_CreateInternalValueFromBits(const KVTByteArray& bits, int dataType, int encoding) {
    Slot made = MakeValue(dataType, true);
    try {
        // Floats take the bits as their bit pattern; the encoding does not apply to them.
        if (dataType == DATATYPE_A_FLOAT32)
            static_cast<CZovKVTDataFloat32*>(made.value)->fn_SetRawBits(bits);
        else if (dataType == DATATYPE_A_FLOAT64)
            static_cast<CZovKVTDataFloat64*>(made.value)->fn_SetRawBits(bits);
        else
            made.value->fn_Decode(bits, encoding);
    } catch (...) {
        Destroy(made);
        throw;
    }
    Replace(m_internal, made);
}

void CZovKVTPackExtractPDU::CreateInternalNumber(uint64_t number, uint32_t bitLength, int dataType) {
    Slot made = MakeValue(dataType, true);
    if (dataType == DATATYPE_A_INT32) {
        made.value->fn_SetSigned(KVTPlainNumber::Signed(number, bitLength));
    } else {
        made.value->fn_SetUnsigned(uint32_t(number));
    }
    Replace(m_internal, made);
}

void CZovKVTPackExtractPDU::fn_CreateInternalValue(int dataType) { Replace(m_internal, MakeValue(dataType, true)); }

void CZovKVTPackExtractPDU::fn_CreatePhysicalValue(int dataType) {
    // A physical value is never an ASCII or UTF-8 string.
    Replace(m_physical, MakeValue(dataType, false));
}

int CZovKVTPackExtractPDU::fn_ExtractValue(const CZovKVTParamSource& param, const KVTByteArray& pdu,
                                           CZovKVTDataBase* node, bool textTableMapping, bool* mappingMade,
                                           std::u16string* mappingText) {
    return fn_ExtractValue(CZovKVTParamPlan(param), pdu, node, textTableMapping, mappingMade, mappingText);
}

int CZovKVTPackExtractPDU::fn_ExtractValue(const CZovKVTParamPlan& plan, const KVTByteArray& pdu,
                                           CZovKVTDataBase* node, bool textTableMapping, bool* mappingMade,
                                           std::u16string* mappingText) {
    m_pUnit = nullptr;
    if (plan.Plain()) return ExtractPlainNumber(plan, pdu, node, textTableMapping, mappingMade, mappingText);
    const CZovKVTParam layout(plan, pdu, node, KVT_CODING_DECODE);
    if (textTableMapping && mappingMade) *mappingMade = false;

    // Plain unsigned and two's complement numbers, the bulk of most responses, skip the bit array.
    const int codedType = layout.fn_GetCodedDataType();
    const bool plainNumber = (codedType == DATATYPE_A_UINT32 && layout.fn_GetEncoding() == ENCODING_NONE) ||
                             (codedType == DATATYPE_A_INT32 && layout.fn_GetEncoding() == ENCODING_2C);
    uint64_t number = 0;
    if (plainNumber && ReadSmallNumber(pdu, layout, number))
        CreateInternalNumber(number, layout.fn_GetBitLength(), codedType);
    else if (const int result = DecodeThroughBits(layout, pdu))
        return result;
    const ConversionParts parts{codedType, layout.fn_GetCompuMethod(), layout.fn_GetPhysicalDataType(),
                                layout.fn_GetInternalConstr(), layout.fn_GetUnit()};
    return Convert(parts, plan, textTableMapping, mappingMade, mappingText);
}

// As the layout object lays a VALUE out (a fixed coded type: no length prefix, no terminator)
// and as the general path reads and converts a small number.
int CZovKVTPackExtractPDU::ExtractPlainNumber(const CZovKVTParamPlan& plan, const KVTByteArray& pdu,
                                              CZovKVTDataBase* node, bool textTableMapping, bool* mappingMade,
                                              std::u16string* mappingText) {
    const CZovKVTParamPlan::PlainNumber& plain = *plan.Plain();
    uint64_t number = 0;
    const int read = KVTPlainNumber::Read(plan, pdu, node, number);
    if (textTableMapping && mappingMade) *mappingMade = false;
    if (read) return read;
    CreateInternalNumber(number, plain.bitLength, plain.dataType);
    const CZovKVTDopBase& dop = plan.Dop();
    const ConversionParts parts{plain.dataType, dop.m_pCompuMethod,
                                dop.m_pPhysicalType ? int(dop.m_pPhysicalType->GetBaseDataType()) : -1,
                                dop.m_pInternalConstr, dop.m_pUnit};
    return Convert(parts, plan, textTableMapping, mappingMade, mappingText);
}

int CZovKVTPackExtractPDU::DecodeThroughBits(const CZovKVTParam& layout, const KVTByteArray& pdu) {
    CodingScratch scratch;
    KVTByteArray& bytes = scratch.Bytes();
    if (!ExtractReceivedSpan(pdu, layout.fn_GetBitLength(), layout.fn_GetBytePosition(), layout.fn_GetBitPosition(),
                             bytes))
        return int(DATA_RUNTIME_PDU_SMALL);
    ApplyByteOrder(bytes, layout);
    KVTByteArray& bits = scratch.Bits();
    bits.clear();
    if (layout.fn_GetBitLength() > 0)
        fn_UnpackBits(bytes, layout.fn_GetBitPosition(), layout.fn_GetBitLength(), bits, layout.fn_GetBitMask());

    if (layout.fn_GetCodedDataType() == -1) return 0;
    // A signed value takes its sign from its own top bit, not from the padding up to a byte.
    if (layout.fn_GetCodedDataType() == DATATYPE_A_INT32 && bits.size() > layout.fn_GetBitLength())
        bits.resize(layout.fn_GetBitLength());
    fn_CreateInternalValueFromBits(bits, layout.fn_GetCodedDataType(), layout.fn_GetEncoding());
    return 0;
}

int CZovKVTPackExtractPDU::Convert(const ConversionParts& parts, const CZovKVTParamPlan& plan, bool textTableMapping,
                                   bool* mappingMade, std::u16string* mappingText) {
    if (parts.codedDataType == -1) return 0;
    CZovODXCompuMethod* method = parts.method;
    if (!method) return 0;

    if (textTableMapping && mappingMade && mappingText && method->GetCategory() == COMPU_TEXTTABLE) {
        *mappingMade = true;
        m_internal.value->fn_FormatValue(*mappingText);
    }
    fn_CreatePhysicalValue(parts.physicalDataType);
    if (!m_internal.value || !m_physical.value) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
    // A LINEAR method's coefficients were read when the plan was made.
    const CZovKVTConversion::LinearCoefficients* linear =
        method == plan.Dop().m_pCompuMethod ? plan.Linear() : nullptr;
    if (linear)
        CZovKVTConversion().fn_CodedToPhysicalLinear(*m_internal.value, *linear, *m_physical.value,
                                                     parts.internalConstr);
    else
        CZovKVTConversion().fn_CodedToPhysical(*m_internal.value, method, *m_physical.value, parts.internalConstr);
    if (parts.unit) m_pUnit = parts.unit;
    return 0;
}

int CZovKVTPackExtractPDU::fn_PackValue(const CZovKVTParamSource& param, CZovKVTPdu& pdu, CZovKVTDataBase* node) {
    return fn_PackValue(CZovKVTParamPlan(param), pdu, node);
}

namespace {

// What the encoder reads of the layout of a plan's plain number (a fixed coded type: no length
// prefix, no terminator, no extra bytes), as the layout object answers it for encoding.
class PlainNumberLayout {
public:
    PlainNumberLayout(const CZovKVTParamPlan& plan, CZovKVTDataBase* node) : m_plan(plan), m_plain(*plan.Plain()) {
        const CZovKVTParamSource& param = plan.Source();
        m_bytePosition = KVTPduArithmetic::Add(CZovKVTParam::fn_StartOf(param, node), m_plain.itemsBytePosition);
        if (param.kind == EZovKVTParamKind::Value) {
            // The node's text, or the parameter's default value without one.
            if (node) m_valueText = node->fn_GetValueAsString();
            if (m_valueText.empty()) m_valueText = param.text;
            m_withDop = true;
        } else {
            m_codedValueText = param.text;
        }
        CZovKVTParam::fn_RecordPlace(node, m_bytePosition, m_plain.byteLength);
    }

    void fn_GetValueText(std::u16string& out) const { out = m_valueText; }
    void fn_GetCodedValueText(std::u16string& out) const { out = m_codedValueText; }
    uint32_t fn_GetBitLength() const { return m_plain.bitLength; }
    uint32_t fn_GetBytePosition() const { return m_bytePosition; }
    uint32_t fn_GetBitPosition() const { return m_plain.bitPosition; }
    const KVTByteArray& fn_GetBitMask() const { return m_plan.FixedCodedType()->fn_GetBitMask(); }
    int32_t fn_GetEncoding() const { return m_plan.FixedCodedType()->fn_GetEncoding(); }
    int32_t fn_GetCodedDataType() const { return m_plain.dataType; }
    int32_t fn_GetPhysicalDataType() const {
        const CZovODXPhysicalType* type = m_withDop ? m_plan.Dop().m_pPhysicalType : nullptr;
        return type ? int32_t(type->GetBaseDataType()) : -1;
    }
    bool fn_IsHighLowByteOrder() const { return m_plain.highLow; }
    uint32_t fn_GetByteLength() const { return m_plain.byteLength; }
    CZovODXCompuMethod* fn_GetCompuMethod() const { return m_withDop ? m_plan.Dop().m_pCompuMethod : nullptr; }
    CZovODXInternalConstr* fn_GetInternalConstr() const { return m_withDop ? m_plan.Dop().m_pInternalConstr : nullptr; }
    const CZovODXDiagCodedType* fn_GetDiagCodedType() const { return m_plan.CodedType(); }
    uint32_t fn_GetPrefixByteCount() const { return 0; }
    uint32_t fn_GetTerminatorByteCount() const { return 0; }
    bool fn_IsDynamicLength() const { return false; }
    const KVTByteArray& fn_GetExtraBytes() const { return m_plan.FixedCodedType()->fn_GetExtraBytes(); }

private:
    const CZovKVTParamPlan& m_plan;
    const CZovKVTParamPlan::PlainNumber& m_plain;
    uint32_t m_bytePosition = 0;
    bool m_withDop = false;  // a VALUE: its DOP converts the value text
    std::u16string m_valueText;
    std::u16string m_codedValueText;
};

// fn_PackValue once the parameter is laid out.
template <class Layout>
int PackLaidOut(CZovKVTPackExtractPDU& packer, const Layout& layout, CZovKVTPdu& pdu) {
    KVTByteArray& bytes = pdu.fn_GetBytes();
    if (layout.fn_GetCodedDataType() == -1) return 0;

    packer.fn_CreateInternalValue(layout.fn_GetCodedDataType());
    if (CZovODXCompuMethod* method = layout.fn_GetCompuMethod()) {
        packer.fn_CreatePhysicalValue(layout.fn_GetPhysicalDataType());
        if (!packer.fn_GetInternalValue() || !packer.fn_GetPhysicalValue()) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
        std::u16string valueText;
        layout.fn_GetValueText(valueText);
        if (valueText.empty() && !MayEncodeEmptyText(layout, *packer.fn_GetInternalValue()))
            throw CZovKVTErrorODX(DATA_DATA_MISSING_ODX_COMPONENT, u"Missing Physical Value");
        packer.fn_GetPhysicalValue()->fn_SetValueFromString(valueText);
        CZovKVTConversion().fn_PhysicalToCoded(*packer.fn_GetPhysicalValue(), method, *packer.fn_GetInternalValue(),
                                               layout.fn_GetInternalConstr());
    } else {
        if (!packer.fn_GetInternalValue()) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
        std::u16string codedText;
        layout.fn_GetCodedValueText(codedText);
        if (codedText.empty()) throw CZovKVTErrorODX(DATA_DATA_MISSING_ODX_COMPONENT, u"Missing Coded Const");
        packer.fn_GetInternalValue()->fn_SetValueFromString(codedText);
    }

    uint32_t bitLength = layout.fn_GetBitLength();
    CheckedEnd(layout.fn_GetBytePosition(), ByteSpan(bitLength, layout.fn_GetBitPosition()));
    CodingScratch scratch;
    KVTByteArray& bits = scratch.Bits();
    bits.clear();  // a class may encode nothing
    packer.fn_GetInternalValue()->fn_Encode(bits, layout.fn_GetEncoding(), bitLength);
    // A min-max length value keeps every bit its value encodes (a UCS-2 string its closing
    // zero unit).
    if (CodedTypeAs<CZovODXMinMaxLengthType>(layout.fn_GetDiagCodedType()) && bits.size() > bitLength)
        bitLength = uint32_t(std::min<size_t>(bits.size(), UINT32_MAX));
    const KVTByteArray& mask = layout.fn_GetBitMask();
    for (size_t k = 0; k < bits.size() && k < mask.size(); ++k)
        if (!mask[k]) bits[k] = 0;

    const uint32_t bytePosition = layout.fn_GetBytePosition();
    const uint32_t valueEnd = CheckedEnd(bytePosition, ByteSpan(bitLength, layout.fn_GetBitPosition()));
    const uint32_t terminatorCount = layout.fn_GetPrefixByteCount() ? 0 : layout.fn_GetTerminatorByteCount();
    CheckedEnd(valueEnd, terminatorCount);

    WriteBits(bits, layout, bitLength, bytes);
    const KVTByteArray& extra = layout.fn_GetExtraBytes();
    if (layout.fn_IsDynamicLength() && !extra.empty()) {
        if (layout.fn_GetPrefixByteCount())
            fn_OrBytesAt(bytes, bytePosition - layout.fn_GetPrefixByteCount(), layout.fn_IsHighLowByteOrder(), extra);
        else
            fn_OrBytesAt(bytes, valueEnd, layout.fn_IsHighLowByteOrder(), extra);
    }
    // The request reaches the end of the value; a terminator behind it belongs to the request
    // only where a later parameter reaches further.
    pdu.fn_SetMax(int32_t(valueEnd));
    return 0;
}

}  // namespace

bool CZovKVTPackExtractPDU::fn_PackKeptCodedConst(const CZovKVTParamPlan& plan, CZovKVTPdu& pdu,
                                                  CZovKVTDataParameter* node) {
    const CZovKVTParamPlan::CodedConstBits* kept = plan.KeptCodedConst();
    if (!kept || !plan.Plain()) return false;
    m_pUnit = nullptr;
    // PackLaidOut's steps for a fixed-length number, with the encoded bits taken from the plan.
    const PlainNumberLayout layout(plan, node);
    const uint32_t bitLength = layout.fn_GetBitLength();
    const uint32_t bytePosition = layout.fn_GetBytePosition();
    const uint32_t valueEnd = CheckedEnd(bytePosition, ByteSpan(bitLength, layout.fn_GetBitPosition()));
    WriteBits(kept->bits, layout, bitLength, pdu.fn_GetBytes());
    pdu.fn_SetMax(int32_t(valueEnd));
    if (node) node->fn_SetValue(kept->text);
    return true;
}

ZOV_KVT_HOT_PATH
int CZovKVTPackExtractPDU::fn_PackValue(const CZovKVTParamPlan& plan, CZovKVTPdu& pdu, CZovKVTDataBase* node) {
    m_pUnit = nullptr;
    if (plan.Plain()) return PackLaidOut(*this, PlainNumberLayout(plan, node), pdu);
    return PackLaidOut(*this, CZovKVTParam(plan, pdu.fn_GetBytes(), node, KVT_CODING_ENCODE), pdu);
}

int CZovKVTPackExtractPDU::fn_PackExpectedValue(const CZovKVTParamSource& param, KVTByteArray& pattern,
                                                KVTByteArray& mask, CZovKVTDataBase* node, bool* stop) {
    return fn_PackExpectedValue(CZovKVTParamPlan(param), pattern, mask, node, stop);
}

int CZovKVTPackExtractPDU::fn_PackExpectedValue(const CZovKVTParamPlan& plan, KVTByteArray& pattern,
                                                KVTByteArray& mask, CZovKVTDataBase* node, bool* stop) {
    m_pUnit = nullptr;
    const CZovKVTParam layout(plan, pattern, node, KVT_CODING_PATTERN);
    if (layout.fn_IsDynamicLength()) {
        if (stop) *stop = true;
        return 0;
    }
    if (layout.fn_GetCodedDataType() == -1) return 0;

    fn_CreateInternalValue(layout.fn_GetCodedDataType());
    if (CZovODXCompuMethod* method = layout.fn_GetCompuMethod()) {
        fn_CreatePhysicalValue(layout.fn_GetPhysicalDataType());
        std::u16string valueText;
        layout.fn_GetValueText(valueText);
        if (!m_internal.value || !m_physical.value || valueText.empty()) return 0;
        m_physical.value->fn_SetValueFromString(valueText);
        CZovKVTConversion().fn_PhysicalToCoded(*m_physical.value, method, *m_internal.value,
                                               layout.fn_GetInternalConstr());
    } else {
        std::u16string codedText;
        layout.fn_GetCodedValueText(codedText);
        if (!m_internal.value || codedText.empty()) return 0;
        m_internal.value->fn_SetValueFromString(codedText);
    }

    const uint32_t bitLength = layout.fn_GetBitLength();
    CheckedEnd(layout.fn_GetBytePosition(), ByteSpan(bitLength, layout.fn_GetBitPosition()));
    KVTByteArray bits;
    m_internal.value->fn_Encode(bits, layout.fn_GetEncoding(), bitLength);
    // Bits the coded type masks out are neither expected nor compared.
    KVTByteArray compared(bitLength, 1);
    const KVTByteArray& bitMask = layout.fn_GetBitMask();
    for (size_t k = 0; k < bitMask.size(); ++k) {
        if (bitMask[k]) continue;
        if (k < bits.size()) bits[k] = 0;
        if (k < compared.size()) compared[k] = 0;
    }
    WriteBits(bits, layout, bitLength, pattern);
    WriteBits(compared, layout, bitLength, mask);
    return 0;
}

int CZovKVTPackExtractPDU::fn_ExtractValue(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param,
                                           const KVTByteArray& pdu, CZovKVTDataBase* node, bool textTableMapping,
                                           bool* mappingMade, std::u16string* mappingText) {
    return fn_ExtractValue(CZovKVTOdxParamPlan(diagLayer, param).Get(), pdu, node, textTableMapping, mappingMade,
                           mappingText);
}

int CZovKVTPackExtractPDU::fn_PackValue(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param,
                                        CZovKVTPdu& pdu, CZovKVTDataBase* node) {
    return fn_PackValue(CZovKVTOdxParamPlan(diagLayer, param).Get(), pdu, node);
}

int CZovKVTPackExtractPDU::fn_PackExpectedValue(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param,
                                                KVTByteArray& pattern, KVTByteArray& mask, CZovKVTDataBase* node,
                                                bool* stop) {
    return fn_PackExpectedValue(CZovKVTOdxParamPlan(diagLayer, param).Get(), pattern, mask, node, stop);
}

bool CZovKVTPackExtractPDU::fn_CompareInternalValue(const std::u16string& text) const {
    return CompareValue(m_internal.value, text, u"Compare Internal-Value");
}

bool CZovKVTPackExtractPDU::fn_InternalValueEquals(const CZovKVTDataValue& value) const {
    return m_internal.value && m_internal.value->fn_IsEqual(value);
}

bool CZovKVTPackExtractPDU::fn_ComparePhysicalValue(const std::u16string& text) const {
    return CompareValue(m_physical.value, text, u"Compare Physical-Value");
}

void CZovKVTPackExtractPDU::fn_SetPhysicalText(CZovKVTDataParameter* node) const {
    SetParameterText(node, m_physical.value);
}

void CZovKVTPackExtractPDU::fn_SetInternalText(CZovKVTDataParameter* node) const {
    SetParameterText(node, m_internal.value);
}

// Made as the library loads, not on first use: the exit hooks, which stop the in-process runtime,
// run before it goes.
const std::u16string kNoUnitName;

const std::u16string& CZovKVTPackExtractPDU::fn_GetUnitDisplayName() const {
    return m_pUnit ? m_pUnit->GetDisplayName() : kNoUnitName;
}
