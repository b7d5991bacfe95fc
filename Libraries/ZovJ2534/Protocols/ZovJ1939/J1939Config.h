#pragma once
// The per-handle configuration of the J1939 library and the 88-byte record (little-endian) that
// configuration ids 0x20002 to 0x20009 carry: the higher the id, the more of it is taken.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Zov::J1939 {

inline constexpr size_t kConfigRecordSize = 88;

// J1939-21 timings, taken from the record's four values at offset 24 (Tr, Th, T1, T2; the
// engine sends 200, 500, 750 and 1250 ms). A value of 0 or outside the standard's limits is
// taken as the standard's own: Tr up to 200 ms and Th up to 500 ms (the longest a node may
// take to answer and between two holds), T1 and T2 from 200 ms (no node has to answer
// sooner) up to 750 and 1250 ms (when every peer has given up). T3 = T2, T4 = T2 - Tr but
// never shorter than Th (1050 ms). Broadcast data packets are always 50 ms apart, the shortest
// gap J1939-21 allows, whatever the record says; shorter test timings scale the time-outs only.
struct Timings {
    static constexpr uint32_t kTr = 200, kTh = 500, kT1 = 750, kT2 = 1250;
    static constexpr uint32_t kShortestTimeout = 200;
    static constexpr std::chrono::milliseconds kBamGap{50};

    uint32_t tr = kTr, th = kTh, t1 = kT1, t2 = kT2;

    // The four values of the record (Tr, Th, T1, T2), each replaced by the standard's when 0
    // or outside its limits.
    static Timings FromRecord(uint32_t tr, uint32_t th, uint32_t t1, uint32_t t2);

    std::chrono::milliseconds T1() const { return std::chrono::milliseconds(t1); }
    std::chrono::milliseconds T2() const { return std::chrono::milliseconds(t2); }
    std::chrono::milliseconds T3() const { return std::chrono::milliseconds(t2); }
    std::chrono::milliseconds T4() const { return std::chrono::milliseconds(t2 - tr > th ? t2 - tr : th); }
    std::chrono::milliseconds BamGap() const { return kBamGap; }
};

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
    Timings timings;                   // 24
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
    // Takes the record as configuration id `id` (0x20002 to 0x20009) says.
    void Apply(uint32_t id, const uint8_t* record);
};

}  // namespace Zov::J1939
