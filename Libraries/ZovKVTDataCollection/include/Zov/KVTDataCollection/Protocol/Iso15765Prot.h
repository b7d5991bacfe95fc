#pragma once
// Adapter of protocol id 6, ISO 15765-2 on CAN (UDS and KWP 2000 services): reads baud rate,
// time-out and transport settings from the comparams of the service's comparam spec,
// configures the ISO 15765 protocol library with SET_CONFIG, and frames each request with its
// CAN identifier (and extended address byte) while it is sent.

#include <Zov/KVTDataCollection/Protocol/Iso15765Config.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>

#include <string>
#include <vector>

class CZovKVTIsoProt : public CZovKVTProtocol {
public:
    CZovKVTIsoProt() = default;

    // 0 when the spec is not served or the comparam is absent; client overrides never apply.
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    // When the last configuration gave the library P2 and P2*, the library times the exchange:
    // it waits P2 for the first answer and, after a "response pending", never less than P2
    // again (max(P2, P2*)), so the write may take P2 + max(P2, P2*); the protocol layer's
    // time-out of the write (restarted by the library's signs of life) only catches a library
    // that stopped. Otherwise the time-out.
    uint32_t fn_GetWriteTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    // Sends the SET_CONFIG list; nothing is sent when a required comparam is missing.
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
    void fn_FilterRequestIn(KVTByteArray& request) override;
    void fn_FilterRequestOut(KVTByteArray& request) override;

    uint32_t fn_GetAddressExtension() const { return m_ulAddressExtension; }
    uint32_t fn_GetRequestId() const { return m_ulRequestId; }
    uint32_t fn_GetAddressMode() const { return m_ulAddressMode; }
    // The list of the last successful send.
    const std::vector<KVTSetConfigParam>& fn_GetLastConfigList() const { return m_lastConfig; }

private:
    KVTIso15765Settings fn_ReadSettings(const IZovKVTDiagCommComparams* diagComm,
                                        const KVTComparamOverrides* overrides);

    uint32_t m_ulAddressExtension = 0;
    uint32_t m_ulRequestId = 0;
    uint32_t m_ulAddressMode = 0;
    uint32_t m_ulWriteTimeout = 0;  // 0: the time-out
    std::vector<KVTSetConfigParam> m_lastConfig;
};
