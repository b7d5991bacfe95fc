// The J1939 protocol library: the entry points of the protocol library interface. Requests go
// out on the CAN driver access object of the layer; what arrives is read by each handle's
// receive thread on an access object of its own and handed out through POnServiceResponse.

#include "AddressClaim.h"
#include "AddressTable.h"
#include "Channel.h"
#include "J1939Defs.h"
#include "LibraryState.h"
#include "Sender.h"
#include "SharedNameTable.h"
#include "Trace.h"

#include "Zov/J2534/J1939ConfigRecord.h"
#include "Zov/J2534/PassThruCodes.h"
#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"

#include <cstring>
#include <span>

// Unmangled names with default visibility let the host look up the entry points by name, even in a
// build that hides symbols by default.
#define ZOVJ1939_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace Zov::J1939;
using Zov::Platform::LoadLE32;
using Zov::Platform::LoadLE64;

// Makes the channel on first use, under the state's lock so that two calls at once get the same
// one. The handle must be valid, as the state is not tested here. The returned pointer keeps the
// channel alive even when PClose takes it out of the state meanwhile.
std::shared_ptr<Channel> MakeChannel(uint32_t handle) {
    HandleState* s = StateOf(handle);
    std::lock_guard lock(s->lock);
    if (!s->channel) s->channel = std::make_shared<Channel>(handle);
    return s->channel;
}

// The record is two 32-bit words: the net to open and the baud rate, which is turned into the
// driver's index. The channel is started last, so a driver error returns before anything is
// started.
uint32_t Connect(uint32_t handle, const uint32_t* record, IZovCanDrvApi* can, Channel& channel) {
    if (!can) return kNullParameter;
    if (uint32_t r = can->canOpen(record[0], 0, 1, 1000, 0)) {
        Trace("\nZovJ1939.dll: canOpen failed! erg = 0x%08X", r);
        return r;
    }
    if (uint32_t r = can->canSetBaudrate(Zov::CanDrv::BaudIndexOf(record[1]))) {
        Trace("\nZovJ1939.dll: canSetBaudrate failed! erg = 0x%08X", r);
        return r;
    }
    (void)handle;
    return channel.Start(record[0]);
}

// Reads the address from byte 0, the NAME from bytes 1 to 8 and the time-out in milliseconds from
// bytes 12 to 15, so the input must have at least 16 bytes; its length is not handed over.
uint32_t ExplicitClaim(uint32_t handle, const uint8_t* input) {
    const uint8_t address = input[0];
    const uint64_t name = LoadLE64(input + 1);
    const uint32_t timeoutMs = LoadLE32(input + 12);
    HandleState* s = StateOf(handle);
    {
        const OwnAddress own = OwnAddressOf(handle);
        std::lock_guard lock(s->lock);
        // Claiming again what the handle already holds, with the same NAME, succeeds without a new
        // claim.
        if (own.claimed && own.address == address && s->config.sourceName == name) return 0;
        s->config.sourceAddress = address;
        s->config.sourceName = name;
    }
    // The state's lock is released by now, so it is not held for as long as the claim takes.
    return Claim(handle, ClaimMode::Explicit, timeoutMs, nullptr);
}

// The input is one NAME of 8 bytes, or for the masked search two values of 8 bytes each; the
// output is a single byte. A channel without a table gives the same code as a NAME that is not
// found.
uint32_t Lookup(uint32_t configId, const uint8_t* input, uint8_t* output, Channel& channel) {
    if (!output) return kNullParameter;
    auto table = channel.Table();
    if (!table) return kUnknownAddress;
    std::optional<uint8_t> address = configId == kConfigAddressOfName
                                         ? table->AddressOf(LoadLE64(input))
                                         : table->AddressOfMasked(LoadLE64(input), LoadLE64(input + 8));
    if (!address) return kUnknownAddress;
    *output = *address;
    return 0;
}

