#pragma once
// Adapter of the raw CAN protocol (protocol id 0x10004): configures the channel's receive
// filter from the "RAWCAN.COMPARAM.*" comparams (IOCTL 0x20002 with a 32-byte record),
// clears the receive buffer before and the filters after a service when told to, and starts
// one pass filter per expected response.

#include <Zov/J2534/RawCan.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>

#include <array>
#include <cstdint>
#include <vector>

// The input of IOCTL 0x20002 (Zov::J2534::RawCan::FilterRecord), least significant byte first
// on the wire (fn_ToBytes).
struct KVTRawCanFilterConfig {
    static constexpr size_t SIZE = Zov::J2534::RawCan::FilterRecord::kSize;

    uint32_t idMask = 0;
    uint32_t idPattern = 0;
    uint8_t idType = 0;     // 0 standard (11 bit), 1 extended (29 bit), other both
    uint8_t frameType = 0;  // 0, 1, other any
    std::array<uint8_t, 8> dataMask{};
    std::array<uint8_t, 8> dataPattern{};
    uint32_t clearRxBufferBeforeRead = 0;

    std::array<uint8_t, SIZE> fn_ToBytes() const;
};

class CZovKVTRawCanProt : public CZovKVTProtocol {
public:
    CZovKVTRawCanProt() = default;
    // The filters this adapter started stay on the channel; closing the channel removes them.
    ~CZovKVTRawCanProt() override;

    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    int fn_InitHardware(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
    uint32_t fn_PreService(CZov00132Api* binding) override;
    uint32_t fn_PostService(CZov00132Api* binding) override;
    bool fn_UseResponseFilters() override { return m_byExtendedResponseFilter != 0; }
    bool fn_ClearFiltersFirst() override { return true; }
    bool fn_ClearRxAfterFilters() override { return false; }
    uint32_t fn_ClearResponseFilters(CZov00132Api* binding) override;
    uint32_t fn_AddResponseFilter(const KVTByteArray* pattern, const KVTByteArray* mask,
                                  CZov00132Api* binding) override;

    const KVTRawCanFilterConfig& fn_GetFilterConfig() const { return m_filterConfig; }
    const std::vector<uint32_t>& fn_GetFilterIds() const { return m_filterIds; }
    bool fn_GetClearRxBuffer() const { return m_bClearRxBuffer != 0; }
    bool fn_GetClearFilters() const { return m_bClearFilters != 0; }

private:
    int32_t m_bClearRxBuffer = 0;
    int32_t m_bClearFilters = 0;
    std::vector<uint32_t> m_filterIds;
    uint8_t m_byExtendedResponseFilter = 0;
    KVTRawCanFilterConfig m_filterConfig;
};
