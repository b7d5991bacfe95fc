/*
 * Adapts SAE J1939 services to the pass-through library. fn_Configure gathers the comparams into
 * one record and picks the Ioctl id that tells how much of it is valid; it also sets the request
 * filter state and m_bExtendedResponse. The latter decides whether responses keep their address
 * bytes and how fn_AddResponseFilter reads its patterns. Filters started through
 * fn_StartPassFilter are recorded in m_filterIds, and fn_FilterRequest stops them before it
 * handles a new request.
 */
#include <Zov/KVTDataCollection/Protocol/J1939Prot.h>

#include "AdapterSupport.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/PassThruBinding/Zov00132Api.h>
#include <Zov/Platform/ArchiveException.h>

#include <algorithm>
#include <array>
#include <cstring>

using KVTAdapter::Find;
using KVTAdapter::Required;

namespace {

// The comparams of one NAME's components, in the order they are read, with their texts.
struct NameComparam {
    const char16_t* id;
    const char16_t* missingText;
};
using NameComparams = std::array<NameComparam, 9>;

// The position is the meaning: readNameParts takes entries 0 to 8 by index, so this table and
// kEcuName must keep the same order.
constexpr NameComparams kTesterName{{
    {u"SAE_J1939.COMPARAM.TESTERNAME_IDENTITY_NUMBER.ID", u"J1939 Comparam - SA-Name Idenitity Number missing"},
    {u"SAE_J1939.COMPARAM.TESTERNAME_MANUFACTURER_CODE.ID", u"J1939 Comparam - SA-Name Manufacturer missing"},
    {u"SAE_J1939.COMPARAM.TESTERNAME_ECU_INSTANCE.ID", u"J1939 Comparam - SA-Name Ecu Instance missing"},
    {u"SAE_J1939.COMPARAM.TESTERNAME_FUNCTION_INSTANCE.ID", u"J1939 Comparam - SA-Name Function Instance missing"},
    {u"SAE_J1939.COMPARAM.TESTERNAME_FUNCTION.ID", u"J1939 Comparam - SA-Name Function missing"},
    {u"SAE_J1939.COMPARAM.TESTERNAME_SYSTEM.ID", u"J1939 Comparam - SA-Name System missing"},
    {u"SAE_J1939.COMPARAM.TESTERNAME_SYSTEM_INSTANCE.ID", u"J1939 Comparam - SA-Name System Instance missing"},
    {u"SAE_J1939.COMPARAM.TESTERNAME_INDUSTRY_GROUP.ID", u"J1939 Comparam - SA-Name Industry Group missing"},
    {u"SAE_J1939.COMPARAM.TESTERNAME_AAC.ID", u"J1939 Comparam - SA_Name AAC missing"},
}};
constexpr NameComparams kEcuName{{
    {u"SAE_J1939.COMPARAM.ECUNAME_IDENTITY_NUMBER.ID", u"J1939 Comparam - DA-Name Identity Number missing"},
    {u"SAE_J1939.COMPARAM.ECUNAME_MANUFACTURER_CODE.ID", u"J1939 Comparam - DA-Name Manufacturer Code missing"},
    {u"SAE_J1939.COMPARAM.ECUNAME_ECU_INSTANCE.ID", u"J1939 Comparam - DA-Name Ecu Instance missing"},
    {u"SAE_J1939.COMPARAM.ECUNAME_FUNCTION_INSTANCE.ID", u"J1939 Comparam - DA-Name Function Instance"},
    {u"SAE_J1939.COMPARAM.ECUNAME_FUNCTION.ID", u"J1939 Comparam - DA-Name Function missing"},
    {u"SAE_J1939.COMPARAM.ECUNAME_SYSTEM.ID", u"J1939 Comparam - DA-Name System missing"},
    {u"SAE_J1939.COMPARAM.ECUNAME_SYSTEM_INSTANCE.ID", u"J1939 Comparam - DA-Name System Instance missing"},
    {u"SAE_J1939.COMPARAM.ECUNAME_INDUSTRY_GROUP.ID", u"J1939 Comparam - DA-Name Industry Group missing"},
    {u"SAE_J1939.COMPARAM.ECUNAME_AAC.ID", u"J1939 Comparam - DA-Name AAC missing"},
}};

// The Request parameter group: its PDU names the requested group in bytes 3 to 5.
constexpr std::array<uint8_t, 3> kRequestPgn{0x00, 0xEA, 0x00};
constexpr size_t kRequestPduSize = 6;
// PDU formats up to 0xEF carry a destination address; from 0xF0 on the group is broadcast.
constexpr uint8_t kLastPdu1Format = 0xEF;
constexpr uint8_t kGlobalAddress = 0xFF;
// The PGN starts with its low byte, so 00 EA 00 has format 0xEA at index 1.
constexpr size_t kPduFormatByte = 1;
// Valid only after fn_J1939InsertAddressBytes: 3 PGN bytes, then the inserted bytes 3 to 5, the
// last of them the destination.
constexpr size_t kDestinationByte = 5;

// The owner always hands in its binding; a missing one is an engine fault, not a crash.
CZov00132Api* J1939Binding(CZov00132Api* binding) {
    if (!binding) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"J1939 Protocol - no pass-through binding");
    return binding;
}

}  // namespace