// Without the raw header the filter's source is the expected sender and its destination the
// tester's own address.
uint32_t OverrideAddresses(uint32_t handle, Filter& f, Channel& channel) {
    const HandleConfig config = ConfigOf(handle);
    auto table = channel.Table();
    uint8_t sender = config.destinationAddress;
    // The NAME is resolved now and the filter stores the resulting address, so the node must
    // already be in the table when the filter is started.
    if (config.destinationByName) {
        if (!table) return kNotSupportedNow;
        auto address = table->AddressOf(config.destinationName);
        if (!address) return kUnknownAddress;
        sender = *address;
    }
    // A global destination address that is not given by NAME means no particular partner: the zero
    // mask lets every sender pass.
    const bool bySender = config.destinationAddress != kGlobalAddress || config.destinationByName;
    f.maskHeader[4] = bySender ? 0xFF : 0;
    f.patternHeader[4] = bySender ? sender : 0;

    // Byte 1 is the middle byte of the PGN. From 240 on the PGN has no destination, as with
    // 0xFEEE, where it is 254, so the destination byte must not be compared.
    if (f.patternHeader[1] > 239) {
        f.maskHeader[5] = f.patternHeader[5] = 0;
        return 0;
    }
    uint8_t own;
    // A filter for globally addressed messages needs no address of its own, so it starts no claim.
    if (config.claimSourceAddress && f.patternHeader[5] == kGlobalAddress) {
        own = kGlobalAddress;
    } else if (config.claimSourceAddress) {
        if (!channel.Running()) return kNotSupportedNow;
        // Starting a filter can therefore claim an address on the bus; if that fails, no filter is
        // added.
        if (ClaimStateOf(handle) != kClaimClaimed && Claim(handle, ClaimMode::OnDemand, kClaimOnDemandMs, nullptr))
            return kAddressClaimFailed;
        // Read after the claim, so the filter gets the address held now rather than the configured
        // one.
        own = OwnAddressOf(handle).address;
    } else if (config.sendingRefused) {
        // This handle does not claim, so its address is the one that the net's table lists for
        // sourceName.
        if (!table) return kNotSupportedNow;
        auto address = table->AddressOf(config.sourceName);
        if (!address) return kUnknownAddress;
        own = *address;
    } else {
        own = config.sourceAddress;
    }
    // A handle that neither claims nor sends and has the global address as its source compares no
    // destination, so it also sees messages meant for other nodes.
    const bool byOwn = !(config.sourceAddress == kGlobalAddress && config.sendingRefused == 1 &&
                         config.claimSourceAddress == 0);
    f.maskHeader[5] = byOwn ? 0xFF : 0;
    f.patternHeader[5] = byOwn ? own : 0;
    return 0;
}

}  // namespace

// Checks run in a fixed order: protocol, handle, shared objects, configuration id, then input. The
// channel is made before the id is checked, so settings, filters and clearing work before the net
// is connected.
ZOVJ1939_EXPORT uint32_t PConfig(uint32_t handle, uint32_t protocolId, uint32_t configId, void* pInput,
                                 void* pOutput, IZovCanDrvApi* can) {
    ReadTraceSwitch();
    if (protocolId != Zov::J2534::PROTOCOL_J1939) return kUnknownProtocolId;
    HandleState* s = StateOf(handle);
    if (!s) return kInvalidConfigCall;
    if (uint32_t r = OpenSharedObjects(can)) return r;
    std::shared_ptr<Channel> channel = MakeChannel(handle);
    // Tested ahead of the input pointer, so an unknown id is reported as such even when the input
    // is null.
    const bool known = configId == kProtConfigClearRxBuffer || configId == kProtConfigClearMsgFilters ||
                       configId == kProtConfigNetBaudrate ||
                       Zov::J2534::J1939Record::IsRecordId(configId) ||
                       (configId >= kConfigClaimAddress && configId <= kConfigAddressOfMaskedName);
    if (!known) return kUnknownIoctlId;
    if (configId == kProtConfigClearRxBuffer) {
        channel->queue.Clear();
        return 0;
    }
    if (configId == kProtConfigClearMsgFilters) {
        channel->filters.Clear();
        return 0;
    }
    if (!pInput) return kNullParameter;
    const auto* input = static_cast<const uint8_t*>(pInput);
    if (configId == kProtConfigNetBaudrate) return Connect(handle, static_cast<const uint32_t*>(pInput), can, *channel);
    if (Zov::J2534::J1939Record::IsRecordId(configId)) {
        // The interface hands over the record without its length: it is one whole record.
        const std::span<const uint8_t, Zov::J2534::J1939Record::kSize> record(input, Zov::J2534::J1939Record::kSize);
        // The other entry points work from this configuration, so a record is applied under the
        // state's lock, as ExplicitClaim does with its fields.
        std::lock_guard lock(s->lock);
        return s->config.Apply(configId, record) ? 0 : kUnknownIoctlId;
    }
    if (configId == kConfigClaimAddress) return ExplicitClaim(handle, input);
    // The ids left here are those after kConfigClaimAddress; Lookup treats each one except
    // kConfigAddressOfName as the masked search.
    return Lookup(configId, input, static_cast<uint8_t*>(pOutput), *channel);
}

