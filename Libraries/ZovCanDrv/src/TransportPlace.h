#pragma once
// The transport in the interface (instruction 183) of one node place, kept in the net's segment
// beside the place: a node whose interface answers, on its own, the first frames that reach it
// on its receive identifier with a flow control frame on its transmit identifier. It acts where
// the frame is delivered, in whichever process sends it, so the node's own process need not be
// reading. Guarded by the net's bus mutex.

#include "Zov/IsoTp/IsoTpTransfer.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Zov::CanDrv {

struct TransportPlace {
    uint32_t on;             // 1: first frames on the receive identifier are answered
    uint32_t given;          // settings given since the place was opened (kTransportGiven...)
    uint32_t transmitId;     // of the flow control frames
    uint32_t transmitFlags;  // kCanMsgExtended for a 29-bit identifier
    uint32_t receiveId;      // of the first and consecutive frames answered
    uint32_t receiveFlags;
    uint32_t flowControlByte;  // the flow control frame's first byte
    uint32_t blockSize;        // its second and third
    uint32_t stmin;
    uint32_t filler;  // fills it up to 8 bytes
    // The reception the interface follows, to know when a block ends (ISO 15765-2's receiver;
    // made when the transport is switched on).
    alignas(Zov::J2534::IsoTp::Receiver) unsigned char receiver[sizeof(Zov::J2534::IsoTp::Receiver)];
    // What the node's own frames on the transmit identifier were, read with normal addressing
    // (the interface's records carry no address byte): kNodeMessageWhole after nothing or a whole
    // message, kNodeMessageSending while a first frame's consecutive frames follow, else
    // kNodeMessageOther. The interface answers first frames only after a whole one: with extended
    // addressing every frame begins with an address byte, and the node's are no such message.
    uint32_t nodeMessage;
    uint32_t nodeLength;    // of the message a first frame of the node announced
    uint32_t nodeSent;      // of it so far
    uint32_t nodeSequence;  // of its next consecutive frame
};

inline constexpr uint32_t kNodeMessageWhole = 0, kNodeMessageSending = 1, kNodeMessageOther = 2;

inline constexpr uint32_t kTransportGivenTransmit = 1, kTransportGivenReceive = 2, kTransportGivenFrame = 4;
inline constexpr uint32_t kTransportGivenAll = 7;

// The receiver lives in the segment, read and written by every process on the net alike.
static_assert(std::is_trivially_copyable_v<Zov::J2534::IsoTp::Receiver> &&
                  std::is_trivially_destructible_v<Zov::J2534::IsoTp::Receiver>,
              "the interface's receiver is plain bytes in the net's segment");
static_assert(std::is_standard_layout_v<TransportPlace>);
static_assert(offsetof(TransportPlace, on) == 0 && offsetof(TransportPlace, given) == 4 &&
              offsetof(TransportPlace, transmitId) == 8 && offsetof(TransportPlace, transmitFlags) == 12 &&
              offsetof(TransportPlace, receiveId) == 16 && offsetof(TransportPlace, receiveFlags) == 20 &&
              offsetof(TransportPlace, flowControlByte) == 24 && offsetof(TransportPlace, blockSize) == 28 &&
              offsetof(TransportPlace, stmin) == 32 && offsetof(TransportPlace, filler) == 36 &&
              offsetof(TransportPlace, receiver) == 40 &&
              offsetof(TransportPlace, nodeMessage) == 40 + sizeof(Zov::J2534::IsoTp::Receiver) &&
              offsetof(TransportPlace, nodeLength) == offsetof(TransportPlace, nodeMessage) + 4 &&
              offsetof(TransportPlace, nodeSent) == offsetof(TransportPlace, nodeMessage) + 8 &&
              offsetof(TransportPlace, nodeSequence) == offsetof(TransportPlace, nodeMessage) + 12);

}  // namespace Zov::CanDrv
