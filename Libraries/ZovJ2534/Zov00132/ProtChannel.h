#pragma once
// The generic protocol channel: for every protocol id but CAN and raw CAN. It loads the
// generic protocol layer ZovProt by name, opens a protocol library through it when the
// caller names one (IOCTL 0x20000), and turns each channel operation into one Prot_ call.

#include "J2534Channel.h"

#include "Zov/J2534/PassThruCodes.h"
#include "Zov/J2534/ZovProt.h"
#include "Zov/Platform/SharedLibrary.h"

#include <atomic>
#include <mutex>
#include <vector>

class CZovProtChannel : public CZovJ2534Channel {
public:
    // The largest request that pieces of WriteMsgsLarge may announce.
    static constexpr uint32_t kMaxLargeRequest = Zov::J2534::Pieces::kLargestRequest;

    explicit CZovProtChannel(uint32_t protocolId, uint32_t traceSwitch);
    ~CZovProtChannel() override;

    uint32_t Open() override;
    uint32_t GetProtocolId() override { return protocolId_; }
    uint32_t WriteMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) override;
    uint32_t ReadMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) override;
    uint32_t StartMsgFilter(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern, PASSTHRU_MSG* flowControl,
                            uint32_t* filterId) override;
    uint32_t StartMsgFilterPreConfig(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                     PASSTHRU_MSG* flowControl, uint32_t* filterId) override;
    uint32_t StopMsgFilter(uint32_t filterId) override;
    uint32_t Ioctl(uint32_t ioctlId, void* input, void* output) override;
    uint32_t Close() override;
    uint32_t WriteMsgsLarge(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) override;

private:
    uint32_t Send(uint8_t* request, uint32_t length, uint32_t timeoutMs);
    uint32_t ReadKeptAnswer(PASSTHRU_MSG* msg, uint32_t* count);
    void ResetCollection();

    const uint32_t protocolId_;
    const uint32_t traceSwitch_;
    Zov::Platform::SharedLibrary layer_;
    PFN_Prot_Open open_ = nullptr;
    PFN_Prot_Config config_ = nullptr;
    PFN_Prot_Service service_ = nullptr;
    PFN_Prot_Close close_ = nullptr;
    PFN_Prot_StartMsgFilter startFilter_ = nullptr;
    PFN_Prot_StopMsgFilter stopFilter_ = nullptr;
    PFN_Prot_Response response_ = nullptr;
    std::atomic<uint32_t> handle_{0};

    // The answer of the last request, kept for the next read. Reads run beside writes.
    std::mutex answerLock_;
    std::vector<uint8_t> answer_;

    // Pieces of a large request (writes exclude each other through the channel's busy state).
    std::vector<uint8_t> large_;
    uint32_t collected_ = 0;
    uint32_t total_ = 0;
};