uint32_t CZovKVTJ1939Prot::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"SAE_J1939.COMPARAM.BAUDRATE.ID"), nullptr);
}

uint32_t CZovKVTJ1939Prot::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"SAE_J1939.COMPARAM.TIMEOUT.ID"), nullptr);
}

uint32_t CZovKVTJ1939Prot::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                        const KVTComparamOverrides* overrides) {
    auto readULong = [&](const char16_t* id, const char16_t* missingText) {
        return fn_ReadComparamULong(Required(diagComm, id, missingText), overrides);
    };
    // Keeps only the low 8 bits of the comparam: 249 stays 0xF9, 256 becomes 0.
    auto readByte = [&](const char16_t* id, const char16_t* missingText) {
        return static_cast<uint8_t>(readULong(id, missingText));
    };
    // The array starts zeroed, so bytes the comparam does not fill add nothing when
    // fn_J1939NameBytes merges it by OR.
    auto readNameBytes = [&](const char16_t* id, const char16_t* missingText) {
        std::array<uint8_t, 8> bytes{};
        fn_ReadComparamBytes(Required(diagComm, id, missingText), bytes.data(), bytes.size(), overrides);
        return bytes;
    };
    // Each part is required, so even a service that gives the whole NAME as 8 bytes has to define
    // all nine.
    auto readNameParts = [&](const NameComparams& c) {
        KVTJ1939NameParts p;
        p.identityNumber = readULong(c[0].id, c[0].missingText);
        p.manufacturerCode = readULong(c[1].id, c[1].missingText);
        p.ecuInstance = readULong(c[2].id, c[2].missingText);
        p.functionInstance = readULong(c[3].id, c[3].missingText);
        p.function = readULong(c[4].id, c[4].missingText);
        p.vehicleSystem = readULong(c[5].id, c[5].missingText);
        p.vehicleSystemInstance = readULong(c[6].id, c[6].missingText);
        p.industryGroup = readULong(c[7].id, c[7].missingText);
        p.arbitraryAddressCapable = readULong(c[8].id, c[8].missingText);
        return p;
    };

    // The reading order below decides which missing comparam is reported when several are absent.
    KVTJ1939Config cfg;
    cfg.claimSourceAddress = readByte(u"SAE_J1939.COMPARAM.ENABLEADDRESSCLAIMSA.ID",
                                      u"J1939 Comparam - Enable Address Claim SA missing");
    cfg.claimDestinationAddress = readByte(u"SAE_J1939.COMPARAM.ENABLEADDRESSCLAIMDA.ID",
                                           u"J1939 Comparam - Enable Address Claim DA missing");
    cfg.silentMode = readByte(u"SAE_J1939.COMPARAM.SILENTMODE.ID", u"J1939 Comparam - Silent Mode missing");
    cfg.priority = readByte(u"SAE_J1939.COMPARAM.PRIORITY.ID", u"J1939 Comparam - Priority missing");
    cfg.testerAddress = readByte(u"SAE_J1939.COMPARAM.TESTERADDRESS.ID", u"J1939 Comparam - SA missing");
    const std::array<uint8_t, 8> testerName =
        readNameBytes(u"SAE_J1939.COMPARAM.TESTERNAME.ID", u"J1939 Comparam - SA NAME missing");
    cfg.ecuAddress = readByte(u"SAE_J1939.COMPARAM.ECUADDRESS.ID", u"J1939 Comparam - DA missing");
    const std::array<uint8_t, 8> ecuName =
        readNameBytes(u"SAE_J1939.COMPARAM.ECUNAME.ID", u"J1939 Comparam - DA NAME missing");
    cfg.testerName = fn_J1939NameBytes(testerName, readNameParts(kTesterName));
    cfg.ecuName = fn_J1939NameBytes(ecuName, readNameParts(kEcuName));

    // Zero switches request filters off whatever the state; a nonzero value leaves
    // REQUEST_FILTER_ACTIVE alone, because fn_FilterRequest has set it for a filter it started.
    // Without the comparam the state stays as it was.
    if (const IZovKVTComparam* prefilter = Find(diagComm, u"SAE_J1939.COMPARAM.PREFILTER.ID")) {
        if (fn_ReadComparamULong(prefilter, overrides) == 0)
            fn_SetRequestFilterState(REQUEST_FILTERS_OFF);
        else if (fn_GetRequestFilterState() != REQUEST_FILTER_ACTIVE)
            fn_SetRequestFilterState(REQUEST_FILTERS_ALLOWED);
    }
    // INCLUDE_PRIO_SA_DA takes precedence: EXTENDED.RESPONSE is looked up only when it is absent.
    // With neither, m_bExtendedResponse keeps its earlier value.
    if (const IZovKVTComparam* include = Find(diagComm, u"SAE_J1939.COMPARAM.INCLUDE_PRIO_SA_DA.ID"))
        m_bExtendedResponse = fn_ReadComparamULong(include, overrides) != 0;
    else if (const IZovKVTComparam* extended = Find(diagComm, u"SAE_J1939.COMPARAM.EXTENDED.RESPONSE.ID"))
        m_bExtendedResponse = fn_ReadComparamULong(extended, overrides) != 0;

    // Optional fields: each present group raises the IOCTL id so that it tells the library how
    // far the record is valid.
    uint32_t configId = J1939ConfigId::BASE;
    // Returns whether the comparam exists, not whether it is nonzero; a field without a comparam
    // keeps its default.
    auto readOptional = [&](const char16_t* id, uint32_t& field) {
        const IZovKVTComparam* comparam = Find(diagComm, id);
        if (comparam) field = fn_ReadComparamULong(comparam, overrides);
        return comparam != nullptr;
    };
    if (readOptional(u"SAE_J1939.COMPARAM.CLAIM_PRESET_SA_ONLY.ID", cfg.claimPresetSaOnly)) {
        // Normalised to 0 or 1, so 5 is sent as 1. Here a zero does not raise the id, unlike the
        // groups below, where presence alone counts.
        cfg.claimPresetSaOnly = cfg.claimPresetSaOnly != 0 ? 1 : 0;
        if (cfg.claimPresetSaOnly) configId = J1939ConfigId::CLAIM_PRESET_SA_ONLY;
    }
    // Both results go into locals first: joined directly by ||, the second read would be skipped
    // when the first succeeds, and its field left at the default.
    const bool fastRx = readOptional(u"SAE_J1939.COMPARAM.MODE_FASTPACKET_RX.ID", cfg.fastPacketRx);
    const bool fastTx = readOptional(u"SAE_J1939.COMPARAM.MODE_FASTPACKET_TX.ID", cfg.fastPacketTx);
    // A later group overwrites the id, so the last one present wins: with MODE_FASTPACKET_RX and
    // BAM94 it ends as BAM94. The groups must therefore stay in this order.
    if (fastRx || fastTx) configId = J1939ConfigId::FAST_PACKET;
    const bool txNoClaim = readOptional(u"SAE_J1939.COMPARAM.TXWITHOUTADDRESSCLAIM.ID", cfg.txWithoutAddressClaim);
    const bool sharedSa = readOptional(u"SAE_J1939.COMPARAM.SHAREDSA.ID", cfg.sharedSourceAddress);
    if (txNoClaim || sharedSa) configId = J1939ConfigId::ADDRESS_SHARING;
    const bool dontUse = readOptional(u"SAE_J1939.COMPARAM.DONTUSEZOVTESTERNAME.ID", cfg.dontUseMakerTesterName);
    const bool findUnique = readOptional(u"SAE_J1939.COMPARAM.FINDUNIQUETESTERNAME.ID", cfg.findUniqueTesterName);
    if (dontUse || findUnique) configId = J1939ConfigId::TESTER_NAME;
    const bool pdu1 = readOptional(u"SAE_J1939.COMPARAM.TX_PDU1_AS_CTS_RTS.ID", cfg.txPdu1AsCtsRts);
    const bool pdu2 = readOptional(u"SAE_J1939.COMPARAM.TX_PDU2_AS_CTS_RTS.ID", cfg.txPdu2AsCtsRts);
    if (pdu1 || pdu2) configId = J1939ConfigId::CTS_RTS;
    uint32_t priorityRxCm = 0;
    if (readOptional(u"SAE_J1939.COMPARAM.PRIORITYRXCM.ID", priorityRxCm)) {
        cfg.priorityRxCm = static_cast<uint8_t>(priorityRxCm);
        configId = J1939ConfigId::PRIORITY_RX_CM;
    }
    if (readOptional(u"SAE_J1939.COMPARAM.BAM94.ID", cfg.bam94)) configId = J1939ConfigId::BAM94;

    std::array<uint8_t, Zov::J2534::J1939Record::kSize> record = Zov::J2534::J1939Record::Write(cfg);
    // The binding is checked only here, so a missing comparam is reported ahead of a missing
    // binding.
    const uint32_t result = J1939Binding(binding)->Ioctl(configId, record.data(), nullptr);
    if (result != 0) throw CZovKVTErrorProtocol(result, u"ISO Protocol - Configure");
    // Kept only once the library has accepted the record, so both members describe the last
    // successful configuration.
    m_lastConfig = cfg;
    m_ulLastConfigId = configId;
    return 0;
}

