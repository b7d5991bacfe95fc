#pragma once
// ISO 15765-2 reception and sending of one message as pure state machines: frames and times go
// in, the action to take comes out. They read no clock, wait for nothing and touch no bus, so
// each transport drives them from its own loop (reading frames, keeping the deadlines they name,
// sending the frames they build) and tests drive them from tables.
//
// The transports built on them do not all keep the same rules where ISO 15765-2 leaves room or
// where their callers expect something else (what a frame out of place does, how many wait
// frames are honoured, how finely a separation time is kept). Each such rule is a setting named
// after what it decides; every transport states its own.

#include "Zov/IsoTp/IsoTp.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace Zov::J2534::IsoTp {

using Time = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
// A time-out that never runs out.
inline constexpr Duration kNoTimeLimit = Duration::max();

// The time `wait` after `now`; Time::max() for waits beyond it (kNoTimeLimit).
constexpr Time TimeAfter(Time now, Duration wait) {
    return wait >= Time::max() - now ? Time::max() : now + wait;
}

// The data of one CAN frame: the address byte (extended addressing), the PCI, the payload.
struct FrameData {
    std::array<uint8_t, kFrameBytes> bytes{};
    uint8_t length = 0;
};

struct Framing {
    // Extended addressing: every frame sent begins with this byte, and the first byte of every
    // frame received is an address byte (not looked at: frames are told apart by identifier).
    std::optional<uint8_t> addressByte;
    // The byte that fills a frame sent up to 8 bytes; without it a frame carries its used bytes only.
    std::optional<uint8_t> padding;
};

// What a frame does that has no place in the transfer at that point.
enum class StrayFrame : uint8_t { kIgnored, kEndsTransfer };
// What a valid first frame does while a segmented message is being received.
enum class FirstFrameDuringReception : uint8_t { kRestartsReception, kEndsReception };
// What a consecutive frame does that carries fewer bytes than the message still misses (up to a
// whole frame's worth): end the reception, or take the bytes it carries and wait for more.
enum class ShortConsecutiveFrame : uint8_t { kEndsReception, kTakenAsItIs };
// What a first frame does that carries the whole message it announces (one announcing no more
// than a single frame carries, where such first frames start a message): the message is
// delivered with it (after the flow control frame, where one is sent), or only with the next
// consecutive frame in sequence, whatever that carries.
enum class WholeFirstFrame : uint8_t { kDelivered, kAwaitsConsecutiveFrame };
// What a flow control frame with a reserved flow status (3 to 15) does.
enum class ReservedFlowStatus : uint8_t { kMeansContinue, kEndsSending };
// What wait frames beyond the limit do: the time-out runs on from the last wait frame within the
// limit, or sending ends at once.
enum class WaitFramesBeyondLimit : uint8_t { kTimerRunsOn, kEndSending };
// How the separation between consecutive frames follows from the receiver's STmin byte.
enum class SeparationRule : uint8_t {
    // The time the STmin byte stands for (SeparationTime: reserved values 127 ms).
    kTimeOfTheByte,
    // The larger of the STmin byte and smallestStmin, in milliseconds; 1 ms when that byte is
    // 0x80 or more (the 100-900 us values and the reserved ones alike).
    kLargerByteInMilliseconds,
};

enum class TransferError : uint8_t {
    kNone,
    kTimeout,                // a frame did not come in time
    kSequence,               // a consecutive frame with the wrong sequence number
    kOverflow,               // flow status overflow received, or own capacity exceeded
    kUnexpectedFrame,        // a frame whose rule ends the transfer
    kShortConsecutiveFrame,  // a consecutive frame too short for the bytes still missing
    kTooManyWaits,           // more wait frames than the limit, with kEndSending
    kInvalidLength,          // a message of no bytes or longer than kMaxLength to send
};

// ---- Receiving ----

