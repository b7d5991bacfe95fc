// The driver's exported functions: argument checks and the handle look-up, then the work.

#include "BusWaits.h"
#include "Couplings.h"
#include "Handles.h"
#include "InterfaceTransport.h"
#include "SharedMemoryFailure.h"
#include "Transfer.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/SharedMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace Zov::CanDrv;
using Zov::Platform::StoreLE16;
using Zov::Platform::StoreLE32;

// Plain C names let callers look the functions up by name, and default visibility keeps them
// exported even where the library is built with hidden symbols.
#define ZOV_CANDRV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One value for the whole process, tied to no handle; setApplicationFlags and getApplicationFlags
// store and return it.
std::atomic<uint32_t> gApplicationFlags{0};

constexpr uint32_t kSerialHigh = 0x005A4F56;  // "ZOV"
constexpr uint32_t kSerialLow = 1;
constexpr uint32_t kMaxCustomSharedMemory = 256u << 20;

// Runs `work` with the net's bus mutex held and the handle's place still its own.
template <class Work>
int32_t WithPlace(int32_t number, Work work) {
    auto h = FindHandle(number);
    if (!h) return kCanErrInvalidHandle;
    if (!h->bus->Lock()) return kCanErrGeneral;
    // Ownership is asked after Lock, so the check and the work fall in one locked section. A
    // handle that has lost its place gets kCanErrInvalidHandle and `work` does not run. `work`
    // must return normally, because Unlock is a plain call after it.
    int32_t r = h->Owns() ? work(*h, h->Place()) : kCanErrInvalidHandle;
    h->bus->Unlock();
    return r;
}

// Adds up the bits and frames of the net's recent load buckets for one baud index. Time is counted
// in epochs of 100 ms, and `baud` must be a valid row of the load table.
uint32_t LoadBits(const NetShared& s, uint32_t baud, uint32_t* frames) {
    uint64_t current = uint64_t(NowNs() / 100000000);
    uint64_t bits = 0;
    uint32_t count = 0;
    // Buckets are not emptied as they age, so the epoch decides which count: at epoch 500 a bucket
    // stamped 500 is added and one stamped 500 - kLoadBuckets is not. Adding to the bucket's epoch
    // instead of subtracting from the current one keeps the unsigned comparison from wrapping.
    for (const LoadBucket& b : s.load[baud])
        if (b.epoch + kLoadBuckets > current && b.epoch <= current) {
            bits += b.bits;
            count += b.frames;
        }
    *frames = count;
    // Summed in 64 bits and capped, so a large total saturates instead of wrapping to a small one.
    return uint32_t(std::min<uint64_t>(bits, 0xFFFFFFFFu));
}

// Common body of canInstruction and canInstruction2. Word 0 of the record picks the instruction
// and the words after it are its arguments. No length comes with the record, so the caller must
// supply as many words as that instruction reads.
int32_t Instruction(int32_t number, const uint32_t* record) {
    if (!record) return kCanErrInvalidParameter;
    auto h = FindHandle(number);
    if (!h) return kCanErrInvalidHandle;
    switch (record[0]) {
    case kInstructionReceiveSetting: {
        // The setting is an array copied as a whole, so a mutex guards it against a half-written
        // copy; the single values of the handle are atomics and need none.
        std::lock_guard lock(h->instructionMutex);
        std::memcpy(h->receiveSetting, record + 2, sizeof h->receiveSetting);
        // Replaces whatever canSetTimeout stored for receiving, so a caller wanting a limit must
        // set it after this instruction.
        h->receiveTimeoutMs.store(kWaitWithoutLimit);
        return kCanOk;
    }
    case kInstructionStmin:
        // Widened before multiplying: the product is in nanoseconds and would soon overflow 32
        // bits.
        h->stminSeparationNs.store(int64_t(record[2]) * kStminInstructionUnitUs * 1000);
        return kCanOk;
    case kInstructionTransport:
        return TransportInstruction(*h, record);
    case kInstructionKLine:
        return KLineInstruction(*h, record[1]);
    default:
        return kCanErrInvalidParameter;
    }
}

}  // namespace

