#pragma once
// Control of the scripted stand-in pass-through library that the protocol tests load in place
// of ZOV00132. The library records every call and answers from a script: queued results per
// entry point (0 when none is queued) and queued messages for PassThruReadMsgs. The test
// reaches the control object through the exported function ZovPassThruStub_Control.

#include <Zov/KVTDataCollection/Protocol/ZovPassThru.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ZovStubCall {
    std::string function;  // the entry point's name
    uint32_t channelId = 0;
    // Connect: protocol id, flags. Ioctl: IOCTL id. Start filter: filter type. Stop filter:
    // filter id. Read/write: message count and time-out.
    uint32_t arg1 = 0;
    uint32_t arg2 = 0;
    bool inputNull = true;              // Ioctl: no input given
    std::vector<uint8_t> input;         // Ioctl input as far as the IOCTL id defines it
    std::vector<PASSTHRU_MSG> messages;  // written messages; filters: mask, pattern
    bool flowControlNull = true;         // start filter: no flow-control message
};

class IZovPassThruStub {
public:
    // Forgets the calls, the script, the open channels and filters.
    virtual void Reset() = 0;
    virtual std::vector<ZovStubCall> Calls() const = 0;
    // The next call of `function` answers `result` (FIFO per function) and does nothing else.
    virtual void QueueResult(const std::string& function, uint32_t result) = 0;
    // The next PassThruReadMsgs returns this message (in queue order); without one it answers
    // ERR_BUFFER_EMPTY.
    virtual void QueueReadMessage(const PASSTHRU_MSG& msg) = 0;
    // The PassThruReadMsgs whose turn this is among the queued messages returns `result` and
    // reads nothing (with 0: a success without a message).
    virtual void QueueReadFailure(uint32_t result) = 0;
    // Open channel ids, and started filter ids -> their channel.
    virtual std::vector<uint32_t> OpenChannels() const = 0;
    virtual std::map<uint32_t, uint32_t> ActiveFilters() const = 0;
    // Until the next Reset, the input of every Ioctl with `ioctlId` is recorded as `capture`
    // turns it into bytes (called during the Ioctl, with a non-null input): a record of a
    // known size, or a parameter list followed through its pointers.
    using IoctlCapture = std::function<std::vector<uint8_t>(const void* input)>;
    virtual void CaptureIoctlInput(uint32_t ioctlId, IoctlCapture capture) = 0;

protected:
    ~IZovPassThruStub() = default;
};

using PFN_ZovPassThruStub_Control = IZovPassThruStub* (*)();
