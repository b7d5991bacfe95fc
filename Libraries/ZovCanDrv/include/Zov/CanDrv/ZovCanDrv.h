#pragma once
// ZovCanDrv: the CAN interface driver library that the bus stack loads by name. This one drives
// a virtual CAN bus: every net is a shared-memory segment, and every handle opened on a net, in
// any process, is a node on that bus. A frame sent on a handle reaches every other handle of
// the net (and of nets coupled to it with canSetVirtual) whose baud rate is the sender's and
// whose filters pass it, time-stamped and in sending order; the sender receives its own frame
// too, marked as echo, when it asked for echoes at canOpen.
//
// Results: 0 success, -1 to -500 errors (the constants below), -65536 general failure.
// Handles lie in 0xF800 to 0xF9FF and belong to the process that opened them.
//
// Settings (environment): ZOV_CANDRV_DOMAIN names a separate set of virtual nets (default:
// one set for the machine's user), so that independent test runs never share a bus;
// ZOV_CANDRV_BIT_TIMING=1, read when a net's segment is created, makes each frame occupy the
// net for its length at the baud rate (off by default: frames travel at memory speed); a frame
// is then received, and its echo returned, when its end of frame is through.

#include <cstddef>
#include <cstdint>

extern "C" {

// The driver's CAN frame record, 20 bytes, little-endian.
struct CMSG {
    uint32_t id;        // 0: CAN identifier (11 or 29 bits, no flag bits)
    uint8_t len;        // 4: data length 0 to 8
    uint8_t reserved;   // 5
    uint8_t flags;      // 6: kCanMsgExtended, kCanMsgRemote, kCanMsgEcho
    uint8_t flags2;     // 7: the second flag, carried unchanged from sender to receivers
    uint8_t data[8];    // 8
    uint32_t time;      // 16: receive time in units of 100 us of the machine's monotonic clock
};
}

static_assert(sizeof(CMSG) == 20, "CMSG is the driver's 20-byte record");
static_assert(offsetof(CMSG, len) == 4 && offsetof(CMSG, flags) == 6 && offsetof(CMSG, flags2) == 7 &&
                  offsetof(CMSG, data) == 8 && offsetof(CMSG, time) == 16,
              "CMSG field offsets");

