#pragma once
// One channel of the pass-through library, behind one interface for both kinds (the raw CAN
// channel and the generic protocol channel).

#include "Zov/J2534/ZovPassThru.h"

#include <cstdint>

class CZovJ2534Channel {
public:
    virtual ~CZovJ2534Channel() = default;
    virtual uint32_t Open() = 0;  // once, right after construction
    virtual uint32_t GetProtocolId() = 0;
    virtual uint32_t WriteMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) = 0;
    virtual uint32_t ReadMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) = 0;
    virtual uint32_t StartMsgFilter(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                    PASSTHRU_MSG* flowControl, uint32_t* filterId) = 0;
    virtual uint32_t StartMsgFilterPreConfig(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                             PASSTHRU_MSG* flowControl, uint32_t* filterId) = 0;
    virtual uint32_t StopMsgFilter(uint32_t filterId) = 0;
    virtual uint32_t Ioctl(uint32_t ioctlId, void* input, void* output) = 0;
    virtual uint32_t Close() = 0;  // before the object is deleted
    virtual uint32_t WriteMsgsLarge(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) = 0;
};
