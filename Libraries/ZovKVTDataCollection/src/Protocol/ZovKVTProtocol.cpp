/*
 * Provides the default behaviour of a protocol and the readers that turn a comparam into a number,
 * a string or bytes. The defaults do no work and mostly return 0 or false, so a concrete protocol
 * supplies just the steps it needs. The three readers share ReadCoded and differ in the type of
 * the coded value they pass in, which decides the form the result can be fetched in.
 */
#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataByteField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUnicodeString.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

enum class StripHexPrefix { No, Yes };

// Steps shared by the three readers: the value text (override or own value), the physical
// value of the comparam's physical type, converted into `coded`. False when no coded value
// can be formed.
bool ReadCoded(const IZovKVTComparam* comparam, const KVTComparamOverrides* overrides, StripHexPrefix strip,
               CZovKVTDataValue& coded) {
    if (!comparam) return false;
    std::u16string text;
    if (overrides) {
        if (auto it = overrides->find(comparam->GetID()); it != overrides->end()) text = it->second;
    }
    int dataType = 0;
    if (!comparam->fn_GetPhysicalDataType(dataType)) return false;
    std::unique_ptr<CZovKVTDataValue> physical = fn_CreateDataValue(dataType);
    if (!physical) return false;
    // An override with empty text counts as no override: the comparam's own value is used then.
    if (text.empty()) text = comparam->GetValue();
    // Only the byte reader asks for this: "0x1F" becomes "1F" before it is parsed. A text of just
    // "0x" becomes empty and does not fall back on the comparam's value, since that choice was
    // made above.
    if (strip == StripHexPrefix::Yes && text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text.erase(0, 2);
    physical->fn_SetValueFromString(text);
    comparam->fn_PhysicalToCoded(*physical, coded);
    return true;
}

}  // namespace

CZovKVTProtocol::~CZovKVTProtocol() = default;

uint32_t CZovKVTProtocol::fn_GetBaudrate(const IZovKVTDiagCommComparams*, const KVTComparamOverrides*) { return 0; }
uint32_t CZovKVTProtocol::fn_GetTimeout(const IZovKVTDiagCommComparams*, const KVTComparamOverrides*) { return 0; }

uint32_t CZovKVTProtocol::fn_GetWriteTimeout(const IZovKVTDiagCommComparams* diagComm,
                                             const KVTComparamOverrides* overrides) {
    // Takes its value from fn_GetTimeout, so with the default above it is 0 as well.
    return fn_GetTimeout(diagComm, overrides);
}
// The default here is 1, not 0; the raw CAN protocol also answers 1 when its comparam is absent.
int CZovKVTProtocol::fn_InitHardware(const IZovKVTDiagCommComparams*, const KVTComparamOverrides*) { return 1; }
uint32_t CZovKVTProtocol::fn_Configure(const IZovKVTDiagCommComparams*, CZov00132Api*, const KVTComparamOverrides*) {
    return 0;
}
uint8_t CZovKVTProtocol::fn_GetFillByte() { return 0; }
uint32_t CZovKVTProtocol::fn_PreService(CZov00132Api*) { return 0; }
uint32_t CZovKVTProtocol::fn_PostService(CZov00132Api*) { return 0; }
// The four byte filters leave the message as it is.
void CZovKVTProtocol::fn_FilterRequestIn(KVTByteArray&) {}
void CZovKVTProtocol::fn_FilterRequestOut(KVTByteArray&) {}
void CZovKVTProtocol::fn_FilterResponseIn(KVTByteArray&) {}
void CZovKVTProtocol::fn_FilterResponseOut(KVTByteArray&) {}
bool CZovKVTProtocol::fn_UseResponseFilters() { return false; }
uint32_t CZovKVTProtocol::fn_AddResponseFilter(const KVTByteArray*, const KVTByteArray*, CZov00132Api*) { return 0; }
uint32_t CZovKVTProtocol::fn_ClearResponseFilters(CZov00132Api*) { return 0; }
uint32_t CZovKVTProtocol::fn_FilterRequest(const KVTByteArray&, CZov00132Api*) { return 0; }
bool CZovKVTProtocol::fn_ClearRxAfterFilters() { return false; }
bool CZovKVTProtocol::fn_ClearFiltersFirst() { return false; }

uint32_t CZovKVTProtocol::fn_ReadComparamULong(const IZovKVTComparam* comparam,
                                               const KVTComparamOverrides* overrides) const {
    CZovKVTDataUInt32 coded;
    // 0 also stands for a missing comparam or one without a usable physical type, so a caller that
    // must tell these from a real 0 has to check the comparam first.
    if (!ReadCoded(comparam, overrides, StripHexPrefix::No, coded)) return 0;
    uint32_t value = 0;
    coded.fn_GetUnsigned(&value);
    return value;
}

std::u16string CZovKVTProtocol::fn_ReadComparamString(const IZovKVTComparam* comparam,
                                                      const KVTComparamOverrides* overrides) const {
    CZovKVTDataUnicodeString coded;
    if (!ReadCoded(comparam, overrides, StripHexPrefix::No, coded)) return {};
    std::u16string text;
    coded.fn_GetString(text);
    return text;
}

uint32_t CZovKVTProtocol::fn_ReadComparamBytes(const IZovKVTComparam* comparam, uint8_t* buffer, uint32_t capacity,
                                               const KVTComparamOverrides* overrides) const {
    CZovKVTDataByteField coded;
    if (!ReadCoded(comparam, overrides, StripHexPrefix::Yes, coded)) return 0;
    KVTByteArray bytes;
    coded.fn_GetBytes(bytes);
    // A null buffer copies nothing and serves to ask for the length.
    const size_t copied = buffer ? std::min<size_t>(capacity, bytes.size()) : 0;
    if (copied) std::memcpy(buffer, bytes.data(), copied);
    // Returns the full length of the value, not the number of bytes copied. With a capacity of 8
    // and a value of 10 bytes, 8 are copied and 10 is returned.
    return static_cast<uint32_t>(bytes.size());
}
