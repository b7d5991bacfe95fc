#pragma once
// A minimal raw CAN channel (protocol ids 5 and 0x10004): frames go straight to the CAN
// driver access class. Messages carry the CAN identifier big-endian in their first 4 data
// bytes, then up to 8 data bytes; TxFlags/RxStatus bit 0x100 marks a 29-bit identifier.
// IOCTLs: 0x20001 (u32 net, u32 bit rate) opens the net, 8 clears the receive queue. Pass
// filters take the identifier of the mask and pattern messages.

#include "J2534Channel.h"

#include "Zov/J2534/ZovCanDrvApi.h"

#include <atomic>

class CZovRawCanChannel : public CZovJ2534Channel {
public:
    static constexpr uint32_t kMaxReadCount = 16384;
    static constexpr uint32_t kCan29BitId = 0x100;

    explicit CZovRawCanChannel(uint32_t protocolId) : protocolId_(protocolId) {}

    uint32_t Open() override { return can_.LoadDriver(); }
    uint32_t GetProtocolId() override { return protocolId_; }
    uint32_t WriteMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) override;
    uint32_t ReadMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) override;
    uint32_t StartMsgFilter(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern, PASSTHRU_MSG* flowControl,
                            uint32_t* filterId) override;
    uint32_t StartMsgFilterPreConfig(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                     PASSTHRU_MSG* flowControl, uint32_t* filterId) override {
        return StartMsgFilter(filterType, mask, pattern, flowControl, filterId);
    }
    uint32_t StopMsgFilter(uint32_t filterId) override;
    uint32_t Ioctl(uint32_t ioctlId, void* input, void* output) override;
    uint32_t Close() override { return can_.canClose(); }
    uint32_t WriteMsgsLarge(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) override {
        return WriteMsgs(msgs, count, timeoutMs);
    }

private:
    const uint32_t protocolId_;
    CZovCanDrvApi can_;
    std::atomic<uint32_t> nextFilter_{1};
};