// The caller's PDU has no address bytes, and zeros hold their place: 00 EA 00 EB FE 00 becomes 00
// EA 00 00 00 00 EB FE 00.
void CZovKVTJ1939Prot::fn_FilterRequestIn(KVTByteArray& request) { fn_J1939InsertAddressBytes(request); }

void CZovKVTJ1939Prot::fn_FilterRequestOut(KVTByteArray& request) { fn_J1939RemoveAddressBytes(request); }

void CZovKVTJ1939Prot::fn_FilterResponseIn(KVTByteArray& response) { fn_J1939InsertAddressBytes(response); }

void CZovKVTJ1939Prot::fn_FilterResponseOut(KVTByteArray& response) {
    // With the extended response the client gets the PDU with its priority and address bytes;
    // otherwise only PGN and data.
    if (!m_bExtendedResponse) fn_J1939RemoveAddressBytes(response);
}

// Starts one pass filter and records its id, so that fn_ClearResponseFilters can stop it later.
// The library's result is returned, not thrown, and a failed start records nothing. The binding
// must not be null; callers run J1939Binding first.
uint32_t CZovKVTJ1939Prot::fn_StartPassFilter(CZov00132Api* binding, const KVTByteArray& mask,
                                              const KVTByteArray& pattern) {
    PASSTHRU_MSG maskMsg{};
    PASSTHRU_MSG patternMsg{};
    for (PASSTHRU_MSG* msg : {&maskMsg, &patternMsg}) {
        msg->ProtocolID = ZOV_PASSTHRU_PROTOCOL_J1939;
        // Both messages take the pattern's length; mask bytes beyond it are not copied.
        msg->DataSize = static_cast<uint32_t>(pattern.size());
    }
    // Callers guarantee: mask at least as long as the pattern, pattern within one message.
    std::memcpy(maskMsg.Data, mask.data(), pattern.size());
    std::memcpy(patternMsg.Data, pattern.data(), pattern.size());
    uint32_t filterId = 0;
    const uint32_t result = binding->StartMsgFilter(ZOV_PASSTHRU_PASS_FILTER, &maskMsg, &patternMsg, nullptr, &filterId);
    if (result == 0) m_filterIds.push_back(filterId);
    return result;
}