ZOVJ1939_EXPORT uint32_t POnServiceRequest(uint32_t handle, uint8_t* pRequest, uint32_t requestLength,
                                           uint8_t* pResponse, uint32_t* pResponseLength, IZovCanDrvApi* can,
                                           ZovRetriggerEvent* retrigger, uint32_t /*timeoutMs*/) {
    if (!StateOf(handle)) return kInvalidConfigCall;
    if (!pRequest || !pResponse || !pResponseLength || !can) return kNullParameter;
    // The length includes the header, so a request of exactly kHeaderSize bytes is a message
    // without data.
    if (requestLength < kHeaderSize || requestLength > kMaxRequest) return kInvalidSize;
    *pResponseLength = 4;
    return SendRequest(handle, can, pRequest, requestLength, retrigger);
}

ZOVJ1939_EXPORT uint32_t POnServiceResponse(uint32_t handle, uint32_t, uint32_t, uint8_t* pData,
                                            uint32_t* pDataSize, uint32_t* pRxStatus, uint32_t* pExtraDataIndex,
                                            uint32_t* pTimestamp, uint32_t timeoutMs, IZovCanDrvApi*) {
    if (!pData || !pDataSize) return kNullParameter;
    if (!StateOf(handle)) return kInvalidConfigCall;
    if (pRxStatus) *pRxStatus = 0;
    // Holding the shared pointer keeps the queue alive while this call waits in it, even if the
    // handle is closed meanwhile. Unlike the filter calls, this one makes no channel.
    std::shared_ptr<Channel> channel = ChannelOf(handle);
    if (!channel) return kBufferEmpty;
    QueueItem item;
    const uint32_t result = channel->queue.TakeForCaller(std::chrono::milliseconds(timeoutMs), item);
    // An overflow still comes with a valid item: the message is handed out below and the overflow
    // code returned with it.
    if (result != 0 && result != kBufferOverflow) return result;  // nothing came, or an error item
    item.header.Write(pData);
    // pDataSize is only written, not read as a capacity, so the caller's buffer must have room for
    // the header and the largest message.
    std::memcpy(pData + kHeaderSize, item.data.data(), item.data.size());
    const uint32_t size = uint32_t(item.data.size() + kHeaderSize);
    *pDataSize = size;
    // Equal to the size, as no extra bytes follow the data.
    if (pExtraDataIndex) *pExtraDataIndex = size;
    if (pTimestamp) *pTimestamp = 0;
    return result;
}

