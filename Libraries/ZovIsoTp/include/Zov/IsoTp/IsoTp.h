#pragma once
// ISO 15765-2 framing on classic CAN, the one definition that the ISO 15765 protocol library,
// the flash library's transport and the ECU simulator share: the frame types, the flow status,
// the protocol control information (PCI) of each frame and what an STmin byte stands for.
//
// The PCI begins a frame's payload (after the address byte with extended addressing); its high
// nibble is the frame type:
//   single frame       0L  data          L = length, 1 to 7 (6 with extended addressing)
//   first frame        1H LL data        HLL = length of the whole message, 12 bits
//   consecutive frame  2N  data          N = sequence number, 1 to 15, then 0 again
//   flow control       3S BS STmin       S = flow status, BS = block size (0: no limit)
// The escape forms of CAN FD (single frame length 0 followed by a length byte, first frame
// length 0 followed by 32 bits) are not used: a single frame of length 0 carries nothing, and a
// first frame announces at most kMaxLength bytes.

#include "Zov/Platform/SpinWait.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace Zov::J2534::IsoTp {

enum class FrameType : uint8_t { kSingle = 0x0, kFirst = 0x1, kConsecutive = 0x2, kFlowControl = 0x3 };
enum class FlowStatus : uint8_t { kContinue = 0x0, kWait = 0x1, kOverflow = 0x2 };

// Bytes of a classic CAN frame; the longest single frame (normal addressing: one byte less
// after an address byte); the longest message a first frame can announce.
inline constexpr uint32_t kFrameBytes = 8;
inline constexpr uint32_t kMaxSingleFrameLength = 7;
inline constexpr uint32_t kMaxLength = 4095;

// The frame type of a PCI byte; high nibbles 4 to 15 name no frame type.
constexpr FrameType TypeOf(uint8_t pci) { return FrameType(pci >> 4); }

constexpr uint8_t SingleFramePci(uint32_t length) { return uint8_t(length & 0x0F); }
constexpr uint32_t SingleFrameLength(uint8_t pci) { return pci & 0x0Fu; }

// The first frame's two PCI bytes for a message of `length` (at most kMaxLength) bytes.
constexpr std::array<uint8_t, 2> FirstFramePci(uint32_t length) {
    return {uint8_t(0x10 | ((length >> 8) & 0x0F)), uint8_t(length)};
}
constexpr uint32_t FirstFrameLength(uint8_t pci0, uint8_t pci1) { return (pci0 & 0x0Fu) << 8 | pci1; }

constexpr uint8_t ConsecutiveFramePci(uint32_t sequence) { return uint8_t(0x20 | (sequence & 0x0F)); }
constexpr uint8_t SequenceNumber(uint8_t pci) { return pci & 0x0F; }
// The sequence number after `sequence`: 15 is followed by 0.
constexpr uint8_t NextSequence(uint8_t sequence) { return uint8_t((sequence + 1) & 0x0F); }

constexpr uint8_t FlowControlPci(FlowStatus status) { return uint8_t(0x30 | uint8_t(status)); }
// The flow status of a flow control PCI; values 3 to 15 are reserved.
constexpr FlowStatus FlowStatusOf(uint8_t pci) { return FlowStatus(pci & 0x0F); }

// The separation time an STmin byte asks for: 0x00-0x7F milliseconds, 0xF1-0xF9 100 to 900
// microseconds. Reserved values count as the longest time, 127 ms, as a receiver of one is to
// take it. STmin is a least time: a sender may keep a longer one (a timer that has whole
// milliseconds only rounds up).
constexpr std::chrono::microseconds SeparationTime(uint8_t stmin) {
    if (stmin <= 0x7F) return std::chrono::milliseconds(stmin);
    if (stmin >= 0xF1 && stmin <= 0xF9) return std::chrono::microseconds(100 * (stmin - 0xF0));
    return std::chrono::milliseconds(0x7F);
}

// Waits out a separation time before the next consecutive frame, at least the time asked, and
// asleep for all but the last stretch, which a sleep could overshoot.
inline void WaitSeparation(std::chrono::microseconds time) {
    if (time.count() <= 0) return;
    Zov::Platform::SleepUntil(std::chrono::steady_clock::now() + time);
}

}  // namespace Zov::J2534::IsoTp
