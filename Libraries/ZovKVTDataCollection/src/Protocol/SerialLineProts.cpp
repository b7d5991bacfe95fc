/*
 * Adapts serial-line diagnostic protocols to the pass-through library: it reads their
 * communication parameters, sends the configuration through Ioctl and, for J1708 and UART,
 * installs and clears response filters. The configure methods differ in shape, some sending a list
 * of parameter entries that point into local storage and one a packed byte record. Configuration
 * failures go through ThrowIfFailed, whereas the filter methods return the library's result code
 * and throw just for unusable input. Filter handles are not kept, so filters are removed all at
 * once, never singly.
 */
#include <Zov/KVTDataCollection/Protocol/SerialLineProts.h>

#include "AdapterSupport.h"

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

using KVTAdapter::Find;
using KVTAdapter::Required;

namespace {

// ISO 14230 and J1708 data both use the ID COMPARAM.Baudrate, so the specification name is what
// tells the two apart before a value is read.
constexpr const char16_t* kIso14230Spec = u"COMPARAM-SPEC.KWP2000_CPS";
constexpr const char16_t* kJ1708Spec = u"COMPARAM-SPEC.J1708_CPS";
constexpr const char16_t* kUartSpec = u"UART.COMPARAM.ID";

constexpr uint32_t kMillisecondsPerSecond = 1000;

// One pass filter over `dataSize` bytes: the pattern, and as much of the mask as there is
// (the rest of the mask message stays 0).
uint32_t StartPassFilter(CZov00132Api& api, uint32_t protocolId, const KVTByteArray& pattern, const KVTByteArray& mask) {
    // Value-initialised, so mask bytes that are not copied below are 0 and the unused header
    // fields are too.
    PASSTHRU_MSG maskMsg{};
    PASSTHRU_MSG patternMsg{};
    // Both messages get the pattern's length, whatever the mask's length is.
    const uint32_t dataSize = static_cast<uint32_t>(pattern.size());
    for (PASSTHRU_MSG* msg : {&maskMsg, &patternMsg}) {
        msg->ProtocolID = protocolId;
        msg->DataSize = dataSize;
    }
    // Copies without a bounds check of its own: the pattern must already have been held against
    // PASSTHRU_MSG_DATA_SIZE, which CheckFilterInput does.
    std::memcpy(patternMsg.Data, pattern.data(), pattern.size());
    // Taking the smaller size guards both ends. With a 2-byte pattern and a 4-byte mask, two mask
    // bytes are copied; with the sizes reversed, also two, and mask bytes 2 and 3 stay 0.
    std::memcpy(maskMsg.Data, mask.data(), std::min(mask.size(), pattern.size()));
    uint32_t filterId = 0;
    // The fourth argument would be a flow control message, which a pass filter does not use. The
    // filter ID is required as an output but dropped on return.
    return api.StartMsgFilter(ZOV_PASSTHRU_PASS_FILTER, &maskMsg, &patternMsg, nullptr, &filterId);
}

// Pattern and mask of one expected response must exist, and the pattern fit one message.
void CheckFilterInput(const KVTByteArray* pattern, const KVTByteArray* mask, const char16_t* protocolName) {
    // Has to come first, as the size check and the callers dereference both pointers afterwards.
    if (!pattern || !mask)
        throw CZovKVTErrorProtocol(DATA_DATA_SIZE,
                                   std::u16string(protocolName) + u" - Response filter without pattern or mask");
    // A pattern of exactly PASSTHRU_MSG_DATA_SIZE bytes is accepted. The mask's length is not
    // checked here, because StartPassFilter cuts it to the pattern's.
    if (pattern->size() > PASSTHRU_MSG_DATA_SIZE)
        throw CZovKVTErrorProtocol(DATA_DATA_SIZE,
                                   std::u16string(protocolName) + u" - Response filter longer than one message");
}

}  // namespace

// --- ISO 14230 on the K-line ---------------------------------------------------------------

