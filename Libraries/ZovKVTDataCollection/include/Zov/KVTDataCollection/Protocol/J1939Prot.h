#pragma once
// Adapter of protocol id 0x10001, SAE J1939 on CAN: sends the J1939 library its configuration
// record (addresses, NAMEs, options), converts PDUs between the ODX form and the library's
// message layout, starts pass filters for the expected responses, and turns a Request
// (parameter group 0xEA00) of a request-only service into a filter for the requested group so
// that the next, response-only service receives the answer.

#include <Zov/KVTDataCollection/Protocol/J1939Config.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>

#include <vector>

class CZovKVTJ1939Prot : public CZovKVTProtocol {
public:
    CZovKVTJ1939Prot() = default;
    // The filters stay on the channel; closing the channel removes them.
    ~CZovKVTJ1939Prot() override = default;

    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    // Nothing is sent unless every required comparam is present.
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
    void fn_FilterRequestIn(KVTByteArray& request) override;
    void fn_FilterRequestOut(KVTByteArray& request) override;
    void fn_FilterResponseIn(KVTByteArray& response) override;
    void fn_FilterResponseOut(KVTByteArray& response) override;
    bool fn_UseResponseFilters() override { return true; }
    // A pattern longer than its mask, or than one message, is refused with
    // CZovKVTErrorProtocol before anything is started; other failures are the result. A
    // destination-specific pattern too short to hold a destination address raises
    // Zov::Platform::InvalidArgumentException once its first filter is started.
    uint32_t fn_AddResponseFilter(const KVTByteArray* pattern, const KVTByteArray* mask,
                                  CZov00132Api* binding) override;
    uint32_t fn_ClearResponseFilters(CZov00132Api* binding) override;
    uint32_t fn_FilterRequest(const KVTByteArray& request, CZov00132Api* binding) override;
    bool fn_ClearRxAfterFilters() override { return fn_GetRequestFilterState() != REQUEST_FILTER_ACTIVE; }
    bool fn_ClearFiltersFirst() override { return fn_GetRequestFilterState() != REQUEST_FILTER_ACTIVE; }

    bool fn_GetExtendedResponse() const { return m_bExtendedResponse; }
    const std::vector<uint32_t>& fn_GetFilterIds() const { return m_filterIds; }
    // The record and IOCTL id of the last successful configuration.
    const KVTJ1939Config& fn_GetLastConfig() const { return m_lastConfig; }
    uint32_t fn_GetLastConfigId() const { return m_ulLastConfigId; }

private:
    uint32_t fn_StartPassFilter(CZov00132Api* binding, const KVTByteArray& mask, const KVTByteArray& pattern);

    std::vector<uint32_t> m_filterIds;
    bool m_bExtendedResponse = false;
    KVTJ1939Config m_lastConfig;
    uint32_t m_ulLastConfigId = 0;
};