uint32_t CZovKVTJ1939Prot::fn_AddResponseFilter(const KVTByteArray* pattern, const KVTByteArray* mask,
                                                CZov00132Api* binding) {
    // Called for its exception alone, ahead of the other checks.
    J1939Binding(binding);
    if (!pattern || !mask)
        throw CZovKVTErrorProtocol(DATA_DATA_SIZE, u"J1939 Protocol - Response filter without pattern or mask");
    KVTByteArray p = *pattern;
    KVTByteArray m = *mask;
    // An extended pattern of 6 bytes or more brings its own address bytes; they are dropped and
    // replaced by zeros, so both forms end in the same layout.
    if (m_bExtendedResponse) {
        fn_J1939RemoveAddressBytes(p);
        fn_J1939RemoveAddressBytes(m);
    }
    // Zero mask bytes let any priority and address pass.
    fn_J1939InsertAddressBytes(p);
    fn_J1939InsertAddressBytes(m);
    // The library compares over the pattern's length with the mask's bytes: a shorter mask
    // would be read past its end.
    if (m.size() < p.size())
        throw CZovKVTErrorProtocol(DATA_DATA_SIZE, u"J1939 Protocol - Response filter mask shorter than its pattern");
    if (p.size() > PASSTHRU_MSG_DATA_SIZE)
        throw CZovKVTErrorProtocol(DATA_DATA_SIZE, u"J1939 Protocol - Response filter longer than one message");

    // Pattern 00 EF 00 becomes 00 EF 00 00 00 00 and, with format 0xEF, gets a second filter; CA
    // FE 00 has format 0xFE and gets one.
    uint32_t result = fn_StartPassFilter(binding, m, p);
    // A destination-specific group may also be answered to the global address.
    if (result == 0 && p[kPduFormatByte] <= kLastPdu1Format) {
        // A pattern shorter than the message header names no destination: reading it is the
        // bound error of the pattern's array, which ends the service; the filter started stays.
        if (p.size() <= kDestinationByte)
            throw Zov::Platform::InvalidArgumentException("J1939 response pattern without a destination address");
        if (p[kDestinationByte] != kGlobalAddress) {
            p[kDestinationByte] = kGlobalAddress;
            // The second id joins m_filterIds too, so clearing stops both; its result replaces the
            // first one.
            result = fn_StartPassFilter(binding, m, p);
        }
    }
    return result;
}