uint32_t CZovKVTISO14230Prot::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    // Data of another specification gives 0 here, while fn_Configure throws for it.
    if (!KVTAdapter::SpecIs(diagComm, kIso14230Spec)) return 0;
    return fn_ReadComparamULong(Find(diagComm, u"COMPARAM.Baudrate"), nullptr);
}

uint32_t CZovKVTISO14230Prot::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    if (!KVTAdapter::SpecIs(diagComm, kIso14230Spec)) return 0;
    // The braces widen the value to 64 bits before the multiplication. A P2max of 5000000 gives
    // 5000000000, which is cut to 4294967295; in 32 bits it would have wrapped to 705032704. The
    // largest value that is not cut is 4294967.
    const uint64_t ms = uint64_t{fn_ReadComparamULong(Find(diagComm, u"COMPARAM.P2max"), nullptr)} * kMillisecondsPerSecond;
    // A time-out beyond the 32-bit range waits as long as possible rather than wrapping short.
    return static_cast<uint32_t>(std::min<uint64_t>(ms, std::numeric_limits<uint32_t>::max()));
}

// Sends tester and target address as a two-entry parameter list. The specification is checked
// before anything is read, and both reads are done before the binding is resolved.
uint32_t CZovKVTISO14230Prot::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                           const KVTComparamOverrides* overrides) {
    constexpr const char16_t* kFailure = u"KWP2000 Protocol - Configure";
    if (!KVTAdapter::SpecIs(diagComm, kIso14230Spec))
        throw CZovKVTErrorProtocol(DATA_COMPARAM_PROTOCOL_NOT_SUPPORTED, kFailure);
    std::array<KVTSetConfigParam, 2> params{{
        {Iso14230Param::TESTER_ADDRESS,
         fn_ReadComparamULong(Required(diagComm, u"COMPARAM.TesterAddress", u"KWP2000_Protocol - Tester Address"),
                              overrides)},
        {Iso14230Param::TARGET_ADDRESS,
         fn_ReadComparamULong(Required(diagComm, u"COMPARAM.TargetAddress", u"KWP2000_Protocol - ECU Address"),
                              overrides)},
    }};
    // The list only points at params, so the array must stay in scope until Ioctl returns. The
    // count comes from the array, so a further entry needs just the array size changed.
    KVTSetConfigList list{static_cast<uint32_t>(params.size()), params.data()};
    CZov00132Api& api = KVTAdapter::Binding(binding, u"KWP2000 Protocol");
    KVTAdapter::ThrowIfFailed(api.Ioctl(KVTConfigIoctl::SET_CONFIG, &list, nullptr), kFailure);
    return 0;
}

// --- SAE J1708 -----------------------------------------------------------------------------

uint32_t CZovKVTJ1708Prot::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    if (!KVTAdapter::SpecIs(diagComm, kJ1708Spec)) return 0;
    return fn_ReadComparamULong(Find(diagComm, u"COMPARAM.Baudrate"), nullptr);
}

uint32_t CZovKVTJ1708Prot::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    if (!KVTAdapter::SpecIs(diagComm, kJ1708Spec)) return 0;
    // Returned as it stands, without the factor of 1000 used for ISO 14230. The ID is also spelled
    // differently, with a capital M in P2Max.
    return fn_ReadComparamULong(Find(diagComm, u"COMPARAM.P2Max"), nullptr);
}

