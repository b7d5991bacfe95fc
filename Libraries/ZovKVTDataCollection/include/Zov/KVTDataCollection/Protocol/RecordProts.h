#pragma once
// Adapters of the protocols whose libraries take their whole configuration as one record
// (AdapterConfigRecords.h): GD, Tessel, CANopen, TLXV, Vemba (serial line), KW500, Holmvik KWP
// and CCP. Each reads its comparams in a fixed order, so the first missing one is the one
// reported, and nothing is sent unless all required ones are present. Baud rate and time-out
// ignore client overrides; the record honours them.

#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>

// Protocol ids of the record protocols.
namespace KVTRecordProtocolId {
inline constexpr uint32_t GD = 0x10000;
inline constexpr uint32_t TESSEL = 0x10002;
inline constexpr uint32_t CAN_OPEN = 0x10007;
inline constexpr uint32_t TLXV = 0x10008;
inline constexpr uint32_t VEMBA = 0x1000B;
inline constexpr uint32_t KW500 = 0x1000D;
inline constexpr uint32_t HOLMVIK = 0x1000E;
inline constexpr uint32_t CCP = 0x10012;
}  // namespace KVTRecordProtocolId

class CZovKVTGDProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    // IOCTL 0x20002, or 0x20003 when the do-not-clear-messages comparam exists.
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

class CZovKVTTesselProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

class CZovKVTCanOpenProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

// Baud rate: base (0).
class CZovKVTTorvaneTLXV : public CZovKVTProtocol {
public:
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

// Baud rate: base (0); the line's own baud rate travels in the record.
class CZovKVTVembaProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    // The initialisation sequence is cut to the record's 32 bytes.
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

// KW500 and Holmvik KWP read their comparams only for a service of their own comparam spec;
// for any other spec baud rate and time-out are 0 and the record carries ECU address 0.
class CZovKVTKW500Prot : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

class CZovKVTHolmvikProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

class CZovKVTCcpProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};
