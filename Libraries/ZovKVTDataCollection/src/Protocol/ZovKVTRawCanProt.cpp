/*
 * Implements the raw CAN protocol on a pass-through binding: it reads its settings from comparams,
 * sends the device a filter configuration record and turns expected response PDUs into pass
 * filters. fn_Configure fills the filter configuration and the two clear flags that later steps
 * read, so it has to run before fn_PreService, fn_PostService and fn_AddResponseFilter. The ids of
 * started filters are collected until fn_ClearResponseFilters stops them. The configuration and
 * service steps throw when their ioctl fails, while the two filter methods return the binding's
 * result to the caller.
 */
#include <Zov/KVTDataCollection/Protocol/ZovKVTRawCanProt.h>

#include "AdapterSupport.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/PassThruBinding/Zov00132Api.h>
#include <Zov/Platform/ByteCodec.h>

#include <algorithm>
#include <cstring>

using KVTAdapter::Find;
using KVTAdapter::Required;

namespace {

constexpr const char16_t* kBaudrate = u"RAWCAN.COMPARAM.BAUDRATE.ID";
constexpr const char16_t* kTimeout = u"RAWCAN.COMPARAM.TIMEOUT.ID";
constexpr const char16_t* kInitHardware = u"RAWCAN.COMPARAM.INITHW.ID";
constexpr const char16_t* kFilterIdMask = u"RAWCAN.COMPARAM.FILTERIDMASK.ID";
constexpr const char16_t* kFilterIdPattern = u"RAWCAN.COMPARAM.FILTERIDPATTERN.ID";
constexpr const char16_t* kFilterIdType = u"RAWCAN.COMPARAM.FILTERTYPECANID.ID";
constexpr const char16_t* kFilterFrameType = u"RAWCAN.COMPARAM.FILTERTYPECANFRAME.ID";
constexpr const char16_t* kFilterDataMask = u"RAWCAN.COMPARAM.FILTERDATAMASK.ID";
constexpr const char16_t* kFilterDataPattern = u"RAWCAN.COMPARAM.FILTERDATAPATTERN.ID";
constexpr const char16_t* kClearRxBeforeRead = u"RAWCAN.COMPARAM.CLEARRXBUFFERBEFOREREAD.ID";
constexpr const char16_t* kClearFilterAfterRead = u"RAWCAN.COMPARAM.CLEARFILTERAFTERREAD.ID";
constexpr const char16_t* kExtendedResponseFilter = u"RAWCAN.COMPARAM.EXTENDEDRESPONSEFILTER.ID";

// A raw CAN PDU: bytes 8 to 11 the identifier (least significant byte first), byte 12 not
// used by the filters, the frame data from byte 13 on.
constexpr size_t kPduIdentifierOffset = 8;
constexpr size_t kPduDataOffset = 13;
// The shortest expected response a filter can be built from, and how many PDU bytes precede
// the message data (data size = PDU length - 9).
constexpr size_t kMinFilterPdu = 12;
// Four identifier bytes stay and byte 12 is dropped, so a PDU of 21 bytes gives 21 - 9 = 12: the
// identifier and 8 data bytes.
constexpr size_t kPduHeaderBytes = 9;

// Both marker bits lie above the 29 identifier bits (0x1FFFFFFF), so they can share one 32-bit
// word with the identifier.
constexpr uint32_t kExtendedIdBit = 0x80000000;
constexpr uint32_t kFrameTypeBit = 0x40000000;

// The owner always hands in its binding; a missing one is an engine fault, not a crash.
CZov00132Api& RawCanBinding(CZov00132Api* binding) {
    if (!binding) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"RawCAN Protocol - no pass-through binding");
    return *binding;
}

// One filter message: identifier and data of an expected PDU, OR-ed with the configured
// identifier and data bytes.
void FillFilterMessage(PASSTHRU_MSG& msg, const KVTByteArray& pdu, uint32_t dataSize, uint32_t identifier,
                       const std::array<uint8_t, 8>& dataBytes) {
    msg.ProtocolID = ZOV_PASSTHRU_PROTOCOL_CAN;
    // The caller passes the size derived from the pattern for both messages, so mask and pattern
    // agree in length even if their PDUs do not.
    msg.DataSize = dataSize;
    // Needs a PDU of at least 12 bytes, which fn_AddResponseFilter checks beforehand. Its upper
    // limit keeps the next copy within msg.Data as well.
    std::memcpy(msg.Data, pdu.data() + kPduIdentifierOffset, 4);
    if (pdu.size() > kPduDataOffset) std::memcpy(msg.Data + 4, pdu.data() + kPduDataOffset, pdu.size() - kPduDataOffset);
    uint8_t id[4];
    // Stored in the byte order of the PDU so that the OR meets matching bytes: 0x7E8 becomes E8 07
    // 00 00.
    Zov::Platform::StoreLE32(id, identifier);
    for (size_t i = 0; i < 4; ++i) msg.Data[i] |= id[i];
    for (size_t i = 0; i < dataBytes.size(); ++i) msg.Data[4 + i] |= dataBytes[i];
}

}  // namespace

