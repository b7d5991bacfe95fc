#pragma once
// SAE J1939 basics of the protocol library: result codes, parameter groups, the 6-byte message
// header of requests and received messages, and the 29-bit identifiers of J1939-21.

#include "Zov/J2534/PassThruCodes.h"
#include "Zov/Platform/ByteCodec.h"

#include <cstddef>
#include <cstdint>

namespace Zov::J1939 {

// Result codes (family 4).
inline constexpr uint32_t kNegResponse = 0x40001;
inline constexpr uint32_t kInvalidSize = 0x40002;
inline constexpr uint32_t kUnknownProtocolId = 0x40004;
inline constexpr uint32_t kUnknownIoctlId = 0x40005;
inline constexpr uint32_t kNullParameter = 0x40006;
inline constexpr uint32_t kInvalidConfigCall = 0x40007;
inline constexpr uint32_t kNotSupportedNow = 0x40009;
inline constexpr uint32_t kWrongSequenceNumber = 0x4000A;
inline constexpr uint32_t kCanceledByRemote = 0x4000C;
inline constexpr uint32_t kRxThreadStartError = 0x4000E;
inline constexpr uint32_t kInvalidMsg = 0x40010;
inline constexpr uint32_t kAddressClaimFailed = 0x40011;
inline constexpr uint32_t kAddressLost = 0x40012;
inline constexpr uint32_t kUnknownAddress = 0x40013;
inline constexpr uint32_t kInvalidAddress = 0x40014;
inline constexpr uint32_t kNameAlreadyUsed = 0x40015;
inline constexpr uint32_t kNoNameAvailable = 0x40016;
inline constexpr uint32_t kDesiredSaNotAvailable = 0x40017;
inline constexpr uint32_t kSendMutexError = 0x40018;

// SAE J2534 codes of the filter and queue operations.
inline constexpr uint32_t kExceededLimit = Zov::J2534::ERR_EXCEEDED_LIMIT;
inline constexpr uint32_t kInvalidFilterId = Zov::J2534::ERR_INVALID_MSG_ID;
inline constexpr uint32_t kBufferEmpty = Zov::J2534::ERR_BUFFER_EMPTY;
inline constexpr uint32_t kBufferOverflow = Zov::J2534::ERR_BUFFER_OVERFLOW;

// CAN driver access codes this library looks at (its receive time-out is the access class's
// KVADRALIB_RX_TIMEOUT).
inline constexpr uint32_t kCanBusOff = 0x10011;

// Configuration ids besides those of the protocol library interface and of the configuration
// record (Zov/J2534/J1939ConfigRecord.h).
inline constexpr uint32_t kConfigClaimAddress = 0x30003;
inline constexpr uint32_t kConfigAddressOfName = 0x30004;
inline constexpr uint32_t kConfigAddressOfMaskedName = 0x30005;

// Limits.
inline constexpr size_t kHeaderSize = 6;
inline constexpr size_t kMaxData = 2300;           // data bytes of a received message
inline constexpr size_t kMaxRequest = 1791;        // header and data of a request
inline constexpr size_t kMaxTransport = 1785;      // 255 packets of 7 bytes
inline constexpr size_t kMaxFastPacket = 223;

// Addresses.
inline constexpr uint8_t kGlobalAddress = 255;
inline constexpr uint8_t kNullAddress = 254;

// Parameter groups.
inline constexpr uint32_t kPgnRequest = 0xEA00;
inline constexpr uint32_t kPgnAddressClaimed = 0xEE00;
inline constexpr uint32_t kPgnTpCm = 0xEC00;
inline constexpr uint32_t kPgnTpDt = 0xEB00;

// TP.CM control bytes.
inline constexpr uint8_t kCmRts = 0x10;
inline constexpr uint8_t kCmCts = 0x11;
inline constexpr uint8_t kCmEoma = 0x13;
inline constexpr uint8_t kCmBam = 0x20;
inline constexpr uint8_t kCmAbort = 0xFF;
inline constexpr uint8_t kAbortTimeout = 3;

// The message header: bytes 0-2 parameter group (LSB first), 3 priority, 4 source, 5 destination.
struct Header {
    uint32_t pgn = 0;
    uint8_t priority = 0;
    uint8_t source = 0;
    uint8_t destination = 0;

    static Header Read(const uint8_t* b) {
        return Header{Zov::Platform::LoadLE24(b), b[3], b[4], b[5]};
    }
    void Write(uint8_t* b) const {
        b[0] = uint8_t(pgn);
        b[1] = uint8_t(pgn >> 8);
        b[2] = uint8_t(pgn >> 16);
        b[3] = priority;
        b[4] = source;
        b[5] = destination;
    }
};

inline bool IsPdu2(uint32_t pgn) { return ((pgn >> 8) & 0xFF) >= 240; }

// The header of a received 29-bit identifier.
inline Header HeaderOfId(uint32_t id) {
    Header h;
    const uint8_t low = uint8_t(id >> 8);
    h.pgn = (id >> 8) & 0x3FF00;  // data page bits included
    const uint8_t format = uint8_t(id >> 16);
    if (format >= 240) h.pgn |= low;
    h.destination = format >= 240 ? kGlobalAddress : low;
    h.source = uint8_t(id);
    h.priority = uint8_t(id >> 26);
    return h;
}

// The 29-bit identifier of a single frame: for the destination-specific form the group's low
// byte is replaced by the destination.
inline uint32_t IdOf(uint8_t priority, uint32_t pgn, uint8_t destination, uint8_t source) {
    uint32_t group = pgn & 0x3FFFF;
    if (!IsPdu2(group)) group = (group & 0x3FF00) | destination;
    return (uint32_t(priority & 7) << 26) | group << 8 | source;
}

}  // namespace Zov::J1939