// Sends four one-byte settings as a list of entries, each holding an ID, a length and a pointer to
// its value. Any other specification is refused before a parameter is read.
uint32_t CZovKVTJ1708Prot::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                        const KVTComparamOverrides* overrides) {
    constexpr const char16_t* kFailure = u"J1708 Protocol - Configure";
    if (!KVTAdapter::SpecIs(diagComm, kJ1708Spec))
        throw CZovKVTErrorProtocol(DATA_COMPARAM_PROTOCOL_NOT_SUPPORTED, kFailure);
    auto readByte = [&](const char16_t* id, const char16_t* missingText) {
        return static_cast<uint8_t>(fn_ReadComparamULong(Required(diagComm, id, missingText), overrides));
    };
    // The values need storage of their own because the entries below hold addresses, not copies.
    // This array, params and list form a chain of pointers that must all live until Ioctl has
    // returned.
    std::array<uint8_t, 4> values{};
    values[0] = readByte(u"COMPARAM.MidReqId", u"J1708 Protocol Comparam - MID Request");
    values[1] = readByte(u"COMPARAM.MidRespId", u"J1708 Protocol Comparam - MID Response");
    values[2] = readByte(u"COMPARAM.EnableJ1587MultiPid", u"J1708 Protocol Comparam - MultiPID");
    values[3] = readByte(u"COMPARAM.EnableJ1587MultiSection", u"J1708 Protocol Comparam - MultiSection");
    std::array<KVTJ1708ConfigParam, 4> params{{
        {J1708Param::MID_REQUEST, 1, &values[0]},
        {J1708Param::MID_RESPONSE, 1, &values[1]},
        {J1708Param::J1587_MULTI_PID, 1, &values[2]},
        {J1708Param::J1587_MULTI_SECTION, 1, &values[3]},
    }};
    KVTJ1708ConfigList list{static_cast<uint32_t>(params.size()), params.data()};
    CZov00132Api& api = KVTAdapter::Binding(binding, u"J1708 Protocol");
    KVTAdapter::ThrowIfFailed(api.Ioctl(KVTConfigIoctl::J1708_CONFIG, &list, nullptr), kFailure);
    return 0;
}

uint32_t CZovKVTJ1708Prot::fn_AddResponseFilter(const KVTByteArray* pattern, const KVTByteArray* mask,
                                                CZov00132Api* binding) {
    // Checks run in the order binding, null pointers, pattern length, mask length; the mask
    // comparison relies on CheckFilterInput having ruled out null.
    CZov00132Api& api = KVTAdapter::Binding(binding, u"J1708 Protocol");
    CheckFilterInput(pattern, mask, u"J1708 Protocol");
    // The library compares the pattern's length with the mask's bytes; a shorter mask would
    // be read past its end.
    if (mask->size() < pattern->size())
        throw CZovKVTErrorProtocol(DATA_DATA_SIZE, u"J1708 Protocol - Response filter mask shorter than its pattern");
    // The mask is at least as long as the pattern by now, so its surplus bytes are cut and no
    // pattern byte is left with a filled-in 0 mask. The library's result code goes back to the
    // caller unchanged.
    return StartPassFilter(api, KVTSerialProtocolId::J1708, *pattern, *mask);
}

uint32_t CZovKVTJ1708Prot::fn_ClearResponseFilters(CZov00132Api* binding) {
    // Removes the channel's filters in one request and returns the result code instead of
    // throwing.
    return KVTAdapter::Binding(binding, u"J1708 Protocol").Ioctl(ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS, nullptr, nullptr);
}

// --- Serial line (UART) --------------------------------------------------------------------

uint32_t CZovKVTUartProt::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"UART.COMPARAM.BAUDRATE"), nullptr);
}

uint32_t CZovKVTUartProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"UART.COMPARAM.TIMEOUT"), nullptr);
}

// A specification mismatch is not an error here, unlike for ISO 14230 and J1708: the four reads
// are skipped and the record is sent with the values its type starts with.
uint32_t CZovKVTUartProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                       const KVTComparamOverrides* overrides) {
    auto readByte = [&](const char16_t* id, const char16_t* missingText) {
        return static_cast<uint8_t>(fn_ReadComparamULong(Required(diagComm, id, missingText), overrides));
    };
    KVTUartRecord record;
    if (KVTAdapter::SpecIs(diagComm, kUartSpec)) {
        record.port = readByte(u"UART.COMPARAM.PORT", u"Uart_Protocol - Port");
        record.stopBits = readByte(u"UART.COMPARAM.STOPBITS", u"Uart_Protocol - Stopbits");
        record.dataBits = readByte(u"UART.COMPARAM.DATABITS", u"Uart_Protocol - Databits");
        record.parity = readByte(u"UART.COMPARAM.PARITY", u"Uart_Protocol - Parity");
    }
    // Kept in a named variable because Ioctl receives a raw pointer into it and the bytes must
    // outlive the call.
    std::vector<uint8_t> bytes = record.fn_ToBytes();
    CZov00132Api& api = KVTAdapter::Binding(binding, u"Uart Protocol");
    KVTAdapter::ThrowIfFailed(api.Ioctl(KVTConfigIoctl::RECORD, bytes.data(), nullptr), u"Uart Protocol - Configure");
    return 0;
}