struct ReceiverRules {
    Framing framing;
    // The longest message taken: a first frame announcing more is answered with flow status
    // overflow and the reception fails.
    uint32_t capacity = kMaxLength;
    // A first frame announcing fewer bytes starts no message.
    uint32_t smallestFirstFrameLength = kMaxSingleFrameLength + 1;
    // False when something else (the interface) sends the flow control frames.
    bool sendsFlowControl = true;
    // Consecutive frames per block, after each of which an own flow control frame follows (0:
    // one per message). The frame carries its low byte only: a count beyond a byte still makes
    // the blocks, whatever the sender makes of the byte.
    uint32_t blockSize = 0;
    uint8_t stmin = 0;      // of own flow control frames
    // N_Cr: from the first frame, own flow control frame or consecutive frame to the next one.
    Duration consecutiveFrameTimeout = kNoTimeLimit;
    // Frames that start no message while nothing is being received: single frames of length 0
    // or longer than their frame, first frames that do not fill their frame or announce too few
    // bytes, flow control frames and frame types 4 to 15. Consecutive frames are always ignored
    // then (the rest of a message whose reception ended).
    StrayFrame unusableFrameWhileIdle = StrayFrame::kIgnored;
    FirstFrameDuringReception firstFrameDuringReception = FirstFrameDuringReception::kRestartsReception;
    // Other frames but consecutive frames during a reception (and first frames that could not
    // start a message, when first frames restart the reception).
    StrayFrame otherFrameDuringReception = StrayFrame::kIgnored;
    ShortConsecutiveFrame shortConsecutiveFrame = ShortConsecutiveFrame::kEndsReception;
    WholeFirstFrame wholeFirstFrame = WholeFirstFrame::kDelivered;
};

enum class ReceiverAction : uint8_t {
    kWait,             // wait for the next frame (while Receiving(), until Deadline())
    kSendFlowControl,  // send FlowControl(), then report it with FlowControlSent
    kDeliver,          // Message() is complete; the receiver waits for a new message
    kFail,             // the reception ended (Error() says why); the receiver waits for a new message
};

class Receiver {
  public:
    explicit Receiver(const ReceiverRules& rules) : rules_(rules) {}

    // Drops a reception under way.
    void Reset() { state_ = State::kIdle; }

    // A frame received at `now` (its data as on the bus, address byte included).
    ReceiverAction OnFrame(const uint8_t* data, size_t length, Time now);
    // The flow control frame asked for went out at `now`.
    ReceiverAction FlowControlSent(Time now);
    // The time is `now`: a reception whose deadline passed fails.
    ReceiverAction OnTime(Time now);

    bool Receiving() const { return state_ != State::kIdle; }
    Time Deadline() const { return deadline_; }
    FrameData FlowControl() const;
    const uint8_t* Message() const { return buffer_.data(); }
    uint32_t MessageLength() const { return length_; }
    TransferError Error() const { return error_; }

  private:
    enum class State : uint8_t { kIdle, kFlowControlDue, kReceiving };

    ReceiverAction OnIdleFrame(const uint8_t* pci, size_t length, Time now);
    ReceiverAction OnReceivingFrame(const uint8_t* pci, size_t length, Time now);
    bool CanStart(const uint8_t* pci, size_t length) const;
    ReceiverAction Start(const uint8_t* pci, size_t length, Time now);
    ReceiverAction Stray(StrayFrame rule);
    ReceiverAction Pending() const;
    ReceiverAction Fail(TransferError error);
    ReceiverAction Deliver();
    uint32_t FrameRoom() const { return kFrameBytes - (rules_.framing.addressByte ? 1u : 0u); }

    ReceiverRules rules_;
    State state_ = State::kIdle;
    TransferError error_ = TransferError::kNone;
    bool overflow_ = false;
    uint32_t length_ = 0;    // announced (segmented) or delivered
    uint32_t received_ = 0;
    uint8_t expected_ = 1;   // next sequence number
    uint32_t inBlock_ = 0;   // consecutive frames since own last flow control frame
    Time deadline_{};
    std::array<uint8_t, kMaxLength> buffer_;
};

// ---- Sending ----

