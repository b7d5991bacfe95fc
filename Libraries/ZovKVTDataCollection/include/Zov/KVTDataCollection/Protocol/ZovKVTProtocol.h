#pragma once
// Base of the protocol adapters. The diagnostic communication creates the adapter of the
// protocol a service's comparam spec names and asks it, at fixed points of every service, for
// baud rate and time-out, to configure the protocol, to prepare and finish a service, to see
// the PDUs going out and coming in and to install receive filters. Every operation has a
// neutral default; the comparam readers turn a comparam into its coded value.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTComparams.h>

#include <cstdint>
#include <string>

class CZov00132Api;

class CZovKVTProtocol {
public:
    // Request-filter states.
    static constexpr int REQUEST_FILTERS_OFF = 0;
    static constexpr int REQUEST_FILTERS_ALLOWED = 1;
    static constexpr int REQUEST_FILTER_ACTIVE = 2;

    CZovKVTProtocol() = default;
    CZovKVTProtocol(const CZovKVTProtocol&) = delete;
    CZovKVTProtocol& operator=(const CZovKVTProtocol&) = delete;
    virtual ~CZovKVTProtocol();

    virtual uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides);
    // Milliseconds; becomes the response time-out.
    virtual uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides);
    // Milliseconds a write of a request may take, asked after fn_Configure; the response time-out
    // unless the protocol library times the exchange itself.
    virtual uint32_t fn_GetWriteTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides);
    // Non-zero lets the engine set net and baud rate and call fn_Configure.
    virtual int fn_InitHardware(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides);
    virtual uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                  const KVTComparamOverrides* overrides);
    virtual uint8_t fn_GetFillByte();
    virtual uint32_t fn_PreService(CZov00132Api* binding);
    // Runs after every service, also when the service fails with an engine error.
    virtual uint32_t fn_PostService(CZov00132Api* binding);
    virtual void fn_FilterRequestIn(KVTByteArray& request);
    virtual void fn_FilterRequestOut(KVTByteArray& request);
    virtual void fn_FilterResponseIn(KVTByteArray& response);
    virtual void fn_FilterResponseOut(KVTByteArray& response);
    // True makes the engine install expected-response filters before every service.
    virtual bool fn_UseResponseFilters();
    // Once per response of the service: the expected bytes and their mask.
    virtual uint32_t fn_AddResponseFilter(const KVTByteArray* pattern, const KVTByteArray* mask,
                                          CZov00132Api* binding);
    virtual uint32_t fn_ClearResponseFilters(CZov00132Api* binding);
    // For a service without responses, while the request-filter state is 1 or more.
    virtual uint32_t fn_FilterRequest(const KVTByteArray& request, CZov00132Api* binding);
    // True makes the engine clear the receive buffer after the filters are installed.
    virtual bool fn_ClearRxAfterFilters();
    // True makes the engine clear the filters before it installs new ones.
    virtual bool fn_ClearFiltersFirst();

    int fn_GetRequestFilterState() const { return m_nRequestFilterState; }
    void fn_SetRequestFilterState(int state) { m_nRequestFilterState = state; }

    // The comparam's coded value: the override of its ID (when given and present) or else its
    // own value, parsed as its physical type and converted to coded. An empty result (0, empty
    // text, 0 bytes) when the comparam is null, has no DOP or physical type; conversion errors
    // are thrown on.
    uint32_t fn_ReadComparamULong(const IZovKVTComparam* comparam, const KVTComparamOverrides* overrides) const;
    std::u16string fn_ReadComparamString(const IZovKVTComparam* comparam, const KVTComparamOverrides* overrides) const;
    // Copies at most `capacity` bytes into `buffer` and answers the byte count of the whole
    // coded value. A leading "0x" or "0X" of the text is ignored.
    uint32_t fn_ReadComparamBytes(const IZovKVTComparam* comparam, uint8_t* buffer, uint32_t capacity,
                                  const KVTComparamOverrides* overrides) const;

private:
    int m_nRequestFilterState = REQUEST_FILTERS_OFF;
};