// Empties the receive buffer, so bytes that arrived before this call are not taken for an answer
// to the service that follows. A failure throws.
uint32_t CZovKVTUartProt::fn_PreService(CZov00132Api* binding) {
    KVTAdapter::ThrowIfFailed(
        KVTAdapter::Binding(binding, u"Uart Protocol").Ioctl(ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER, nullptr, nullptr),
        u"Uart Protocol - Clear RX-Buffer");
    return 0;
}

// Issues the same request as fn_ClearResponseFilters but throws on failure instead of returning
// the code. Filters do not outlast this call, so a later service has to add its own.
uint32_t CZovKVTUartProt::fn_PostService(CZov00132Api* binding) {
    KVTAdapter::ThrowIfFailed(
        KVTAdapter::Binding(binding, u"Uart Protocol").Ioctl(ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS, nullptr, nullptr),
        u"Uart Protocol - Clear MSG-Filters");
    return 0;
}

// Does not use CheckFilterInput or StartPassFilter, because lengths are reduced here rather than
// rejected. A 260-byte pattern is used as its first 4 bytes, and one of 256 bytes becomes empty.
uint32_t CZovKVTUartProt::fn_AddResponseFilter(const KVTByteArray* pattern, const KVTByteArray* mask,
                                               CZov00132Api* binding) {
    CZov00132Api& api = KVTAdapter::Binding(binding, u"Uart Protocol");
    if (!pattern || !mask)
        throw CZovKVTErrorProtocol(DATA_DATA_SIZE, u"Uart Protocol - Response filter without pattern or mask");
    // The serial-line library takes a filter's lengths in one byte: a pattern and a mask count
    // modulo 256, and the mask's missing bytes stay 0.
    const KVTByteArray cutPattern(pattern->begin(), pattern->begin() + std::ptrdiff_t(pattern->size() % 256));
    // Reduced separately from the pattern, so the two can end up with different lengths: a 4-byte
    // pattern with a 256-byte mask leaves an empty mask, and its message data is all 0.
    const KVTByteArray cutMask(mask->begin(), mask->begin() + std::ptrdiff_t(mask->size() % 256));
    PASSTHRU_MSG maskMsg{};
    PASSTHRU_MSG patternMsg{};
    for (PASSTHRU_MSG* msg : {&maskMsg, &patternMsg}) {
        msg->ProtocolID = KVTSerialProtocolId::UART;
        // Both messages carry the cut pattern's length. Mask bytes beyond it are still copied into
        // Data but lie outside the declared size.
        msg->DataSize = static_cast<uint32_t>(cutPattern.size());
    }
    // After the reduction neither array has more than 255 bytes, which bounds both copies.
    std::copy(cutPattern.begin(), cutPattern.end(), patternMsg.Data);
    std::copy(cutMask.begin(), cutMask.end(), maskMsg.Data);
    uint32_t filterId = 0;
    return api.StartMsgFilter(ZOV_PASSTHRU_PASS_FILTER, &maskMsg, &patternMsg, nullptr, &filterId);
}

uint32_t CZovKVTUartProt::fn_ClearResponseFilters(CZov00132Api* binding) {
    return KVTAdapter::Binding(binding, u"Uart Protocol").Ioctl(ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS, nullptr, nullptr);
}

// --- KWP to LPS ----------------------------------------------------------------------------

uint32_t CZovKVTKwpToLPSProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    // No specification check is made; the lookup relies on the ID's own prefix, and the overrides
    // are ignored as in the other getters.
    return fn_ReadComparamULong(Find(diagComm, u"ZOVKWPTOLPS.COMPARAM.TIMEOUT.ID"), nullptr);
}
