#pragma once
// The raw CAN channel (protocol ids 5 and 0x10004): CAN frames between pass-through messages and
// the CAN driver access class, without a protocol library.
//
// Protocol 5 carries SAE J2534 CAN messages (identifier most significant byte first, then up to
// 8 data bytes). Protocol 0x10004 carries command messages: a u32 command at Data[0] says
// whether the message is a frame to send or a request to the driver (bus level, bus load,
// EEPROM, counters, devices, serial number, level history, periodic frames), whose answer the
// next read returns. A net that the device map assigns to a device of an outside J2534
// library is served through the J2534 back-end instead of the driver.
//
// Concurrency: the channel table runs writes, filter operations and IOCTLs of one channel one
// at a time; reads run beside them. What both sides touch (the back-end, the pending answer) is
// guarded here.

#include "J2534Channel.h"
#include "PeriodicSender.h"
#include "RawCanFormats.h"

#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov44J32Api.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CZovRawCanChannel : public CZovJ2534Channel {
public:
    // `traceSwitch`: the channel table's switch at connect (this channel traces while it is 1).
    CZovRawCanChannel(uint32_t protocolId, uint32_t traceSwitch);
    ~CZovRawCanChannel() override;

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
    uint32_t WriteMsgsLarge(PASSTHRU_MSG*, uint32_t*, uint32_t) override;

private:
    using DriverFilter = Zov::J2534::RawCan::DriverFilter;

    // Writing.
    uint32_t WriteCanMessages(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs);
    uint32_t WriteCommandMessages(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs);
    uint32_t SendFrame(CMSG frame, bool confirmed, uint32_t timeoutMs);
    // A command of the table: 0 with the answer pending, 1 with the error code in the pending
    // answer, 10 for a request that is too short (nothing pending).
    uint32_t RunCommand(uint32_t command, const PASSTHRU_MSG& msg);
    uint32_t CommandIoctl(uint32_t command, void* input, void* output);
    void SetPendingAnswer(uint32_t command, const uint8_t* data, uint32_t size);
    void SetPendingError(uint32_t command, uint32_t code);
    bool TakePendingAnswer(PASSTHRU_MSG& msg);

    // Reading.
    uint32_t ReadFromDriver(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs);

    // Filters.
    uint32_t StartFilter(const DriverFilter& filter, uint32_t* filterId);
    uint32_t SetDriverFilter(const DriverFilter& filter);
    uint32_t ClearFilters();

    // IOCTLs of the driver.
    uint32_t Connect(uint32_t net, uint32_t bitRate, bool echo);
    uint32_t DriverIoctl(uint32_t ioctlId, void* input, void* output);

    // The J2534 back-end's side of every operation.
    std::shared_ptr<CZov44J32Api> BackEnd() const;
    uint32_t BackEndWrite(CZov44J32Api& api, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs);
    uint32_t BackEndRead(CZov44J32Api& api, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs);
    uint32_t BackEndFilter(CZov44J32Api& api, uint32_t filterType, const PASSTHRU_MSG& mask,
                           const PASSTHRU_MSG& pattern, uint32_t* filterId);
    uint32_t BackEndIoctl(CZov44J32Api& api, uint32_t ioctlId, void* input, void* output);
    uint32_t BackEndFilterConfig(CZov44J32Api& api, const uint8_t* record);
    PASSTHRU_MSG BackEndFrameMessage(CZov44J32Api& api, const CMSG& frame) const;

    // Traces a failed driver call and answers its result; Checked does so only for a failure.
    uint32_t Failed(const char* operation, uint32_t result);
    uint32_t Checked(const char* operation, uint32_t result) { return result ? Failed(operation, result) : 0; }

    const uint32_t protocolId_;
    const uint32_t traceSwitch_;
    CZovCanDrvApi traffic_;
    CZovCanDrvApi periodic_;
    std::unique_ptr<CZovPeriodicSender> sender_;
    uint32_t net_ = 0;
    uint32_t baudIndex_ = 0;

    struct FilterSlot {
        bool used = false;
        DriverFilter filter;
    };
    std::array<FilterSlot, Zov::J2534::RawCan::kMaxFilters> filters_{};
    // The receive filter of IOCTL 0x20002: no filter id, but set again whenever a stopped
    // filter makes the driver drop them all.
    std::optional<DriverFilter> configFilter_;

    mutable std::mutex lock_;  // guards backEnd_ and pending_
    std::shared_ptr<CZov44J32Api> backEnd_;
    std::optional<PASSTHRU_MSG> pending_;
};
