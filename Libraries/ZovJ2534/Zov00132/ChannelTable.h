#pragma once
// The pass-through library's 256 channels and the process-wide last error and
// internal-codes flags. Every export goes through here.

#include "J2534Channel.h"
#include "Zov/J2534/PassThruCodes.h"

#include "Zov/J2534/LibraryTrace.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class CZovChannelTable {
public:
    static constexpr uint32_t kFree = 16, kOpen = 32, kBusy = 64;

    uint32_t Connect(uint32_t protocolId, uint32_t flags, uint32_t* pChannelId);
    // Waits for the operations in progress on the channel, then closes and deletes it; new
    // operations are refused from the moment the disconnect starts.
    uint32_t Disconnect(uint32_t channelId);

    enum class Kind { Read, Write, Filter, Ioctl };
    // The frame shared by the channel operations: id check, channel look-up, busy marking
    // (all but reads), the operation outside the lock, release and result mapping.
    template <class Operation>
    uint32_t WithChannel(uint32_t channelId, Kind kind, Operation operation);

    void SetLastError(const char* text);
    std::string TakeLastError();

private:
    struct Entry {
        uint32_t state = kFree;
        std::shared_ptr<CZovJ2534Channel> channel;
        uint32_t inFlight = 0;
        bool closing = false;
    };
    uint32_t MapResult(uint32_t channelId, Kind kind, uint32_t result, bool frameFailure);

    // Never held across a channel's operation, so never above the protocol layer's locks (the
    // runtime writes a request's whole lock chain in ZovKVTDataCollection's ZovKVTLockOrder.h).
    std::mutex lock_;
    std::condition_variable idle_;
    std::array<Entry, Zov::J2534::kChannelCount> entries_;
    Zov::J2534::LibraryTrace trace_{Zov::Platform::kTraceKeyPassThru};  // read at every connect

    std::mutex lastErrorLock_;
    std::string lastError_;
    std::array<std::atomic<uint32_t>, Zov::J2534::kChannelCount + 1> internalCodes_{};
};

template <class Operation>
uint32_t CZovChannelTable::WithChannel(uint32_t channelId, Kind kind, Operation operation) {
    using namespace Zov::J2534;
    if (channelId < 1 || channelId > kChannelCount) {
        SetLastError("The ChannelID is invalid!");
        return ERR_INVALID_CHANNEL_ID;
    }
    const bool marksBusy = kind != Kind::Read;
    std::shared_ptr<CZovJ2534Channel> channel;
    {
        std::lock_guard lock(lock_);
        Entry& e = entries_[channelId - 1];
        if (e.state == kFree || e.closing || !e.channel) {
            trace_("\nZov00132.dll: fnGetJ2534ClassPointer, HANDLE_NOT_OPENED_ERROR");
            return MapResult(channelId, kind, SAEJ2534_HANDLE_NOT_OPENED_ERROR, true);
        }
        if (marksBusy && e.state == kBusy) {
            trace_("\nZov00132.dll: HANDLE_IS_BUSY");
            return MapResult(channelId, kind, SAEJ2534_HANDLE_IS_BUSY, true);
        }
        if (marksBusy) e.state = kBusy;
        ++e.inFlight;
        channel = e.channel;
    }
    const uint32_t result = operation(*channel);
    {
        std::lock_guard lock(lock_);
        Entry& e = entries_[channelId - 1];
        if (marksBusy && e.state == kBusy) e.state = kOpen;
        if (--e.inFlight == 0) idle_.notify_all();
    }
    return MapResult(channelId, kind, result, false);
}