std::array<uint8_t, KVTRawCanFilterConfig::SIZE> KVTRawCanFilterConfig::fn_ToBytes() const {
    namespace Record = Zov::J2534::RawCan::FilterRecord;
    std::array<uint8_t, SIZE> bytes{};  // bytes 26 and 27 stay 0
    Zov::Platform::StoreLE32(bytes.data() + Record::kMaskId, idMask);
    Zov::Platform::StoreLE32(bytes.data() + Record::kPatternId, idPattern);
    bytes[Record::kIdType] = idType;
    bytes[Record::kFrameType] = frameType;
    std::copy(dataMask.begin(), dataMask.end(), bytes.begin() + Record::kMaskData);
    std::copy(dataPattern.begin(), dataPattern.end(), bytes.begin() + Record::kPatternData);
    Zov::Platform::StoreLE32(bytes.data() + Record::kClearRxBeforeRead, clearRxBufferBeforeRead);
    return bytes;
}

CZovKVTRawCanProt::~CZovKVTRawCanProt() = default;

uint32_t CZovKVTRawCanProt::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    // Reads the comparam's own value; overrides are not consulted here, nor for the timeout and
    // the hardware initialisation. An absent comparam gives 0.
    return fn_ReadComparamULong(Find(diagComm, kBaudrate), nullptr);
}

uint32_t CZovKVTRawCanProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, kTimeout), nullptr);
}

int CZovKVTRawCanProt::fn_InitHardware(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    const IZovKVTComparam* initHardware = Find(diagComm, kInitHardware);
    // Initialisation is switched off just by a comparam that is present and reads as 0; an absent
    // one leaves it on.
    return initHardware && fn_ReadComparamULong(initHardware, nullptr) == 0 ? 0 : 1;
}

uint32_t CZovKVTRawCanProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                         const KVTComparamOverrides* overrides) {
    // Reset first, so that an absent optional comparam leaves its clearing step switched off
    // instead of keeping the setting of an earlier configuration.
    m_bClearRxBuffer = 0;
    m_bClearFilters = 0;
    KVTRawCanFilterConfig& cfg = m_filterConfig;
    cfg.idMask = fn_ReadComparamULong(Required(diagComm, kFilterIdMask, u"RAWCan - FilterIDMask"), overrides);
    cfg.idPattern = fn_ReadComparamULong(Required(diagComm, kFilterIdPattern, u"RAWCan - FilterIDPattern"), overrides);
    // Reduced to one byte, as the record has one byte for it. fn_AddResponseFilter distinguishes
    // 1, 0 and other values.
    cfg.idType = static_cast<uint8_t>(
        fn_ReadComparamULong(Required(diagComm, kFilterIdType, u"RAWCan - FilterIDType"), overrides));
    cfg.frameType = static_cast<uint8_t>(
        fn_ReadComparamULong(Required(diagComm, kFilterFrameType, u"RAWCan - FilterFrameType"), overrides));
    // The capacity limits the copy to the 8 bytes of the array; a longer value is cut off there.
    fn_ReadComparamBytes(Required(diagComm, kFilterDataMask, u"RAWCan - FilterDataMask"), cfg.dataMask.data(),
                         static_cast<uint32_t>(cfg.dataMask.size()), overrides);
    fn_ReadComparamBytes(Required(diagComm, kFilterDataPattern, u"RAWCan - FilterDataPattern"),
                         cfg.dataPattern.data(), static_cast<uint32_t>(cfg.dataPattern.size()), overrides);

    if (const IZovKVTComparam* clearRx = Find(diagComm, kClearRxBeforeRead)) {
        cfg.clearRxBufferBeforeRead = fn_ReadComparamULong(clearRx, overrides);
        m_bClearRxBuffer = cfg.clearRxBufferBeforeRead != 0;
    }
    if (const IZovKVTComparam* clearFilters = Find(diagComm, kClearFilterAfterRead))
        m_bClearFilters = fn_ReadComparamULong(clearFilters, overrides) != 0;
    if (const IZovKVTComparam* extended = Find(diagComm, kExtendedResponseFilter))
        m_byExtendedResponseFilter = fn_ReadComparamULong(extended, overrides) != 0;

    // Built once the comparams are read. The identifiers go out as configured; the marker bits are
    // added later, in fn_AddResponseFilter.
    std::array<uint8_t, KVTRawCanFilterConfig::SIZE> record = cfg.fn_ToBytes();
    KVTAdapter::ThrowIfFailed(
        RawCanBinding(binding).Ioctl(ZOV_PASSTHRU_IOCTL_RAW_CAN_FILTER_CONFIG, record.data(), nullptr),
        u"RawCAN Protocol - Configure");
    return 0;
}

