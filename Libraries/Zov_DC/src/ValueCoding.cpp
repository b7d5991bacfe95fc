#include <Zov_DC/ValueCoding.h>

#include <Zov/KVTDataCollection/Coding/ZovKVTConversion.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTDiagCodedType.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTMismatchSignal.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXInternalConstr.h>
#include <ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h>
#include <ZovKVTOdxReader/ZovODXMinMaxLengthType.h>
#include <ZovKVTOdxReader/ZovODXPhysicalType.h>
#include <ZovKVTOdxReader/ZovODXStandardLengthType.h>

#include <cmath>
#include <exception>

namespace Zov::DC {

using Zov::Pointer::CPtrOwn;

namespace {

// A copy of the coded types whose length the value itself decides (a parameter-length type
// needs the PDU around it).
CPtrOwn<CZovODXDiagCodedType> CopyOfCodedType(const CZovODXDiagCodedType* type) {
    if (auto* standard = dynamic_cast<const CZovODXStandardLengthType*>(type))
        return CPtrOwn<CZovODXDiagCodedType>(new CZovODXStandardLengthType(*standard));
    if (auto* minMax = dynamic_cast<const CZovODXMinMaxLengthType*>(type))
        return CPtrOwn<CZovODXDiagCodedType>(new CZovODXMinMaxLengthType(*minMax));
    if (auto* leading = dynamic_cast<const CZovODXLeadingLengthInfoType*>(type))
        return CPtrOwn<CZovODXDiagCodedType>(new CZovODXLeadingLengthInfoType(*leading));
    return {};
}

}  // namespace

std::shared_ptr<const CValueCoding> CValueCoding::FromOdx(const CZovODXDataObjectProp& property) {
    const auto method = property.GetCompuMethod();
    const auto coded = property.GetDiagCodedType();
    const auto physical = property.GetPhysicalType();
    if (!method || !coded || !physical) return nullptr;
    auto coding = std::make_shared<CValueCoding>();
    coding->m_codedType = CopyOfCodedType(coded.Get());
    if (!coding->m_codedType) return nullptr;
    coding->m_method = CPtrOwn<CZovODXCompuMethod>(new CZovODXCompuMethod(*method));
    if (const auto constraint = property.GetInternalConstr())
        coding->m_constraint = CPtrOwn<CZovODXInternalConstr>(new CZovODXInternalConstr(*constraint));
    coding->m_physicalType = physical->GetBaseDataType();
    return coding;
}

bool CValueCoding::EncodesText(const std::u16string& text) const {
    // The engine's refusals are answers here, not failures worth its error log.
    const CZovKVTErrorLogPause quiet;
    try {
        // As the packer encodes a request value: the coded type's length for this text, the
        // physical value read from it, converted and encoded into that many bits.
        const CZovKVTDiagCodedType layout(m_codedType.Get(), {}, 0, text, KVT_CODING_ENCODE, nullptr);
        CZovKVTPackExtractPDU packer;
        packer.fn_CreateInternalValue(layout.fn_GetDataType());
        packer.fn_CreatePhysicalValue(m_physicalType);
        CZovKVTDataValue* physical = packer.fn_GetPhysicalValue();
        CZovKVTDataValue* coded = packer.fn_GetInternalValue();
        if (!physical || !coded) return false;
        physical->fn_SetValueFromString(text);
        CZovKVTConversion().fn_PhysicalToCoded(*physical, m_method.Get(), *coded, m_constraint.Get());
        KVTByteArray bits;
        coded->fn_Encode(bits, layout.fn_GetEncoding(), layout.fn_GetBitLength());
        return true;
    } catch (const CZovKVTError&) {
        return false;
    } catch (const std::exception&) {
        return false;
    } catch (KVTMismatchSignal) {
        return false;
    }
}

bool CValueCoding::EncodesNumber(double value) const {
    const CZovKVTErrorLogPause quiet;
    try {
        const CZovKVTDiagCodedType layout(m_codedType.Get(), {}, 0, {}, KVT_CODING_ENCODE, nullptr);
        // The coded value exactly, before a coded integer type rounds it.
        CZovKVTDataFloat64 physical, exact;
        physical.fn_SetDouble(value);
        CZovKVTConversion().fn_PhysicalToCoded(physical, m_method.Get(), exact, m_constraint.Get());
        double codedValue = 0.0;
        exact.fn_GetDouble(&codedValue);
        // The engine keeps a rounded coded integer in 32 bits: one beyond them would wrap into
        // a value the bit length holds.
        const int type = layout.fn_GetDataType();
        const double rounded = std::round(codedValue);
        if (type == DATATYPE_A_UINT32 && !(rounded >= 0.0 && rounded <= 4294967295.0)) return false;
        if (type == DATATYPE_A_INT32 && !(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return false;
        CZovKVTPackExtractPDU packer;
        packer.fn_CreateInternalValue(type);
        CZovKVTDataValue* coded = packer.fn_GetInternalValue();
        if (!coded) return false;
        coded->fn_SetDouble(codedValue);
        KVTByteArray bits;
        coded->fn_Encode(bits, layout.fn_GetEncoding(), layout.fn_GetBitLength());
        return true;
    } catch (const CZovKVTError&) {
        return false;
    } catch (const std::exception&) {
        return false;
    } catch (KVTMismatchSignal) {
        return false;
    }
}

}  // namespace Zov::DC