namespace Zov::CanDrv {

constexpr uint8_t kCanMsgExtended = 0x01;  // flags bit 0: 29-bit identifier
constexpr uint8_t kCanMsgRemote = 0x40;    // flags bit 6: remote frame; len is the length asked for, no data
constexpr uint8_t kCanMsgEcho = 0x80;      // flags bit 7: echo of a frame sent on this handle

// Results.
constexpr int32_t kCanOk = 0;
constexpr int32_t kCanErrRxTimeout = -1;       // no frame within the receive time-out (or read ended)
constexpr int32_t kCanErrTxTimeout = -2;       // the net stayed busy beyond the transmit time-out
constexpr int32_t kCanErrInvalidHandle = -3;   // unknown or closed handle
constexpr int32_t kCanErrNoResources = -4;     // no free handle, node place or filter place
constexpr int32_t kCanErrAlreadyExists = -5;   // createCustomSharedMemory: the name exists already
constexpr int32_t kCanErrNotSupported = -6;    // an instruction the virtual interface does not do
constexpr int32_t kCanErrInvalidParameter = -7;
constexpr int32_t kCanErrNoAccess = -8;        // EEPROM operation without access
// No room left in the shared-memory folder for what the call makes (createCustomSharedMemory's
// segment, canOpen's net or receive ring); the access class answers it as
// KVADRALIB_NOTABLE_TOCREATE_SHAREDMEMORY.
constexpr int32_t kCanErrNoSharedMemoryRoom = -109;
constexpr int32_t kCanErrGeneral = -65536;

constexpr int32_t kFirstHandle = 0xF800;
constexpr int32_t kHandleCount = 512;

// canOpen: the net number may carry flag bit 31 (set by the bus stack's access class; ignored).
constexpr uint32_t kNetFlagMask = 0x80000000u;
constexpr uint32_t kMaxNet = 0xFFFF;
// canOpen's x: 1 = receive the echo of own frames. y: receive queue length in frames (0: the
// default), never fewer than kMinReceiveQueue: the frames an ECU puts on the bus back to back
// (586 for a 4,095-byte ISO 15765 answer) must wait there while their reader is not scheduled,
// so a client that asks for a handful (10) loses none; z: transmit queue length (the virtual bus
// sends at once; accepted, not used).
constexpr uint32_t kDefaultReceiveQueue = 4096;
constexpr uint32_t kMinReceiveQueue = 1024;
constexpr uint32_t kMaxReceiveQueue = 16384;
constexpr uint32_t kDefaultReceiveTimeoutMs = 100;

// Baud rate indices 0 to 7.
constexpr uint32_t kBaudRates[8] = {1000000, 800000, 500000, 250000, 125000, 100000, 50000, 20000};
constexpr uint32_t kDefaultBaudIndex = 3;  // a new net runs at 250 kbit/s until someone sets it

// The baud index of a bit rate in bit/s; rates the driver does not know run at 250 kbit/s.
constexpr uint32_t BaudIndexOf(uint32_t bitRate) {
    for (uint32_t i = 0; i < 8; ++i)
        if (kBaudRates[i] == bitRate) return i;
    return kDefaultBaudIndex;
}

// canSetFilterMode modes. 0, 2 and 4: every frame; 1: the identifier ranges of
// canSetFilterJ2534; 3: the mask/pattern filters of canSetFilterJ2534_2. canEnableAllIds(h, 1)
// passes every frame whatever the mode. In both kinds a frame passes when a pass filter (mode
// 1) matches and no block filter (mode 0) does; no pass filter passes nothing. Ranges compare
// the bare identifier, or the flagged one (below) when a bound has bit 31 set.
constexpr uint32_t kFilterModeAll = 0;
constexpr uint32_t kFilterModeRange = 1;
constexpr uint32_t kFilterModeMask = 3;
constexpr uint32_t kMaxFilters = 16;  // per kind and handle

// Identifier as the mask/pattern filters see it: the identifier, bit 31 for a 29-bit frame,
// bit 30 for a frame with the second flag.
constexpr uint32_t kFilterIdExtended = 0x80000000u;
constexpr uint32_t kFilterIdSecondFlag = 0x40000000u;

// canStatus record (kStatusRecordSize bytes): u32 net at 0, u32 baud index at 4, u32 frames
// waiting at 8, u32 frames lost at 12, u16 status word at 16 (bits below; reading clears them),
// u16 0 at 18, u32 time at 20.
constexpr size_t kStatusRecordSize = 24;
constexpr size_t kStatusWordOffset = 16;
constexpr uint16_t kStatusRxOverflow = 0x0001;
constexpr uint16_t kStatusHwRxOverflow = 0x0002;  // never set: the virtual bus has no hardware queue

// canGetBusloadExtended record (40 bytes): u32 as the caller left it at 0, u32 net at 4, u32
// baud index at 8, u32 bit rate at 12, u32 frames in the last second at 16, u32 bits in the
// last second at 20, u32 0 at 24 and 28, u32 bus load in 1/100 % at 32 (at most 10000), u32 0 at 36.
constexpr size_t kBusloadRecordSize = 40;
constexpr size_t kBusloadOffset = 32;
// canGetCounterExtended record (64 bytes): u32 frames sent by the handle at 0, received at 4,
// lost at 8, the rest 0, but the net's frame counter (frames carried since the net's segment was
// made) at 56 and at 60 (the counters of an interface's first and second channel).
constexpr size_t kCounterRecordSize = 64;
constexpr size_t kCounterOffset0 = 56;
constexpr size_t kCounterOffset1 = 60;

// canInstruction record (canInstruction2 takes the same): u32 values, the first the code.
// 101 (receive setting) takes six values, which are kept, and hands the handle's reads to the
// time of its caller: from then on a read waits for a frame until canBreakcanRead ends it (the
// caller breaks it when its own time-out expires), until canSetTimeout gives reads a time again.
// The receive time-out then reads as kWaitWithoutLimit, as after canSetTimeout with a negative
// time (as long as it takes).
// 182 (STmin) takes six values, the third of which is the handle's transmit separation in units
// of kStminInstructionUnitUs (below); 183 is the transport in the interface (below); 184 is the
// K-Line (below); other codes are invalid.
constexpr uint32_t kInstructionReceiveSetting = 101;
constexpr int32_t kWaitWithoutLimit = INT32_MAX;
constexpr uint32_t kInstructionStmin = 182;
constexpr uint32_t kStminInstructionUnitUs = 500;
// Transmit separation of a handle: the longer of canSetTxDelay's delay (ms) and instruction
// 182's separation. A frame the handle sends goes out no earlier than that after the handle's
// frame before it has left the net (with bit timing its end of frame; without, the return of
// the call that sent it), whichever send function carries it.

// Transport in the interface. Instruction 183 (a block of sixteen u32; value 1 the kind, 2 the
// item) makes the handle's interface take part in ISO 15765-2 receptions itself: while it is on,
// the interface answers each first frame that reaches the node on its receive identifier, and
// with a block size each block's last consecutive frame, with a flow control frame on its
// transmit identifier, right after that frame (with bit timing it takes the bus next), whether
// or not the node's program reads; the node still receives every frame its filters pass. Its
// frames count as the node's (echo, counters). Settings (value 1 = 4):
//   item 1 transmit identifier: value 3 flags (bit 0: 29-bit), 4-7 the identifier's bytes from
//          the most significant, 8 the flow control frame's first byte (0x30: continue to send);
//   item 2 receive identifier: flags and bytes as item 1, 8 the frames answered: 0x10 (first
//          frames) only;
//   item 3 the flow control frame: value 4 its block size, 5 its STmin, 9 the byte that fills it
//          to 8 bytes (3 and 6-8, 10-15 not used).
// Switch (value 1 = 5): item 1 on (once the three settings were given since the handle was
// opened, else kCanErrInvalidParameter), item 0 off; value 3 (a net flag) is not used. A setting
// given while on holds from the next message on. Other kinds and items, and a K-Line node, are
// kCanErrNotSupported; an identifier out of its range or a byte above 0xFF kCanErrInvalidParameter.
// A handle opened anew starts with the transport off and nothing set.

// Virtual K-Line. Instruction 184 (a block of sixteen u32) makes the handle a K-Line node of
// its net: from then on it sends and receives K-Line pieces only, and CAN frames no longer
// reach it. Value 1 is the initialisation: kKLineFastInit (3) wakes the line (the other K-Line
// nodes of the net receive a wake-up piece), kKLineListen (0) joins without waking it (an
// ECU's node); the values after it (timing pairs of the wake-up pattern) are not used; other
// kinds, five-baud initialisation among them, are kCanErrNotSupported.
// K-Line pieces: a CMSG per up to 8 bytes of a K-Line frame, identifier = the piece's index
// << 24 (not checked as a CAN identifier), len = its size, flags2 = kKLinePiece plus
// kKLineFirst and/or kKLineLast. A wake-up piece has len 0 and flags2 kKLineWakeUp.
// canSetBaudrateForce with a bit rate of kMinKLineBaud to kMaxKLineBaud (rather than an index)
// sets the node's K-Line bit rate; K-Line nodes meet only at the same rate.
constexpr uint32_t kInstructionTransport = 183;
constexpr uint32_t kInstructionKLine = 184;
constexpr uint32_t kKLineListen = 0;
constexpr uint32_t kKLineFastInit = 3;
constexpr uint8_t kKLinePiece = 0x80;
constexpr uint8_t kKLineFirst = 0x01;
constexpr uint8_t kKLineLast = 0x02;
constexpr uint8_t kKLineWakeUp = 0x40;
constexpr uint32_t kMinKLineBaud = 1200;
constexpr uint32_t kMaxKLineBaud = 250000;
constexpr uint32_t kDefaultKLineBaud = 10400;

// The virtual EEPROM of each net.
constexpr uint32_t kEepromSize = 4096;
// canGetDeviceList entries (kDeviceEntrySize bytes): u32 device id at 0, name at 4 (20 bytes,
// zero-padded), the rest 0.
constexpr size_t kDeviceEntrySize = 104;

}  // namespace Zov::CanDrv