uint32_t CZovKVTJ1939Prot::fn_ClearResponseFilters(CZov00132Api* binding) {
    // The binding is needed only when there is a filter to stop, so a missing one passes with an
    // empty list.
    for (uint32_t id : m_filterIds) J1939Binding(binding)->StopMsgFilter(id);
    m_filterIds.clear();
    return 0;
}

// Prepares the response filter for one request. A Request PDU gets a filter on the group it asks
// for and returns 0; anything else returns 1 and leaves the state at REQUEST_FILTERS_ALLOWED.
// Earlier filters are stopped in both cases.
uint32_t CZovKVTJ1939Prot::fn_FilterRequest(const KVTByteArray& request, CZov00132Api* binding) {
    // Checking here throws even when no filter is recorded, which covers the direct uses of
    // binding below.
    fn_ClearResponseFilters(J1939Binding(binding));
    if (request.size() == kRequestPduSize && std::equal(kRequestPgn.begin(), kRequestPgn.end(), request.begin())) {
        const KVTByteArray mask{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
        // The requested group moves to the front, where a response carries its own PGN: 00 EA 00
        // EB FE 00 gives EB FE 00 00 00 00. The zero mask bytes accept any address bytes.
        const KVTByteArray pattern{request[3], request[4], request[5], 0x00, 0x00, 0x00};
        const uint32_t result = fn_StartPassFilter(binding, mask, pattern);
        if (result != 0) throw CZovKVTErrorProtocol(result, u"");
        // Runs after the new filter has started, so that messages queued before it are dropped.
        binding->Ioctl(ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER, nullptr, nullptr);
        fn_SetRequestFilterState(REQUEST_FILTER_ACTIVE);
        return 0;
    }
    fn_SetRequestFilterState(REQUEST_FILTERS_ALLOWED);
    return 1;
}