ZOVJ1939_EXPORT uint32_t POnStartMsgFilter(uint32_t handle, uint32_t /*filterType*/, uint8_t* mask, uint32_t maskSize,
                                           uint32_t, uint8_t* pattern, uint32_t patternSize, uint32_t, uint8_t*,
                                           uint32_t, uint32_t, uint32_t* pFilterId, IZovCanDrvApi*) {
    if (!StateOf(handle)) return kInvalidConfigCall;
    if (!mask || !pattern || !pFilterId) return kNullParameter;
    // Mask and pattern must be equally long and cover the whole header; data bytes are optional.
    if (maskSize < kHeaderSize || maskSize != patternSize || maskSize > kHeaderSize + kMaxData) return kInvalidMsg;
    std::shared_ptr<Channel> channel = MakeChannel(handle);
    // A full table refuses the filter before its addresses are looked for (or claimed on the bus).
    // The slot is filled only once the filter is whole: one that cannot be addressed takes none,
    // so no filter the caller holds no id for passes messages.
    if (!channel->filters.HasFreeSlot()) return kExceededLimit;
    Filter f;
    std::memcpy(f.maskHeader.data(), mask, kHeaderSize);
    std::memcpy(f.patternHeader.data(), pattern, kHeaderSize);
    // Only the three priority bits are compared, so the broadcast mark in bit 7 of a received
    // header plays no part in filtering.
    f.maskHeader[3] &= 7;
    f.patternHeader[3] &= 7;
    f.maskData.assign(mask + kHeaderSize, mask + maskSize);
    f.patternData.assign(pattern + kHeaderSize, pattern + patternSize);
    if (!ConfigOf(handle).rawHeader)
        if (uint32_t r = OverrideAddresses(handle, f, *channel)) return r;
    // Can still fail after the check above when another thread has taken the last slot in between.
    auto id = channel->filters.Add(std::move(f));
    if (!id) return kExceededLimit;
    *pFilterId = *id;
    return 0;
}

ZOVJ1939_EXPORT uint32_t POnStopMsgFilter(uint32_t handle, uint32_t filterId, IZovCanDrvApi*) {
    if (!StateOf(handle)) return kInvalidConfigCall;
    std::shared_ptr<Channel> channel = MakeChannel(handle);
    return channel->filters.Remove(filterId) ? 0 : kInvalidFilterId;
}

// Gives back the address and the NAME first, then closes the driver, stops the channel and resets
// the claim.
ZOVJ1939_EXPORT uint32_t PClose(uint32_t handle, IZovCanDrvApi* can) {
    HandleState* s = StateOf(handle);
    if (!s) return kInvalidConfigCall;
    {
        Zov::Platform::NamedMutex* mutex = SharedClaimMutex();
        // Waits at most 5 seconds and closes the handle even without the mutex; held makes sure
        // that only a mutex really taken is unlocked.
        const bool held = mutex && Zov::Platform::Holds(mutex->Lock(std::chrono::seconds(5)));
        uint8_t address = kNullAddress;
        uint32_t net = 0;
        // Read before ReleaseAddress, because the state from before the release decides whether
        // the table entry goes.
        const bool claimed = ClaimStateOf(handle) == kClaimClaimed;
        const bool last = ReleaseAddress(handle, address, net);
        // An address that other handles still share stays in the net's table until the last of
        // them releases it.
        if (claimed && last)
            if (auto table = AddressTable::Find(net)) table->RemoveAddress(address);
        std::lock_guard lock(s->lock);
        if (SharedNameTable* names = NameTable()) names->Free(s->nameIndex);
        // Zero means no entry, so closing the handle again does not free an entry that has a new
        // owner by then.
        s->nameIndex = 0;
        if (held) mutex->Unlock();
    }
    uint32_t result = can ? can->canClose() : 0;
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(s->lock);
        // Moved out under the lock but stopped after it, so the lock is not held while the channel
        // stops, and later calls no longer find this channel.
        channel = std::move(s->channel);
        // A reused handle number starts from a clean state.
        s->config = HandleConfig::Initial(handle);
    }
    // When there is a channel, the result of stopping it replaces that of canClose.
    if (channel) result = channel->Stop();
    // Comes after the stop, so that frames still being handled until then cannot change the claim
    // state once it is reset.
    ResetClaim(handle);
    Trace("\nZovJ1939.dll: PClose canClose! Handle: 0x%08X", can ? uint32_t(can->GetHandle()) : 0u);
    return result;
}
