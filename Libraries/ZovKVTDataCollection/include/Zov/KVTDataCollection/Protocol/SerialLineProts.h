#pragma once
// Adapters of the protocols on serial lines rather than ISO 15765 on CAN: KWP 2000 on the
// K-line (ISO 14230, served by the ISO 15765 library), SAE J1708 / J1587, a plain serial line
// (UART) and a KWP-to-LPS gateway. The J1708 and UART adapters pass only the expected
// responses of each service, through one pass filter per response.

#include <Zov/J2534/PassThruCodes.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>

namespace KVTSerialProtocolId {
inline constexpr uint32_t ISO14230 = Zov::J2534::PROTOCOL_ISO14230;
inline constexpr uint32_t J1708 = 0x10011;
inline constexpr uint32_t UART = 0x1000F;
inline constexpr uint32_t KWP_TO_LPS = 0x10010;
}  // namespace KVTSerialProtocolId

// Baud rate and time-out are read only for a service of the K-line comparam spec; the P2max
// comparam is in seconds.
class CZovKVTISO14230Prot : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    // SET_CONFIG with the tester and the ECU address. A service of another comparam spec has
    // no addresses to send and is refused.
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

class CZovKVTJ1708Prot : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    // The J1708 parameter list (IOCTL 0x10001). A service of another comparam spec is refused.
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
    bool fn_UseResponseFilters() override { return true; }
    // A pattern longer than its mask or than one message is refused with an engine error
    // before anything is started; otherwise the pass-through result. The filter id is not kept.
    uint32_t fn_AddResponseFilter(const KVTByteArray* pattern, const KVTByteArray* mask,
                                  CZov00132Api* binding) override;
    // CLEAR_MSG_FILTERS; its result is returned, not raised.
    uint32_t fn_ClearResponseFilters(CZov00132Api* binding) override;
    bool fn_ClearRxAfterFilters() override { return true; }
    bool fn_ClearFiltersFirst() override { return true; }
};

// Every service starts with an empty receive buffer and ends with no message filters.
class CZovKVTUartProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    // The serial-line record (IOCTL 0x20002); all zero for a service of another comparam spec.
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
    uint32_t fn_PreService(CZov00132Api* binding) override;
    uint32_t fn_PostService(CZov00132Api* binding) override;
    bool fn_UseResponseFilters() override { return true; }
    // The library counts a filter's lengths in one byte: the filter compares the pattern's
    // length modulo 256 of its bytes, with the mask's first (length modulo 256) bytes; mask
    // bytes it lacks are 0 (anything passes).
    uint32_t fn_AddResponseFilter(const KVTByteArray* pattern, const KVTByteArray* mask,
                                  CZov00132Api* binding) override;
    uint32_t fn_ClearResponseFilters(CZov00132Api* binding) override;
    bool fn_ClearRxAfterFilters() override { return false; }
    bool fn_ClearFiltersFirst() override { return true; }
};

// Only the time-out; nothing is configured.
class CZovKVTKwpToLPSProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
};
