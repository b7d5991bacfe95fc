// The channel table: connect, disconnect, result mapping, last error.

#include "ChannelTable.h"

#include "ProtChannel.h"
#include "RawCanChannel.h"

#include <algorithm>
#include <utility>

using namespace Zov::J2534;

void CZovChannelTable::SetLastError(const char* text) {
    std::lock_guard lock(lastErrorLock_);
    lastError_ = text;
}

// Reading clears the text: a second call with no error in between returns an empty string.
std::string CZovChannelTable::TakeLastError() {
    std::lock_guard lock(lastErrorLock_);
    return std::exchange(lastError_, std::string());
}

uint32_t CZovChannelTable::Connect(uint32_t protocolId, uint32_t flags, uint32_t* pChannelId) {
    if (!pChannelId) {
        SetLastError("Parameter == NULL!");
        return ERR_NULLPARAMETER;
    }
    const bool internal = (flags & INTERNAL_RESULT_CODES) != 0;
    // Callers that set INTERNAL_RESULT_CODES skip this range check, so their protocol id goes to
    // the channel as it is.
    if (!internal && (protocolId < 1 || protocolId > 10)) {
        SetLastError("Invalid Protocol-ID!");
        return ERR_INVALID_PROTOCOL_ID;
    }
    // Without the internal flag, a full table and a failed open both come back as
    // ERR_CHANNEL_IN_USE; with it, the caller gets the code itself and the last error stays
    // untouched.
    auto refuse = [&](uint32_t code) {
        if (internal) return code;
        SetLastError("This channel is in use!");
        return ERR_CHANNEL_IN_USE;
    };
    std::lock_guard lock(lock_);
    const uint32_t traceSwitch = trace_.ReadSwitch();
    auto free = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.state == kFree; });
    if (free == entries_.end()) {
        trace_("\nZov00132.dll: No free Handle Error!");
        return refuse(SAEJ2534_NO_FREE_HANDLE_ERROR);
    }
    // Ids start at 1: entry 0 is channel 1, so id 0 names no channel.
    const uint32_t index = uint32_t(free - entries_.begin());
    free->state = kOpen;
    *pChannelId = index + 1;
    if (protocolId == PROTOCOL_CAN || protocolId == PROTOCOL_RAWCAN)
        free->channel = std::make_shared<CZovRawCanChannel>(protocolId, traceSwitch);
    else
        free->channel = std::make_shared<CZovProtChannel>(protocolId, traceSwitch);
    // A channel whose open failed stays taken under its id, which the caller has: it releases
    // the channel with a disconnect, as after any other connect.
    if (const uint32_t result = free->channel->Open(); result != 0) return refuse(result);
    internalCodes_[index + 1] = internal ? 1 : 0;
    return 0;
}

uint32_t CZovChannelTable::Disconnect(uint32_t channelId) {
    if (channelId >= 1 && channelId <= kChannelCount) {
        std::shared_ptr<CZovJ2534Channel> channel;
        uint32_t result = 0;
        {
            std::unique_lock lock(lock_);
            Entry& e = entries_[channelId - 1];
            if (e.state == kFree || e.closing) {
                trace_("\nZov00132.dll: DisConnect, HANDLE_NOT_OPENED_ERROR");
                result = SAEJ2534_HANDLE_NOT_OPENED_ERROR;
            } else {
                // Set before the wait, so that WithChannel admits no new operation and inFlight
                // can only fall. The wait releases lock_, which running operations need to count
                // themselves out.
                e.closing = true;
                idle_.wait(lock, [&e] { return e.inFlight == 0; });
                channel = e.channel;
            }
        }
        if (channel) {
            // Close runs without lock_, so other channels go on working. The entry is not yet
            // kFree, so Connect cannot hand it out until the close has returned.
            result = channel->Close();
            std::lock_guard lock(lock_);
            Entry& e = entries_[channelId - 1];
            e.state = kFree;
            e.channel.reset();
            e.closing = false;
        }
        // The entry is free by now even if Close failed. Internal callers see that code, others
        // get ERR_INVALID_CHANNEL_ID.
        if (result == 0 || internalCodes_[channelId] == 1) return result;
    }
    SetLastError("The ChannelID is invalid!");
    return ERR_INVALID_CHANNEL_ID;
}

// WithChannel also calls this with lock_ held, so it must not take lock_ itself; the flags it
// reads are atomic.
uint32_t CZovChannelTable::MapResult(uint32_t channelId, Kind kind, uint32_t result, bool frameFailure) {
    if (result == 0) return 0;
    if (internalCodes_[channelId] == 1) return result;
    if (frameFailure) {
        SetLastError("The ChannelID is invalid!");
        return ERR_INVALID_CHANNEL_ID;
    }
    // Only an Ioctl keeps a parameter error apart: KVADRALIB_INVALID_PARAMETER becomes
    // ERR_INVALID_IOCTL_VALUE here, but ERR_FAILED for a read.
    if (kind == Kind::Ioctl) {
        if (result == ERR_NULLPARAMETER) {
            SetLastError("Parameter is a Nullpointer");
            return ERR_NULLPARAMETER;
        }
        if (result == KVADRALIB_INVALID_PARAMETER) {
            SetLastError("Invalid Parameter!");
            return ERR_INVALID_IOCTL_VALUE;
        }
    }
    SetLastError("Errorcode have to be generated!");
    return ERR_FAILED;
}
