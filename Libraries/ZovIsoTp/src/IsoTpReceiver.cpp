/*
 * Turns received CAN frames into whole messages, one at a time. OnFrame strips the address byte
 * and hands the frame to the idle or the receiving path; both write into the same buffer and end
 * through Deliver or Fail, which return to idle. Where own flow control frames are sent, the
 * caller has to send the one asked for and report it with FlowControlSent before consecutive
 * frames are taken.
 */
#include "Zov/IsoTp/IsoTpTransfer.h"

#include <algorithm>
#include <cstring>

namespace Zov::J2534::IsoTp {

ReceiverAction Receiver::OnFrame(const uint8_t* data, size_t length, Time now) {
    if (rules_.framing.addressByte) {
        if (length == 0) return Pending();
        ++data;
        --length;
    }
    // Bytes beyond a classic frame are cut off, so the length checks below work with at most 8
    // bytes, or 7 after an address byte.
    length = std::min<size_t>(length, FrameRoom());
    if (length == 0) return Pending();
    switch (state_) {
        case State::kIdle: return OnIdleFrame(data, length, now);
        // The frame received is dropped and the request repeated.
        case State::kFlowControlDue: return ReceiverAction::kSendFlowControl;  // its frame is to go out first
        case State::kReceiving: return OnReceivingFrame(data, length, now);
    }
    return Pending();
}

ReceiverAction Receiver::OnIdleFrame(const uint8_t* pci, size_t length, Time now) {
    switch (TypeOf(pci[0])) {
        case FrameType::kSingle: {
            const uint32_t n = SingleFrameLength(pci[0]);
            // PCI 0x05 in a frame of 4 bytes announces 5 bytes but carries 3, so it delivers
            // nothing.
            if (n == 0 || n > length - 1) return Stray(rules_.unusableFrameWhileIdle);
            std::memcpy(buffer_.data(), pci + 1, n);
            length_ = n;
            return Deliver();
        }
        case FrameType::kFirst:
            return CanStart(pci, length) ? Start(pci, length, now) : Stray(rules_.unusableFrameWhileIdle);
        case FrameType::kConsecutive: return ReceiverAction::kWait;
        default: return Stray(rules_.unusableFrameWhileIdle);
    }
}

ReceiverAction Receiver::OnReceivingFrame(const uint8_t* pci, size_t length, Time now) {
    const FrameType type = TypeOf(pci[0]);
    if (type == FrameType::kFirst) {
        if (rules_.firstFrameDuringReception == FirstFrameDuringReception::kEndsReception)
            return Fail(TransferError::kUnexpectedFrame);
        // A first frame that cannot start a message falls through to the rule for other frames
        // and, if ignored, leaves the reception as it was.
        if (CanStart(pci, length)) return Start(pci, length, now);
    }
    if (type != FrameType::kConsecutive) return Stray(rules_.otherFrameDuringReception);
    if (SequenceNumber(pci[0]) != expected_) return Fail(TransferError::kSequence);
    const uint32_t missing = length_ - received_;
    const uint32_t carried = uint32_t(length - 1);
    // With normal addressing and 20 bytes missing a frame must carry 7; with 4 missing, 4 are
    // enough.
    if (carried < std::min(FrameRoom() - 1, missing) &&
        rules_.shortConsecutiveFrame == ShortConsecutiveFrame::kEndsReception)
        return Fail(TransferError::kShortConsecutiveFrame);
    // Padding after the message's end is not copied. When a first frame already carried
    // everything, nothing is taken here and the message is delivered below.
    const uint32_t taken = std::min(carried, missing);
    std::memcpy(buffer_.data() + received_, pci + 1, taken);
    received_ += taken;
    ++inBlock_;
    expected_ = NextSequence(expected_);
    deadline_ = TimeAfter(now, rules_.consecutiveFrameTimeout);
    if (received_ == length_) return Deliver();
    if (rules_.sendsFlowControl && rules_.blockSize != 0 && inBlock_ == rules_.blockSize) {
        state_ = State::kFlowControlDue;
        return ReceiverAction::kSendFlowControl;
    }
    return ReceiverAction::kWait;
}

bool Receiver::CanStart(const uint8_t* pci, size_t length) const {
    // The length is tested first, so the second PCI byte is read only from a full frame.
    return length == FrameRoom() && FirstFrameLength(pci[0], pci[1]) >= rules_.smallestFirstFrameLength;
}

ReceiverAction Receiver::Start(const uint8_t* pci, size_t length, Time now) {
    length_ = FirstFrameLength(pci[0], pci[1]);
    // PCI bytes 0x10 0x14 announce 20 bytes, 6 of which come with this frame under normal
    // addressing. On overflow nothing is stored, but the flow control frame saying so still goes
    // out before FlowControlSent reports the failure.
    overflow_ = length_ > rules_.capacity;
    received_ = overflow_ ? 0 : std::min(uint32_t(length - 2), length_);
    std::memcpy(buffer_.data(), pci + 2, received_);
    expected_ = 1;
    inBlock_ = 0;
    deadline_ = TimeAfter(now, rules_.consecutiveFrameTimeout);
    if (rules_.sendsFlowControl) {
        state_ = State::kFlowControlDue;
        return ReceiverAction::kSendFlowControl;
    }
    if (overflow_) return Fail(TransferError::kOverflow);
    if (received_ == length_ && rules_.wholeFirstFrame == WholeFirstFrame::kDelivered) return Deliver();
    state_ = State::kReceiving;
    return ReceiverAction::kWait;
}

ReceiverAction Receiver::FlowControlSent(Time now) {
    if (state_ != State::kFlowControlDue) return Pending();
    if (overflow_) return Fail(TransferError::kOverflow);
    // A first frame that carried the whole message.
    if (received_ == length_ && rules_.wholeFirstFrame == WholeFirstFrame::kDelivered) return Deliver();
    state_ = State::kReceiving;
    inBlock_ = 0;
    deadline_ = TimeAfter(now, rules_.consecutiveFrameTimeout);
    return ReceiverAction::kWait;
}

ReceiverAction Receiver::OnTime(Time now) {
    // The deadline counts only while consecutive frames are awaited; a flow control frame still
    // due cannot time out here, and FlowControlSent sets the deadline anew.
    if (state_ == State::kReceiving && now >= deadline_) return Fail(TransferError::kTimeout);
    return Pending();
}

FrameData Receiver::FlowControl() const {
    FrameData f;
    uint8_t n = 0;
    if (rules_.framing.addressByte) f.bytes[n++] = *rules_.framing.addressByte;
    f.bytes[n++] = FlowControlPci(overflow_ ? FlowStatus::kOverflow : FlowStatus::kContinue);
    f.bytes[n++] = uint8_t(rules_.blockSize);
    f.bytes[n++] = rules_.stmin;
    if (rules_.framing.padding) {
        std::fill(f.bytes.begin() + n, f.bytes.end(), *rules_.framing.padding);
        n = kFrameBytes;
    }
    f.length = n;
    return f;
}

ReceiverAction Receiver::Stray(StrayFrame rule) {
    return rule == StrayFrame::kEndsTransfer ? Fail(TransferError::kUnexpectedFrame) : Pending();
}

ReceiverAction Receiver::Pending() const {
    return state_ == State::kFlowControlDue ? ReceiverAction::kSendFlowControl : ReceiverAction::kWait;
}

ReceiverAction Receiver::Fail(TransferError error) {
    state_ = State::kIdle;
    error_ = error;
    return ReceiverAction::kFail;
}

// Buffer and length stay untouched, so the message can be read until a later frame starts another.
ReceiverAction Receiver::Deliver() {
    state_ = State::kIdle;
    error_ = TransferError::kNone;
    return ReceiverAction::kDeliver;
}

}  // namespace Zov::J2534::IsoTp