ZOV_CANDRV_EXPORT int32_t canOpen(uint32_t net, uint32_t /*flags*/, uint32_t x, uint32_t y, uint32_t /*z*/,
                                  const char* /*clientName*/, const char* /*secondText*/, const char* eventName,
                                  int32_t* handle) {
    // The handle is zeroed straight after this check, so a call refused for its other arguments
    // leaves 0 there and not an old number.
    if (!handle) return kCanErrInvalidParameter;
    *handle = 0;
    // The flag bits come off first, so the range check sees the bare net number.
    net &= ~kNetFlagMask;
    if (net > kMaxNet) return kCanErrInvalidParameter;
    // The status event is named in the node's place; a longer name would be cut and miss it.
    if (eventName && std::strlen(eventName) >= sizeof(NodePlace::eventName)) return kCanErrInvalidParameter;
    // A size of 0 asks for the default; other sizes are pulled into the allowed range and not
    // refused.
    uint32_t queue = y == 0 ? kDefaultReceiveQueue : std::clamp(y, kMinReceiveQueue, kMaxReceiveQueue);
    return OpenHandle(net, (x & 1) != 0, queue, eventName, handle);
}

ZOV_CANDRV_EXPORT int32_t canClose(int32_t h) { return CloseHandle(h); }

// On an unknown handle the count is set to 0, so a caller that looks only at the count sees that
// no frame was taken. canConfirmedTransmit and the two read functions do the same.
ZOV_CANDRV_EXPORT int32_t canSend(int32_t h, CMSG* frames, int32_t* count) {
    auto handle = FindHandle(h);
    if (!handle) {
        if (count) *count = 0;
        return kCanErrInvalidHandle;
    }
    return SendFrames(*handle, frames, count);
}

ZOV_CANDRV_EXPORT int32_t canWrite(int32_t h, CMSG* frames, int32_t* count) { return canSend(h, frames, count); }

ZOV_CANDRV_EXPORT int32_t canConfirmedTransmit(int32_t h, CMSG* frames, int32_t* count) {
    auto handle = FindHandle(h);
    if (!handle) {
        if (count) *count = 0;
        return kCanErrInvalidHandle;
    }
    return SendFrames(*handle, frames, count, true);  // back when the last frame is through
}

ZOV_CANDRV_EXPORT int32_t canRead(int32_t h, CMSG* frames, int32_t* count) {
    auto handle = FindHandle(h);
    if (!handle) {
        if (count) *count = 0;
        return kCanErrInvalidHandle;
    }
    return ReadFrames(*handle, frames, count, true);
}

// Takes the same path as canRead; only the last argument to ReadFrames differs.
ZOV_CANDRV_EXPORT int32_t canReadNoWait(int32_t h, CMSG* frames, int32_t* count) {
    auto handle = FindHandle(h);
    if (!handle) {
        if (count) *count = 0;
        return kCanErrInvalidHandle;
    }
    return ReadFrames(*handle, frames, count, false);
}

// Ends a read that is waiting on this handle. It needs the handle itself besides WithPlace,
// because the wake-up comes after the locked section.
ZOV_CANDRV_EXPORT int32_t canBreakcanRead(int32_t h) {
    auto handle = FindHandle(h);
    if (!handle) return kCanErrInvalidHandle;
    int32_t r = WithPlace(h, [](Handle&, NodePlace& p) {
        p.breakRequested = 1;
        // The word must change before the wake-up: a reader about to sleep on its old value then
        // finds it different and does not sleep, so the break is not missed.
        p.wake.fetch_add(1, std::memory_order_release);
        return kCanOk;
    });
    // Woken after the bus mutex is released, so the reader does not run straight into a lock still
    // held here.
    if (r == kCanOk) FutexWakeAll(handle->Place().wake);
    return r;
}