struct SenderRules {
    Framing framing;
    // N_Bs: from the first frame or the last frame of a block to the receiver's flow control.
    Duration flowControlTimeout = kNoTimeLimit;
    // Wait frames in a row that restart the flow control time-out, and what further ones do.
    uint32_t waitFrameLimit = std::numeric_limits<uint32_t>::max();
    WaitFramesBeyondLimit beyondWaitFrameLimit = WaitFramesBeyondLimit::kTimerRunsOn;
    ReservedFlowStatus reservedFlowStatus = ReservedFlowStatus::kEndsSending;
    // Single, first and consecutive frames (of another message) while a flow control is awaited.
    StrayFrame otherMessageFrameWhileAwaitingFlowControl = StrayFrame::kIgnored;
    // Flow control frames shorter than 3 bytes and frame types 4 to 15 while a flow control is awaited.
    StrayFrame unusableFrameWhileAwaitingFlowControl = StrayFrame::kIgnored;
    SeparationRule separationRule = SeparationRule::kTimeOfTheByte;
    // With kLargerByteInMilliseconds: the least separation kept between own consecutive frames,
    // whatever the receiver asks, as an STmin byte.
    uint8_t smallestStmin = 0;
};

// The separation a sender of these rules keeps between consecutive frames after a flow control
// frame with `stmin`.
std::chrono::microseconds SeparationKept(const SenderRules& rules, uint8_t stmin);

enum class SenderAction : uint8_t {
    kSendFrame,         // send NextFrame() (not before NotBefore()), then report it with FrameSent
    kAwaitFlowControl,  // wait for the receiver's flow control frame until Deadline()
    kDone,              // the whole message is sent
    kFail,              // sending ended: Error() says why
};

class Sender {
  public:
    explicit Sender(const SenderRules& rules) : rules_(rules) {}

    // Begins sending the `length` bytes at `data`, which the caller keeps until sending ends.
    SenderAction Start(const uint8_t* data, uint32_t length);
    // The next frame to send.
    FrameData NextFrame() const;
    // The time before which the next frame may not go out; none when it may go at once.
    std::optional<Time> NotBefore() const;
    // The next frame went out at `now`.
    SenderAction FrameSent(Time now);
    // A frame received at `now` (its data as on the bus, address byte included).
    SenderAction OnFrame(const uint8_t* data, size_t length, Time now);
    // The time is `now`: a flow control frame whose deadline passed ends sending.
    SenderAction OnTime(Time now);
    // The receiver asked for more time in a way of its own (an answer of the service saying that
    // it is still busy): while a flow control frame is awaited, it is awaited until `deadline`
    // instead. Wait frames after it restart the flow control time-out as before.
    SenderAction AwaitFlowControlUntil(Time deadline);

    Time Deadline() const { return deadline_; }
    // The STmin byte of the flow control frame in force (0 before the first): for a transport
    // whose interface keeps the separation in its own units.
    uint8_t Stmin() const { return stmin_; }
    TransferError Error() const { return error_; }

  private:
    enum class State : uint8_t { kIdle, kSingle, kFirst, kAwaitFlowControl, kConsecutive, kDone, kFailed };

    SenderAction Action() const;
    SenderAction Fail(TransferError error);
    SenderAction AwaitFlowControl(Time now);
    SenderAction Continue(uint8_t blockSize, uint8_t stmin);
    SenderAction Stray(StrayFrame rule);
    uint32_t FrameRoom() const { return kFrameBytes - (rules_.framing.addressByte ? 1u : 0u); }

    SenderRules rules_;
    State state_ = State::kIdle;
    TransferError error_ = TransferError::kNone;
    const uint8_t* data_ = nullptr;
    uint32_t length_ = 0;
    uint32_t sent_ = 0;
    uint8_t sequence_ = 1;
    uint8_t blockSize_ = 0;
    uint32_t inBlock_ = 0;
    uint32_t waits_ = 0;
    uint8_t stmin_ = 0;
    std::chrono::microseconds separation_{0};
    Time lastSent_{};
    Time deadline_{};
};

}  // namespace Zov::J2534::IsoTp
