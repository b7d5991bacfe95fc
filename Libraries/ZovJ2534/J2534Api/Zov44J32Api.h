#pragma once
// Back-end for a CAN channel of an outside SAE J2534 (04.04) interface library: the library
// is bound by name at the first open ("ZOV44J32_2.dll", found like every library loaded by
// name: beside the loading library, beside the program, or in a folder of ZOV_LIBRARY_PATH,
// where the interface's own Linux library is installed under that name), the named device
// is opened once per process however many objects use it, and a channel is connected on it. Calls pass the channel id (or device id) to the
// library; its answers come back unchanged.
//
// The library is expected to follow the 04.04 function set with 32-bit integers and the
// PASSTHRU_MSG record of Zov/J2534/ZovPassThru.h.

#include "Zov/J2534/PassThruCodes.h"
#include "Zov/J2534/ZovPassThru.h"

#include <cstdint>
#include <memory>
#include <string>

class CZov44J32Api {
public:
    static constexpr uint32_t kNotBound = 0xFFFFFFFF;    // -1
    static constexpr uint32_t kAlreadyOpen = 0xFFFFFFFE; // -2
    static constexpr uint32_t kNoChannel = Zov::J2534::ERR_INVALID_CHANNEL_ID;
    static constexpr uint32_t kNoDevice = Zov::J2534::ERR_INVALID_DEVICE_ID;
    static constexpr size_t kMaxDeviceName = 79;

    CZov44J32Api(std::string deviceName, uint32_t protocolId);
    // Closes an open channel (and the device with its last user), then unloads the library.
    ~CZov44J32Api();
    CZov44J32Api(const CZov44J32Api&) = delete;
    CZov44J32Api& operator=(const CZov44J32Api&) = delete;

    // Loads the library unless loaded and binds its functions; true when every required one is there.
    bool Bind();
    // 0; kNotBound; kAlreadyOpen; 1 without a device name; or the library's code of
    // PassThruOpen / PassThruConnect (a device opened for this call is closed again).
    uint32_t Open(const std::string& deviceName, uint32_t protocolId, uint32_t connectFlags, uint32_t baudRate);
    // The disconnect's result; the device is closed with its last channel.
    uint32_t Close();
    bool IsOpen() const { return open_; }
    uint32_t ProtocolId() const { return protocolId_; }
    // The text of the last failure to bind (empty when bound).
    const std::string& BindError() const { return bindError_; }

    uint32_t ReadMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs);
    uint32_t WriteMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs);
    uint32_t StartPeriodicMsg(PASSTHRU_MSG* msg, uint32_t* msgId, uint32_t intervalMs);
    uint32_t StopPeriodicMsg(uint32_t msgId);
    uint32_t StartMsgFilter(uint32_t type, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern, PASSTHRU_MSG* flowControl,
                            uint32_t* filterId);
    uint32_t StopMsgFilter(uint32_t filterId);
    uint32_t Ioctl(uint32_t ioctlId, void* input, void* output);
    // An IOCTL of the device rather than the channel (kNoDevice when no channel is open).
    uint32_t DeviceIoctl(uint32_t ioctlId, void* input, void* output);

    struct Functions;

private:
    template <class Call>
    uint32_t OnChannel(Call call);
    void ReleaseDevice();  // under the process-wide lock

    std::string deviceName_;
    uint32_t protocolId_;
    std::unique_ptr<Functions> fn_;
    bool bound_ = false;
    bool open_ = false;
    uint32_t channelId_ = 0;
    uint32_t deviceId_ = 0;
    std::string openDevice_;
    std::string bindError_;
};
