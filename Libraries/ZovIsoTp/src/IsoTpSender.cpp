/*
 * Sends one ISO-TP message as a state machine that does no I/O and reads no clock: the caller
 * performs the returned action and reports back. Start chooses a single or a first frame,
 * NextFrame builds the frame for the current state, and FrameSent moves the position on. After a
 * first frame or a full block, OnFrame takes received frames until a flow control opens the next
 * block, while OnTime ends the wait at the deadline. The message is read through the caller's
 * pointer, so its bytes must stay valid until sending ends.
 */
#include "Zov/IsoTp/IsoTpTransfer.h"

#include <algorithm>

namespace Zov::J2534::IsoTp {

SenderAction Sender::Start(const uint8_t* data, uint32_t length) {
    data_ = data;
    length_ = length;
    sent_ = 0;
    sequence_ = 1;
    blockSize_ = 0;
    inBlock_ = 0;
    waits_ = 0;
    stmin_ = 0;
    separation_ = std::chrono::microseconds(0);
    error_ = TransferError::kNone;
    if (length == 0 || length > kMaxLength) return Fail(TransferError::kInvalidLength);
    // The PCI byte takes one byte of the room. With an address byte the room is 7, so 6 bytes
    // still fit a single frame and 7 bytes need a first frame.
    state_ = length <= FrameRoom() - 1 ? State::kSingle : State::kFirst;
    return SenderAction::kSendFrame;
}

// Changes no state, so it gives the same frame again until FrameSent is called; in states with
// nothing to send the frame has length 0.
FrameData Sender::NextFrame() const {
    FrameData f;
    uint8_t n = 0;
    if (rules_.framing.addressByte) f.bytes[n++] = *rules_.framing.addressByte;
    uint32_t from = 0;
    uint32_t count = 0;
    switch (state_) {
        case State::kSingle:
            f.bytes[n++] = SingleFramePci(length_);
            count = length_;
            break;
        case State::kFirst: {
            const auto pci = FirstFramePci(length_);
            f.bytes[n++] = pci[0];
            f.bytes[n++] = pci[1];
            count = FrameRoom() - 2;
            break;
        }
        case State::kConsecutive:
            from = sent_;
            f.bytes[n++] = ConsecutiveFramePci(sequence_);
            count = std::min(FrameRoom() - 1, length_ - from);
            break;
        default: return f;
    }
    std::copy(data_ + from, data_ + from + count, f.bytes.begin() + n);
    n = uint8_t(n + count);
    if (rules_.framing.padding) {
        std::fill(f.bytes.begin() + n, f.bytes.end(), *rules_.framing.padding);
        n = kFrameBytes;
    }
    f.length = n;
    return f;
}

std::optional<Time> Sender::NotBefore() const {
    // inBlock_ is 0 right after a flow control, so the first frame of a block has no earliest
    // time.
    if (state_ != State::kConsecutive || inBlock_ == 0 || separation_.count() == 0) return std::nullopt;
    return lastSent_ + separation_;
}

SenderAction Sender::FrameSent(Time now) {
    switch (state_) {
        case State::kSingle:
            state_ = State::kDone;
            break;
        case State::kFirst:
            sent_ = FrameRoom() - 2;
            return AwaitFlowControl(now);
        case State::kConsecutive:
            // Capped at length_ because the last frame may be partly filled: 20 bytes go as 6, 13,
            // 20.
            sent_ = std::min(length_, sent_ + (FrameRoom() - 1));
            sequence_ = NextSequence(sequence_);
            ++inBlock_;
            lastSent_ = now;
            // Tested before the block size, so a message that ends together with its block does
            // not wait for another flow control.
            if (sent_ == length_)
                state_ = State::kDone;
            else if (blockSize_ != 0 && inBlock_ >= blockSize_)
                return AwaitFlowControl(now);
            break;
        default: break;
    }
    return Action();
}

SenderAction Sender::AwaitFlowControl(Time now) {
    state_ = State::kAwaitFlowControl;
    waits_ = 0;
    deadline_ = TimeAfter(now, rules_.flowControlTimeout);
    return SenderAction::kAwaitFlowControl;
}

// Does not look at the deadline itself; a late flow control is refused only if OnTime was called
// first.
SenderAction Sender::OnFrame(const uint8_t* data, size_t length, Time now) {
    if (state_ != State::kAwaitFlowControl) return Action();
    if (rules_.framing.addressByte) {
        if (length == 0) return Action();
        ++data;
        --length;
    }
    length = std::min<size_t>(length, FrameRoom());
    if (length == 0) return Action();
    const FrameType type = TypeOf(data[0]);
    if (type == FrameType::kSingle || type == FrameType::kFirst || type == FrameType::kConsecutive)
        return Stray(rules_.otherMessageFrameWhileAwaitingFlowControl);
    if (type != FrameType::kFlowControl || length < 3) return Stray(rules_.unusableFrameWhileAwaitingFlowControl);
    switch (FlowStatusOf(data[0])) {
        case FlowStatus::kContinue: return Continue(data[1], data[2]);
        case FlowStatus::kWait:
            // With a limit of 2, the third wait frame leaves the deadline set by the second one.
            if (++waits_ <= rules_.waitFrameLimit)
                deadline_ = TimeAfter(now, rules_.flowControlTimeout);
            else if (rules_.beyondWaitFrameLimit == WaitFramesBeyondLimit::kEndSending)
                return Fail(TransferError::kTooManyWaits);
            return SenderAction::kAwaitFlowControl;
        case FlowStatus::kOverflow: return Fail(TransferError::kOverflow);
        default:
            if (rules_.reservedFlowStatus == ReservedFlowStatus::kMeansContinue) return Continue(data[1], data[2]);
            return Fail(TransferError::kUnexpectedFrame);
    }
}

std::chrono::microseconds SeparationKept(const SenderRules& rules, uint8_t stmin) {
    if (rules.separationRule == SeparationRule::kLargerByteInMilliseconds) {
        const uint8_t larger = std::max(stmin, rules.smallestStmin);
        // Bytes from 0x80 on count as 1 ms here, so 0xF3 against 0x0A gives 1 ms, not 10.
        return std::chrono::milliseconds(larger >= 0x80 ? 1 : larger);
    }
    return SeparationTime(stmin);
}

SenderAction Sender::Continue(uint8_t blockSize, uint8_t stmin) {
    // A block size of 0 means the rest of the message goes without another flow control.
    blockSize_ = blockSize;
    inBlock_ = 0;
    stmin_ = stmin;
    separation_ = SeparationKept(rules_, stmin);
    state_ = State::kConsecutive;
    return SenderAction::kSendFrame;
}

SenderAction Sender::OnTime(Time now) {
    if (state_ == State::kAwaitFlowControl && now >= deadline_) return Fail(TransferError::kTimeout);
    return Action();
}

SenderAction Sender::AwaitFlowControlUntil(Time deadline) {
    // Outside the wait the time is dropped, as AwaitFlowControl sets a new deadline anyway.
    if (state_ == State::kAwaitFlowControl) deadline_ = deadline;
    return Action();
}

SenderAction Sender::Stray(StrayFrame rule) {
    return rule == StrayFrame::kEndsTransfer ? Fail(TransferError::kUnexpectedFrame) : SenderAction::kAwaitFlowControl;
}

SenderAction Sender::Fail(TransferError error) {
    state_ = State::kFailed;
    error_ = error;
    return SenderAction::kFail;
}

SenderAction Sender::Action() const {
    switch (state_) {
        case State::kSingle:
        case State::kFirst:
        case State::kConsecutive: return SenderAction::kSendFrame;
        case State::kAwaitFlowControl: return SenderAction::kAwaitFlowControl;
        case State::kDone: return SenderAction::kDone;
        case State::kIdle:
        case State::kFailed: break;
    }
    return SenderAction::kFail;
}

}  // namespace Zov::J2534::IsoTp
