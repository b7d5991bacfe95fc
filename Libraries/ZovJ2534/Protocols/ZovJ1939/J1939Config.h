#pragma once
// The per-handle configuration of the J1939 library, taken from the configuration record
// (Zov/J2534/J1939ConfigRecord.h) as its configuration id says.

#include "Zov/J2534/J1939ConfigRecord.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Zov::J1939 {

// The transport protocol's times (J1939-21) are fixed: the four values of the record at offset
// 24 are kept as given and change none of them.
inline constexpr std::chrono::milliseconds kClearToSendWait{1250};  // clear to send, end acknowledgment
inline constexpr std::chrono::milliseconds kHoldWait{1050};         // after a clear to send of 0 packets
inline constexpr std::chrono::milliseconds kBroadcastGap{50};       // between a broadcast's packets

struct HandleConfig {
    uint8_t claimSourceAddress = 0;    // 0: claim the tester's address before sending
    uint8_t destinationByName = 0;     // 1: destination found by the NAME at 14
    uint8_t sendingRefused = 0;        // 2
    uint8_t priority = 6;              // 3
    uint8_t sourceAddress = 249;       // 4 (ucSA)
    uint64_t sourceName = 0;           // 5 (ucSANAME), least significant byte first
    uint8_t destinationAddress = 0;    // 13
    uint64_t destinationName = 0;      // 14
    uint8_t maxPacketsPerCts = 16;     // 22
    uint32_t recordTimings[4] = {200, 500, 750, 1250};  // 24: kept, no effect
    uint8_t rawHeader = 1;             // 40
    uint32_t claimPresetSaOnly = 0;    // 44
    uint32_t fastPacketRx = 0;         // 48
    uint32_t fastPacketTx = 0;         // 52
    uint32_t txWithoutAddressClaim = 0;  // 56
    uint32_t shareSa = 0;              // 60
    uint32_t dontUseTesterName = 0;    // 64
    uint32_t findUniqueTesterName = 0; // 68
    uint32_t pdu1AsRts = 1;            // 72
    uint32_t pdu2AsRts = 1;            // 76
    uint8_t cmPriority = 7;            // 80
    uint32_t bamForAnyDestination = 0; // 84

    // The initial configuration of a handle number (the NAME's last byte is handle - 1).
    static HandleConfig Initial(uint32_t handle);
    // Takes the record of configuration id `id`; false, and nothing taken, when `id` is no
    // record id.
    bool Apply(uint32_t id, std::span<const uint8_t, J2534::J1939Record::kSize> record);
};

}  // namespace Zov::J1939