ZOV_CANDRV_EXPORT int32_t canClearBuffer(int32_t h) {
    return WithPlace(h, [](Handle&, NodePlace& p) {
        // Only the queue is emptied; the sent, received and lost counters and the status word keep
        // their values.
        p.head = p.count = p.onBus = 0;
        // A break meant for a read that ended on its own would otherwise end the next read at
        // once: clearing the receive side starts it afresh.
        p.breakRequested = 0;
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canGetTimeout(int32_t h, uint32_t type, int32_t* time) {
    // Type 0 is the receive timeout and type 1 the transmit timeout, here and in canSetTimeout.
    if (!time || type > 1) return kCanErrInvalidParameter;
    auto handle = FindHandle(h);
    if (!handle) return kCanErrInvalidHandle;
    // Held in 64 bits but returned in 32, so a longer time is reported as INT32_MAX instead of
    // being cut to its low bits.
    int64_t v = type == 0 ? handle->receiveTimeoutMs.load() : handle->transmitTimeoutMs.load();
    *time = int32_t(std::min<int64_t>(v, INT32_MAX));
    return kCanOk;
}

ZOV_CANDRV_EXPORT int32_t canSetTimeout(int32_t h, uint32_t type, int32_t time) {
    if (type > 1) return kCanErrInvalidParameter;
    auto handle = FindHandle(h);
    if (!handle) return kCanErrInvalidHandle;
    // A negative time (0xFFFFFFFF and the like) means as long as it takes.
    int64_t v = time < 0 ? int64_t(kWaitWithoutLimit) : time;
    (type == 0 ? handle->receiveTimeoutMs : handle->transmitTimeoutMs).store(v);
    return kCanOk;
}

ZOV_CANDRV_EXPORT int32_t canSetTxTimeout(int32_t h, int32_t time) { return canSetTimeout(h, 1, time); }

ZOV_CANDRV_EXPORT int32_t canSetTxDelay(int32_t h, int32_t delayMs) {
    // Unlike canSetTimeout, where a negative time means no limit, a negative delay has no meaning
    // and is refused.
    if (delayMs < 0) return kCanErrInvalidParameter;
    auto handle = FindHandle(h);
    if (!handle) return kCanErrInvalidHandle;
    handle->txDelayMs.store(delayMs);
    return kCanOk;
}

// Serves two kinds of rate by the range of `index`: a K-line value is kept for this handle's place
// alone, while a CAN index from 0 to 7 also becomes the rate of the net.
ZOV_CANDRV_EXPORT int32_t canSetBaudrateForce(int32_t h, uint32_t index) {
    if (index >= kMinKLineBaud && index <= kMaxKLineBaud)
        return WithPlace(h, [index](Handle&, NodePlace& p) {
            p.klineBaud = index;
            return kCanOk;
        });
    // Values with the top bit set are reported as not supported, the rest as invalid. Nothing
    // above 7 may reach p.baud, which canGetBusloadExtended uses to index kBaudRates and the load
    // table.
    if (index > 7) return (index & 0x80000000u) ? kCanErrNotSupported : kCanErrInvalidParameter;
    return WithPlace(h, [index](Handle& handle, NodePlace& p) {
        p.baud = index;
        // Shared by the net's handles, so the last one to set a rate decides it, while the other
        // places keep their own p.baud.
        handle.bus->Shared().baud = index;
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canSetFilterMode(int32_t h, uint32_t mode) {
    if (mode > 4) return kCanErrInvalidParameter;
    return WithPlace(h, [mode](Handle&, NodePlace& p) {
        p.filterMode = mode;
        return kCanOk;
    });
}

// Appends one identifier range to the place's list. Ranges can't be removed singly:
// canDeleteFilterJ2534 drops them all.
ZOV_CANDRV_EXPORT int32_t canSetFilterJ2534(int32_t h, uint32_t mode, uint32_t first, uint32_t last) {
    if (mode > 1 || first > last) return kCanErrInvalidParameter;
    return WithPlace(h, [&](Handle&, NodePlace& p) {
        // Checked under the bus mutex together with the append, so two callers can't both take the
        // last entry.
        if (p.rangeCount >= kMaxFilters) return kCanErrNoResources;
        p.ranges[p.rangeCount++] = RangeFilter{mode, first, last};
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canDeleteFilterJ2534(int32_t h) {
    return WithPlace(h, [](Handle&, NodePlace& p) {
        p.rangeCount = 0;
        return kCanOk;
    });
}

// Appends a mask and pattern over the identifier and eight data bytes. These filters have their
// own list and limit, so clearing the ranges leaves them in force and the other way round.
ZOV_CANDRV_EXPORT int32_t canSetFilterJ2534_2(int32_t h, uint32_t mode, uint32_t maskId, uint32_t maskDataLow,
                                              uint32_t maskDataHigh, uint32_t patternId, uint32_t patternDataLow,
                                              uint32_t patternDataHigh) {
    if (mode > 1) return kCanErrInvalidParameter;
    return WithPlace(h, [&](Handle&, NodePlace& p) {
        if (p.maskCount >= kMaxFilters) return kCanErrNoResources;
        // The halves are widened before the shift and joined high first: high 0x55667788 and low
        // 0x11223344 give 0x5566778811223344.
        p.masks[p.maskCount++] = MaskFilter{mode, maskId, patternId, uint64_t(maskDataHigh) << 32 | maskDataLow,
                                            uint64_t(patternDataHigh) << 32 | patternDataLow};
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canDeleteFilterJ2534_2(int32_t h) {
    return WithPlace(h, [](Handle&, NodePlace& p) {
        p.maskCount = 0;
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canEnableAllIds(int32_t h, int32_t enable) {
    return WithPlace(h, [enable](Handle&, NodePlace& p) {
        p.allIds = enable ? 1 : 0;
        return kCanOk;
    });
}

// Fills a little-endian record, for which the caller must provide kStatusRecordSize bytes. The
// call changes state: the status word is copied and cleared within one locked section, so a second
// call reads 0 unless something was set in between.
ZOV_CANDRV_EXPORT int32_t canStatus(int32_t h, void* record) {
    if (!record) return kCanErrInvalidParameter;
    return WithPlace(h, [record](Handle& handle, NodePlace& p) {
        auto* r = static_cast<uint8_t*>(record);
        // Zeroed first, so the bytes between the fields don't carry over the caller's old
        // contents.
        std::memset(r, 0, kStatusRecordSize);
        StoreLE32(r + 0, handle.bus->Net());
        StoreLE32(r + 4, p.baud);
        StoreLE32(r + 8, p.count);
        StoreLE32(r + 12, uint32_t(p.lost));
        StoreLE16(r + kStatusWordOffset, p.status);
        StoreLE32(r + 20, TimeStamp100us(NowNs()));
        p.status = 0;  // reported once
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canInstruction(int32_t h, const uint32_t* record) { return Instruction(h, record); }

ZOV_CANDRV_EXPORT int32_t canInstruction2(int32_t h, const uint32_t* record) { return Instruction(h, record); }

ZOV_CANDRV_EXPORT int32_t canSetOwner(int32_t h, uint32_t /*owner*/) {
    return FindHandle(h) ? kCanOk : kCanErrInvalidHandle;
}

ZOV_CANDRV_EXPORT int32_t canGetBusloadExtended(int32_t h, void* record) {
    if (!record) return kCanErrInvalidParameter;
    return WithPlace(h, [record](Handle& handle, NodePlace& p) {
        auto* r = static_cast<uint8_t*>(record);
        // Clearing starts at byte 4: the first four bytes stay as the caller left them.
        std::memset(r + 4, 0, kBusloadRecordSize - 4);
        uint32_t frames = 0;
        uint32_t bits = LoadBits(handle.bus->Shared(), p.baud, &frames);
        uint32_t rate = kBaudRates[p.baud];
        // The load is in hundredths of a percent of the bits the rate allows in one second: 125000
        // bits at a rate of 500000 give 2500. The product needs 64 bits, since 32 would overflow
        // from 429497 bits on.
        uint64_t load = uint64_t(bits) * 10000u / rate;
        StoreLE32(r + 4, handle.bus->Net());
        StoreLE32(r + 8, p.baud);
        StoreLE32(r + 12, rate);
        StoreLE32(r + 16, frames);
        StoreLE32(r + 20, bits);
        // Capped at 10000, which is 100 %, should the buckets hold more than one second's worth.
        StoreLE32(r + kBusloadOffset, uint32_t(std::min<uint64_t>(load, 10000)));
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canGetCounterExtended(int32_t h, void* record) {
    if (!record) return kCanErrInvalidParameter;
    return WithPlace(h, [record](Handle& handle, NodePlace& p) {
        auto* r = static_cast<uint8_t*>(record);
        std::memset(r, 0, kCounterRecordSize);
        StoreLE32(r + 0, uint32_t(p.sent));
        StoreLE32(r + 4, uint32_t(p.received));
        StoreLE32(r + 8, uint32_t(p.lost));
        // The first three counters belong to this handle's place; this one belongs to the net and
        // is written at two offsets of the record.
        uint32_t carried = uint32_t(handle.bus->Shared().frameCounter);
        StoreLE32(r + kCounterOffset0, carried);
        StoreLE32(r + kCounterOffset1, carried);
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canGetEepromAccess(int32_t h, uint32_t mode, int32_t* access) {
    if (!access) return kCanErrInvalidParameter;
    *access = 0;
    auto handle = FindHandle(h);
    if (!handle) return kCanErrInvalidHandle;
    // Access is a state of the handle, not of the net: canReadEeprom and canWriteEeprom refuse a
    // handle until it has asked here with a non-zero mode, and again after canCloseEepromAccess.
    handle->eepromMode.store(mode);
    *access = mode != 0 ? 1 : 0;
    return kCanOk;
}

ZOV_CANDRV_EXPORT int32_t canCloseEepromAccess(int32_t h) {
    auto handle = FindHandle(h);
    if (!handle) return kCanErrInvalidHandle;
    handle->eepromMode.store(0);
    return kCanOk;
}

ZOV_CANDRV_EXPORT int32_t canReadEeprom(int32_t h, uint32_t address, uint32_t length, uint8_t* data) {
    // Compared by subtraction because address + length could wrap: 16 + 0xFFFFFFF8 is 8 in 32
    // bits. The address test has to come first, or the subtraction itself would wrap. An address
    // equal to kEepromSize passes only with length 0.
    if (!data || address > kEepromSize || length > kEepromSize - address) return kCanErrInvalidParameter;
    return WithPlace(h, [&](Handle& handle, NodePlace&) {
        if (handle.eepromMode.load() == 0) return kCanErrNoAccess;
        std::memcpy(data, handle.bus->Shared().eeprom + address, length);
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canWriteEeprom(int32_t h, uint32_t address, uint32_t length, const uint8_t* data) {
    if (!data || address > kEepromSize || length > kEepromSize - address) return kCanErrInvalidParameter;
    return WithPlace(h, [&](Handle& handle, NodePlace&) {
        if (handle.eepromMode.load() == 0) return kCanErrNoAccess;
        // The memory lies in the net's shared state, so what is written here is read back by the
        // other handles on that net. The bus mutex keeps a reader from seeing half a write.
        std::memcpy(handle.bus->Shared().eeprom + address, data, length);
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canGetCanLevel(int32_t h, uint32_t /*mode*/, uint32_t /*x*/, double* level,
                                         uint32_t* value) {
    if (!level || !value) return kCanErrInvalidParameter;
    if (!FindHandle(h)) return kCanErrInvalidHandle;
    *level = 2.0;  // the differential voltage of a dominant bit on a healthy bus
    *value = 0;
    return kCanOk;
}

ZOV_CANDRV_EXPORT int32_t canGetCanLevelHist(int32_t h, uint32_t /*flag*/, void* record) {
    if (!record) return kCanErrInvalidParameter;
    if (!FindHandle(h)) return kCanErrInvalidHandle;
    // The caller's record must have room for all 436 bytes.
    std::memset(record, 0, 436);  // no level history on a virtual bus
    return kCanOk;
}

ZOV_CANDRV_EXPORT int32_t canGetDiffTimeLastFrame(int32_t h, uint32_t* time100us) {
    if (!time100us) return kCanErrInvalidParameter;
    // The result counts steps of 100 us, so 25 means 2.5 ms. A stored time of 0 stands for no
    // frame yet and also gives 0, which the caller can't tell from a frame that has only just
    // arrived.
    return WithPlace(h, [time100us](Handle&, NodePlace& p) {
        *time100us = p.lastReceiveTime ? TimeStamp100us(NowNs()) - p.lastReceiveTime : 0;
        return kCanOk;
    });
}

ZOV_CANDRV_EXPORT int32_t canGetHWSerialNumber(int32_t h, uint32_t* a, uint32_t* b) {
    if (!a || !b) return kCanErrInvalidParameter;
    if (!FindHandle(h)) return kCanErrInvalidHandle;
    *a = kSerialHigh;
    *b = kSerialLow;
    return kCanOk;
}

// Needs no handle, so a caller can ask before canOpen; canGetDeviceList likewise, and it fills one
// entry to match this count.
ZOV_CANDRV_EXPORT int32_t canGetNumberOfConnectedDevices(int32_t* count) {
    if (!count) return kCanErrInvalidParameter;
    *count = 1;
    return kCanOk;
}

ZOV_CANDRV_EXPORT int32_t canGetDeviceList(void* list) {
    if (!list) return kCanErrInvalidParameter;
    auto* entry = static_cast<uint8_t*>(list);
    std::memset(entry, 0, kDeviceEntrySize);
    StoreLE32(entry, 1);
    // Copies the 13 letters without a terminator; the zeroed entry supplies it.
    std::memcpy(entry + 4, "ZovVirtualCAN", 13);
    return kCanOk;
}

ZOV_CANDRV_EXPORT int32_t createCustomSharedMemory(const char* name, uint32_t sizeHigh, uint32_t sizeLow,
                                                   uint32_t /*protect*/) {
    // The size comes in two halves, but a non-zero high half already means 4 GiB or more, so only
    // the low half is held against the limit of 256 MiB.
    if (!name || !*name || sizeHigh != 0 || sizeLow == 0 || sizeLow > kMaxCustomSharedMemory)
        return kCanErrInvalidParameter;
    std::error_code ec;
    // The driver keeps what it made for its process, so that its callers can attach
    // (SharedMemory::Open(name, size, Open)); the segment then lasts while any process holds it.
    auto shm = Zov::Platform::SharedMemory::Open("shm", name, sizeLow, Zov::Platform::SharedMemory::Mode::Create, {},
                                                 ec);
    if (shm) {
        Zov::Platform::SharedMemory::KeepUntilProcessEnds(std::move(shm));
        return kCanOk;
    }
    // The segment is opened with Mode::Create, so a name already in use is an error with a code of
    // its own and the existing segment is not attached.
    if (ec == std::errc::file_exists) return kCanErrAlreadyExists;
    if (ec == std::errc::invalid_argument) return kCanErrInvalidParameter;
    return SharedMemoryFailure(ec, kCanErrGeneral);
}

ZOV_CANDRV_EXPORT int32_t canSetVirtual(uint32_t net1, uint32_t net2, int32_t on) {
    // With the flag bits removed, two spellings of one net become equal, and SetCoupling refuses
    // to couple a net to itself.
    return SetCoupling(net1 & ~kNetFlagMask, net2 & ~kNetFlagMask, on != 0);
}

ZOV_CANDRV_EXPORT int32_t queryRunningVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision) {
    // All four pointers are checked before the first write, so a refused call changes none of
    // them.
    if (!major || !minor || !build || !revision) return kCanErrInvalidParameter;
    *major = ZOV_CANDRV_VERSION_MAJOR;
    *minor = ZOV_CANDRV_VERSION_MINOR;
    *build = ZOV_CANDRV_VERSION_PATCH;
    *revision = 0;
    return kCanOk;
}

ZOV_CANDRV_EXPORT int32_t setApplicationFlags(uint32_t flags) {
    gApplicationFlags.store(flags);
    return kCanOk;
}

ZOV_CANDRV_EXPORT int32_t getApplicationFlags(uint32_t* flags) {
    if (!flags) return kCanErrInvalidParameter;
    *flags = gApplicationFlags.load();
    return kCanOk;
}

// Ordinals that callers bind by number: 1 open, 3 baud rate, 8 send, 33 bus load. Ordinal N is
// the symbol "ZovOrdinal_<N>", an alias of the named function.
#define ZOV_CANDRV_ORDINAL(ordinal, function) \
    ZOV_CANDRV_EXPORT decltype(function) ZovOrdinal_##ordinal ZOV_ALIAS_OF(function)
// decltype takes over the signature of the named function, so an ordinal follows a change to its
// function; the number itself must stay, since callers bind to it.
ZOV_CANDRV_ORDINAL(1, canOpen);
ZOV_CANDRV_ORDINAL(3, canSetBaudrateForce);
ZOV_CANDRV_ORDINAL(8, canSend);
ZOV_CANDRV_ORDINAL(33, canGetBusloadExtended);