// canOpen: eventName (may be null, at most 63 bytes) names a NamedEvent (Zov/Platform/NamedSync.h)
//   that the driver sets when the handle's status changes (receive overflow), from whichever
//   process caused it. The two texts before it are accepted and not used. kCanErrNoResources when
//   the net has no free node place, kCanErrNoSharedMemoryRoom when the shared-memory folder has no
//   room for the net or the place's receive ring.
// canSend/canWrite/canConfirmedTransmit: the frames are on the net when the call returns (with
//   bit timing: the last one has started; canConfirmedTransmit: it has ended); *count
//   becomes the number sent. A frame with more than 8 bytes or an identifier out of its range
//   refuses the whole call.
// canRead: up to *count frames; waits up to the receive time-out for the first one and answers
//   kCanErrRxTimeout with *count 0 when none came. canBreakcanRead makes a read that waits (or
//   the handle's next read) return at once; canClose makes it answer kCanErrInvalidHandle.
//   canReadNoWait never waits.
// canSetTimeout: type 0 receive, 1 transmit (how long a send may wait for the net with bit
//   timing), in ms; a negative time waits as long as it takes.
// createCustomSharedMemory: makes the named segment (Zov/Platform/SharedMemory.h, kind "shm") of
//   sizeLow bytes (sizeHigh 0), kept by the driver until the calling process ends, so that its
//   callers attach to it; it lasts while any process holds it. kCanErrAlreadyExists when the name
//   exists, kCanErrNoSharedMemoryRoom when the folder has no room for it.
// canSetVirtual: kCanErrNoSharedMemoryRoom when the shared-memory folder has no room for the table
//   of coupled nets, which the first coupling makes.
extern "C" {
int32_t canOpen(uint32_t net, uint32_t flags, uint32_t x, uint32_t y, uint32_t z, const char* clientName,
                const char* secondText, const char* eventName, int32_t* handle);
int32_t canClose(int32_t h);
int32_t canSend(int32_t h, CMSG* frames, int32_t* count);
int32_t canWrite(int32_t h, CMSG* frames, int32_t* count);
int32_t canConfirmedTransmit(int32_t h, CMSG* frames, int32_t* count);
int32_t canRead(int32_t h, CMSG* frames, int32_t* count);
int32_t canReadNoWait(int32_t h, CMSG* frames, int32_t* count);
int32_t canBreakcanRead(int32_t h);
int32_t canClearBuffer(int32_t h);
int32_t canGetTimeout(int32_t h, uint32_t type, int32_t* time);
int32_t canSetTimeout(int32_t h, uint32_t type, int32_t time);
int32_t canSetTxTimeout(int32_t h, int32_t time);
int32_t canSetTxDelay(int32_t h, int32_t delayMs);
int32_t canSetBaudrateForce(int32_t h, uint32_t index);
int32_t canSetFilterMode(int32_t h, uint32_t mode);
int32_t canSetFilterJ2534(int32_t h, uint32_t mode, uint32_t first, uint32_t last);
int32_t canDeleteFilterJ2534(int32_t h);
int32_t canSetFilterJ2534_2(int32_t h, uint32_t mode, uint32_t maskId, uint32_t maskDataLow, uint32_t maskDataHigh,
                            uint32_t patternId, uint32_t patternDataLow, uint32_t patternDataHigh);
int32_t canDeleteFilterJ2534_2(int32_t h);
int32_t canEnableAllIds(int32_t h, int32_t enable);
int32_t canStatus(int32_t h, void* record);
int32_t canInstruction(int32_t h, const uint32_t* record);
int32_t canInstruction2(int32_t h, const uint32_t* record);
int32_t canSetOwner(int32_t h, uint32_t owner);
int32_t canGetBusloadExtended(int32_t h, void* record);
int32_t canGetCounterExtended(int32_t h, void* record);
int32_t canGetEepromAccess(int32_t h, uint32_t mode, int32_t* access);
int32_t canCloseEepromAccess(int32_t h);
int32_t canReadEeprom(int32_t h, uint32_t address, uint32_t length, uint8_t* data);
int32_t canWriteEeprom(int32_t h, uint32_t address, uint32_t length, const uint8_t* data);
int32_t canGetCanLevel(int32_t h, uint32_t mode, uint32_t x, double* level, uint32_t* value);
int32_t canGetCanLevelHist(int32_t h, uint32_t flag, void* record);  // 436-byte record
int32_t canGetDiffTimeLastFrame(int32_t h, uint32_t* time100us);
int32_t canGetHWSerialNumber(int32_t h, uint32_t* a, uint32_t* b);
int32_t canGetNumberOfConnectedDevices(int32_t* count);
int32_t canGetDeviceList(void* list);
int32_t createCustomSharedMemory(const char* name, uint32_t sizeHigh, uint32_t sizeLow, uint32_t protect);
int32_t canSetVirtual(uint32_t net1, uint32_t net2, int32_t on);
int32_t queryRunningVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision);
int32_t setApplicationFlags(uint32_t flags);
int32_t getApplicationFlags(uint32_t* flags);
}