uint32_t CZovKVTRawCanProt::fn_PreService(CZov00132Api* binding) {
    // With the flag off the binding is not touched, so a null one goes unnoticed here.
    if (m_bClearRxBuffer)
        KVTAdapter::ThrowIfFailed(RawCanBinding(binding).Ioctl(ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER, nullptr, nullptr),
                      u"RawCAN Protocol - Clear RX-Buffer");
    return 0;
}

uint32_t CZovKVTRawCanProt::fn_PostService(CZov00132Api* binding) {
    if (m_bClearFilters)
        KVTAdapter::ThrowIfFailed(RawCanBinding(binding).Ioctl(ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS, nullptr, nullptr),
                      u"RawCAN Protocol - Clear MSG-Filters");
    return 0;
}

uint32_t CZovKVTRawCanProt::fn_ClearResponseFilters(CZov00132Api* binding) {
    CZov00132Api& api = RawCanBinding(binding);
    // The results of the single stops are ignored, as the ioctl below clears the filters as a
    // whole and its result is the one returned.
    for (uint32_t id : m_filterIds) api.StopMsgFilter(id);
    m_filterIds.clear();
    return api.Ioctl(ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS, nullptr, nullptr);
}

uint32_t CZovKVTRawCanProt::fn_AddResponseFilter(const KVTByteArray* pattern, const KVTByteArray* mask,
                                                 CZov00132Api* binding) {
    // An expected response too short to hold a CAN identifier, or longer than one message,
    // cannot become a filter; as an engine error it still lets the service run fn_PostService.
    const size_t patternSize = pattern ? pattern->size() : 0;
    // A null pattern or mask counts as length 0 and is thus rejected below, before either pointer
    // is dereferenced.
    const size_t maskSize = mask ? mask->size() : 0;
    if (patternSize < kMinFilterPdu || maskSize < kMinFilterPdu)
        throw CZovKVTErrorODX(DATA_DATA_SIZE, u"RawCAN Protocol - Response pattern too short");
    // Both lengths are at least 12 by now, so the subtraction cannot wrap around.
    if (patternSize - kPduHeaderBytes > PASSTHRU_MSG_DATA_SIZE || maskSize - kPduHeaderBytes > PASSTHRU_MSG_DATA_SIZE)
        throw CZovKVTErrorODX(DATA_DATA_SIZE, u"RawCAN Protocol - Response pattern too long");

    KVTRawCanFilterConfig& cfg = m_filterConfig;
    // The result is written back to the member configuration. Since the identifier is masked
    // first, marker bits left by the previous filter are dropped and set anew, and a further call
    // arrives at the same values.
    switch (cfg.idType) {
        case 1:
            // Set in mask and pattern: the bit is compared and has to be 1, so extended
            // identifiers pass.
            cfg.idMask = (cfg.idMask & 0x1FFFFFFF) | kExtendedIdBit;
            cfg.idPattern = (cfg.idPattern & 0x1FFFFFFF) | kExtendedIdBit;
            break;
        case 0:
            cfg.idPattern = cfg.idPattern & 0x7FF;
            // Set in the mask alone: the bit is compared and has to be 0. Mask 0x7FF and pattern
            // 0x7E8 become 0x800007FF and 0x7E8, so an extended identifier with the same low bits
            // does not match.
            cfg.idMask = (cfg.idMask & 0x7FF) | kExtendedIdBit;
            break;
        default:
            // The bit is in neither word, so the configuration does not restrict the identifier
            // type.
            cfg.idMask &= 0x1FFFFFFF;
            cfg.idPattern &= 0x1FFFFFFF;
            break;
    }
    // The same scheme for the frame type: 1 requires the bit, 0 requires its absence, and other
    // values leave it uncompared.
    if (cfg.frameType == 1) {
        cfg.idMask |= kFrameTypeBit;
        cfg.idPattern |= kFrameTypeBit;
    } else if (cfg.frameType == 0) {
        cfg.idMask |= kFrameTypeBit;
    }

    CZov00132Api& api = RawCanBinding(binding);
    const uint32_t dataSize = static_cast<uint32_t>(patternSize - kPduHeaderBytes);
    // Zeroed first, because FillFilterMessage ORs into bytes that a short PDU does not fill.
    PASSTHRU_MSG patternMsg{};
    PASSTHRU_MSG maskMsg{};
    FillFilterMessage(patternMsg, *pattern, dataSize, cfg.idPattern, cfg.dataPattern);
    FillFilterMessage(maskMsg, *mask, dataSize, cfg.idMask, cfg.dataMask);

    uint32_t filterId = 0;
    const uint32_t result =
        api.StartMsgFilterPreConfig(ZOV_PASSTHRU_PASS_FILTER, &maskMsg, &patternMsg, nullptr, &filterId);
    // A filter that failed to start has no id worth keeping, so fn_ClearResponseFilters stops just
    // those that exist.
    if (result == 0) m_filterIds.push_back(filterId);
    return result;
}
