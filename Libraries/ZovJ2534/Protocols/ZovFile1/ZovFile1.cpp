// The file protocol library: entry points of the protocol library interface. Requests name a
// host-side service; each channel keeps the answer of its last request for reading in pieces.

#include "Channel.h"
#include "FileCodes.h"
#include "ServiceTable.h"
#include "TraceServices.h"

#include "Zov/J2534/ProtocolLibrary.h"

// Hands each call from the host to the channel its handle names, and holds that channel's lock
// while working on it, so calls on one channel take turns while other channels go on. A request
// leaves its answer in the channel, and later response calls fetch it from there piece by piece.
// Closing a channel also ends the trace jobs of all the others.
#define ZOVFILE1_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace Zov::File1;

Channel gChannels[kChannelTable];

// Slot 0 is never given out: handle 0 and handles from kChannelTable up yield null, which callers
// must check.
Channel* Find(uint32_t handle) { return handle >= 1 && handle < kChannelTable ? &gChannels[handle] : nullptr; }

}  // namespace

ZOVFILE1_EXPORT uint32_t PConfig(uint32_t handle, uint32_t /*protocolId*/, uint32_t configId, void* pInput,
                                 void* /*pOutput*/, IZovCanDrvApi* /*can*/) {
    Channel* channel = Find(handle);
    switch (configId) {
        // Accepted without a look at the handle or the input, so it succeeds even for a handle
        // that Find rejects.
        case kProtConfigNetBaudrate: return 0;
        case kProtConfigProtocolSetup: {
            if (!pInput || !channel) return kNullArgument;
            std::lock_guard lock(channel->lock);
            channel->setup = ChannelSetup::Read(static_cast<const uint8_t*>(pInput));
            return 0;
        }
        default: return kUnknownConfigId;
    }
}

ZOVFILE1_EXPORT uint32_t POnServiceRequest(uint32_t handle, uint8_t* pRequest, uint32_t requestLength,
                                           uint8_t* pResponse, uint32_t* pResponseLength, IZovCanDrvApi* /*can*/,
                                           ZovRetriggerEvent* retrigger, uint32_t /*timeoutMs*/) {
    Channel* channel = Find(handle);
    if (!pRequest || !pResponse || !pResponseLength || !channel) return kNullArgument;
    // The service id takes the first 4 bytes. A 3-byte request is refused here, before the channel
    // or its kept answer is touched.
    if (requestLength < 4) return kRequestTooShort;
    std::lock_guard lock(channel->lock);
    return Dispatch(*channel, {pRequest, requestLength}, pResponse, pResponseLength, retrigger);
}

ZOVFILE1_EXPORT uint32_t POnServiceResponse(uint32_t handle, uint32_t, uint32_t, uint8_t* pData, uint32_t* pDataSize,
                                            uint32_t* pRxStatus, uint32_t* pExtraDataIndex, uint32_t* pTimestamp,
                                            uint32_t /*timeoutMs*/, IZovCanDrvApi* /*can*/) {
    Channel* channel = Find(handle);
    if (!pData || !pDataSize || !channel) return kNullArgument;
    std::lock_guard lock(channel->lock);
    // The incoming *pDataSize is not read, only overwritten, so the caller's buffer must have room
    // for whatever piece comes next.
    uint32_t piece = 0;
    *pDataSize = channel->answer.NextPiece(pData, piece);
    if (pExtraDataIndex) *pExtraDataIndex = piece;
    if (pTimestamp) *pTimestamp = 0;
    if (pRxStatus) *pRxStatus = 0;
    return 0;
}

ZOVFILE1_EXPORT uint32_t PClose(uint32_t handle, IZovCanDrvApi* /*can*/) {
    if (Channel* channel = Find(handle)) {
        std::lock_guard lock(channel->lock);
        channel->Close();
    }
    // Runs once the channel's lock is released, since each logger may take up to 5 seconds to
    // stop. An invalid handle gets here too.
    StopTraceJobs();  // every replay worker and the trace loggers of every channel
    return 0;
}
